#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "arc/arc_update.h"
#include "platform/platform.h"

namespace netbaler {

/// Where an archive is appended to: its path, and what its scan found (its end mark as its
/// last two bytes, its size and inode).
struct AppendTarget {
  std::string path;
  std::uint64_t endMarkAt = 0;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
};

/// Adds `entries` (the headers and data of new members, one after the other) at the end of
/// an intact archive in place, without copying what it holds. The archive is whole at every
/// instant: the entries but their first two bytes, and a new end mark, are written after
/// the old end mark and synced, while the old end mark still ends the archive for every
/// reader; then the old mark's second byte becomes the first entry's method byte (its first
/// byte, 0x1A, is the mark's already), and that one byte is synced. A crash before it
/// leaves the old archive with bytes after its end mark, which readers pass over and the
/// next rewrite drops. On failure the archive is put back as it was, as far as it can be.
bool appendToArchive(Platform& platform, const AppendTarget& target, std::string_view entries,
                     ArcFailure& failure);

}  // namespace netbaler
