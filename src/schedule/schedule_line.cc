/*
 * Decides what one schedule line does, in two parallel passes: a check that changes only the
 * current zone, and a dispatch that acts. Both sort lines by the same tests in the same order and
 * read zones through zoneOfZoneLine, so they must be changed together. A zone line sets state in
 * run.line that holds for the command lines after it, until the next zone line. The first-letter
 * test expects text already in upper case.
 */
#include "schedule/schedule_line.h"

#include "core/activity_log.h"
#include "core/hex_text.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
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

}  // namespace

void dispatchScheduleLine(RunState& run) {
  const std::string& line = run.line.text;
  if (isCommentLine(line)) {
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

std::string otherZoneDirectory(const std::string& outboundBase, int zone) {
  // The base carries no trailing separator, so the suffix extends the directory's own name. Three
  // digits are enough for the highest zone, 4095, which is FFF.
  return outboundBase + "." + zeroPad(hexText(static_cast<std::int16_t>(zone)), 3) + "\\";
}

void applyZoneLine(RunState& run) {
  // Read first, so a bad zone fails before the zone, the directory or the log is touched.
  const int zone = zoneOfZoneLine(run);
  run.line.zone = zone;
  logLine(run, "For Zone " + std::to_string(zone));
  // Naming our own zone again returns to the plain -P: directory, which has no zone suffix.
  run.line.zoneOutboundDir = zone == run.options.ourZone
                                 ? run.options.outboundDir
                                 : otherZoneDirectory(run.options.outboundBase, zone);
  logLine(run, "Using " + run.line.zoneOutboundDir + " as OUTBOUND Directory");
}

}  // namespace netbaler
