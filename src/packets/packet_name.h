#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/run_state.h"

namespace netbaler {

/// Gives the packet at `outPath` (a DOS path) a .PKT name in the outbound, after the day
/// and time, taking the next free name when that one was given already or exists, and
/// renames it so; with the archiver inside the run it keeps its .OUT name until its archive
/// is in place. `found` is the file of the search `listed` that `outPath` was taken for:
/// when `outPath` names that very file on the disk, what the search saw of it goes with
/// the move.
PacketMove renamePacket(RunState& run, const std::string& outPath, const Listing& listed,
                        const FoundFile& found);

/// Day, hour, minute and second as one number, a byte each: the digits of 1A0A1E2D.
std::uint32_t packetTimeNumber(int day, int hour, int minute, int second);
/// The eight upper-case hexadecimal digits of a packet number.
std::string packetNameOf(std::uint32_t number);

/// Runs of packet numbers given out: first -> last.
using GivenPacketNumbers = std::map<std::uint32_t, std::uint32_t>;
/// The first number from `number` on (counting up, wrapping after FFFFFFFF) that is neither
/// in `given` nor `onDisk`.
std::uint32_t freePacketNumber(const GivenPacketNumbers& given, std::uint32_t number,
                               const std::function<bool(std::uint32_t)>& onDisk);
/// Adds `number` to `given`, joining the runs it touches.
void markGiven(GivenPacketNumbers& given, std::uint32_t number);

}  // namespace netbaler
