#pragma once

#include "run/run_state.h"

namespace netbaler {

/// For a node without new mail: renames its waiting flow file to the verb's flavour, or for
/// POLL creates an empty .CLO.
void changeFlowFlavour(RunState& run);

}  // namespace netbaler
