/*
 * Reads and writes ARC archives as byte layouts: little-endian headers, each followed by its data,
 * up to an end mark. parseArchive walks an archive in memory by calling readHeader and moving on
 * by the entrySize it sets, while encodeMember builds such an entry and memberOfEntry reads it
 * back through the same readHeader. The entries in a member list are views, so the buffer behind
 * them must outlive the list and the pieces archivePieces makes from it.
 */
#include "arc/arc_format.h"

#include <charconv>

#include "arc/crc16.h"
#include "arc/lzw_crunch.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

constexpr char kMark = '\x1A';
constexpr std::size_t kNameField = 13;
constexpr std::size_t kHeaderSize = 29;
// Method 1 predates the original-size field.
constexpr std::size_t kOldHeaderSize = 25;
// Acorn (Spark) members add load address, exec address and attributes.
constexpr std::size_t kSparkHeaderSize = 41;

// Works from the highest byte down: the bytes 34 12 with a count of 2 give 0x12 first, then
// 0x1234. The cast to unsigned char keeps bytes from 0x80 up from spreading their sign into the
// higher bits. The caller must know that at + count stays within `bytes`.
std::uint32_t readLe(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

void appendLe(std::string& out, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

std::size_t headerSizeOf(int method) {
  if (method == 1) {
    return kOldHeaderSize;
  }
  return method >= 0x80 ? kSparkHeaderSize : kHeaderSize;
}

std::string offsetText(std::size_t offset) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, offset).ptr;
  return std::string(digits, end);
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii::upper(a[i]) != ascii::upper(b[i])) {
      return false;
    }
  }
  return true;
}

std::string upperCase(std::string_view text) {
  return ascii::upperCased(text);
}

}  // namespace

// The order of the tests keeps reads inside the window: no byte is looked at before `left` shows
// that it exists, and the header's size is known only once the method byte is read. On damage
// `member` may be partly filled; `offset` and `entrySize` are set only for a whole member.
HeaderKind readHeader(std::string_view window, std::uint64_t left, std::uint64_t at,
                      ArcMember& member, std::string& problem) {
  if (left == 0) {
    return HeaderKind::end;  // only the end mark is lost
  }
  if (window[0] != kMark) {
    problem = "no member header at offset " + offsetText(at);
    return HeaderKind::damaged;
  }
  if (left >= 2 && window[1] == '\0') {
    return HeaderKind::end;
  }
  // A mark that is the last byte of the file gets method 0, whose 29-byte header cannot fit in 1
  // byte, so it ends as damage and not as an end mark.
  member.method = left >= 2 ? static_cast<unsigned char>(window[1]) : 0;
  std::size_t headerSize = headerSizeOf(member.method);
  if (left < headerSize) {
    problem = "header runs past the end at offset " + offsetText(at);
    return HeaderKind::damaged;
  }
  std::string_view nameField = window.substr(2, kNameField);
  // Without a NUL in the field, find gives npos and all 13 characters become the name.
  member.name = std::string(nameField.substr(0, nameField.find('\0')));
  member.storedSize = readLe(window, 15, 4);
  member.dosDate = static_cast<std::uint16_t>(readLe(window, 19, 2));
  member.dosTime = static_cast<std::uint16_t>(readLe(window, 21, 2));
  member.crc = static_cast<std::uint16_t>(readLe(window, 23, 2));
  member.originalSize = member.method == 1 ? member.storedSize : readLe(window, 25, 4);
  // The subtraction cannot wrap, as `left` is at least headerSize here. With 100 bytes left and a
  // 29-byte header, a stored size of 71 fits and 72 is damage.
  if (left - headerSize < member.storedSize) {
    problem = "member " + member.name + " runs past the end at offset " + offsetText(at);
    return HeaderKind::damaged;
  }
  member.offset = at;
  member.entrySize = headerSize + member.storedSize;
  return HeaderKind::member;
}

// Bytes after the end mark are not looked at. On damage the members read before it stay in
// `members`. The loop ends because each member moves `at` on by at least its header.
bool parseArchive(std::string_view archive, std::vector<ArcMember>& members, std::string& problem) {
  members.clear();
  for (std::size_t at = 0;;) {
    ArcMember member;
    switch (readHeader(archive.substr(at), archive.size() - at, at, member, problem)) {
      case HeaderKind::end:
        return true;
      case HeaderKind::damaged:
        return false;
      case HeaderKind::member:
        break;
    }
    member.entry = archive.substr(at, member.entrySize);
    at += member.entrySize;
    members.push_back(std::move(member));
  }
}

