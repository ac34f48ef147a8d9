#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// Handles one destination of a command line (`run.dest.netNode`): routes OTHERS, or finds
/// the packet of a net/node or the packets of a net/ALL and hands each to the archive step.
void processDestination(RunState& run);

/// Refuses the current destination's mistakes as processDestination would, before it
/// touches anything: a net/ALL hub, an address that is not net/node or net/ALL of the
/// line's zone, a stray token on an OTHERS line, a search pattern longer than DOS takes.
/// Reads no file.
void checkDestination(RunState& run);

/// Logs a line for each name a packet search passed over because it is no plain file: such a packet
/// is never opened or sent ("Skipping OUTB\00FA0009.OUT: Not a Plain File").
void logPassedOverPackets(RunState& run, const Listing& listing);

/// The DOS path by which the packet `packet` of `listed` (a search of the outbound) is taken:
/// its name as listed, which the DOS services resolve to the spelling on the disk they find
/// first. When an archive being filled took that file already and another spelling of the
/// name still waits, that one, so that each file of the listing is taken once.
std::string packetPathToTake(RunState& run, const Listing& listed, const FoundFile& packet);

/// The node of a packet found by a net/ALL search: the hexadecimal digits after the first
/// four of the name part (at most four; none give node 0). Empty when they are not hex.
std::optional<std::int16_t> nodeOfPacketName(std::string_view name);

}  // namespace netbaler
