#include "logs/log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

namespace flash {
namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "comms.txt": "comms" and ".txt".
void SplitName(const std::string& name, std::string& stem, std::string& extension) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    stem = name;
    extension.clear();
    return;
  }
  stem = name.substr(0, dot);
  extension = name.substr(dot);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<stem>-YYYYMMDD-HHMMSS-mmm<extension>"
bool IsArchivedName(std::string_view name, std::string_view stem, std::string_view extension) {
  constexpr std::size_t kStampLength = 1 + 8 + 1 + 6 + 1 + 3;
  if (name.size() != stem.size() + kStampLength + extension.size()) return false;
  if (name.substr(0, stem.size()) != stem || name.substr(name.size() - extension.size()) != extension) return false;
  const std::string_view stamp = name.substr(stem.size(), kStampLength);
  return stamp[0] == '-' && AllDigits(stamp.substr(1, 8)) && stamp[9] == '-' && AllDigits(stamp.substr(10, 6)) &&
         stamp[16] == '-' && AllDigits(stamp.substr(17, 3));
}

std::string Reason(int error) { return std::strerror(error); }

// Why the log at path may not be written, from what it is; empty when it may.
std::string RefusalFor(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link, which is never followed";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (info.st_nlink > 1) return "it has more than one name (a hard link), so writing it would change another file too";
  if (info.st_uid != ::geteuid()) return "it belongs to another user";
  return {};
}

// Moves the previous run's log aside under the time of its last write; a
// name already taken (two logs in one millisecond) moves on a millisecond.
// False when it stays where it is.
bool MoveAside(const std::string& path, const struct stat& info) {
  long long milliseconds = static_cast<long long>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  const std::string directory = DirectoryOf(path);
  for (int attempt = 0; attempt < 1000; ++attempt, ++milliseconds) {
    const std::string archived =
        directory + "/" + ArchivedLogName(path, milliseconds / 1000, static_cast<int>(milliseconds % 1000));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, archived.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL) {
      // A file system without the no-replace rename: look first, then rename.
      struct stat taken {};
      if (::lstat(archived.c_str(), &taken) == 0) continue;
      return ::rename(path.c_str(), archived.c_str()) == 0;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void RemoveOldLogs(const std::string& path) {
  const std::vector<std::string> archived = ArchivedLogs(path);
  if (archived.size() <= kKeptRunLogs) return;
  for (std::size_t i = 0; i + kKeptRunLogs < archived.size(); ++i) ::unlink(archived[i].c_str());
}

}  // namespace

std::string ArchivedLogName(const std::string& path, long long unixSeconds, int milliseconds) {
  std::string stem;
  std::string extension;
  SplitName(FileNameOf(path), stem, extension);
  const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d-%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, milliseconds);
  return stem + stamp + extension;
}

std::vector<std::string> ArchivedLogs(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  std::string stem;
  std::string extension;
  SplitName(FileNameOf(path), stem, extension);
  std::vector<std::string> names;
  struct CloseDirectory {
    void operator()(DIR* open) const { ::closedir(open); }
  };
  std::unique_ptr<DIR, CloseDirectory> listing(::opendir(directory.c_str()));
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!IsArchivedName(entry->d_name, stem, extension)) continue;
    const std::string full = directory + "/" + entry->d_name;
    struct stat info {};
    if (::lstat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(full);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool MakePrivateFolders(const std::string& path, std::string& error) {
  if (path.empty()) return true;
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = path.find('/', end + 1);
    const std::string folder = path.substr(0, end);
    if (folder.empty() || folder == "/") continue;
    if (::mkdir(folder.c_str(), 0700) == 0) continue;
    const int made = errno;
    struct stat info {};
    if (made == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    error = made == EEXIST ? folder + " is not a folder" : "cannot make the folder " + folder + ": " + Reason(made);
    return false;
  }
  return true;
}

OpenedLog OpenRunLog(const std::string& path) {
  OpenedLog opened;
  if (!MakePrivateFolders(DirectoryOf(path), opened.error)) return opened;

  // A log left by the run before is moved aside; the new one is then made
  // afresh. One that cannot be moved (a folder others share) is emptied
  // instead, once it is known to be this user's file of one name.
  bool fresh = true;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    opened.error = RefusalFor(info);
    if (!opened.error.empty()) return opened;
    fresh = MoveAside(path, info);
  }
  // No link is followed, and a FIFO put in its place cannot hold the open up.
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (fresh ? O_CREAT | O_EXCL : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    opened.error = errno == ELOOP ? "it is a symbolic link, which is never followed"
                   : errno == EEXIST ? "another file took its name meanwhile"
                                     : Reason(errno);
    return opened;
  }
  // An old file is judged again as opened: the name may have changed hands meanwhile.
  if (!fresh && (::fstat(fd, &info) != 0 || !(opened.error = RefusalFor(info)).empty() || ::ftruncate(fd, 0) != 0)) {
    if (opened.error.empty()) opened.error = Reason(errno);
    ::close(fd);
    return opened;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  opened.fd = fd;
  RemoveOldLogs(path);
  return opened;
}

}  // namespace flash
