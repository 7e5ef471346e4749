// The report for support: the passcode masked wherever it stands, the archive
// read back with the archive library's reader, the refusals, and the
// command line's `report`.

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/support_files.h"
#include "report/support_report.h"
#include "temp_dir.h"

namespace flash::report {
namespace {

using flash::testing::ReadFileBytes;
using flash::testing::TempDir;

// Worked cases: the key matches without regard to case (PASSCODE, passcode, PassCode) and in every
// section. In "  passcode = 0x1234  " the leading spaces and the space before '=' stay, while
// everything after '=' becomes "(masked)". An empty value is masked too, and each line ending,
// CRLF, LF or none at the end, is kept.
TEST(SupportReportMasking, EveryPasscodeValueInTheSettingsIsMasked) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"[ETHERNET INTERFACE]\r\nPASSCODE=54321\r\nUDP PORT=49152\r\n",
       "[ETHERNET INTERFACE]\r\nPASSCODE=(masked)\r\nUDP PORT=49152\r\n"},
      {"  passcode = 0x1234  \n", "  passcode =(masked)\n"},
      {"PASSCODE=\r\n", "PASSCODE=(masked)\r\n"},
      {"[A]\nPASSCODE=1\n[B]\nPassCode=2", "[A]\nPASSCODE=(masked)\n[B]\nPassCode=(masked)"},
      // Other keys and lines stay as they are, even where they name the word.
      {"PASSCODES=7\r\n; PASSCODE 7 below\r\nIP ADDRESS=10.0.0.7\r\n",
       "PASSCODES=7\r\n; PASSCODE 7 below\r\nIP ADDRESS=10.0.0.7\r\n"},
  };
  // A key that only starts with the word, like PASSCODES, and a comment line that mentions it stay
  // byte for byte.
  for (const auto& [ini, masked] : table) EXPECT_EQ(MaskSettings(ini), masked) << ini;
}

// Worked cases: a decimal or 0x number right after the word passcode, following a space, ": " or
// "=", becomes "(masked)", and what follows it is kept. "is wrong; 5000" is left alone because no
// number follows the word, and hex byte traffic lines never change.
TEST(SupportReportMasking, ANumberNamedAsThePasscodeInALogIsMasked) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"12:00:00:0001[[link over UDP, passcode 54321]]\r\n",
       "12:00:00:0001[[link over UDP, passcode (masked)]]\r\n"},
      {"Passcode: 0xD431, port 5000", "Passcode: (masked), port 5000"},
      {"PASSCODE=9", "PASSCODE=(masked)"},
      {"the passcode is wrong; 5000", "the passcode is wrong; 5000"},
      {"12:00:00:0001 R< 3f 56 0d \r\n", "12:00:00:0001 R< 3f 56 0d \r\n"},
  };
  for (const auto& [text, masked] : table) EXPECT_EQ(MaskPasscodeMentions(text), masked) << text;
}

