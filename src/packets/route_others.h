#pragma once

#include "core/run_state.h"

namespace netbaler {

/// Sends every packet still waiting in the outbound directory through the ROUTE hub: lists
/// every .OUT file first, then renames and archives each in the order listed.
void routeOthers(RunState& run);

}  // namespace netbaler
