#pragma once

#include "run/run_state.h"

namespace netbaler {

/// Finds the verb of a command line, logs it, and hands every destination token to
/// processDestination.
void executeCommandLine(RunState& run);

}  // namespace netbaler
