#pragma once

#include "run/run_state.h"

namespace netbaler {

/// For the error trap: a packet renamed to .PKT that the archiver has not taken gets its
/// .OUT name back, so the next run sends it (it stays a .PKT when that name is taken).
/// Never fails.
void restoreStrandedPacket(RunState& run);

/// For the error trap: removes the temporary of a flow file whose writing failed. Never
/// fails.
void removeFlowTemporary(RunState& run);

}  // namespace netbaler
