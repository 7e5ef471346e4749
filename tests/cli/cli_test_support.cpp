#include "cli_test_support.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <memory>

namespace flash::cli::testing {
void EnsureQtApp() {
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
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

}  // namespace flash::cli::testing
