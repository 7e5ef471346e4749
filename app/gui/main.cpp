// flash-updater: the window program. Updates or verifies a radio's flash
// memory from a Rom Update File over the serial port or UDP. See README.md
// beside this file.
//
// `flash-updater --command N` starts no window: it hands N to the window this
// user has running and ends (0: taken; 1: no window took it; 64: bad usage).

#include <QApplication>
#include <QStringList>
#include <cstdio>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "ui/command_channel.h"
#include "ui/quit_signals.h"
#include "ui/update_app.h"

namespace {

constexpr int kNoWindow = 1;
constexpr int kUsage = 64;

int SendCommand(int argc, char** argv, const flash::ui::CommandOption& option) {
  // No window here, so no display is needed either.
  QCoreApplication core(argc, argv);
  if (!option.commandId) {
    std::fprintf(stderr, "flash-updater: %s\n", option.error.c_str());
    return kUsage;
  }
  const flash::ui::CommandDelivery delivery =
      flash::ui::SendCommandToWindow(flash::ui::CommandServerName(), *option.commandId);
  if (!delivery.delivered) {
    std::fprintf(stderr, "flash-updater: %s\n", delivery.error.c_str());
    return kNoWindow;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (const flash::ui::CommandOption option = flash::ui::FindCommandOption(arguments); option.present) {
    return SendCommand(argc, argv, option);
  }

  // From here on SIGTERM and SIGINT wait for the event loop, which ends the
  // program as its Quit does and so writes update.ini.
  flash::ui::InstallQuitSignals();
  QApplication application(argc, argv);
  flash::ui::CUpdateApp app(QCoreApplication::arguments());
  if (!app.InitInstance()) return 1;
  // A second window of the same user leaves the commands to the first.
  app.ServeCommands(flash::ui::CommandServerName());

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
