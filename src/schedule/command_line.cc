#include "schedule/command_line.h"

namespace netbaler {}  // namespace netbaler
