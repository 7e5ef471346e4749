/*
 * Gives the command-line tests one QCoreApplication, made lazily, and a bounded loop that pumps
 * its events. It also runs a program as a child process and collects its exit status and both
 * output streams.
 */
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <memory>

namespace flash::cli::testing {
void EnsureQtApp() {
  // The statics keep argc and argv valid for the application's whole life, as QCoreApplication
  // requires. The function-local static makes the application only on the first call.
  static int argc = 1;
  static char name[] = "cli_tests";
  static char* argv[] = {name, nullptr};
  static const auto app = std::make_unique<QCoreApplication>(argc, argv);
}

bool ProcessEventsUntil(const std::function<bool()>& done) {
  EnsureQtApp();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Each pass handles events for at most 50 ms, so done() and the 10 s deadline are checked
    // again at least that often.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

Finished RunProgram(const std::string& program, const std::string& workingDirectory,
                    const std::vector<std::string>& arguments) {
  EnsureQtApp();
  QStringList list;
  for (const auto& argument : arguments) list << QString::fromStdString(argument);
  QProcess process;
  process.setWorkingDirectory(QString::fromStdString(workingDirectory));
  process.start(QString::fromStdString(program), list);
  // EXPECT rather than ASSERT records a start or finish timeout and still returns a Finished,
  // built from whatever the process left.
  EXPECT_TRUE(process.waitForStarted(10000));
  EXPECT_TRUE(process.waitForFinished(60000));
  Finished finished;
  // A crash gives -1, so it cannot pass for any exit code the program chose.
  finished.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  finished.out = process.readAllStandardOutput().toStdString();
  finished.err = process.readAllStandardError().toStdString();
  return finished;
}

}  // namespace flash::cli::testing
