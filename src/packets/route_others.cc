#include "packets/route_others.h"

#include <cstddef>
#include <string>
#include <vector>

#include "archive/archive_packet.h"
#include "core/activity_log.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/busy_flags.h"
#include "packets/destination.h"
#include "packets/node_lookahead.h"
#include "packets/packet_name.h"

namespace netbaler {

namespace {

constexpr std::size_t kPatternLimit = 64;

std::string foundName(const std::string& buffer) {
  return buffer.substr(0, buffer.find('\0'));
}

// The listing is complete before the first packet is handled: the archive step probes
// files, which would end the search.
bool listWaitingPackets(RunState& run) {
  commitPendingWrites(run);  // the listing sees no packet that an archive took already
  run.packetList.clear();
  std::string buffer = run.options.outboundDir + "*.OUT";
  if (buffer.size() > kPatternLimit) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kOthersPatternTooLong);
  }
  buffer.resize(kPatternLimit, '0');
  run.finder.findFirstName(buffer, run.findError, run.foundSize);
  logPassedOverPackets(run);
  if (run.findError != 0) {
    return false;
  }
  while (run.findError == 0) {
    run.packetList.push_back(foundName(buffer));
    buffer.assign(kPatternLimit, '\0');
    run.finder.findNextName(buffer, run.findError, run.foundSize);
  }
  return true;
}

}  // namespace

void routeOthers(RunState& run) {
  if (!listWaitingPackets(run)) {
    logMessage(run, "No OTHERS to route to " + run.line.hubNetNode);
    return;
  }
  logMessage(run, "No more OTHERS to route to " + run.line.hubNetNode);
  std::vector<std::string> listed;
  listed.swap(run.packetList);
  refuseNonPlainTargets(run);
  // Every packet goes into the hub's archive and flow file: the hub's flag covers them all.
  if (!takeHubFlag(run, loc::kOthersPacketBusyFlag)) {
    return;
  }
  for (const std::string& name : listed) {
    run.probePath = run.options.outboundDir + name;
    run.packetPending = true;
    renamePacket(run);
    archivePacket(run);
  }
  giveBackBusyFlags(run, loc::kOthersBusyFlagRemove);
}

}  // namespace netbaler
