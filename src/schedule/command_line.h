#pragma once

#include <functional>
#include <string>

#include "core/run_state.h"

namespace netbaler {

/// Finds the verb of a command line, logs it, and hands every destination token to
/// processDestination.
void executeCommandLine(RunState& run);

/// The same walk with another step per destination (tests watch the fields it sees).
void executeCommandLine(RunState& run, const std::function<void(RunState&)>& forDestination);
/// Refuses the command line's mistakes as executeCommandLine would, without logging or
/// touching a file: no verb yet, no blank, and every destination (checkDestination).
void checkCommandLine(RunState& run);

}  // namespace netbaler
