#include "dosfile/file_finder.h"

namespace netbaler {}  // namespace netbaler
