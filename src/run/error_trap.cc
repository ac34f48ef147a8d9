#include "run/error_trap.h"

namespace netbaler {}  // namespace netbaler
