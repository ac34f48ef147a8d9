#include "packets/packet_name.h"

#include <iterator>
#include <limits>

#include "archive/outbound_batch.h"
#include "core/hex_text.h"
#include "core/journal.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/recovery.h"

namespace netbaler {

namespace {

// The run of `given` that holds `number`, or end().
GivenPacketNumbers::const_iterator runHolding(const GivenPacketNumbers& given,
                                              std::uint32_t number) {
  auto after = given.upper_bound(number);
  if (after == given.begin() || std::prev(after)->second < number) {
    return given.end();
  }
  return std::prev(after);
}

}  // namespace

std::uint32_t packetTimeNumber(int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>(day) << 24 | static_cast<std::uint32_t>(hour) << 16 |
         static_cast<std::uint32_t>(minute) << 8 | static_cast<std::uint32_t>(second);
}

std::string packetNameOf(std::uint32_t number) {
  return hexQuad(static_cast<std::int16_t>(number >> 16)) +
         hexQuad(static_cast<std::int16_t>(number & 0xFFFF));
}

// A run of names given out is skipped in one step: a long run (thousands of packets within
// a few seconds) must not be walked name by name for every packet.
std::uint32_t freePacketNumber(const GivenPacketNumbers& given, std::uint32_t number,
                               const std::function<bool(std::uint32_t)>& onDisk) {
  for (;;) {
    auto run = runHolding(given, number);
    if (run != given.end()) {
      number = run->second + 1;
    } else if (onDisk(number)) {
      ++number;
    } else {
      return number;
    }
  }
}

void markGiven(GivenPacketNumbers& given, std::uint32_t number) {
  if (runHolding(given, number) != given.end()) {
    return;
  }
  std::uint32_t first = number, last = number;
  if (number != 0) {
    auto before = runHolding(given, number - 1);
    if (before != given.end()) {
      first = before->first;
    }
  }
  auto after = given.find(number + 1);
  if (number != UINT32_MAX && after != given.end()) {
    last = after->second;
    given.erase(after);
  }
  given[first] = last;
}

PacketMove renamePacket(RunState& run, const std::string& outPath, const Listing& listed,
                        const FoundFile& found) {
  const LocalTime now = run.platform.now();
  // No name that a member of an archive here already has: the archiver would replace it.
  markArchivedNames(run, run.line.zoneOutboundDir);
  std::uint32_t timeNumber = packetTimeNumber(now.day, now.hour, now.minute, now.second);
  std::uint32_t number =
      freePacketNumber(run.names.given, timeNumber, [&run](std::uint32_t candidate) {
        return run.finder.probe(run.options.outboundDir + packetNameOf(candidate) + ".PKT")
            .has_value();
      });
  PacketMove packet;
  packet.pktPath = run.options.outboundDir + packetNameOf(number) + ".PKT";
  // Kept as it is on disk, in the case the mail program wrote it, for the journal.
  packet.outHostPath = run.files.exportedPath(outPath);
  // Another spelling of the name on the disk is another file: then nothing is known of it.
  constexpr std::uint32_t kLargest = std::numeric_limits<std::uint32_t>::max();
  if (found.size < kLargest &&
      joinHostPath(listed.directory, found.diskName) == packet.outHostPath) {
    packet.found = FoundPacket{FileId{found.device, found.inode}, found.size};
  }
  OutboundBatch::of(run).beginMove(outPath, packet);
  markGiven(run.names.given, number);
  return packet;
}

}  // namespace netbaler
