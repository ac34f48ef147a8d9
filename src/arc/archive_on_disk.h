#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arc/arc_format.h"
#include "arc/arc_update.h"
#include "platform/platform.h"

namespace netbaler {

/// An archive on the disk, read through one small buffer: first the member headers, then
/// the ranges a new archive keeps, copied into it. A member copied unchanged never passes
/// through memory whole, so adding a packet to a day's archive of many megabytes costs
/// little more than copying the file.
class ArchiveOnDisk {
 public:
  ArchiveOnDisk(Platform& platform, std::string path);
  ~ArchiveOnDisk();
  ArchiveOnDisk(const ArchiveOnDisk&) = delete;
  ArchiveOnDisk& operator=(const ArchiveOnDisk&) = delete;

  /// The members' headers (no `entry`; `offset` and `entrySize` say where each lies), none
  /// when the archive does not exist. False for a read error or a damaged archive.
  bool scan(std::vector<ArcMember>& members, ArcFailure& failure);

  /// Where the end mark stands when it ends the file, the archive's last two bytes (as
  /// every archive written here ends); -1 when there is none or bytes follow it.
  std::int64_t endMarkAtEnd() const { return endMarkAtEnd_; }
  /// Whether `scan` found a file of the archive's name.
  bool exists() const { return exists_; }
  /// The archive's size, inode and permissions as `scan` found them.
  std::uint64_t size() const { return size_; }
  std::uint64_t inode() const { return inode_; }
  std::uint32_t permissions() const { return permissions_; }

  /// Copies `count` bytes from `offset` of the archive to the file open as `handle`.
  bool copyTo(std::uint64_t offset, std::uint64_t count, int handle, const std::string& handlePath,
              ArcFailure& failure);

 private:
  /// Fills the buffer with the bytes from `offset` on (a buffer's worth, or to the end).
  bool load(std::uint64_t offset, ArcFailure& failure);

  Platform& platform_;
  std::string path_;
  int handle_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t inode_ = 0;
  std::uint32_t permissions_ = 0;
  std::int64_t endMarkAtEnd_ = -1;
  bool exists_ = false;
  std::vector<char> buffer_;  // sized when there is an archive to read
  std::uint64_t bufferOffset_ = 0;
  std::size_t bufferFill_ = 0;
};

}  // namespace netbaler
