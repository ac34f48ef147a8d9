#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/run_state.h"

namespace netbaler {

/// Renames the packet at `run.probePath` to a .PKT in `run.outboundDir` named after the day
/// and time, taking the next free name when that one was given already or exists
/// (`run.pktPath`). Does nothing when no packet is pending.
void renamePacket(RunState& run);

/// The eight hexadecimal digits of day, hour, minute and second, two each (1A0A1E2D).
std::string packetTimeName(int day, int hour, int minute, int second);
/// The name after `name`: its eight digits read as one 32-bit number plus 1 (wrapping).
std::string nextPacketName(std::string_view name);

}  // namespace netbaler
