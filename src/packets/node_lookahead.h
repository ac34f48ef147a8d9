#pragma once

#include "core/run_state.h"

namespace netbaler {

// A node destination without a packet changes its node's files only when its flavour
// change or its archive check would: only then does it need the node's busy flag.

/// For a node destination without a packet: takes its flags when the flavour change would
/// rename or create a flow file, or the archive check would delete a truncated archive; a
/// node where nothing is to be done takes none. False when the node is busy.
bool takeFlagsOfNodeWithoutMail(RunState& run);

/// True when the archive check of the current destination would find a truncated archive
/// (the first existing archive of the weekday has size 0) and delete it. An archive it
/// comes to that is no plain file fails in the archive-choice phase.
bool truncatedArchiveWaits(RunState& run);

/// Before a packet of the current destination moves: the flow files it may be listed in
/// (the hub's on a ROUTE line) and the archive it would go to are plain files or missing.
/// A symbolic link, FIFO, device or directory in their place fails the flow-file or the
/// archive-choice phase, with the outbound as it was.
void refuseNonPlainTargets(RunState& run);

}  // namespace netbaler