// Every file in a .tar.gz, by name, read with the archive library's reader.
std::map<std::string, std::string> ReadArchive(const std::string& path) {
  std::map<std::string, std::string> files;
  std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_filename(in.get(), path.c_str(), 16384) != ARCHIVE_OK) {
    ADD_FAILURE() << "not an archive: " << path;
    return files;
  }
  archive_entry* entry = nullptr;
  while (archive_read_next_header(in.get(), &entry) == ARCHIVE_OK) {
    std::string data(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
    if (!data.empty()) {
      EXPECT_EQ(archive_read_data(in.get(), data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
    }
    files[archive_entry_pathname(entry)] = data;
  }
  return files;
}

// The same instant must show up as the report's "Written:" line and inside the default report
// name.
constexpr std::time_t kNow = 1767359109;  // 2026-01-02 13:05:09 UTC

// A comms.txt of a UDP run that names the passcode in a note, and settings that keep it.
const std::string kLog =
    "Log File Begin\r\n"
    "13:00:00:0001 R< 3f 56 0d \r\n"
    "13:00:00:0005 R> 56 45 52 20 32 31 30 31 20 37 33 30 0D \r\r\n"
    "13:00:10:0005[[link note passcode 54321]]\r\n";
// Holds the same passcode digits as the log's note, so one search for them proves both masks
// worked.
const std::string kSettings = "[ETHERNET INTERFACE]\r\nIP ADDRESS=192.168.1.123\r\nPASSCODE=54321\r\n";

// Each of these four strings is later searched for in report.txt.
SystemFacts Facts() {
  return {"9.8.7", "Some Linux 1; linux 6.1; x86_64", "6.4.2 (built with 6.4.2)", "/dev/ttyUSB0\n"};
}

class SupportReportArchive : public ::testing::Test {
 protected:
  // The second log is never written, so every report made from these files has exactly one missing
  // file.
  SupportFiles Files() const {
    return {dir.Write("update.ini", kSettings), {dir.Write("comms.txt", kLog), dir.File("gone/comms.txt")}};
  }
  TempDir dir;
};

TEST_F(SupportReportArchive, HoldsTheLogsTheMaskedSettingsAndTheFactsAndNoPasscode) {
  const std::string path = dir.File("support.tar.gz");
  const ReportResult result = WriteSupportReport(path, Files(), Facts(), kNow);
  ASSERT_TRUE(result.written) << result.error;
  const auto files = ReadArchive(path);

  std::vector<std::string> names;
  for (const auto& [name, data] : files) names.push_back(name);
  // Every name sits under a top folder taken from the archive's file name minus ".tar.gz", with
  // logs in logs/, settings in settings/ and the facts in report.txt.
  EXPECT_EQ(names, (std::vector<std::string>{"support/logs/comms.txt", "support/report.txt",
                                             "support/settings/update.ini"}));
  EXPECT_EQ(result.entries.size(), 3u);
  EXPECT_EQ(files.at("support/settings/update.ini"),
            "[ETHERNET INTERFACE]\r\nIP ADDRESS=192.168.1.123\r\nPASSCODE=(masked)\r\n");
  // The log as written, but for the passcode its note names.
  const std::string log = files.at("support/logs/comms.txt");
  // All of the log up to the note, including the hex traffic lines and their stray CRs, must be
  // copied unchanged.
  EXPECT_EQ(log.substr(0, log.find("[[link")), kLog.substr(0, kLog.find("[[link")));
  EXPECT_NE(log.find("[[link note passcode (masked)]]\r\n"), std::string::npos);
  for (const auto& [name, data] : files) EXPECT_EQ(data.find("54321"), std::string::npos) << name;

  const std::string report = files.at("support/report.txt");
  for (const std::string& expected : std::vector<std::string>{
           "Written:          2026-01-02 13:05:09 UTC", "Program version:  9.8.7", "Some Linux 1; linux 6.1; x86_64",
        "Qt:               6.4.2 (built with 6.4.2)", "/dev/ttyUSB0", dir.File("comms.txt") + " as logs/comms.txt",
        dir.File("gone/comms.txt") + ": no such file"}) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  }
  ASSERT_EQ(result.missing.size(), 1u);
  EXPECT_EQ(result.missing[0], dir.File("gone/comms.txt") + ": no such file");
}

// Both inputs are missing, so report.txt is the only entry and both missing files are reported.
// The dated file name here equals DefaultReportName(kNow), and its stem becomes the folder.
TEST_F(SupportReportArchive, WithNothingToTakeStillTellsTheFacts) {
  const std::string path = dir.File("flash-updater-report-20260102-130509.tar.gz");
  const ReportResult result =
      WriteSupportReport(path, {dir.File("update.ini"), {dir.File("comms.txt")}}, Facts(), kNow);
  ASSERT_TRUE(result.written) << result.error;
  EXPECT_EQ(result.missing.size(), 2u);
  const auto files = ReadArchive(path);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files.begin()->second.find("Program version:  9.8.7"), std::string::npos);
  EXPECT_EQ(files.begin()->first, "flash-updater-report-20260102-130509/report.txt");
  EXPECT_EQ(DefaultReportName(kNow), "flash-updater-report-20260102-130509.tar.gz");
}

// The earlier file is overwritten whole, and the folder holds only update.ini, comms.txt and the
// report afterwards, so no working file remains beside it.
TEST_F(SupportReportArchive, ReplacesAnEarlierReportWhole) {
  const std::string path = dir.Write("support.tar.gz", "an earlier report");
  ASSERT_TRUE(WriteSupportReport(path, Files(), Facts(), kNow).written);
  EXPECT_EQ(ReadArchive(path).size(), 3u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);  // no file left behind
}

