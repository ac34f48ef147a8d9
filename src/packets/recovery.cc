#include "packets/recovery.h"

#include <map>
#include <memory>
#include <vector>

#include "arc/arc_format.h"
#include "arc/archive_on_disk.h"
#include "arc/crc16.h"
#include "archive/flow_file.h"
#include "archive/flow_text.h"
#include "core/activity_log.h"
#include "core/journal.h"
#include "core/line_roles.h"
#include "failure/locations.h"
#include "packets/busy_flags.h"
#include "packets/packet_name.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

std::string directoryOf(const std::string& hostPath) {
  return hostPath.substr(0, hostPath.rfind('/') + 1);
}

/// The recovery of one journal: archives are read once however many packets name them.
class Recovery {
 public:
  Recovery(RunState& run, bool logRepairs) : run_(run), logRepairs_(logRepairs) {}

  // A flag this journal says we were making: stale when its run is gone, and also when
  // it is still empty (the run was killed between making it and writing it).
  void removeStaleFlag(const std::string& flagHostPath) {
    PathInfo info;
    bool removed = removeStaleBusyFlag(run_, flagHostPath);
    if (!removed && logRepairs_ && run_.platform.statPath(flagHostPath, info) == 0 &&
        info.isRegular && info.size == 0) {
      run_.files.removeQuietly(flagHostPath);
      removed = true;
    }
    if (removed) {
      repaired("Removed Stale Busy Flag " + flagHostPath);
    }
  }

  void settleTakeover(const JournalRecord& record) {
    PathInfo oldInfo, newInfo;
    if (record.size() < kTakeoverFields || run_.platform.statPath(record[kOldFlow], oldInfo) != 0 ||
        run_.platform.statPath(record[kNewFlow], newInfo) != 0) {
      return;  // finished, or never begun: the packet's own record lists the archive
    }
    std::string node = splitHostPath(record[kNewFlow]).second.substr(0, 8);
    if (!holdNode(directoryOf(record[kNewFlow]), {node}, record)) {
      return;
    }
    std::string taken = readFlowText(run_, record[kOldFlow]);
    std::string merged = readFlowText(run_, record[kNewFlow]);
    if (merged.find(taken) != std::string::npos) {
      run_.files.remove(record[kOldFlow], loc::kFlowDeleteTakenOver);
    } else {
      takeOverFlowFile(run_, record[kNewFlow], record[kOldFlow], record[kTakeoverArchive],
                       record[kTrailer], FlowBy::repair);
    }
    repaired("Completed Taking Over " + record[kOldFlow] + " into " + record[kNewFlow]);
    giveBackBusyFlags(run_, loc::kRecoveryBusyFlag);
  }

  void settlePacket(const JournalRecord& record) {
    if (record.size() < kPacketFields) {
      return;
    }
    std::vector<std::string> nodes{record[kDestHex]};
    if (verbOfText(record[kVerb]) == Verb::route) {
      nodes.push_back(record[kHubHex]);
    }
    if (!holdNode(record[kZoneDir], nodes, record)) {
      return;
    }
    removeFlowTemporaries(record[kZoneDir], nodes);
    if (record[kKind] == "MOV") {
      settleMoved(record);
      giveBackBusyFlags(run_, loc::kRecoveryBusyFlag);
      return;
    }
    const std::string& packet = record[kPacket];
    PathInfo info;
    bool waiting = run_.platform.statPath(packet, info) == 0 && info.isRegular &&
                   (record[kInode] == "0" || std::to_string(info.inode) == record[kInode]);
    const ArcMember* member = nullptr;
    if (record[kKind] == "ARC") {
      removeArchiverTemporaries(record[kArchiveHost]);
      member = memberFor(record[kArchiveHost], packet);
    }
    if (waiting && member != nullptr && sameBytes(*member, packet, info)) {
      // Listed first: should the removal fail again, the packet is not sent twice for it.
      list(record);
      run_.files.remove(packet, loc::kRecoveryRemovePacket);
      repaired("Removed " + packet + ", Already in " + record[kArchiveHost]);
    } else if (waiting) {
      returnPacket(record);
    } else if (member != nullptr && std::to_string(member->originalSize) == record[kSize]) {
      list(record);
    }
    giveBackBusyFlags(run_, loc::kRecoveryBusyFlag);
  }

 private:
  void repaired(const std::string& text) {
    if (logRepairs_) {
      logLine(run_, text);
    }
  }

