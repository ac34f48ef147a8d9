#include "schedule/control_file.h"

namespace netbaler {}  // namespace netbaler
