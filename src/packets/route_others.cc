#include "packets/route_others.h"

namespace netbaler {

// OTHERS routing comes with the next piece of work; until then it does nothing.
void routeOthers(RunState&) {}

}  // namespace netbaler
