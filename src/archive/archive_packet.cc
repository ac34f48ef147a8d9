#include "archive/archive_packet.h"

#include "archive/archive_choice.h"
#include "archive/archiver_run.h"
#include "archive/flow_file.h"
#include "archive/outbound_batch.h"
#include "core/line_roles.h"

namespace netbaler {

namespace {

// The packet's size, for -M:: its .PKT, or with the archiver inside the run its .OUT, as
// the search found it when it looked at that name. Nothing without -M: and on the ARC road,
// where the day's archive is never passed over.
std::optional<std::uint64_t> packetSizeOf(RunState& run, const PacketMove& packet) {
  if (run.options.archiveLimit == 0 && run.options.archiverCode != "Z") {
    return std::nullopt;
  }
  if (packet.found && OutboundBatch::of(run).archiverInside()) {
    return packet.found->size;
  }
  PathInfo info;
  if (run.platform.statPath(run.files.exportedPath(packet.pktPath), info) != 0 &&
      run.platform.statPath(packet.outHostPath, info) != 0) {
    return 0;
  }
  return info.size;
}

}  // namespace

void archivePacket(RunState& run, const PacketMove& packet) {
  const ArchiveChoice choice = chooseArchive(run, packetSizeOf(run, packet));
  runArchiver(run, packet, choice);
  recordArchive(run, receiverOf(run), choice.target);
}

void chooseArchiveWithoutMail(RunState& run) {
  chooseArchive(run);
}

}  // namespace netbaler
