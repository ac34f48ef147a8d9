#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace netbaler {

/// A member of a mail archive, ARC or ZIP, as far as the accounting of packets needs it:
/// its name, its size and the checksum its format keeps (CRC-16 for ARC, CRC-32 for ZIP).
struct HeldMember {
  std::string name;
  std::uint32_t originalSize = 0;
  std::uint32_t crc = 0;
  bool zip = false;
};

/// The members of an archive held in memory, ARC or ZIP as its first bytes say; none for
/// an empty text. False for bytes that are no intact archive of either format.
bool membersOfArchiveBytes(std::string_view bytes, std::vector<HeldMember>& members);

/// The same for the archive at the host path `archivePath` (none when it does not exist).
bool membersOfArchiveFile(Platform& platform, const std::string& archivePath,
                          std::vector<HeldMember>& members);

/// The member a packet named `packetLeaf` is stored as (its 8.3 name in upper case for
/// ARC, its name in any case for ZIP); nullptr when there is none.
const HeldMember* memberForPacket(const std::vector<HeldMember>& members,
                                  std::string_view packetLeaf);

/// True when the file at `archivePath` is what a new ARC archive made for the packet named
/// `packetLeaf`, holding `packetBytes`, leaves when a crash stops its making short: the
/// header of its first member names the packet with its size and checksum, and the file
/// ends inside that member or holds nothing but zeros after that header; or the file holds
/// nothing but zeros (a file system that writes the size before the data can leave that).
/// Such a file holds no mail but a part of that packet. Only a caller that knows the file
/// as that packet's new archive may act on it.
bool isCutShortArchiveOf(Platform& platform, const std::string& archivePath,
                         std::string_view packetLeaf, std::string_view packetBytes);

/// A packet that still waits, as a new archive made inside the run stores it: the name
/// of its member, its bytes and the modification time of the file they were read from.
struct WaitingPacket {
  std::string leaf;
  std::string bytes;
  LocalTime modified;
};

/// True when the file at `archivePath` holds nothing but a part of the new archive, ARC or
/// ZIP, the archiver inside the run makes of `packets`, in their order (a name stored once):
/// no longer than that archive, and each byte the one at the same offset there or zero (the
/// blocks a power cut kept from the disk, on a file system that writes the size first). An
/// empty file is such a part. Such a file holds no mail that is not in the packets still
/// waiting.
bool isPartOfNewArchive(Platform& platform, const std::string& archivePath,
                        const std::vector<WaitingPacket>& packets);

/// True when `member` holds `bytes`: the same size and checksum.
bool memberHolds(const HeldMember& member, std::string_view bytes);

}  // namespace netbaler
