// The program tells a damaged update.ini on its error stream, one line each,
// naming the file, the key and the default taken, and a save that fails.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "temp_dir.h"

namespace flash::cli {
namespace {

using testing::Finished;

// Each test gets a fresh temporary folder, which becomes the program's working folder.
class CliSettingsReport : public ::testing::Test {
 protected:
  Finished Run(const std::vector<std::string>& arguments) {
    // The tests write update.ini and the .ruf file into that folder, and the expected messages
    // name the settings file by its path there.
    return testing::RunProgram(CLI_PROGRAM, dir_.Path().string(), arguments);
  }
  // The lines of text that begin with start.
  static std::vector<std::string> LinesStarting(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    // Splits on newlines; a last line with no newline is still kept, and a trailing newline adds
    // no empty line because the loop stops when at reaches the end.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // rfind from position 0 only matches at the start, so this is a prefix test.
      if (line.rfind(start, 0) == 0) lines.push_back(line);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  flash::testing::TempDir dir_;
};

TEST_F(CliSettingsReport, AValueOutOfRangeIsOneLineOnTheErrorStream) {
  // A small Intel hex file: a segment record, one 16-byte data record and an end record.
  dir_.Write("710.ruf", testing::SegmentRecord(0) + testing::IntelRecord(0x00, 0, testing::Bytes(16)) +
                            testing::IntelRecord(0x01, 0, {}));
  // 70000 is past the 65535 limit the message states.
  dir_.Write("update.ini", "[ETHERNET INTERFACE]\nUDP PORT=70000\n");
  const Finished run = Run({"update", "710.ruf", "--port", dir_.File("no-such-port"), "--check-errors"});
  // Status 5 comes from the missing port; the settings line is written before that.
  EXPECT_EQ(run.status, 5) << run.err;  // the port cannot be opened
  const std::string prefix = "flash-update-cli: " + dir_.File("update.ini") + ": ";
  // Exactly one line, no more, is written about the settings file.
  EXPECT_EQ(LinesStarting(run.err, prefix),
            std::vector<std::string>{prefix + "UDP PORT=70000 in [ETHERNET INTERFACE] is not a whole number from 0 to "
                                              "65535; the default 49152 is taken"})
      << run.err;
  EXPECT_EQ(run.out.find("UDP PORT"), std::string::npos) << run.out;
}

TEST_F(CliSettingsReport, AFileThatCannotBeReadIsToldAndNotSavedOver) {
  dir_.Write("710.ruf", "");
  // A folder with the settings file's name cannot be read as a regular file.
  std::filesystem::create_directory(dir_.File("update.ini"));
  const Finished run =
      Run({"update", "710.ruf", "--port", dir_.File("no-such-port"), "--check-errors", "--save-settings"});
  const std::string path = dir_.File("update.ini");
  EXPECT_EQ(LinesStarting(run.err, "flash-update-cli: " + path + " cannot be read (it is not a regular file), so "
                                                                 "every setting takes its default: COMPORT=COM1")
                .size(),
            1u)
      << run.err;
  EXPECT_EQ(LinesStarting(run.err, "flash-update-cli: the settings were not saved: " + path +
                                       " cannot be read (it is not a regular file), so it is left as it was"),
            std::vector<std::string>{"flash-update-cli: the settings were not saved: " + path +
                                     " cannot be read (it is not a regular file), so it is left as it was"})
      << run.err;
  EXPECT_EQ(run.out.find("Settings saved"), std::string::npos) << run.out;
  // The folder is still there, so the save did not replace it.
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
}  // namespace flash::cli
