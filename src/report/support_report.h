#pragma once
// The support report: one .tar.gz that an operator sends when an update went
// wrong. Inside, under one folder named after the archive:
//   report.txt           when it was written, the program's version, the
//                        system and Qt, which files were taken from where (and
//                        which were not found), and the serial ports
//   settings/update.ini  the settings, with the passcode masked
//   logs/<name>          each communication log as it was written (any
//                        passcode it names masked)
// The archive is written whole or not at all: into a temporary file beside
// it, then renamed to the name given. A name that is there and is not a
// regular file (a folder, a link) is refused, never replaced.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "report/support_files.h"
#include "report/system_facts.h"

namespace flash::report {

inline constexpr std::string_view kMaskedPasscode = "(masked)";

// update.ini's text with the value of every PASSCODE key replaced by
// kMaskedPasscode; everything else, line ends included, as it was.
std::string MaskSettings(std::string_view iniText);

// Free text with each number that follows the word "passcode" (in any case,
// after blanks, '=' or ':') replaced by kMaskedPasscode.
std::string MaskPasscodeMentions(std::string_view text);

// "flash-updater-report-20250102-130509.tar.gz": the UTC time given.
std::string DefaultReportName(std::time_t now);

struct ReportResult {
  bool written = false;
  std::string error;                 // why not, in words, when nothing was written
  std::vector<std::string> entries;  // the files inside, as the archive names them
  std::vector<std::string> missing;  // the files looked for and not taken, each with why
};

ReportResult WriteSupportReport(const std::string& archivePath, const SupportFiles& files, const SystemFacts& facts,
                                std::time_t now);

// What the report holds and where it is, in a few lines for the operator.
std::string DescribeReport(const std::string& archivePath, const ReportResult& result);

}  // namespace flash::report
