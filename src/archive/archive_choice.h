#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// Which announcement the archiver step makes; the command is the same in both.
enum class ArchiveMode { add, create };

/// The archive a packet of the current destination goes into, and how it is announced.
struct ArchiveChoice {
  ArchiveMode mode = ArchiveMode::add;
  ArchiveTarget target;
};

/// The first existing archive of the weekday for the destination (digit 1 when there is
/// none), the next digit after a truncated one (which is deleted), or for a routed
/// destination the archive chosen at the hub's turn, as the hub left it. At a ROUTE hub's
/// turn the choice is kept for its routed destinations (`run.line.hubArchive`). With -M:
/// and the size of the packet that goes in, an archive it would take past the limit is
/// passed over for the next digit's.
ArchiveChoice chooseArchive(RunState& run, std::optional<std::uint64_t> packetSize = std::nullopt);

/// The first of a destination's archives of the weekday that is there, digits 1 to 9 in
/// order: its digit and size. An archive being filled inside the run counts as there, with
/// the size it will have on the disk. Anything but a plain file under such a name fails.
struct FoundArchive {
  int digit = 0;
  std::uint64_t size = 0;
};
std::optional<FoundArchive> firstArchiveOfDay(RunState& run, const std::string& baseName);

/// The base name of the current destination's archives (`archiveBaseName` of our address and
/// `run.dest.net`/`run.dest.node`); nothing when our address has no "/".
std::optional<std::string> destinationArchiveBaseName(const RunState& run);

/// The eight hexadecimal digits of our net and node minus the destination's, 16-bit each.
std::string archiveBaseName(std::int16_t ourNet, std::int16_t ourNode, std::int16_t destNet,
                            std::int16_t destNode);

}  // namespace netbaler
