#include "schedule/schedule_line.h"

#include <algorithm>

#include "run/activity_log.h"
#include "schedule/command_line.h"

namespace netbaler {

void dispatchScheduleLine(RunState& run) {
  const std::string& line = run.schedLine;
  if (line.empty() || line[0] == ' ' || line[0] == '-' || line[0] == ';') {
    return;
  }
  if (line[0] == 'Z') {
    applyZoneLine(run);
    return;
  }
  executeCommandLine(run);
}

std::string zoneOfLine(const std::string& zoneLine) {
  // The one character after the first blank; without a blank, the line's first character.
  std::size_t blank = zoneLine.find(' ');
  std::size_t at = blank == std::string::npos ? 0 : blank + 1;
  return zoneLine.substr(std::min(at, zoneLine.size()), 1);
}

void applyZoneLine(RunState& run) {
  std::string lineZone = zoneOfLine(run.schedLine);
  logMessage(run, "For Zone " + lineZone);
  // Another zone's mail lives beside ours, in the -P: path with ".00" and the zone added.
  run.zoneOutboundDir =
      lineZone == run.ourZone ? run.outboundDir : run.outboundBase + ".00" + lineZone + "\\";
  logMessage(run, "Using " + run.zoneOutboundDir + " as OUTBOUND Directory");
}

}  // namespace netbaler
