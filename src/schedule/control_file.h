#pragma once

#include "core/run_state.h"

namespace netbaler {

/// Opens the control file, selects the schedule of the -S: tag and runs it; never returns.
[[noreturn]] void runControlFile(RunState& run);
void selectSchedule(RunState& run);
[[noreturn]] void runSchedule(RunState& run);

}  // namespace netbaler
