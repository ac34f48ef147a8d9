#include "zip/zip_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace netbaler {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLongestComment = 0xFFFF;
// Made by MS-DOS, ZIP 2.0: readers give the members their own default permissions.
constexpr std::uint16_t kMadeBy = 20;
constexpr std::uint32_t kArchiveAttribute = 0x20;

void putLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

std::uint32_t readLe(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::string offsetText(std::uint64_t offset) {
  return std::to_string(offset);
}

// Raw deflate (no zlib or gzip wrapper), as ZIP stores it; empty when it does not shrink.
std::string deflated(std::string_view original) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(original.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(original.data()));
  stream.avail_in = static_cast<uInt>(original.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END || out.size() >= original.size()) {
    return {};
  }
  return out;
}

bool inflated(std::string_view data, std::uint32_t originalSize, std::string& original) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    return false;
  }
  original.assign(originalSize, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(original.data());
  stream.avail_out = static_cast<uInt>(original.size());
  int result = inflate(&stream, Z_FINISH);
  bool whole = result == Z_STREAM_END && stream.total_out == originalSize;
  inflateEnd(&stream);
  return whole;
}

}  // namespace

std::uint32_t zipCrc(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time.
  while (!bytes.empty()) {
    std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
    bytes.remove_prefix(piece);
  }
  return static_cast<std::uint32_t>(crc);
}

std::uint16_t zipDosDate(const LocalTime& time) {
  if (time.year < 1980) {
    return (1 << 5) | 1;
  }
  int year = time.year > 2107 ? 127 : time.year - 1980;
  return static_cast<std::uint16_t>((year << 9) | (time.month << 5) | time.day);
}

std::uint16_t zipDosTime(const LocalTime& time) {
  if (time.year < 1980) {
    return 0;
  }
  return static_cast<std::uint16_t>((time.hour << 11) | (time.minute << 5) | (time.second / 2));
}

ZipEntry encodeZipEntry(std::string_view name, std::string_view original, std::uint16_t date,
                        std::uint16_t time, std::uint32_t localOffset) {
  ZipEntry entry;
  ZipMember& member = entry.member;
  member.name = std::string(name);
  std::string data = deflated(original);
  member.method = kZipDeflated;
  if (data.empty()) {
    member.method = kZipStored;
    data = std::string(original);
  }
  member.crc = zipCrc(original);
  member.storedSize = static_cast<std::uint32_t>(data.size());
  member.originalSize = static_cast<std::uint32_t>(original.size());
  member.dosDate = date;
  member.dosTime = time;
  member.localOffset = localOffset;
  const std::uint16_t needed = member.method == kZipDeflated ? 20 : 10;
  // The fields both headers share, from "version needed" to the name's length.
  std::string common;
  putLe(common, needed, 2);
  putLe(common, 0, 2);  // flags: no data descriptor, no encryption
  putLe(common, static_cast<std::uint32_t>(member.method), 2);
  putLe(common, time, 2);
  putLe(common, date, 2);
  putLe(common, member.crc, 4);
  putLe(common, member.storedSize, 4);
  putLe(common, member.originalSize, 4);
  putLe(common, static_cast<std::uint32_t>(name.size()), 2);
  putLe(entry.local, kLocalSignature, 4);
  entry.local += common;
  putLe(entry.local, 0, 2);  // no extra field
  entry.local += name;
  entry.local += data;
  std::string& central = member.central;
  putLe(central, kCentralSignature, 4);
  putLe(central, kMadeBy, 2);
  central += common;
  putLe(central, 0, 2);  // extra field
  putLe(central, 0, 2);  // comment
  putLe(central, 0, 2);  // disk
  putLe(central, 0, 2);  // internal attributes
  putLe(central, kArchiveAttribute, 4);
  putLe(central, localOffset, 4);
  central += name;
  return entry;
}

std::string zipEndRecord(std::size_t count, std::uint32_t size, std::uint32_t offset) {
  std::string end;
  putLe(end, kEndSignature, 4);
  putLe(end, 0, 2);
  putLe(end, 0, 2);
  putLe(end, static_cast<std::uint32_t>(count), 2);
  putLe(end, static_cast<std::uint32_t>(count), 2);
  putLe(end, size, 4);
  putLe(end, offset, 4);
  putLe(end, 0, 2);
  return end;
}

bool readZipEndRecord(std::string_view tail, std::uint64_t fileSize, ZipDirectory& directory,
                      std::string& problem) {
  const std::uint64_t tailStart = fileSize - tail.size();
  // The end record is the last thing in the file but its comment, so it is looked for
  // from the end backwards, where the comment's length fits what follows it.
  for (std::size_t at = tail.size() >= kZipEndRecordSize ? tail.size() - kZipEndRecordSize : 0;
       tail.size() >= kZipEndRecordSize; --at) {
    if (readLe(tail, at, 4) == kEndSignature &&
        readLe(tail, at + 20, 2) == tail.size() - at - kZipEndRecordSize) {
      const std::uint32_t disk = readLe(tail, at + 4, 2);
      const std::uint32_t directoryDisk = readLe(tail, at + 6, 2);
      const std::uint32_t onDisk = readLe(tail, at + 8, 2);
      const std::uint32_t total = readLe(tail, at + 10, 2);
      directory.size = readLe(tail, at + 12, 4);
      directory.offset = readLe(tail, at + 16, 4);
      directory.count = total;
      directory.endAt = tailStart + at;
      if (total == 0xFFFF || directory.size == 0xFFFFFFFF || directory.offset == 0xFFFFFFFF) {
        problem = "a ZIP64 archive, which is not written or read here";
        return false;
      }
      if (disk != 0 || directoryDisk != 0 || onDisk != total) {
        problem = "an archive on several disks";
        return false;
      }
      if (std::uint64_t{directory.offset} + directory.size > directory.endAt) {
        problem = "central directory outside the archive";
        return false;
      }
      return true;
    }
    if (at == 0 || tail.size() - at > kZipEndRecordSize + kLongestComment) {
      break;
    }
  }
  problem = "no end of central directory record";
  return false;
}