  // A node in a session with the mailer keeps its record for a later run.
  bool holdNode(const std::string& zoneDir, const std::vector<std::string>& nodes,
                const JournalRecord& record) {
    run_.line.zoneOutboundDir = zoneDir;
    run_.dest.netNode = record.size() > kDestNetNode ? record[kDestNetNode] : nodes.front();
    if (takeBusyFlags(run_, nodes, loc::kRecoveryBusyFlag)) {
      return true;
    }
    run_.outbound.deferredRecords.push_back(record);
    return false;
  }

  const ArcMember* memberFor(const std::string& archiveHost, const std::string& packet) {
    auto& members = archives_[archiveHost];
    if (!members) {
      members = std::make_unique<std::vector<ArcMember>>();
      ArchiveOnDisk archive(run_.platform, archiveHost);
      ArcFailure failure;
      if (!archive.scan(*members, failure)) {
        members->clear();
      }
    }
    std::string name = arcMemberName(splitHostPath(packet).second);
    for (const ArcMember& member : *members) {
      if (member.name == name) {
        return &member;
      }
    }
    return nullptr;
  }

  bool sameBytes(const ArcMember& member, const std::string& packet, const PathInfo& info) {
    return member.originalSize == info.size &&
           member.crc == arcCrc16(readWholeFile(run_.platform, packet));
  }

  // A packet the bundled archiver took inside the run: it keeps its .OUT name until the
  // archive holding it (under its .PKT name) is in place.
  void settleMoved(const JournalRecord& record) {
    const std::string& outName = record[kOutName];
    const std::string& archive = record[kArchiveHost];
    PathInfo info;
    bool waiting = run_.platform.statPath(outName, info) == 0 && info.isRegular &&
                   (record[kInode] == "0" || std::to_string(info.inode) == record[kInode]);
    removeArchiverTemporaries(archive);
    const ArcMember* member = memberFor(archive, record[kPacket]);
    if (waiting && member != nullptr && sameBytes(*member, outName, info)) {
      list(record);
      run_.files.remove(outName, loc::kRecoveryRemovePacket);
      repaired("Removed " + outName + ", Already in " + archive);
    } else if (waiting) {
      PathInfo archiveInfo;
      if (run_.platform.statPath(archive, archiveInfo) != 0) {
        // Listed before it was ever put on the disk: the entry lists nothing.
        const std::string& node =
            verbOfText(record[kVerb]) == Verb::route ? record[kHubHex] : record[kDestHex];
        forgetArchive(run_, node, archive);
      }
    } else if (member != nullptr && std::to_string(member->originalSize) == record[kSize]) {
      list(record);
    }
  }

  // A flow file's temporary of a run killed while writing it.
  void removeFlowTemporaries(const std::string& zoneDir, const std::vector<std::string>& nodes) {
    for (const std::string& node : nodes) {
      for (const char* flavour : {".CLO", ".HLO", ".DLO"}) {
        std::string temporary = flowTemporaryOf(zoneDir + node + flavour);
        if (run_.files.resolve(temporary).exists) {
          run_.files.remove(temporary, loc::kRecoveryRemoveTemporary);
          repaired("Removed Temporary " + run_.files.exportedPath(temporary));
        }
      }
    }
  }

  // The bundled archivers write "<archive>.<pid>.tmp" (or "-<n>.tmp") beside the archive.
  void removeArchiverTemporaries(const std::string& archiveHost) {
    std::vector<DirEntry> entries;
    if (run_.platform.listDirectory(directoryOf(archiveHost), entries) != 0) {
      return;
    }
    std::string prefix = splitHostPath(archiveHost).second + ".";
    for (const DirEntry& entry : entries) {
      const std::string& name = entry.name;
      if (entry.isRegular && name.size() > prefix.size() + 4 &&
          name.compare(0, prefix.size(), prefix) == 0 &&
          name.compare(name.size() - 4, 4, ".tmp") == 0) {
        std::string path = directoryOf(archiveHost) + name;
        run_.files.remove(path, loc::kRecoveryRemoveTemporary);
        repaired("Removed Temporary " + path);
      }
    }
  }

  // Read from the directory itself, without regard to case: the mail program may have
  // written the node's next packet a moment ago.
  bool nameTaken(const std::string& hostPath) {
    std::vector<DirEntry> entries;
    run_.platform.listDirectory(directoryOf(hostPath), entries);
    std::string leaf = ascii::upperCased(splitHostPath(hostPath).second);
    for (const DirEntry& entry : entries) {
      if (ascii::upperCased(entry.name) == leaf) {
        return true;
      }
    }
    return false;
  }

