#include "packets/destination.h"

#include "archive/archive_packet.h"
#include "archive/command_interpreter.h"
#include "archive/outbound_batch.h"
#include "core/activity_log.h"
#include "core/hex_text.h"
#include "core/line_roles.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/busy_flags.h"
#include "packets/flavour_change.h"
#include "packets/net_address.h"
#include "packets/node_lookahead.h"
#include "packets/packet_name.h"
#include "packets/route_others.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

// The search pattern of a net/ALL destination's packets.
std::string netPacketsPattern(const RunState& run) {
  return run.options.outboundDir + hexQuad(run.dest.net) + "????.OUT";
}

// A hub that is a whole net would give the routed mail no one node's archive and flow
// file: the line is refused before any of it is touched.
void refuseAllAsHub(const RunState& run) {
  std::size_t slash = run.dest.netNode.find('/');
  if (isRouteHub(run) && slash != std::string::npos &&
      run.dest.netNode.compare(slash + 1, std::string::npos, "ALL") == 0) {
    raiseFailure(dos::kIllegalFunctionCall, loc::kRouteHubIsAll);
  }
}

void bundlePacket(RunState& run, const Listing& listed, const FoundFile& packet) {
  refuseNonPlainTargets(run);
  // A node in a session with the mailer keeps its packet for a later run.
  if (!takeDestinationFlags(run, loc::kPacketBusyFlag)) {
    return;
  }
  archivePacket(run, renamePacket(run, packetPathToTake(run, listed, packet), listed, packet));
  giveBackBusyFlags(run, loc::kDestinationBusyFlagRemove);
}

unsigned locationOf(AddressFault fault) {
  switch (fault) {
    case AddressFault::noSlash:
      return loc::kDestinationNoSlash;
    case AddressFault::zone:
      return loc::kDestinationZone;
    case AddressFault::net:
      return loc::kDestinationNet;
    case AddressFault::node:
    case AddressFault::none:
      break;
  }
  return loc::kDestinationNode;
}

// A destination is taken exactly as net/node or net/ALL, with our zone or the line's written
// before it or not at all: a number read loosely would hand one node's mail to another.
NetAddress destinationAddress(const RunState& run) {
  NetAddress address = parseNetAddress(run.dest.netNode, true);
  unsigned location = locationOf(address.fault);
  if (address.fault == AddressFault::none && address.zone != 0 && address.zone != run.line.zone) {
    address.reason = "zone " + std::to_string(address.zone) + " is not the line's zone " +
                     std::to_string(run.line.zone);
    location = loc::kDestinationOtherZone;
  }
  if (!address.reason.empty()) {
    raiseFailure(dos::kIllegalFunctionCall, location,
                 controlLineDetail(run, run.dest.netNode + ": " + address.reason));
  }
  return address;
}

// On a ROUTE line with OTHERS every token after the hub routes the waiting packets; each
// must still be a destination or the word (OTHER within a token asks for the routing).
void refuseStrayOthersToken(const RunState& run) {
  if (run.dest.netNode.find("OTHER") == std::string::npos) {
    destinationAddress(run);
  }
}

void handleNode(RunState& run, std::int16_t node) {
  // The run holds the outbound's lock: one look at its stamp serves the node's whole road.
  NameIndex::Step step(run.files.names());
  run.dest.node = node;
  run.dest.hexName = hexQuad(run.dest.net) + hexQuad(run.dest.node);
  if (isRouteHub(run)) {
    run.line.hubHexName = run.dest.hexName;
    run.line.hubFoundBusy = false;
  }
  const std::string outPath = run.options.outboundDir + run.dest.hexName + ".OUT";
  // A packet an archive being filled took earlier in the run is still on the disk, but no
  // longer waits.
  const Listing found = OutboundBatch::of(run).waitingIn(run.finder.search(outPath));
  logPassedOverPackets(run, found);
  if (!found.files.empty()) {
    bundlePacket(run, found, found.files.front());
    return;
  }
  logLine(run, "No OUT pkts. for " + run.dest.netNode);
  if (!takeFlagsOfNodeWithoutMail(run)) {
    return;
  }
  changeFlowFlavour(run);
  chooseArchiveWithoutMail(run);
  giveBackBusyFlags(run, loc::kDestinationBusyFlagRemove);
}

