#pragma once

#include "core/run_state.h"

namespace netbaler {

/// Chooses the archive of the current destination, has the archiver move `packet` into it
/// and lists the archive in a flow file.
void archivePacket(RunState& run, const PacketMove& packet);

/// For a destination without mail, the archive checks alone: a truncated archive is still
/// deleted, and a ROUTE hub's archive is still chosen for its routed destinations.
void chooseArchiveWithoutMail(RunState& run);

}  // namespace netbaler
