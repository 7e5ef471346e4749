/*
 * Builds a support report as a gzip-compressed tar archive: the settings with the passcode masked,
 * the communication logs with passcode mentions masked, and a report.txt that lists what was taken
 * and what was not found. WriteSupportReport reads every file first, then puts report.txt at the
 * front, writes the whole archive to a temporary file beside the target and renames it into place.
 * A file that cannot be read only adds a line to the missing list. DescribeReport turns the result
 * into the text shown to the operator.
 */
#include "report/support_report.h"

#include <array>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

namespace flash::report {
namespace {

namespace fs = std::filesystem;

// Byte by byte; the cast to unsigned char keeps tolower defined for bytes above 127.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Strips only spaces and tabs, not carriage returns.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string UtcText(std::time_t time, const char* format) {
  std::tm parts{};
  // gmtime_r converts to UTC without touching shared state.
  gmtime_r(&time, &parts);
  char text[64];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

std::string ErrorText(int error) { return std::system_category().message(error); }

struct Entry {
  std::string name;  // inside the archive's folder
  std::string data;
  std::time_t modified = 0;
};

struct ReadFile {
  std::optional<std::string> data;
  std::time_t modified = 0;
  std::string why;  // when there is no data
};

// A regular file's bytes; never opens anything else (a FIFO would block).
ReadFile ReadRegularFile(const std::string& path) {
  // The error code is not checked: a failed status counts as absent. status follows symbolic
  // links, so a link to a regular file is read.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) return {std::nullopt, 0, "no such file"};
  if (!fs::is_regular_file(status)) return {std::nullopt, 0, "not a regular file"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {std::nullopt, 0, "cannot be read: " + ErrorText(errno)};
  std::string data;
  std::array<char, 65536> chunk{};
  // The final short read sets failbit but leaves gcount above zero, so the tail is still appended;
  // the loop ends when a read yields nothing.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    data.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  // bad() means a real I/O error; eof and fail are the normal end.
  if (in.bad()) return {std::nullopt, 0, "cannot be read"};
  const auto written = fs::last_write_time(path, error);
  std::time_t modified = 0;
  // A failed time lookup leaves the modified time at 0, the epoch.
  if (!error) {
    modified = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  }
  return {std::move(data), modified, {}};
}

// Deleters for unique_ptr, so every early return frees the archive writer and its headers.
struct ArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// The entries as a gzip-compressed tar archive on the descriptor; the error, or empty.
std::string WriteArchive(int fd, const std::string& folder, const std::vector<Entry>& entries) {
  std::unique_ptr<archive, ArchiveFree> out(archive_write_new());
  if (!out) return "the archive library could not start";
  const auto failed = [&out] {
    const char* text = archive_error_string(out.get());
    return std::string(text != nullptr ? text : "the archive could not be written");
  };
  // The gzip filter and the format must be set before the descriptor is opened. The caller closes
  // the descriptor.
  if (archive_write_add_filter_gzip(out.get()) != ARCHIVE_OK ||
      archive_write_set_format_pax_restricted(out.get()) != ARCHIVE_OK ||
      archive_write_open_fd(out.get(), fd) != ARCHIVE_OK) {
    return failed();
  }
  for (const Entry& entry : entries) {
    std::unique_ptr<archive_entry, EntryFree> header(archive_entry_new());
    archive_entry_set_pathname(header.get(), (folder + "/" + entry.name).c_str());
    archive_entry_set_filetype(header.get(), AE_IFREG);
    archive_entry_set_perm(header.get(), 0644);
    archive_entry_set_size(header.get(), static_cast<la_int64_t>(entry.data.size()));
    archive_entry_set_mtime(header.get(), entry.modified, 0);
    if (archive_write_header(out.get(), header.get()) != ARCHIVE_OK) return failed();
    const auto size = static_cast<la_ssize_t>(entry.data.size());
    // Empty entries get only a header. archive_write_data returns the bytes it took, and anything
    // short counts as failure.
    if (size > 0 && archive_write_data(out.get(), entry.data.data(), entry.data.size()) != size) return failed();
  }
  // Closing flushes the compressed tail, so an error here still fails the archive.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return failed();
  return {};
}

// The base name of the archive without .tar.gz (or .tgz): the folder inside it.
std::string FolderName(const std::string& archivePath) {
  std::string name = fs::path(archivePath).filename().string();
  // "/tmp/x.tar.gz" gives "x". A bare ".tar.gz" stays as it is, because the size must exceed the
  // suffix. An empty name becomes "report".
  for (const std::string_view suffix : {std::string_view(".tar.gz"), std::string_view(".tgz")}) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      name.resize(name.size() - suffix.size());
      break;
    }
  }
  return name.empty() ? std::string("report") : name;
}

// The serial port text is appended exactly as the facts hold it.
std::string ReportText(const SystemFacts& facts, std::time_t now,
                       const std::vector<std::string>& taken, const std::vector<std::string>& missing) {
  std::string text = "Support report of the flash updater\n\n";
  text += "Written:          " + UtcText(now, "%Y-%m-%d %H:%M:%S UTC") + "\n";
  text += "Program version:  " + facts.programVersion + "\n";
  text += "Operating system: " + facts.operatingSystem + "\n";
  text += "Qt:               " + facts.qtVersion + "\n";
  text += "\n";
  text += "Taken:\n";
  for (const std::string& line : taken) text += "  " + line + "\n";
  if (taken.empty()) text += "  nothing\n";
  if (!missing.empty()) {
    text += "Not found:\n";
    for (const std::string& line : missing) text += "  " + line + "\n";
  }
  text += "\nSerial ports:\n" + facts.serialPorts;
  return text;
}

}  // namespace