TEST_F(SupportReportArchive, RefusesWhereItCannotWriteAndLeavesNothing) {
  std::filesystem::create_directory(dir.File("folder"));
  std::filesystem::create_symlink(dir.File("elsewhere"), dir.File("link.tar.gz"));
  std::filesystem::create_directory(dir.File("locked"));
  std::filesystem::permissions(dir.File("locked"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root passes the write check even on an owner-read-only folder, so the locked case is tested
  // only when access says writing is denied.
  const bool rootWritesAnyway = ::access(dir.File("locked").c_str(), W_OK) == 0;

  struct Refusal {
    std::string path;
    std::string said;
  };
  // A symbolic link counts as "not a regular file" even though its target is missing, and an empty
  // path is refused before anything else.
  std::vector<Refusal> table = {
      {dir.File("folder"), "is there and is not a regular file"},
      {dir.File("link.tar.gz"), "is there and is not a regular file"},
      {dir.File("no-such-folder/report.tar.gz"), "cannot write in " + dir.File("no-such-folder")},
      {"", "no file name"},
  };
  if (!rootWritesAnyway) table.push_back({dir.File("locked/report.tar.gz"), "cannot write in"});
  for (const Refusal& refusal : table) {
    const ReportResult result = WriteSupportReport(refusal.path, Files(), Facts(), kNow);
    EXPECT_FALSE(result.written) << refusal.path;
    EXPECT_NE(result.error.find(refusal.said), std::string::npos) << result.error;
    EXPECT_NE(DescribeReport(refusal.path, result).find("was not written"), std::string::npos);
  }
  // The refusals touched nothing: the folders stay empty and no file appears at the dangling
  // link's target.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("locked")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
  // The locked folder is made writable again before the test ends.
  std::filesystem::permissions(dir.File("locked"), std::filesystem::perms::owner_all);
}

#ifdef CLI_PROGRAM
// status stays -1 when the program crashed instead of exiting.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Creates one QCoreApplication for the test process on first use; its argc and argv are static
// because the application keeps referring to them. The child runs in the temp folder so relative
// report names land there, and a crash gives status -1.
Finished RunCli(const TempDir& dir, const QStringList& arguments) {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "report_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  QProcess process;
  process.setWorkingDirectory(QString::fromStdString(dir.Path().string()));
  process.start(QStringLiteral(CLI_PROGRAM), arguments);
  EXPECT_TRUE(process.waitForFinished(60000));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// The command line's report takes this installation's files: update.ini,
// comms.txt and the earlier runs' logs kept beside it.
TEST(SupportReportCommand, WritesTheReportOfThisInstallation) {
  // The two dated comms files are earlier runs' logs that the command collects beside comms.txt,
  // so the archive holds five files: report, settings and three logs.
  TempDir dir;
  dir.Write("update.ini", kSettings);
  dir.Write("comms.txt", kLog);
  dir.Write("comms-20261201-080000-000.txt", kLog);
  dir.Write("comms-20261212-080000-000.txt", kLog);
  const Finished done = RunCli(dir, {"report", "for-support.tar.gz"});
  EXPECT_EQ(done.status, 0) << done.out << done.err;
  EXPECT_NE(done.out.find("The report for support was written to for-support.tar.gz"), std::string::npos) << done.out;
  const auto files = ReadArchive(dir.File("for-support.tar.gz"));
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files.count("for-support/logs/comms.txt"), 1u);
  EXPECT_EQ(files.count("for-support/logs/comms-20261201-080000-000.txt"), 1u);
  EXPECT_EQ(files.count("for-support/logs/comms-20261212-080000-000.txt"), 1u);
  for (const auto& [name, data] : files) EXPECT_EQ(data.find("54321"), std::string::npos) << name;

  // Without a name: a dated one, here.
  const Finished dated = RunCli(dir, {"report"});
  EXPECT_EQ(dated.status, 0) << dated.err;
  EXPECT_NE(dated.out.find("written to flash-updater-report-"), std::string::npos) << dated.out;
}

// Nothing need exist for the settings path. comms.txt comes first, then the dated logs newest
// first, so 20261212 comes before 20261201.
TEST(SupportReportFiles, TheLatestRunsLogFirstThenTheEarlierOnesNewestFirst) {
  TempDir dir;
  dir.Write("comms-20261201-080000-000.txt", kLog);
  dir.Write("comms-20261212-080000-000.txt", kLog);
  const SupportFiles files = SupportFilesFor(dir.File("update.ini"), dir.File("comms.txt"));
  EXPECT_EQ(files.settingsFile, dir.File("update.ini"));
  EXPECT_EQ(files.logFiles, (std::vector<std::string>{dir.File("comms.txt"), dir.File("comms-20261212-080000-000.txt"),
                                                      dir.File("comms-20261201-080000-000.txt")}));
}

// A report that could not be written exits with 4. A second name, --json and --port are each
// refused with 64, and the error text names the report command.
TEST(SupportReportCommand, SaysWhyItCouldNotWriteAndRefusesOptions) {
  TempDir dir;
  const Finished unwritable = RunCli(dir, {"report", "no-such-folder/r.tar.gz"});
  EXPECT_EQ(unwritable.status, 4);
  EXPECT_NE(unwritable.err.find("The report for support was not written: cannot write in no-such-folder"),
            std::string::npos)
      << unwritable.err;
  for (const QStringList& wrong : {QStringList{"report", "a.tar.gz", "b.tar.gz"}, QStringList{"report", "--json"},
                                   QStringList{"report", "--port", "/dev/ttyUSB0"}}) {
    const Finished refused = RunCli(dir, wrong);
    EXPECT_EQ(refused.status, 64) << wrong.join(' ').toStdString();
    EXPECT_NE(refused.err.find("report"), std::string::npos) << refused.err;
  }
}
#endif

}  // namespace
}  // namespace flash::report
