#include "schedule/schedule_line.h"

#include "core/activity_log.h"
#include "core/verb.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/leftover_temporaries.h"
#include "packets/net_address.h"
#include "schedule/command_line.h"

namespace netbaler {

namespace {

bool isCommentLine(const std::string& line) {
  // The empty test comes first because the others, and the callers' test for 'Z', read the first
  // character.
  return line.empty() || line[0] == ' ' || line[0] == '-' || line[0] == ';';
}

// The zone a zone line names; a line that names none fails.
int zoneOfZoneLine(const RunState& run) {
  std::optional<int> zone = parseZone(zoneOfLine(run.line.text));
  if (!zone) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kZoneLineBadZone,
                 controlLineDetail(run, "no zone number 1 to 4095 after the first blank"));
  }
  return *zone;
}

// The mailer's configuration may be indented, and sysops indent their schedules the same
// way; here a line led by a blank is a comment, and a command that never runs must not
// pass unheard.
void noteIndentedCommand(RunState& run) {
  const std::string& line = run.line.text;
  const std::size_t start = line.find_first_not_of(' ');
  if (line.empty() || line[0] != ' ' || start == std::string::npos) {
    return;
  }
  const std::string word = line.substr(start, line.find(' ', start) - start);
  if (verbOfWord(word) == Verb::none) {
    return;
  }
  logNotice(run,
            "Line " + std::to_string(run.line.number) +
                " Begins With a Blank, Skipping It as a Comment: " + line.substr(start),
            controlLineDetail(run, "not run: a line that begins with a blank is a comment"));
}

}  // namespace

bool isCommandLine(const std::string& line) {
  return !isCommentLine(line) && line[0] != 'Z';
}

void dispatchScheduleLine(RunState& run) {
  const std::string& line = run.line.text;
  if (isCommentLine(line)) {
    noteIndentedCommand(run);
    return;
  }
  if (line[0] == 'Z') {
    applyZoneLine(run);
    return;
  }
  executeCommandLine(run);
}

void checkScheduleLine(RunState& run) {
  const std::string& line = run.line.text;
  if (isCommentLine(line)) {
    return;
  }
  if (line[0] == 'Z') {
    run.line.zone = zoneOfZoneLine(run);  // the destinations after it are checked against it
    return;
  }
  checkCommandLine(run);
}

std::string zoneOfLine(const std::string& zoneLine) {
  std::size_t blank = zoneLine.find(' ');
  if (blank == std::string::npos) {
    return "";
  }
  std::size_t end = zoneLine.find(' ', blank + 1);
  // In "ZONE 2 X" the blanks are at 4 and 6, so one character from 5 is taken. Two blanks in a row
  // give an empty word, and with no second blank npos takes the rest of the line.
  return zoneLine.substr(blank + 1, end == std::string::npos ? end : end - blank - 1);
}

void applyZoneLine(RunState& run) {
  const int zone = zoneOfZoneLine(run);
  run.line.zone = zone;
  logLine(run, "For Zone " + std::to_string(zone));
  run.line.zoneOutboundDir = zone == run.options.ourZone
                                 ? run.options.outboundDir
                                 : otherZoneDirectory(run.options.outboundBase, zone);
  logLine(run, "Using " + run.line.zoneOutboundDir + " as OUTBOUND Directory");
  removeLeftoverTemporaries(run, run.line.zoneOutboundDir);
  run.zoneDirsNamed[zone] = run.line.zoneOutboundDir;
}

}  // namespace netbaler
