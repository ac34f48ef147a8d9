#include "run/options.h"

namespace netbaler {}  // namespace netbaler
