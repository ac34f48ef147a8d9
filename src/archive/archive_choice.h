#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// Which announcement the archiver step makes; the command is the same in both.
enum class ArchiveMode { add, create };

/// Sets `run.archivePath` and `run.archiveExt`: the first existing archive of the weekday
/// for the destination (digit 1 when there is none), the next digit after a truncated one
/// (which is deleted), or for a routed destination the hub's archive as the hub left it.
ArchiveMode chooseArchive(RunState& run);

/// The eight hexadecimal digits of our net and node minus the destination's, 16-bit each.
std::string archiveBaseName(std::int16_t ourNet, std::int16_t ourNode, std::int16_t destNet,
                            std::int16_t destNode);
/// A number of our address: leading blanks skipped, an optional sign, decimal digits and a
/// fraction, rounded to the nearest integer; 0 without digits; held in 16 bits.
std::int16_t addressNumber(std::string_view text);

}  // namespace netbaler
