#pragma once

#include "core/run_state.h"

namespace netbaler {

/// For the error trap: removes the temporary of a flow file whose writing failed. Never
/// fails.
void removeFlowTemporary(RunState& run);

}  // namespace netbaler
