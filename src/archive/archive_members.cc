#include "archive/archive_members.h"

#include <algorithm>

#include "arc/arc_format.h"
#include "arc/archive_on_disk.h"
#include "arc/crc16.h"
#include "text/ascii.h"
#include "zip/zip_format.h"
#include "zip/zip_update.h"

namespace netbaler {

namespace {

bool startsZip(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K';
}

void addArc(const std::vector<ArcMember>& from, std::vector<HeldMember>& members) {
  for (const ArcMember& member : from) {
    members.push_back({member.name, member.originalSize, member.crc, false});
  }
}

void addZip(const std::vector<ZipMember>& from, std::vector<HeldMember>& members) {
  for (const ZipMember& member : from) {
    members.push_back({member.name, member.originalSize, member.crc, true});
  }
}

}  // namespace

bool membersOfArchiveBytes(std::string_view bytes, std::vector<HeldMember>& members) {
  members.clear();
  std::string problem;
  if (startsZip(bytes)) {
    std::vector<ZipMember> zipMembers;
    if (!parseZipArchive(bytes, zipMembers, problem)) {
      return false;
    }
    addZip(zipMembers, members);
    return true;
  }
  std::vector<ArcMember> arcMembers;
  if (!parseArchive(bytes, arcMembers, problem)) {
    return false;
  }
  addArc(arcMembers, members);
  return true;
}

bool membersOfArchiveFile(Platform& platform, const std::string& archivePath,
                          std::vector<HeldMember>& members) {
  members.clear();
  // The first two bytes tell the format.
  std::string start(2, '\0');
  int handle = -1;
  if (platform.openFile(archivePath, OpenMode::readPlain, handle) == 0) {
    std::size_t got = 0;
    if (platform.readFile(handle, start.data(), start.size(), got) != 0) {
      got = 0;
    }
    start.resize(got);
    platform.closeFile(handle);
  }
  if (startsZip(start)) {
    std::vector<ZipMember> zipMembers;
    ZipFailure failure;
    if (!scanZip(platform, archivePath, zipMembers, failure)) {
      return false;
    }
    addZip(zipMembers, members);
    return true;
  }
  std::vector<ArcMember> arcMembers;
  ArchiveOnDisk archive(platform, archivePath);
  ArcFailure failure;
  if (!archive.scan(arcMembers, failure)) {
    return false;
  }
  addArc(arcMembers, members);
  return true;
}

const HeldMember* memberForPacket(const std::vector<HeldMember>& members,
                                  std::string_view packetLeaf) {
  const std::string arcName = arcMemberName(packetLeaf);
  for (const HeldMember& member : members) {
    if (member.zip ? ascii::equalsIgnoringCase(member.name, packetLeaf) : member.name == arcName) {
      return &member;
    }
  }
  return nullptr;
}

namespace {

/// True when every byte of the file open as `handle` from `from` to its end is zero: what
/// a file system that writes the size before the data (ext4 data=writeback) leaves of
/// blocks a power cut never let reach the disk.
bool zerosFrom(Platform& platform, int handle, std::uint64_t from) {
  if (platform.seekFile(handle, from) != 0) {
    return false;
  }
  std::string block(64 * 1024, '\0');
  for (;;) {
    std::size_t got = 0;
    if (platform.readFile(handle, block.data(), block.size(), got) != 0) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    if (block.find_first_not_of('\0', 0) < got) {
      return false;
    }
  }
}

}  // namespace

bool isCutShortArchiveOf(Platform& platform, const std::string& archivePath,
                         std::string_view packetLeaf, std::string_view packetBytes) {
  PathInfo info;
  int handle = -1;
  if (platform.statPath(archivePath, info) != 0 || !info.isRegular ||
      platform.openFile(archivePath, OpenMode::readPlain, handle) != 0) {
    return false;
  }
  std::string header(kLongestHeader, '\0');
  std::size_t got = 0;
  if (platform.readFile(handle, header.data(), header.size(), got) != 0) {
    got = 0;
  }
  header.resize(got);
  // The header of a member the bundled archivers make (stored or crunched), read as if the
  // whole member followed it: the file's size then tells whether it does.
  constexpr std::size_t kOurHeader = 29;
  ArcMember member;
  std::string problem;
  bool cutShort = false;
  if (got >= kOurHeader &&
      readHeader(header, ~std::uint64_t{0}, 0, member, problem) == HeaderKind::member &&
      (member.method == kMethodStored || member.method == kMethodCrunched)) {
    // Ours when it names the packet, its size and its checksum; cut short when the file
    // ends inside that member, or when nothing but zeros follows the header (no end mark).
    cutShort = member.name == arcMemberName(packetLeaf) &&
               member.originalSize == packetBytes.size() && member.crc == arcCrc16(packetBytes) &&
               (info.size < member.entrySize || zerosFrom(platform, handle, kOurHeader));
  } else if (info.size > 0) {
    // Nothing but zeros holds no mail at all, whoever made it.
    cutShort = zerosFrom(platform, handle, 0);
  }
  platform.closeFile(handle);
  return cutShort;
}

namespace {

/// What the archiver inside the run writes for a new ARC archive of `packets`.
std::string newArcArchiveOf(const std::vector<WaitingPacket>& packets) {
  std::string bytes;
  std::vector<std::string> names;
  for (const WaitingPacket& packet : packets) {
    std::string name = arcMemberName(packet.leaf);
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      continue;  // a member of that name is there already: the batch takes no second one
    }
    bytes += encodeMember(name, packet.bytes, dosDate(packet.modified), dosTime(packet.modified));
    names.push_back(std::move(name));
  }
  return bytes.append("\x1A\0", 2);
}

/// The same for a new ZIP archive: the members' entries, the central directory, the end
/// record.
std::string newZipArchiveOf(const std::vector<WaitingPacket>& packets) {
  std::string bytes;
  std::string directory;
  std::vector<std::string> names;
  for (const WaitingPacket& packet : packets) {
    if (std::any_of(names.begin(), names.end(), [&](const std::string& name) {
          return ascii::equalsIgnoringCase(name, packet.leaf);
        })) {
      continue;
    }
    ZipEntry entry =
        encodeZipEntry(packet.leaf, packet.bytes, zipDosDate(packet.modified),
                       zipDosTime(packet.modified), static_cast<std::uint32_t>(bytes.size()));
    bytes += entry.local;
    directory += entry.member.central;
    names.push_back(packet.leaf);
  }
  return bytes + directory +
         zipEndRecord(names.size(), static_cast<std::uint32_t>(directory.size()),
                      static_cast<std::uint32_t>(bytes.size()));
}

/// True when `file` is no longer than `whole` and each of its bytes is the one at the same
/// offset there, or zero.
bool partOf(std::string_view file, std::string_view whole) {
  if (file.size() > whole.size()) {
    return false;
  }
  for (std::size_t at = 0; at < file.size(); ++at) {
    if (file[at] != '\0' && file[at] != whole[at]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool isPartOfNewArchive(Platform& platform, const std::string& archivePath,
                        const std::vector<WaitingPacket>& packets) {
  const std::string arc = newArcArchiveOf(packets);
  const std::string zip = newZipArchiveOf(packets);
  PathInfo info;
  if (platform.statPath(archivePath, info) != 0 || info.type != EntryType::regular ||
      info.size > std::max(arc.size(), zip.size())) {
    return false;
  }
  // No longer than the packets it could be made of: read whole.
  const std::string file = readWholeFile(platform, archivePath);
  return file.size() == info.size && (partOf(file, arc) || partOf(file, zip));
}

bool memberHolds(const HeldMember& member, std::string_view bytes) {
  if (member.originalSize != bytes.size()) {
    return false;
  }
  return member.zip ? zipCrc(bytes) == member.crc : arcCrc16(bytes) == member.crc;
}

}  // namespace netbaler
