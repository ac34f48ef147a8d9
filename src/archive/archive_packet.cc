#include "archive/archive_packet.h"

#include "archive/archive_choice.h"
#include "archive/archiver_run.h"
#include "archive/flow_file.h"
#include "core/line_roles.h"

namespace netbaler {

void archivePacket(RunState& run, const PacketMove& packet) {
  const ArchiveChoice choice = chooseArchive(run);
  runArchiver(run, packet, choice);
  recordArchive(run, receiverOf(run), choice.target);
}

void chooseArchiveWithoutMail(RunState& run) {
  chooseArchive(run);
}

}  // namespace netbaler
