// The run logs on disk: every run's log kept under a name that sorts by time,
// the oldest beyond the limit removed, and no link or foreign file written.

#include "logs/log_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace flash::testing {
namespace {

namespace fs = std::filesystem;

// Writes text into the log as one run would, and closes it.
void WriteRun(const std::string& path, const std::string& text) {
  // OpenRunLog returns a descriptor together with error text, and a negative fd means it failed.
  // The caller owns the fd, so this helper closes it.
  const OpenedLog opened = OpenRunLog(path);
  ASSERT_GE(opened.fd, 0) << opened.error;
  ASSERT_EQ(::write(opened.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(opened.fd);
}

void SetModificationTime(const std::string& path, long long seconds, long nanoseconds) {
  // The first entry sets the access time and the second the modification time, both to the same
  // instant. Flags 0 means a symbolic link at path is followed.
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(RunLogNames, SortByTheTimeOfTheLogsLastWrite) {
  // The directory is dropped and the stamp goes between the stem and the extension, or at the end
  // when there is none. Milliseconds are padded to three digits.
  EXPECT_EQ(ArchivedLogName("/x/comms.txt", 0, 0), "comms-19700101-000000-000.txt");
  EXPECT_EQ(ArchivedLogName("/x/comms.txt", 1706711101, 7), "comms-20240131-142501-007.txt");
  EXPECT_EQ(ArchivedLogName("log", 1706711101, 999), "log-20240131-142501-999");
  // Text order follows time order: 999 ms of one second sorts before 0 ms of the next.
  EXPECT_LT(ArchivedLogName("c.txt", 1706711101, 999), ArchivedLogName("c.txt", 1706711102, 0));
}

TEST(RunLogs, EachRunsLogIsKeptAndOnlyTheNewestTwentyOfTheEarlierOnes) {
  TempDir dir;
  const std::string log = dir.File("comms.txt");
  dir.Write("comms-notes.txt", "the operator's own file");  // not one of ours: never removed
  // kKeptRunLogs + 3 runs. Each OpenRunLog moves the previous log aside under a name made from its
  // modification time. The last run stays at the log's own path and the earlier archives are cut
  // to the newest kKeptRunLogs.
  for (int run = 0; run < static_cast<int>(kKeptRunLogs) + 3; ++run) {
    WriteRun(log, "run " + std::to_string(run));
    // The runs end a second apart, as runs do.
    SetModificationTime(log, 1706711101 + run, 0);
  }
  EXPECT_EQ(ReadFileBytes(log), "run 22");
  const std::vector<std::string> kept = ArchivedLogs(log);
  ASSERT_EQ(kept.size(), kKeptRunLogs);
  // Oldest first, by name: runs 2 to 21 (0 and 1 went).
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(ReadFileBytes(kept[i]), "run " + std::to_string(i + 2)) << kept[i];
    EXPECT_EQ(fs::path(kept[i]).filename(), ArchivedLogName(log, 1706711101 + static_cast<long long>(i) + 2, 0));
  }
  EXPECT_EQ(ReadFileBytes(dir.File("comms-notes.txt")), "the operator's own file");
}

TEST(RunLogs, TwoLogsOfOneMillisecondKeepTheirOrder) {
  TempDir dir;
  const std::string log = dir.File("comms.txt");
  for (const char* text : {"first", "second", "third"}) {
    WriteRun(log, text);
    // All three logs end in the same millisecond, 500. The second one's name would clash with the
    // first's, so it is stamped 501 instead, which keeps the two archives in order.
    SetModificationTime(log, 1706711101, 500'000'000);
  }
  const std::vector<std::string> kept = ArchivedLogs(log);
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(ReadFileBytes(kept[0]), "first");
  EXPECT_EQ(ReadFileBytes(kept[1]), "second");
  EXPECT_EQ(fs::path(kept[1]).filename(), "comms-20240131-142501-501.txt");
}

TEST(RunLogs, MakesItsFolderForThisUserAlone) {
  TempDir dir;
  const std::string log = dir.File("state/flash-updater/comms.txt");
  WriteRun(log, "x");
  // Both missing folder levels are created with owner permissions only.
  EXPECT_EQ(fs::status(dir.Path() / "state").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir.Path() / "state" / "flash-updater").permissions(), fs::perms::owner_all);
}

// What a shared folder may hold at the log's name: never written through,
// never moved aside, and what it leads to stays as it was.
TEST(RunLogs, RefusesLinksAndFilesWithAnotherName) {
  struct Case {
    const char* name;
    void (*plant)(const TempDir& dir, const std::string& log);
    const char* reason;
  };
  // Each case plants something at the log's path. Opening must fail with the given reason and
  // archive nothing, and any victim file must keep its content.
  const Case cases[] = {
      {"symbolic link", [](const TempDir& dir, const std::string& log) {
         fs::create_symlink(dir.Write("victim", "precious"), log);
       }, "it is a symbolic link, which is never followed"},
      {"dangling link", [](const TempDir& dir, const std::string& log) {
         // The target is never created here, so the victim check below is skipped. The open must
         // not have created it through the link either.
         fs::create_symlink(dir.File("victim"), log);
       }, "it is a symbolic link, which is never followed"},
      {"hard link", [](const TempDir& dir, const std::string& log) {
         fs::create_hard_link(dir.Write("victim", "precious"), log);
       }, "it has more than one name"},
      {"FIFO", [](const TempDir&, const std::string& log) { ::mkfifo(log.c_str(), 0600); }, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = dir.File("comms.txt");
    c.plant(dir, log);
    const OpenedLog opened = OpenRunLog(log);
    EXPECT_EQ(opened.fd, -1);
    EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
    EXPECT_TRUE(ArchivedLogs(log).empty());
    if (fs::exists(dir.File("victim"))) {
      EXPECT_EQ(ReadFileBytes(dir.File("victim")), "precious");
    }
  }
}

TEST(RunLogs, LeavesAnotherUsersLogAlone) {
  // The log is handed to user and group 65534. Opening must refuse it and leave its content as it
  // was.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  TempDir dir;
  const std::string log = dir.Write("comms.txt", "someone else's run");
  ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
  const OpenedLog opened = OpenRunLog(log);
  EXPECT_EQ(opened.fd, -1);
  EXPECT_NE(opened.error.find("belongs to another user"), std::string::npos) << opened.error;
  EXPECT_EQ(ReadFileBytes(log), "someone else's run");
}

}  // namespace
}  // namespace flash::testing
