#pragma once

#include "run/run_state.h"

namespace netbaler {

/// Handles one destination of a command line (`run.destNetNode`).
void processDestination(RunState& run);

}  // namespace netbaler
