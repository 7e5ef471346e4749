/*
 * Checks a Rom Update File without a radio and turns the result into text. CheckRufFile reads the
 * file and stops after the path, status and size when the read fails. Otherwise it takes the model
 * from the file name, runs the text check and collects what a verify would refuse.
 * FormatCheckReport prints the figures, ranges and notes, then the problems and a verdict that
 * tells a file missing only its end record apart from a damaged one.
 */
#include "cli/ruf_check.h"

#include <cstdio>
#include <filesystem>

#include "engine/radio_models.h"
#include "engine/ruf_text.h"

namespace flash::cli {
namespace {

// Text longer than 255 characters is cut short, as snprintf truncates to the buffer.
std::string Printf(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

void TakeModel(RufCheckReport& report) {
  const std::string name = std::filesystem::path(report.path).filename().string();
  // The model is made of the leading digits among the name's first three characters: "730x.ruf"
  // gives 730, "73a" gives 73, "abc" gives 0.
  report.modelText = name.substr(0, 3);
  report.model = 0;
  for (const char c : report.modelText) {
    if (c < '0' || c > '9') break;
    report.model = report.model * 10 + (c - '0');
  }
  for (const auto& row : RadioModelTable()) {
    if (row.code == report.model) report.modelName = row.statusText;
  }
  // When no table row matched, a note says that no radio will accept the file.
  if (report.modelName == nullptr) {
    report.modelNotes.push_back(report.model == 0 ? std::string("the file's name does not begin with a model number: no "
                                                           "radio will accept the file")
                                             : Printf("no radio model this updater knows has the number %d: no radio "
                                                      "will accept the file",
                                                      report.model));
  }
}

}  // namespace

RufCheckReport CheckRufFile(const std::string& path) {
  RufCheckReport report;
  report.path = path;
  ReadResult read = ReadRufFile(path);
  report.readStatus = read.status;
  report.size = read.size;
  // Anything but a clean read leaves opened false, which both the text and JSON reports treat as
  // an unreadable file.
  if (read.status != ReadStatus::Read) return report;
  report.opened = true;
  report.byteOrderMarkDropped = read.byteOrderMarkDropped;
  TakeModel(report);
  report.check = CheckRufText(read.content);
  // Verify refusals are kept apart from the problems, so a file that is sound for an update can
  // still be shown as one a verify would refuse.
  report.verifyRefusals = RefusalsFor(report.check, RunMode::Verify, false);
  return report;
}

std::string FormatCheckReport(const RufCheckReport& report) {
  // The read status is kept even when the file was not opened, so a file that is too large gets
  // its own message.
  if (report.readStatus == ReadStatus::TooLarge) return TooLargeMessage(report.path, report.size) + "\n";
  if (!report.opened) return "Unable to open file: " + report.path + "\n";
  const RufFileCheck& check = report.check;
  std::string text = "File: " + report.path + "\n";
  text += "Model number: " + std::to_string(report.model) + " (from \"" + report.modelText + "\"";
  text += report.modelName != nullptr ? std::string(", ") + report.modelName + ")\n" : std::string(", not a known model)\n");

  text += Printf("Lines: %d in all\n", check.totalLines);
  const auto count = [&text](int n, const char* what) {
    if (n > 0) text += Printf("  %7d %s\n", n, what);
  };
  // The data-line count is printed even when it is zero; the other counts only when they are above
  // zero.
  text += Printf("  %7d data lines (the count an update shows)\n", check.dataLines);
  count(check.intelHexRecords, "Intel HEX records");
  count(check.sRecords, "S-records with data (types 1 to 9 but 7)");
  count(check.headerEndRecords, "S0 and S7 records");
  count(check.comments, "comments");
  count(check.directives, "directives");
  count(check.blankLines, "blank lines");
  count(check.otherLines, "other lines (not recognised, skipped)");

  if (check.ranges.empty()) {
    text += "Address ranges written: none\n";
  } else {
    text += "Address ranges written:\n";
    for (const auto& range : check.ranges) {
      text += Printf("  %08llX-%08llX  %llu bytes\n", static_cast<unsigned long long>(range.first),
                     static_cast<unsigned long long>(range.end - 1),
                     static_cast<unsigned long long>(range.end - range.first));
    }
  }
  if (report.byteOrderMarkDropped) {
    text += "Note: the file begins with a byte-order mark (EF BB BF), which an update or verify leaves out\n";
  }
  for (const auto& note : report.modelNotes) text += "Note: " + note + "\n";
  for (const auto& note : check.notes) text += "Note: " + note + "\n";

  // A verify's own refusal: S-records, which the radio would write.
  std::string verifyRefusal;
  for (const auto& refusal : report.verifyRefusals) {
    // Only a NotVerifiable refusal is shown; when there are several, the last one is printed.
    if (refusal.kind != FileProblem::NotVerifiable) continue;
    verifyRefusal = Printf("A verify would refuse it: line %d ", refusal.line) + refusal.problem + ".\n";
  }
  if (check.problems.empty()) {
    text += "Problems: none\nThe file is sound.\n" + verifyRefusal;
    return text;
  }
  text += Printf("Problems: %zu\n", check.problems.size());
  // This stays true only when every problem is a missing end record.
  bool onlyTheEndMissing = true;
  for (const auto& problem : check.problems) {
    text += problem.line == 0 ? std::string("  the file ") : Printf("  line %d ", problem.line);
    text += problem.problem + "\n";
    onlyTheEndMissing = onlyTheEndMissing && problem.kind == FileProblem::NoEndRecord;
  }
  text += onlyTheEndMissing ? "The file may have been cut short: an update or verify refuses it unless given --force.\n"
                            : "The file is damaged: an update would refuse it and send nothing to the radio.\n";
  return text + verifyRefusal;
}

}  // namespace flash::cli
