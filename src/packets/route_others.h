#pragma once

#include <string>

#include "core/run_state.h"

namespace netbaler {

/// Sends every packet still waiting in the outbound directory through the ROUTE hub: lists
/// every .OUT file first, then renames and archives each in the order listed.
void routeOthers(RunState& run);
/// The search pattern of the waiting packets: every .OUT of the outbound directory.
std::string waitingPacketsPattern(const RunState& run);

}  // namespace netbaler
