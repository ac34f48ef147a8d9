#include "archive/stranded_files.h"

namespace netbaler {

void restoreStrandedPacket(RunState& run) {
  if (run.pktOutPath.empty()) {
    return;
  }
  HostPath packet = resolveHostPath(run.platform, run.pktPath);
  HostPath outName = resolveHostPath(run.platform, run.pktOutPath);
  if (packet.exists && !outName.exists) {
    run.platform.renameNoReplace(packet.path, outName.path);
  }
  run.pktOutPath.clear();
}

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
