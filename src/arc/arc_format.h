#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace netbaler {

constexpr int kMethodStored = 2;
constexpr int kMethodCrunched = 8;

/// One member of an ARC archive as its header describes it.
struct ArcMember {
  std::string name;  // up to the NUL of the name field
  int method = 0;
  std::uint32_t storedSize = 0;
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t crc = 0;
  std::uint32_t originalSize = 0;
  /// The member's header and data as they stand in the archive, copied unchanged when
  /// the archive is rewritten; empty for a member left on the disk.
  std::string_view entry;
  std::uint64_t offset = 0;     // where the entry starts in the archive it was read from
  std::uint64_t entrySize = 0;  // header and data
};

/// The most bytes a member header takes.
constexpr std::size_t kLongestHeader = 41;

enum class HeaderKind { member, end, damaged };

/// Reads what starts `at` bytes into an archive: a member header, the end of the archive
/// (the end mark, or the end of the file where a header would start) or damage, which
/// `problem` then describes. `window` holds the archive's bytes from `at` on, at least
/// kLongestHeader of them or all there are; `left` counts the bytes from `at` to the end of
/// the file. For a member, `member` gets the header's fields, `offset` and `entrySize`.
HeaderKind readHeader(std::string_view window, std::uint64_t left, std::uint64_t at,
                      ArcMember& member, std::string& problem);

/// Reads the members of an archive (views into `archive`). An empty file is an empty
/// archive. False, with `problem` saying where, when the bytes are not an intact archive:
/// anything but a header where one should start, or a header or data running past the end.
bool parseArchive(std::string_view archive, std::vector<ArcMember>& members, std::string& problem);

/// The member name of a file: its 8.3 name in upper case (a longer base name or extension
/// is cut to 8 and 3 characters).
std::string arcMemberName(std::string_view fileName);

std::uint16_t dosDate(const LocalTime& time);
std::uint16_t dosTime(const LocalTime& time);

/// The entry (header and data) of a member holding `original`: crunched (method 8) when
/// that is smaller, else stored (method 2).
std::string encodeMember(std::string_view name, std::string_view original, std::uint16_t date,
                         std::uint16_t time);

/// What the header of an entry made by encodeMember says.
ArcMember memberOfEntry(std::string_view entry);

/// Puts `added` in the place of the member of the same name (compared without regard to
/// case), or at the end when there is none.
void putMember(std::vector<ArcMember>& members, const ArcMember& added);

/// A piece of an archive to be written: bytes in memory, or a range of the archive on the
/// disk the members were read from.
struct ArchivePiece {
  std::string_view bytes;
  bool fromArchive = false;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

/// The archive of the members' entries in their order, ended by the end mark 0x1A 0x00, as
/// pieces to be written one after the other; entries that lie side by side (the members of
/// the archive read) come as one piece.
std::vector<ArchivePiece> archivePieces(const std::vector<ArcMember>& members);

/// The same as one text, for members held in memory.
std::string composeArchive(const std::vector<ArcMember>& members);

/// The listing: a heading, then one line per member (name, original size, stored size,
/// method, date, time, CRC).
std::string listingText(const std::vector<ArcMember>& members);

}  // namespace netbaler
