#pragma once

#include "run/run_state.h"

namespace netbaler {

/// Sends every packet still waiting in the outbound directory through the ROUTE hub.
void routeOthers(RunState& run);

}  // namespace netbaler
