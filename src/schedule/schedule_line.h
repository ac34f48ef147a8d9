#pragma once

#include <string>

#include "run/run_state.h"

namespace netbaler {

/// Sorts `run.schedLine`: empty and comment lines are ignored, zone lines applied, command
/// lines executed.
void dispatchScheduleLine(RunState& run);
/// Chooses `run.zoneOutboundDir` from a zone line and logs it.
void applyZoneLine(RunState& run);
/// The zone a zone line names: the character after its first blank (empty when the blank
/// ends the line), or the line's first character when it has no blank.
std::string zoneOfLine(const std::string& zoneLine);

}  // namespace netbaler
