#pragma once

#include "run/run_state.h"

namespace netbaler {

/// Chooses the archive, runs the archiver and records the archive in a flow file.
void archivePacket(RunState& run);

}  // namespace netbaler
