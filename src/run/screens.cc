#include "run/screens.h"

namespace netbaler {}  // namespace netbaler
