#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace netbaler {

/// The largest value a size or offset field of a ZIP archive holds: 0xFFFFFFFF itself
/// means "see the ZIP64 record", which is never written here.
constexpr std::uint64_t kZipLargest = 0xFFFFFFFEu;
/// The most members the end record counts (0xFFFF again means ZIP64).
constexpr std::size_t kZipMostMembers = 0xFFFE;
/// The end-of-central-directory record without a comment.
constexpr std::size_t kZipEndRecordSize = 22;

constexpr int kZipStored = 0;
constexpr int kZipDeflated = 8;

/// One member of a ZIP archive as its central-directory record describes it.
struct ZipMember {
  std::string name;
  int method = 0;
  std::uint32_t crc = 0;
  std::uint32_t storedSize = 0;
  std::uint32_t originalSize = 0;
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
  std::uint32_t localOffset = 0;
  /// The central-directory record as it stands in the archive, written again unchanged.
  std::string central;
};

/// A new member made from a file's bytes: its local header and data, and the central
/// record that points at `localOffset`.
struct ZipEntry {
  ZipMember member;
  std::string local;
};

/// The CRC-32 of `bytes` (the one ZIP and gzip use).
std::uint32_t zipCrc(std::string_view bytes);

/// The DOS date and time fields of `time` (1980-01-01 00:00 for earlier times).
std::uint16_t zipDosDate(const LocalTime& time);
std::uint16_t zipDosTime(const LocalTime& time);

/// The entry of a member holding `original` at `localOffset` of its archive: deflated when
/// that is smaller, else stored. Never a data descriptor, never an extra field.
ZipEntry encodeZipEntry(std::string_view name, std::string_view original, std::uint16_t date,
                        std::uint16_t time, std::uint32_t localOffset);

/// The end record of an archive whose central directory of `count` records and `size`
/// bytes starts at `offset`.
std::string zipEndRecord(std::size_t count, std::uint32_t size, std::uint32_t offset);

/// Where the central directory lies, as the end record says.
struct ZipDirectory {
  std::size_t count = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
  std::uint64_t endAt = 0;  // where the end record starts
};

/// Reads the end record from `tail`, the last bytes of an archive of `fileSize` bytes (at
/// least the last 65,557 of them, or all). False, with `problem` saying why, for no end
/// record, an archive on several disks, a ZIP64 archive, or a directory outside the file.
bool readZipEndRecord(std::string_view tail, std::uint64_t fileSize, ZipDirectory& directory,
                      std::string& problem);

/// Reads the central directory (`bytes`, the `directory.size` bytes at `directory.offset`).
/// False, with `problem` saying where, when a record is damaged, a member is of ZIP64, or a
/// member's local header would lie at or after the directory.
bool parseZipDirectory(std::string_view bytes, const ZipDirectory& directory,
                       std::vector<ZipMember>& members, std::string& problem);

/// Reads a whole archive in memory; an empty text is an empty archive.
bool parseZipArchive(std::string_view archive, std::vector<ZipMember>& members,
                     std::string& problem);

/// The original bytes of `member` of the archive `archive`, checked against its CRC.
bool extractZipMember(std::string_view archive, const ZipMember& member, std::string& original,
                      std::string& problem);

/// The listing: a heading, then one line per member (name, original size, stored size,
/// method, date, time, CRC).
std::string zipListingText(const std::vector<ZipMember>& members);

}  // namespace netbaler
