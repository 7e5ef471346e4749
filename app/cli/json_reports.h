#pragma once
// `check --json` and `ports --json`: the report as one JSON object (fields in
// flash-update-cli(1)).

#include <string>
#include <vector>

#include "cli/ruf_check.h"
#include "ports/port_list.h"

namespace flash::cli {

// {"schema":1,"file":...,"readable":true,"model":730,...,"problems":[...],"sound":true,"exitStatus":0}
std::string CheckReportJson(const RufCheckReport& report);

// {"schema":1,"ports":[{"path":...,"byId":...,...,"mayOpen":true,"portOption":"--port ..."}]}
std::string PortListJson(const std::vector<ports::SerialPortEntry>& list);

// A stable code for each kind of file problem: "checksum-error", ...
const char* FileProblemCode(FileProblem problem);

}  // namespace flash::cli
