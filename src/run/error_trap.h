#pragma once

#include "run/locations.h"
#include "run/run_failure.h"
#include "run/run_state.h"

namespace netbaler {

/// The phase's message line of the BALERERR.LOG record ("" for the option phase).
const char* phaseMessage(FailurePhase phase);

/// The error trap: answers the first failure of a run (usage screen for the option phase,
/// else a three-line record appended to BALERERR.LOG) and ends the run (throws RunEnded).
[[noreturn]] void trapFailure(RunState& run, const RunFailure& failure);

}  // namespace netbaler
