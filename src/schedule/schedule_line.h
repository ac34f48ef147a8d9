#pragma once

#include <string>

#include "core/run_state.h"

namespace netbaler {

/// Sorts `run.line.text`: empty and comment lines are ignored, zone lines applied, command
/// lines executed. A comment line whose first word after its leading blanks is a verb is
/// noted (a log line and one line on standard error): it looks like a command and does
/// nothing.
void dispatchScheduleLine(RunState& run);
/// True for a line that dispatchScheduleLine hands on as a command line (neither empty, a
/// comment nor a zone line).
bool isCommandLine(const std::string& line);
/// Refuses the line's mistakes as dispatchScheduleLine would, without logging or touching a
/// file; a zone line sets `run.line.zone` for the lines after it.
void checkScheduleLine(RunState& run);
/// Sets the zone of the following command lines and its `run.line.zoneOutboundDir` from a zone
/// line, and logs them; a line that names no zone fails.
void applyZoneLine(RunState& run);
/// The zone word of a zone line: from the character after its first blank up to the next
/// blank (empty when there is none).
std::string zoneOfLine(const std::string& zoneLine);

}  // namespace netbaler
