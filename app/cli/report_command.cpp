/*
 * Writes the support report from the located support files, system facts and the current time,
 * then sends DescribeReport's text to out on success or to err on failure.
 */
#include "cli/report_command.h"

#include <ctime>

#include "cli/interrupts.h"
#include "cli/run_outcome.h"
#include "report/support_report.h"

namespace flash::cli {

int RunReportCommand(const std::string& file, const std::optional<std::string>& config, std::ostream& out,
                     std::ostream& err) {
  // Nothing is left half-written: a signal ends the command at once.
  if (ExitAtOnceOnInterrupt()) return ToInt(ExitStatus::Interrupted);
  // One time value serves both the default name and the report, so the two agree.
  const std::time_t now = std::time(nullptr);
  const std::string path = file.empty() ? report::DefaultReportName(now) : file;
  const report::ReportResult result =
      report::WriteSupportReport(path, report::LocateSupportFiles(config), report::GatherSystemFacts(), now);
  (result.written ? out : err) << report::DescribeReport(path, result) << std::flush;
  return ToInt(result.written ? ExitStatus::Success : ExitStatus::FileUnusable);
}

}  // namespace flash::cli
