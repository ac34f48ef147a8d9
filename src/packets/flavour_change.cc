#include "packets/flavour_change.h"

namespace netbaler {

// Flavour changes come with the next piece of work; until then a node without mail keeps
// its flow file as it is.
void changeFlowFlavour(RunState&) {}

}  // namespace netbaler
