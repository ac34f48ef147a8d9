#include "packets/route_others.h"

#include <cstddef>
#include <string>
#include <vector>

#include "archive/archive_packet.h"
#include "archive/outbound_batch.h"
#include "core/activity_log.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/busy_flags.h"
#include "packets/destination.h"
#include "packets/node_lookahead.h"
#include "packets/packet_name.h"

namespace netbaler {

namespace {

// The listing is complete before the first packet is handled.
Listing listWaitingPackets(RunState& run) {
  // The listing holds no packet that an archive took already.
  Listing listed = OutboundBatch::of(run).waitingIn(
      run.finder.list(waitingPacketsPattern(run), loc::kOthersPatternTooLong));
  logPassedOverPackets(run, listed);
  return listed;
}

}  // namespace

std::string waitingPacketsPattern(const RunState& run) {
  return run.options.outboundDir + "*.OUT";
}

void routeOthers(RunState& run) {
  const Listing listed = listWaitingPackets(run);
  if (listed.files.empty()) {
    logLine(run, "No OTHERS to route to " + run.line.hubNetNode);
    return;
  }
  logLine(run, "No more OTHERS to route to " + run.line.hubNetNode);
  refuseNonPlainTargets(run);
  // Every packet goes into the hub's archive and flow file: the hub's flag covers them all.
  if (!takeHubFlag(run, loc::kOthersPacketBusyFlag)) {
    return;
  }
  for (const FoundFile& packet : listed.files) {
    NameIndex::Step step(run.files.names());  // one look at the outbound's stamp a packet
    archivePacket(run, renamePacket(run, packetPathToTake(run, listed, packet), listed, packet));
  }
  giveBackBusyFlags(run, loc::kOthersBusyFlagRemove);
}

}  // namespace netbaler