// Each packet goes to its own node: the node comes from the packet's name.
void handleListedPacket(RunState& run, const std::string& netHex, const Listing& listed,
                        const FoundFile& packet) {
  std::optional<std::int16_t> node = nodeOfPacketName(packet.name);
  if (packet.name.compare(0, 4, netHex) != 0 || !node) {
    return;
  }
  run.dest.node = *node;
  run.dest.hexName = netHex + hexQuad(run.dest.node);
  NameIndex::Step step(run.files.names());
  bundlePacket(run, listed, packet);
}

void handleAllSearch(RunState& run) {
  const std::string netHex = hexQuad(run.dest.net);
  // The whole listing is made before the first packet is handled; it holds no packet that
  // an archive took already.
  const Listing listed = OutboundBatch::of(run).waitingIn(
      run.finder.list(netPacketsPattern(run), loc::kAllPatternTooLong));
  logPassedOverPackets(run, listed);
  if (listed.files.empty()) {
    logLine(run, "No OUT pkts. for " + run.dest.netNode);
    return;
  }
  for (const FoundFile& packet : listed.files) {
    handleListedPacket(run, netHex, listed, packet);
  }
  logLine(run, "No more OUT pkts. for " + run.dest.netNode);
}

// Every refusal of the current destination, before anything is touched; its address, or
// nothing for a token after the hub of an OTHERS line, which routes the waiting packets.
std::optional<NetAddress> checkedAddress(RunState& run) {
  if (run.line.routeOrdinal > 1 && run.line.othersPos > 0) {
    refuseStrayOthersToken(run);
    FileFinder::refuseOverlongPattern(waitingPacketsPattern(run), loc::kOthersPatternTooLong);
    return std::nullopt;
  }
  refuseAllAsHub(run);
  NetAddress address = destinationAddress(run);
  if (address.allNodes) {
    run.dest.net = address.net;
    FileFinder::refuseOverlongPattern(netPacketsPattern(run), loc::kAllPatternTooLong);
  }
  return address;
}

}  // namespace

void logPassedOverPackets(RunState& run, const Listing& listing) {
  for (const PassedOver& name : listing.passedOver) {
    logLine(run,
            "Skipping " + run.options.outboundDir + foldedName(name.name) + ": Not a Plain File");
  }
}

std::string packetPathToTake(RunState& run, const Listing& listed, const FoundFile& packet) {
  const std::string byName = run.options.outboundDir + packet.name;
  OutboundBatch& batch = OutboundBatch::of(run);
  if (!batch.holdsPackets() || batch.stillWaits(run.files.exportedPath(byName))) {
    return byName;
  }
  for (const FoundFile& spelling : listed.files) {
    if (spelling.name == packet.name &&
        batch.stillWaits(joinHostPath(listed.directory, spelling.diskName))) {
      return run.options.outboundDir + spelling.diskName;
    }
  }
  return byName;
}

std::optional<std::int16_t> nodeOfPacketName(std::string_view name) {
  std::string_view nodePart = name.substr(0, name.find('.'));
  nodePart = nodePart.substr(std::min<std::size_t>(4, nodePart.size()), 4);
  std::uint16_t node = 0;
  for (char digit : nodePart) {
    int value = ascii::hexDigitValue(digit);
    if (value < 0) {
      return std::nullopt;
    }
    node = static_cast<std::uint16_t>(node * 16 + value);
  }
  return static_cast<std::int16_t>(node);
}

void checkDestination(RunState& run) {
  checkedAddress(run);
}

void processDestination(RunState& run) {
  // The refusals are the check's own: what the check of the schedule lets pass runs.
  const std::optional<NetAddress> address = checkedAddress(run);
  if (!address) {
    routeOthers(run);
    return;
  }
  run.dest.net = address->net;
  if (address->allNodes) {
    handleAllSearch(run);
  } else {
    handleNode(run, address->node);
  }
}

}  // namespace netbaler