bool parseZipDirectory(std::string_view bytes, const ZipDirectory& directory,
                       std::vector<ZipMember>& members, std::string& problem) {
  members.clear();
  std::size_t at = 0;
  for (std::size_t i = 0; i < directory.count; ++i) {
    const std::uint64_t where = std::uint64_t{directory.offset} + at;
    if (bytes.size() - at < kCentralHeaderSize || readLe(bytes, at, 4) != kCentralSignature) {
      problem = "no central directory record at offset " + offsetText(where);
      return false;
    }
    const std::size_t nameLength = readLe(bytes, at + 28, 2);
    const std::size_t recordSize =
        kCentralHeaderSize + nameLength + readLe(bytes, at + 30, 2) + readLe(bytes, at + 32, 2);
    if (bytes.size() - at < recordSize) {
      problem = "central directory record cut off at offset " + offsetText(where);
      return false;
    }
    ZipMember member;
    member.method = static_cast<int>(readLe(bytes, at + 10, 2));
    member.dosTime = static_cast<std::uint16_t>(readLe(bytes, at + 12, 2));
    member.dosDate = static_cast<std::uint16_t>(readLe(bytes, at + 14, 2));
    member.crc = readLe(bytes, at + 16, 4);
    member.storedSize = readLe(bytes, at + 20, 4);
    member.originalSize = readLe(bytes, at + 24, 4);
    member.localOffset = readLe(bytes, at + 42, 4);
    member.name = std::string(bytes.substr(at + kCentralHeaderSize, nameLength));
    member.central = std::string(bytes.substr(at, recordSize));
    if (member.storedSize == 0xFFFFFFFF || member.originalSize == 0xFFFFFFFF ||
        member.localOffset == 0xFFFFFFFF) {
      problem = "member " + member.name + " is of ZIP64, which is not written or read here";
      return false;
    }
    if (std::uint64_t{member.localOffset} + kLocalHeaderSize + member.storedSize >
        directory.offset) {
      problem = "member " + member.name + " runs into the central directory";
      return false;
    }
    members.push_back(std::move(member));
    at += recordSize;
  }
  return true;
}

bool parseZipArchive(std::string_view archive, std::vector<ZipMember>& members,
                     std::string& problem) {
  members.clear();
  if (archive.empty()) {
    return true;
  }
  ZipDirectory directory;
  std::size_t tailSize = std::min(archive.size(), kZipEndRecordSize + kLongestComment);
  if (!readZipEndRecord(archive.substr(archive.size() - tailSize), archive.size(), directory,
                        problem)) {
    return false;
  }
  return parseZipDirectory(archive.substr(directory.offset, directory.size), directory, members,
                           problem);
}

bool extractZipMember(std::string_view archive, const ZipMember& member, std::string& original,
                      std::string& problem) {
  const std::size_t at = member.localOffset;
  if (archive.size() < at + kLocalHeaderSize || readLe(archive, at, 4) != kLocalSignature) {
    problem = "no local header for " + member.name;
    return false;
  }
  const std::size_t dataAt =
      at + kLocalHeaderSize + readLe(archive, at + 26, 2) + readLe(archive, at + 28, 2);
  if (archive.size() < dataAt || archive.size() - dataAt < member.storedSize) {
    problem = "member " + member.name + " cut off";
    return false;
  }
  std::string_view data = archive.substr(dataAt, member.storedSize);
  if (member.method == kZipStored) {
    original = std::string(data);
  } else if (member.method != kZipDeflated || !inflated(data, member.originalSize, original)) {
    problem = "member " + member.name + " cannot be unpacked";
    return false;
  }
  if (original.size() != member.originalSize || zipCrc(original) != member.crc) {
    problem = "member " + member.name + " fails its CRC check";
    return false;
  }
  return true;
}

std::string zipListingText(const std::vector<ZipMember>& members) {
  std::string text = "Name            Length    Stored  Method    Date        Time      CRC\n";
  for (const ZipMember& m : members) {
    const char* method = m.method == kZipStored     ? "stored"
                         : m.method == kZipDeflated ? "deflated"
                                                    : "other";
    char line[160];
    std::snprintf(line, sizeof line, "%-12s%10u%10u  %-10s%04d-%02d-%02d  %02d:%02d:%02d  %08X\n",
                  m.name.c_str(), m.originalSize, m.storedSize, method, 1980 + (m.dosDate >> 9),
                  (m.dosDate >> 5) & 15, m.dosDate & 31, m.dosTime >> 11, (m.dosTime >> 5) & 63,
                  (m.dosTime & 31) * 2, m.crc);
    text += line;
  }
  return text;
}

}  // namespace netbaler