// Works line by line, each line keeping its own ending. A line whose key, trimmed and compared
// without case, is PASSCODE has its whole value replaced. "Passcode = 1234\r\n" becomes "Passcode
// =", the mask, then "\r\n". Every other line is copied unchanged.
std::string MaskSettings(std::string_view iniText) {
  std::string out;
  out.reserve(iniText.size());
  std::size_t start = 0;
  while (start < iniText.size()) {
    std::size_t end = iniText.find('\n', start);
    end = end == std::string_view::npos ? iniText.size() : end + 1;
    const std::string_view line = iniText.substr(start, end - start);
    start = end;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !EqualsIgnoringCase(Trim(line.substr(0, equals)), "PASSCODE")) {
      out += line;
      continue;
    }
    // The value runs to the line end, which is kept as it was.
    std::size_t valueEnd = line.size();
    while (valueEnd > equals + 1 && (line[valueEnd - 1] == '\n' || line[valueEnd - 1] == '\r')) --valueEnd;
    out += line.substr(0, equals + 1);
    out += kMaskedPasscode;
    out += line.substr(valueEnd);
  }
  return out;
}

// Finds "passcode" in any case, skips spaces, tabs, '=' and ':', then replaces a following decimal
// or 0x-prefixed hex number with the mask. "PASSCODE: 0x1A2b ok" becomes "PASSCODE: ", the mask,
// then " ok". Where no number follows, the word and separators are kept and scanning resumes after
// them.
std::string MaskPasscodeMentions(std::string_view text) {
  constexpr std::string_view kWord = "passcode";
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + kWord.size() > text.size() || !EqualsIgnoringCase(text.substr(i, kWord.size()), kWord)) {
      out += text[i++];
      continue;
    }
    std::size_t j = i + kWord.size();
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '=' || text[j] == ':')) ++j;
    std::size_t digits = j;
    if (digits + 1 < text.size() && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X')) {
      digits += 2;
      while (digits < text.size() && std::isxdigit(static_cast<unsigned char>(text[digits])) != 0) ++digits;
    } else {
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) ++digits;
    }
    out += text.substr(i, j - i);
    if (digits > j) out += kMaskedPasscode;
    i = digits;
  }
  return out;
}

// Seconds precision in UTC, so reports written within the same second share a name.
std::string DefaultReportName(std::time_t now) {
  return "flash-updater-report-" + UtcText(now, "%Y%m%d-%H%M%S") + ".tar.gz";
}

