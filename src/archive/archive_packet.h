#pragma once

#include "core/run_state.h"

namespace netbaler {

/// Chooses the archive, runs the archiver and records the archive in a flow file. With no
/// packet pending only the archive checks run (a truncated archive is still deleted).
void archivePacket(RunState& run);

}  // namespace netbaler
