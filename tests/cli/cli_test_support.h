#pragma once
// Helpers of the command-line program's tests: a Qt application for the tests
// that need its event loop, and the builders of RUF record lines.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ruf_builder.h"

namespace flash::cli::testing {

// The one QCoreApplication of the test process, made on first use.
void EnsureQtApp();
// Handles Qt events until done() holds; false if it still fails after 10 s.
bool ProcessEventsUntil(const std::function<bool()>& done);

// A program run to its end as a child process: its exit status (-1: it did
// not exit normally) and what it wrote.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};
Finished RunProgram(const std::string& program, const std::string& workingDirectory,
                    const std::vector<std::string>& arguments);

using flash::testing::Bytes;
using flash::testing::IntelRecord;
using flash::testing::SegmentRecord;
using flash::testing::SRecord;

}  // namespace flash::cli::testing