// Nothing is written to archivePath until the whole archive is complete. Missing input files are
// listed in the result, not treated as errors.
ReportResult WriteSupportReport(const std::string& archivePath, const SupportFiles& files, const SystemFacts& facts,
                                std::time_t now) {
  ReportResult result;
  if (archivePath.empty()) {
    result.error = "no file name given for the report";
    return result;
  }
  std::error_code error;
  // symlink_status does not follow links, so a symbolic link, directory or device at the path is
  // refused. An existing regular file is replaced by the final rename.
  const fs::file_status there = fs::symlink_status(archivePath, error);
  if (fs::exists(there) && !fs::is_regular_file(there)) {
    result.error = archivePath + " is there and is not a regular file: give another name";
    return result;
  }

  std::vector<Entry> entries;
  std::vector<std::string> taken;
  const ReadFile settings = ReadRegularFile(files.settingsFile);
  if (settings.data) {
    entries.push_back({"settings/update.ini", MaskSettings(*settings.data), settings.modified});
    taken.push_back(files.settingsFile + " as settings/update.ini (passcode masked)");
  } else {
    // The report is still written without settings; the reason goes into report.txt and the
    // result.
    result.missing.push_back(files.settingsFile + ": " + settings.why);
  }
  std::set<std::string> names;
  for (const std::string& log : files.logFiles) {
    const ReadFile read = ReadRegularFile(log);
    if (!read.data) {
      result.missing.push_back(log + ": " + read.why);
      continue;
    }
    // Logs of the same name from different folders keep apart.
    std::string name = fs::path(log).filename().string();
    // Same-named logs get numbered prefixes: "comms.log", then "2-comms.log", "3-comms.log".
    for (int n = 2; names.contains(name); ++n) name = std::to_string(n) + "-" + fs::path(log).filename().string();
    names.insert(name);
    entries.push_back({"logs/" + name, MaskPasscodeMentions(*read.data), read.modified});
    taken.push_back(log + " as logs/" + name + " (" + std::to_string(read.data->size()) + " bytes, last written " +
                    UtcText(read.modified, "%Y-%m-%d %H:%M:%S UTC") + ")");
  }
  // Added last because it lists what was taken and missing, but placed first in the archive. Its
  // time is the report's own time.
  entries.insert(entries.begin(), {"report.txt", ReportText(facts, now, taken, result.missing), now});

  // Whole or not at all: a temporary file beside the report, renamed at the end.
  std::string temporary = archivePath + ".partial-XXXXXX";
  // mkstemp fills in the X's inside temporary's buffer and creates the file in the target's
  // folder, so the rename stays on one file system.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    const fs::path folder = fs::path(archivePath).parent_path();
    result.error = "cannot write in " + (folder.empty() ? std::string(".") : folder.string()) + ": " + ErrorText(errno);
    return result;
  }
  std::string failure = WriteArchive(fd, FolderName(archivePath), entries);
  // fsync before the rename, so a crash does not leave a renamed but incomplete archive. Only the
  // first failure is kept, and the descriptor is closed whatever happened.
  if (failure.empty() && ::fsync(fd) != 0) failure = ErrorText(errno);
  if (::close(fd) != 0 && failure.empty()) failure = ErrorText(errno);
  if (failure.empty() && ::rename(temporary.c_str(), archivePath.c_str()) != 0) failure = ErrorText(errno);
  if (!failure.empty()) {
    ::unlink(temporary.c_str());
    result.error = "cannot write " + archivePath + ": " + failure;
    return result;
  }
  result.written = true;
  // Each name is listed as it sits in the archive, under its folder.
  for (const Entry& entry : entries) result.entries.push_back(FolderName(archivePath) + "/" + entry.name);
  return result;
}

std::string DescribeReport(const std::string& archivePath, const ReportResult& result) {
  // The missing files are listed only when the report was written.
  if (!result.written) return "The report for support was not written: " + result.error + "\n";
  std::string text = "The report for support was written to " + archivePath + ". It holds:\n";
  for (const std::string& entry : result.entries) text += "  " + entry + "\n";
  for (const std::string& missing : result.missing) text += "Not found: " + missing + "\n";
  text +=
      "The passcode is masked. Send the file to support with a few words on what happened.\n";
  return text;
}

}  // namespace flash::report