std::string arcMemberName(std::string_view fileName) {
  // The last dot splits the name: "longfilename.text" becomes "LONGFILE.TEX". A name without a dot
  // is all base, and one that ends in a dot loses it.
  std::size_t dot = fileName.rfind('.');
  std::string_view base = fileName.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : fileName.substr(dot + 1);
  std::string name = upperCase(base.substr(0, 8));
  if (!extension.empty()) {
    name += '.';
    name += upperCase(extension.substr(0, 3));
  }
  return name;
}

// Packs the year since 1980 from bit 9, the month from bit 5 and the day below: 2024-03-15 gives
// 44, 3 and 15, or 0x586F. Years after 2107 become 2107, the last that 7 bits can hold, with month
// and day kept.
std::uint16_t dosDate(const LocalTime& time) {
  if (time.year < 1980) {
    return (1 << 5) | 1;  // the first day DOS can name
  }
  int year = time.year > 2107 ? 127 : time.year - 1980;
  return static_cast<std::uint16_t>((year << 9) | (time.month << 5) | time.day);
}

// Five bits are left for the seconds, so they are halved and an odd second is lost: 13:45:31 gives
// 0x6DAF, which reads back as 13:45:30.
std::uint16_t dosTime(const LocalTime& time) {
  if (time.year < 1980) {
    return 0;
  }
  return static_cast<std::uint16_t>((time.hour << 11) | (time.minute << 5) | (time.second / 2));
}

std::string encodeMember(std::string_view name, std::string_view original, std::uint16_t date,
                         std::uint16_t time) {
  std::string crunched = crunchMember(original);
  // A tie goes to stored, which covers an empty original too.
  bool stored = crunched.size() >= original.size();
  std::string_view data = stored ? original : std::string_view(crunched);
  std::string entry;
  entry.reserve(kHeaderSize + data.size());
  entry += kMark;
  entry += static_cast<char>(stored ? kMethodStored : kMethodCrunched);
  // Cut to 12 characters so that the 13-byte field keeps at least one NUL, where readHeader ends
  // the name.
  std::string nameField(name.substr(0, kNameField - 1));
  nameField.resize(kNameField, '\0');
  entry += nameField;
  appendLe(entry, static_cast<std::uint32_t>(data.size()), 4);
  appendLe(entry, date, 2);
  appendLe(entry, time, 2);
  // Taken over the original bytes, whichever way the data is stored.
  appendLe(entry, arcCrc16(original), 2);
  appendLe(entry, static_cast<std::uint32_t>(original.size()), 4);
  entry += data;
  return entry;
}

ArcMember memberOfEntry(std::string_view entry) {
  ArcMember member;
  std::string problem;
  // The result is not checked, so `entry` must be a whole one from encodeMember. The member keeps
  // a view of it, and its offset is 0 because it has no place on the disk yet.
  readHeader(entry, entry.size(), 0, member, problem);
  member.entry = entry;
  return member;
}

void putMember(std::vector<ArcMember>& members, const ArcMember& added) {
  for (ArcMember& member : members) {
    if (sameName(member.name, added.name)) {
      member = added;
      return;
    }
  }
  members.push_back(added);
}

// An empty `entry` marks a member left on the disk. Neighbours are joined only when the second
// starts exactly where the first ends: ranges of 100 bytes at 0 and 50 at 100 become 150 at 0, and
// a replaced member between two others splits the run.
std::vector<ArchivePiece> archivePieces(const std::vector<ArcMember>& members) {
  std::vector<ArchivePiece> pieces;
  for (const ArcMember& member : members) {
    ArchivePiece* last = pieces.empty() ? nullptr : &pieces.back();
    if (!member.entry.empty()) {
      if (last && !last->fromArchive &&
          last->bytes.data() + last->bytes.size() == member.entry.data()) {
        last->bytes =
            std::string_view(last->bytes.data(), last->bytes.size() + member.entry.size());
      } else {
        pieces.push_back({member.entry});
      }
    } else if (last && last->fromArchive && last->offset + last->size == member.offset) {
      last->size += member.entrySize;
    } else {
      pieces.push_back({{}, true, member.offset, member.entrySize});
    }
  }
  // The length is given because the NUL would end the literal early. The mark is a last piece of
  // its own even without members, so ArchiveBatch::stage can drop it with pop_back.
  pieces.push_back({std::string_view("\x1A\x00", 2)});
  return pieces;
}

std::string composeArchive(const std::vector<ArcMember>& members) {
  std::string archive;
  for (const ArchivePiece& piece : archivePieces(members)) {
    archive += piece.bytes;
  }
  return archive;
}

}  // namespace netbaler
