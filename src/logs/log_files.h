#pragma once
// The run logs on disk. Every run writes comms.txt afresh; the log of the run
// before is first moved aside under a name that sorts by time,
//
//   comms-20240131-142501-123.txt     (the old log's last write, UTC)
//
// and of those the newest kKeptRunLogs stay, the older ones are removed. The
// log may sit in a folder others can write to (the current folder), so it is
// never opened through a symbolic link, never written when it has a second
// name (a hard link), and never written when another user owns it.

#include <cstddef>
#include <string>
#include <vector>

namespace flash {

inline constexpr std::size_t kKeptRunLogs = 20;

struct OpenedLog {
  int fd = -1;        // open for writing, emptied; -1 when refused
  std::string error;  // why not, in words, when fd is -1
};

// Makes the log's folder where it is missing (mode 0700, as a folder of the
// user's own), moves the previous log aside, and opens path for writing.
OpenedLog OpenRunLog(const std::string& path);

// The name the log of a run that last wrote at the given time takes when
// moved aside: "<stem>-YYYYMMDD-HHMMSS-mmm<extension>" of path's file name.
std::string ArchivedLogName(const std::string& path, long long unixSeconds, int milliseconds);

// The earlier runs' logs beside path, oldest first.
std::vector<std::string> ArchivedLogs(const std::string& path);

// Makes every missing folder of path, each with mode 0700. False, with the
// reason in words, when one cannot be made or something that is not a
// folder stands in the way.
bool MakePrivateFolders(const std::string& path, std::string& error);

}  // namespace flash
