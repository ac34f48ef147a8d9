#pragma once

#include "run/run_state.h"

namespace netbaler {

/// Sorts `run.schedLine`: empty and comment lines are ignored, zone lines applied, command
/// lines executed.
void dispatchScheduleLine(RunState& run);
/// Chooses `run.zoneOutboundDir` from a zone line and logs it.
void applyZoneLine(RunState& run);

}  // namespace netbaler
