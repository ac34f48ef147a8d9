#include "dosfile/text_line_reader.h"

namespace netbaler {}  // namespace netbaler
