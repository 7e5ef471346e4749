/*
 * Builds the JSON reports for check and ports with JsonObject, nesting sub-objects and arrays as
 * ready JSON text that Array joins. CheckReportJson stops after the file, readability, verdict and
 * status when the file could not be opened. Otherwise it adds the model, line counts, ranges,
 * notes and both problem lists, and puts the verdict last. FileProblemCode gives each problem kind
 * a fixed code for scripts.
 */
#include "cli/json_reports.h"

#include <cstdio>

#include "cli/json_text.h"
#include "cli/run_outcome.h"

namespace flash::cli {
namespace {

// The items must already be JSON text and are joined as they are; an empty list gives [].
std::string Array(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += items[i];
  }
  return text + "]";
}

std::string TextArray(const std::vector<std::string>& texts) {
  std::vector<std::string> items;
  items.reserve(texts.size());
  for (const auto& text : texts) items.push_back(JsonString(text));
  return Array(items);
}

}  // namespace

// The return after the switch covers a value outside the named enumerators.
const char* FileProblemCode(FileProblem problem) {
  switch (problem) {
    case FileProblem::ChecksumError: return "checksum-error";
    case FileProblem::Unreadable: return "unreadable-record";
    case FileProblem::TooLong: return "line-too-long";
    case FileProblem::TrailingCharacters: return "after-checksum";
    case FileProblem::LoneCarriageReturn: return "lone-carriage-return";
    case FileProblem::NoDataRecord: return "no-data-record";
    case FileProblem::NoEndRecord: return "no-end-record";
    case FileProblem::RecordBehindText: return "record-behind-text";
    case FileProblem::DataAfterEnd: return "data-after-end";
    case FileProblem::NotCarried: return "not-carried";
    case FileProblem::CountMismatch: return "count-mismatch";
    case FileProblem::NotVerifiable: return "not-verifiable";
  }
  return "problem";
}

std::string CheckReportJson(const RufCheckReport& report) {
  // The same rule as the text report: 0 when sound, otherwise the file-unusable status.
  const ExitStatus status = report.Sound() ? ExitStatus::Success : ExitStatus::FileUnusable;
  JsonObject object = JsonObject::WithSchema();
  object.Text("file", report.path).Flag("readable", report.opened);
  if (!report.opened) {
    return object.Flag("sound", false).Number("exitStatus", ToInt(status)).Close();
  }
  const RufFileCheck& check = report.check;
  object.Text("modelText", report.modelText);
  // A model of 0 means the name began with no number, so the field is left out rather than given
  // as 0.
  if (report.model > 0) object.Number("model", report.model);
  if (report.modelName != nullptr) object.Text("modelName", report.modelName);
  object.Raw("lines", JsonObject()
                          .Number("total", check.totalLines)
                          .Number("data", check.dataLines)
                          .Number("intelHexRecords", check.intelHexRecords)
                          .Number("sRecords", check.sRecords)
                          .Number("headerEndRecords", check.headerEndRecords)
                          .Number("comments", check.comments)
                          .Number("directives", check.directives)
                          .Number("blank", check.blankLines)
                          .Number("other", check.otherLines)
                          .Close());
  std::vector<std::string> ranges;
  for (const AddressRange& range : check.ranges) {
    // AddressRange.end is one past the last byte: first 0x100 and end 0x180 give last 0x17F and
    // 128 bytes.
    ranges.push_back(JsonObject()
                         .Number("first", static_cast<std::int64_t>(range.first))
                         .Number("last", static_cast<std::int64_t>(range.end - 1))
                         .Number("bytes", static_cast<std::int64_t>(range.end - range.first))
                         .Close());
  }
  object.Raw("ranges", Array(ranges));
  // Model notes come before the text check's notes, in the same order as FormatCheckReport prints
  // them.
  std::vector<std::string> notes = report.modelNotes;
  notes.insert(notes.end(), check.notes.begin(), check.notes.end());
  object.Raw("notes", TextArray(notes));
  const auto problemList = [](const std::vector<FileProblemLine>& list) {
    std::vector<std::string> items;
    for (const FileProblemLine& problem : list) {
      JsonObject item;
      if (problem.line > 0) item.Number("line", problem.line);  // absent: the file as a whole
      items.push_back(item.Text("code", FileProblemCode(problem.kind)).Text("problem", problem.problem).Close());
    }
    return Array(items);
  };
  object.Raw("problems", problemList(check.problems));
  // What keeps only a verify from starting (S-records, which the radio would write).
  object.Raw("verifyRefusals", problemList(report.verifyRefusals));
  if (report.byteOrderMarkDropped) object.Flag("byteOrderMarkDropped", true);
  return object.Flag("sound", report.Sound()).Number("exitStatus", ToInt(status)).Close();
}

std::string PortListJson(const std::vector<ports::SerialPortEntry>& list) {
  std::vector<std::string> items;
  for (const ports::SerialPortEntry& port : list) {
    JsonObject item;
    item.Text("path", port.path)
        .TextIfKnown("byId", port.byIdPath)
        .TextIfKnown("description", port.description)
        .TextIfKnown("manufacturer", port.manufacturer)
        .TextIfKnown("product", port.product)
        .TextIfKnown("serialNumber", port.serialNumber);
    // An empty USB id leaves the field out, like the other unknown texts.
    item.TextIfKnown("usbId", port.UsbId());
    item.Flag("mayOpen", port.mayOpen);
    // whyNot is given only for a port this user may not open.
    if (!port.mayOpen) item.TextIfKnown("whyNot", port.whyNot);
    // The value for --port prefers the by-id name and falls back to the device path when there is
    // none.
    item.Text("port", port.byIdPath.empty() ? port.path : port.byIdPath);
    items.push_back(item.Close());
  }
  return JsonObject::WithSchema().Raw("ports", Array(items)).Close();
}

}  // namespace flash::cli
