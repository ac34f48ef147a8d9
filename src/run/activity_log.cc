#include "run/activity_log.h"

namespace netbaler {}  // namespace netbaler
