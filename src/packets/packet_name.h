#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/run_state.h"

namespace netbaler {

/// Renames the packet at `run.probePath` to a .PKT in `run.options.outboundDir` named after the day
/// and time, taking the next free name when that one was given already or exists
/// (`run.pktPath`). Does nothing when no packet is pending.
void renamePacket(RunState& run);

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
