#pragma once

#include "core/run_state.h"

namespace netbaler {

/// The control file (-C:) is a plain file, or a link to one, of at most 1 MiB: anything else
/// (a FIFO, a device, a directory) fails before the outbound is touched. A missing one is
/// left to the opening, which fails.
void checkControlFile(RunState& run);

/// Opens the control file, selects the schedule of the -S: tag and runs it; never returns.
[[noreturn]] void runControlFile(RunState& run);
void selectSchedule(RunState& run);
[[noreturn]] void runSchedule(RunState& run);

}  // namespace netbaler
