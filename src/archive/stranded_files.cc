#include "archive/stranded_files.h"

namespace netbaler {

void removeFlowTemporary(RunState& run) {
  if (run.flowTempPath.empty()) {
    return;
  }
  run.files.removeQuietly(run.flowTempPath);
  run.flowTempPath.clear();
}

}  // namespace netbaler
