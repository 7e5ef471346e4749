// flash-updater: the window program. Updates or verifies a radio's flash
// memory from a Rom Update File over the serial port or UDP. See README.md
// beside this file.
//
// Its own options (window_options.h) print and end before any window or
// display is needed: --help, --version, and --command N, which hands N to the
// window this user has running (0: taken; 1: no window took it; 64: bad usage).

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "gui/window_options.h"
#include "settings/settings_location.h"
#include "ui/command_channel.h"
#include "ui/quit_signals.h"
#include "ui/update_app.h"

namespace {

constexpr int kNoWindow = 1;
constexpr int kUsage = 64;
// The desktop entry's name, so that docks match the window to the menu's entry.
constexpr const char* kDesktopFileName = "org.example.flash_updater";

int SendCommand(const flash::gui::WindowOptions& options) {
  const flash::ui::CommandOption option =
      flash::ui::FindCommandOption({QStringLiteral("--command"), QString::fromStdString(options.commandText)});
  if (!option.commandId) {
    std::fprintf(stderr, "flash-updater: %s\n", option.error.c_str());
    return kUsage;
  }
  std::string error;
  const std::optional<QString> socket = flash::ui::CommandServerName(error);
  if (!socket) {
    std::fprintf(stderr, "flash-updater: %s\n", error.c_str());
    return kNoWindow;
  }
  const flash::ui::CommandDelivery delivery = flash::ui::SendCommandToWindow(*socket, *option.commandId);
  if (!delivery.delivered) {
    std::fprintf(stderr, "flash-updater: %s\n", delivery.error.c_str());
    return kNoWindow;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const flash::gui::WindowOptions options = flash::gui::ParseWindowOptions(arguments);
  if (!options.error.empty()) {
    std::fprintf(stderr, "flash-updater: %s\nTry 'flash-updater --help' for more information.\n",
                 options.error.c_str());
    return kUsage;
  }
  if (options.help) {
    std::fputs(flash::gui::WindowHelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(flash::gui::WindowVersionText().c_str(), stdout);
    return 0;
  }
  if (options.command) {
    // No window here, so no display is needed either.
    QCoreApplication core(argc, argv);
    return SendCommand(options);
  }

  // From here on SIGTERM and SIGINT wait for the event loop, which ends the
  // program as its Quit does and so writes update.ini.
  flash::ui::InstallQuitSignals();
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));

  const flash::FileLocations where = flash::LocateFiles(options.config);
  // The program's name, then the arguments that turn error checking off.
  QStringList windowArguments{QCoreApplication::applicationFilePath()};
  for (const std::string& argument : options.others) windowArguments << QString::fromStdString(argument);
  flash::ui::CUpdateApp app(windowArguments, flash::ui::FrameOptions{where.settingsPath, where.CommsLogPath()});
  if (!app.InitInstance()) return 1;
  // A second window of the same user leaves the commands to the first.
  std::string socketError;
  if (const std::optional<QString> socket = flash::ui::CommandServerName(socketError)) {
    app.ServeCommands(*socket);
  } else {
    std::fprintf(stderr, "flash-updater: commands from outside are not taken: %s\n", socketError.c_str());
  }

  flash::ui::QuitSignalWatch quitSignals([&app] {
    app.CloseForShutdown("Stopped: the program was told to end (signal)");
    // Every loop ends, a modal dialog's too; the window then goes and saves.
    QCoreApplication::exit(0);
  });
#ifndef QT_NO_SESSIONMANAGER
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                   [&app](QSessionManager&) { app.SaveForSessionEnd(); });
#endif
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                   [&app] { app.CloseForShutdown("Stopped: the program is ending"); });
  return app.ExitStatus(QApplication::exec());
}
