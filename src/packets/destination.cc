#include "packets/destination.h"

namespace netbaler {

// Finding and bundling a destination's packets comes with the mail subsystem; until then a
// destination does nothing.
void processDestination(RunState&) {}

}  // namespace netbaler
