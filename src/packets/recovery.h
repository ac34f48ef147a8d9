#pragma once

#include <cstdint>
#include <string>

#include "core/run_state.h"

namespace netbaler {

/// Finishes or undoes what the journal of an earlier run (or of this one, from the error
/// trap) records: a packet still a .PKT goes back to its .OUT name, or is removed when the
/// archive holds the same bytes; a packet the archive holds gets listed in its flow file; an
/// interrupted takeover is completed; temporaries and stale busy flags of ours are removed.
/// With `logRepairs`, one line per repair goes to the activity log. A node busy with the
/// mailer keeps its records for the next run. A failure raises RunFailure.
void recoverOutbound(RunState& run, bool logRepairs);

/// The packet names that members of the archives in `zoneDir` hold are not given out.
void markArchivedNames(RunState& run, const std::string& zoneDir);

}  // namespace netbaler
