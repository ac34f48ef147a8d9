#pragma once

#include "core/run_state.h"

namespace netbaler {

/// The normal end of a run: closes the control file, logs the completion lines, closes the
/// activity log, puts the cursor at row 24, column 1 and ends the run (throws RunEnded).
[[noreturn]] void completeRun(RunState& run);

}  // namespace netbaler
