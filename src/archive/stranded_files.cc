#include "archive/stranded_files.h"

namespace netbaler {

void removeFlowTemporary(RunState& run) {
  if (run.flowTempPath.empty()) {
    return;
  }
  HostPath temporary = resolveHostPath(run.platform, run.flowTempPath);
  if (temporary.exists) {
    run.platform.unlinkFile(temporary.path);
  }
  run.flowTempPath.clear();
}

}  // namespace netbaler
