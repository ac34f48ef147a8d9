#include "dosfile/dos_files.h"

namespace netbaler {}  // namespace netbaler