  void returnPacket(const JournalRecord& record) {
    if (nameTaken(record[kOutName])) {
      // New mail took the name meanwhile: the packet waits until the name is free again.
      run_.outbound.deferredRecords.push_back(record);
      repaired("Kept " + record[kPacket] + ": " + record[kOutName] + " Exists");
      return;
    }
    run_.files.rename(record[kPacket], record[kOutName], loc::kRecoveryReturnPacket);
    repaired("Returned " + record[kPacket] + " to " + record[kOutName]);
  }

  // The archive holds the packet: its flow file lists it as the packet's line asked.
  void list(const JournalRecord& record) {
    run_.line.verb = verbOfText(record[kVerb]);
    run_.dest.hexName = record[kDestHex];
    run_.line.hubHexName = record[kHubHex];
    run_.dest.netNode = record[kDestNetNode];
    run_.line.hubNetNode = record[kHubNetNode];
    bool changed =
        recordArchive(run_, ArchiveTarget{record[kArchive], record[kArchiveExt]}, FlowBy::repair);
    if (changed) {
      repaired("Listed " + record[kArchiveHost] + " for " + receivingNetNode(run_));
    }
  }

  RunState& run_;
  bool logRepairs_;
  std::map<std::string, std::unique_ptr<std::vector<ArcMember>>> archives_;
};

// A packet name as the number it is made of, or nothing for another name.
bool packetNumberOf(const std::string& name, std::uint32_t& number) {
  if (name.size() != 12 || (name.compare(8, 4, ".PKT") != 0 && name.compare(8, 4, ".pkt") != 0)) {
    return false;
  }
  number = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    int digit = ascii::hexDigitValue(name[i]);
    if (digit < 0) {
      return false;
    }
    number = number << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

bool looksLikeArchive(const std::string& name) {
  std::uint32_t unused = 0;
  std::string asPacket = name.substr(0, 8) + ".PKT";
  return name.size() == 12 && packetNumberOf(asPacket, unused) && name[8] == '.' &&
         ascii::isLetter(name[9]) && ascii::isLetter(name[10]) && name[11] >= '0' &&
         name[11] <= '9';
}

}  // namespace

void recoverOutbound(RunState& run, bool logRepairs) {
  std::vector<JournalRecord> records = readJournal(run);
  if (records.empty()) {
    return;
  }
  // The line context is the current line's again once the repairs are done.
  const LineContext line = run.line;
  const Destination dest = run.dest;
  run.outbound.deferredRecords.clear();
  Recovery recovery(run, logRepairs);
  // The last record of each packet tells how far its road went.
  std::vector<std::string> order;
  std::map<std::string, JournalRecord> packets;
  for (const JournalRecord& record : records) {
    if (record[0] == "FLAG" && record.size() > 1) {
      recovery.removeStaleFlag(record[1]);
    } else if ((record[0] == "PKT" || record[0] == "ARC" || record[0] == "MOV") &&
               record.size() > kPacket) {
      std::uint32_t number = 0;
      if (packetNumberOf(splitHostPath(record[kPacket]).second, number)) {
        markGiven(run.names.given, number);
      }
      if (packets.count(record[kPacket]) == 0) {
        order.push_back(record[kPacket]);
      }
      packets[record[kPacket]] = record;
    }
  }
  for (const JournalRecord& record : records) {
    if (record[0] == "TAKE") {
      recovery.settleTakeover(record);
    }
  }
  for (const std::string& packet : order) {
    recovery.settlePacket(packets[packet]);
  }
  finishJournal(run);
  run.line = line;
  run.dest = dest;
}

void markArchivedNames(RunState& run, const std::string& zoneDir) {
  HostPath dir = run.files.resolve(zoneDir);
  for (const std::string& read : run.names.archiveDirsRead) {
    if (read == dir.path) {
      return;
    }
  }
  run.names.archiveDirsRead.push_back(dir.path);
  std::vector<DirEntry> entries;
  if (!dir.isDirectory || run.platform.listDirectory(dir.path, entries) != 0) {
    return;
  }
  for (const DirEntry& entry : entries) {
    if (!entry.isRegular || !looksLikeArchive(entry.name)) {
      continue;
    }
    ArchiveOnDisk archive(run.platform, dir.path + "/" + entry.name);
    std::vector<ArcMember> members;
    ArcFailure failure;
    if (!archive.scan(members, failure)) {
      continue;
    }
    for (const ArcMember& member : members) {
      std::uint32_t number = 0;
      if (packetNumberOf(member.name, number)) {
        markGiven(run.names.given, number);
      }
    }
  }
}

}  // namespace netbaler
