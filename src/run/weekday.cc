#include "run/weekday.h"

namespace netbaler {}  // namespace netbaler
