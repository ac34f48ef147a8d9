#include "archive/archive_packet.h"

#include "archive/archive_choice.h"
#include "archive/archiver_run.h"
#include "archive/flow_file.h"

namespace netbaler {

void archivePacket(RunState& run) {
  ArchiveMode mode = chooseArchive(run);
  if (!runArchiver(run, mode)) {
    return;
  }
  recordArchive(run);
}

}  // namespace netbaler
