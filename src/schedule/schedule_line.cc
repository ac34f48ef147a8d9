#include "schedule/schedule_line.h"

namespace netbaler {}  // namespace netbaler
