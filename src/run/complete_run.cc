#include "run/complete_run.h"

namespace netbaler {}  // namespace netbaler
