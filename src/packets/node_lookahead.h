#pragma once

#include "run/run_state.h"

namespace netbaler {

// A node destination without a packet changes its node's files only when its flavour
// change or its archive check would: only then does it need the node's busy flag.

/// For a node destination without a packet: takes its flags when the flavour change would
/// rename or create a flow file, or the archive check would delete a truncated archive; a
/// node where nothing is to be done takes none. False when the node is busy.
bool takeFlagsOfNodeWithoutMail(RunState& run);

/// True when the archive check of the current destination would find a truncated archive
/// (the first existing archive of the weekday has size 0) and delete it.
bool truncatedArchiveWaits(RunState& run);

}  // namespace netbaler
