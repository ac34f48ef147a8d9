#pragma once

#include <functional>
#include <string>

#include "core/run_state.h"
#include "failure/locations.h"
#include "failure/run_failure.h"

namespace netbaler {

/// The phase's message line of the BALERERR.LOG record ("" for the option phase).
const char* phaseMessage(FailurePhase phase);

/// Line 3 of a record: " <code>  ON  <location> " and CR LF.
std::string errorCodeLine(const RunFailure& failure);

/// The error trap: answers the first failure of a run (usage screen for the option phase,
/// else a three-line record appended to BALERERR.LOG) and ends the run (throws RunEnded).
/// A failure while it does so is reported on the console in one line.
[[noreturn]] void trapFailure(RunState& run, const RunFailure& failure);

/// Runs `steps` with the error trap installed: the first RunFailure goes to trapFailure.
void runUnderErrorTrap(RunState& run, const std::function<void()>& steps);

}  // namespace netbaler
