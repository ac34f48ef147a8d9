#include "packets/recovery.h"

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

#include "archive/archive_members.h"
#include "archive/flow_file.h"
#include "archive/flow_text.h"
#include "archive/outbound_batch.h"
#include "core/activity_log.h"
#include "core/journal.h"
#include "core/line_roles.h"
#include "dosfile/dos_files.h"
#include "failure/locations.h"
#include "packets/busy_flags.h"
#include "packets/packet_name.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

std::string directoryOf(const std::string& hostPath) {
  return hostPath.substr(0, hostPath.rfind('/') + 1);
}

// The node whose flow file lists the packet's archive: the hub on a ROUTE line.
Receiver receiverOf(const PacketRecord& record) {
  const bool routed = record.verb == Verb::route;
  return Receiver{record.zoneDir, record.verb, routed ? record.hubHex : record.destHex,
                  routed ? record.hubNetNode : record.destNetNode};
}

// Whether `tail` is what a power cut can leave of `line` written once at the file's end: less
// than the whole line, each byte the line's own or a zero where the data never reached the
// disk. Anything else after the file's old bytes (another program's line, shorter than ours
// or not) is not ours to cut.
bool isTornLine(std::string_view tail, std::string_view line) {
  if (tail.size() > line.size() || tail == line) {
    return false;
  }
  for (std::size_t at = 0; at < tail.size(); ++at) {
    if (tail[at] != line[at] && tail[at] != '\0') {
      return false;
    }
  }
  return true;
}

/// The recovery of one journal: archives are read once however many packets name them.
class Recovery {
 public:
  Recovery(RunState& run, bool logRepairs) : run_(run), logRepairs_(logRepairs) {}

  /// The packet's last record says the archiver inside the run was moving it into its
  /// archive: the archive may be a new one, named before its bytes were on the disk.
  void noteMoved(const PacketRecord& record) { movedInto_[record.archiveHost].push_back(record); }

  // A flag this journal says we were making: stale when its run is gone, and also when
  // it is still empty (the run was killed between making it and writing it).
  void removeStaleFlag(const std::string& flagHostPath) {
    PathInfo info;
    bool removed = removeStaleBusyFlag(run_, flagHostPath);
    if (!removed && logRepairs_ && run_.platform.statPath(flagHostPath, info) == 0 &&
        info.type == EntryType::regular && info.size == 0) {
      OutboundBatch::of(run_).removeFlag(flagHostPath);
      removed = true;
    }
    if (removed) {
      repaired("Removed Stale Busy Flag " + spelt(flagHostPath));
    }
  }

  void settleTakeover(const TakeoverRecord& record) {
    PathInfo oldInfo, newInfo;
    if (run_.platform.statPath(record.oldFlow, oldInfo) != 0 ||
        run_.platform.statPath(record.newFlow, newInfo) != 0) {
      return;  // finished, or never begun: the packet's own record lists the archive
    }
    // A takeover's record knows the node by its flow files alone; a repair logs no flow
    // line of the node's, so its verb and net/node are not needed.
    const Receiver receiver{record.zoneDir, Verb::none,
                            splitHostPath(record.newFlow).second.substr(0, 8), ""};
    if (!holdNode(receiver.zoneDir, {receiver.hexName}, receiver.hexName, record)) {
      return;
    }
    std::string taken = readFlowText(run_, record.oldFlow);
    std::string merged = readFlowText(run_, record.newFlow);
    if (merged.find(taken) != std::string::npos) {
      OutboundBatch::of(run_).removeFlowFile(record.oldFlow);
    } else {
      takeOverFlowFile(run_, receiver, record.newFlow, record.oldFlow, record.archive,
                       record.trailer, FlowBy::repair);
    }
    repaired("Completed Taking Over " + spelt(record.oldFlow) + " into " + spelt(record.newFlow));
    giveBackBusyFlags(run_, loc::kRecoveryBusyFlag);
  }

  // A line appended in place to a flow file that a power cut may have torn: what follows the
  // bytes the file held before it is our line, whole (kept; anything after it is another
  // program's), or what is left of it (cut back, and the packet's own record lists its
  // archive again). A file of another identity, one shorter than it was, or one with more
  // after those bytes than our line is someone else's and is left as it is.
  void settleAppend(const AppendRecord& record) {
    PathInfo info;
    if (run_.platform.statPath(record.flow, info) != 0 || info.type != EntryType::regular ||
        info.device != record.file.device || info.inode != record.file.inode ||
        info.size <= record.size) {
      return;
    }
    const Receiver receiver{record.zoneDir, Verb::none,
                            splitHostPath(record.flow).second.substr(0, 8), ""};
    if (!holdNode(receiver.zoneDir, {receiver.hexName}, receiver.hexName, record)) {
      return;
    }
    std::uint64_t seen = 0;
    const std::optional<std::string> tail = tailAfter(record, seen);
    if (tail && !tail->empty() && isTornLine(*tail, record.line) &&
        OutboundBatch::of(run_).cutFlowFileBack(record.flow, record.file, record.size, seen)) {
      repaired("Cut Torn Line from " + spelt(record.flow));
    }
    giveBackBusyFlags(run_, loc::kRecoveryBusyFlag);
  }

  // What the flow file holds after the `record.size` bytes it held before the line, read
  // from the recorded file itself (never through a link), and its size then in `seen`;
  // nothing when the name no longer leads to that file or it is shorter. A file that is
  // there but cannot be read fails the run at the cut: the journal keeps the record.
  std::optional<std::string> tailAfter(const AppendRecord& record, std::uint64_t& seen) {
    int handle = -1;
    if (int error = run_.platform.openFile(record.flow, OpenMode::readPlain, handle)) {
      if (error == ENOENT || error == ELOOP || error == ENXIO || error == EISDIR) {
        return std::nullopt;  // gone, or no plain file: not the file recorded
      }
      failToReadFlowFile("open", record.flow, error);
    }
    std::string bytes;
    PathInfo info;
    int error = run_.platform.statFile(handle, info);
    const char* call = "fstat";
    if (error == 0 && info.device == record.file.device && info.inode == record.file.inode) {
      char buffer[8192];
      std::size_t got = 0;
      call = "read";
      while ((error = run_.platform.readFile(handle, buffer, sizeof buffer, got)) == 0 && got > 0) {
        bytes.append(buffer, got);
      }
    } else {
      info.size = 0;
    }
    run_.platform.closeFile(handle);
    if (error != 0) {
      failToReadFlowFile(call, record.flow, error);
    }
    if (info.size != bytes.size() || bytes.size() < record.size) {
      return std::nullopt;
    }
    seen = bytes.size();
    return bytes.substr(record.size);
  }

  [[noreturn]] static void failToReadFlowFile(const char* call, const std::string& hostPath,
                                              int error) {
    RunFailure failure{dosCodeForErrno(error, false), loc::kRecoveryCutTornLine};
    failure.call = call;
    failure.hostPath = hostPath;
    failure.errnoValue = error;
    raiseFailure(std::move(failure));
  }

  // One set of checks for every step of the road: the file that holds the packet's bytes
  // (the .PKT once renamed, the .OUT while the archiver inside the run fills its archive) is
  // the one recorded when it is the same plain file; the archive holds it when a member of
  // the packet's name has its bytes.
  void settlePacket(const PacketRecord& record) {
    std::vector<std::string> nodes{record.destHex};
    if (record.verb == Verb::route) {
      nodes.push_back(record.hubHex);
    }
    if (!holdNode(record.zoneDir, nodes, record.destNetNode, record)) {
      return;
    }
    removeFlowTemporaries(record.zoneDir, nodes);
    const bool moved = record.step == PacketStep::moved;
    const std::string& holder = moved ? record.outName : record.packet;
    PathInfo info;
    bool waiting = run_.platform.statPath(holder, info) == 0 && info.type == EntryType::regular &&
                   record.file.matches(info);
    const HeldMember* member = nullptr;
    if (record.step != PacketStep::renamed) {
      removeArchiverTemporaries(record.archiveHost);
      if (moved) {
        removeCutShortNewArchive(record.archiveHost);
      }
      member = memberFor(record.archiveHost, record.packet);
    }
    if (waiting && member != nullptr && sameBytes(*member, holder, info)) {
      // Listed first: should the removal fail again, the packet is not sent twice for it.
      list(record);
      OutboundBatch::of(run_).removeArchivedPacket(holder);
      repaired("Removed " + spelt(holder) + ", Already in " + spelt(record.archiveHost));
    } else if (waiting && moved) {
      forgetUnwrittenArchive(record);
    } else if (waiting) {
      removeCutShortArchive(record, holder);
      returnPacket(record);
    } else if (member != nullptr && member->originalSize == record.size) {
      list(record);
    }
    giveBackBusyFlags(run_, loc::kRecoveryBusyFlag);
  }

 private:
  // A path of the outbound as every other line of the run spells it: the -P: or zone
  // directory as the options and the control file name it, then the name on the disk.
  std::string spelt(const std::string& hostPath) {
    std::optional<std::string> dir = outboundDirectoryOf(run_, hostPath);
    return dir ? *dir + splitHostPath(hostPath).second : hostPath;
  }

  void repaired(const std::string& text) {
    if (logRepairs_) {
      logLine(run_, text);
    }
  }

  // A node in a session with the mailer keeps its record for a later run.
  bool holdNode(const std::string& zoneDir, const std::vector<std::string>& nodes,
                const std::string& netNode, const JournalRecord& record) {
    if (takeBusyFlags(run_, zoneDir, nodes, netNode, loc::kRecoveryBusyFlag)) {
      return true;
    }
    run_.outbound.deferredRecords.push_back(record);
    return false;
  }

  const HeldMember* memberFor(const std::string& archiveHost, const std::string& packet) {
    auto& members = archives_[archiveHost];
    if (!members) {
      members = std::make_unique<std::vector<HeldMember>>();
      if (!membersOfArchiveFile(run_.platform, archiveHost, *members)) {
        members->clear();
      }
    }
    return memberForPacket(*members, splitHostPath(packet).second);
  }

  bool sameBytes(const HeldMember& member, const std::string& packet, const PathInfo& info) {
    return member.originalSize == info.size &&
           memberHolds(member, readWholeFile(run_.platform, packet));
  }

  // The packet still waits as its .OUT, and its archive was never put on the disk: an entry
  // listing it lists nothing.
  void forgetUnwrittenArchive(const PacketRecord& record) {
    PathInfo archiveInfo;
    if (run_.platform.statPath(record.archiveHost, archiveInfo) != 0) {
      forgetArchive(run_, receiverOf(record), record.archiveHost);
    }
  }

  // The archiver as a program makes a new archive under its own name and removes the packet
  // only once it is on the disk: a crash before then can leave the start of it, holding no
  // mail but part of this packet, which waits still, or zeros where the data never reached
  // the disk. It goes, and the packet's road begins again; an archive holding anything else
  // is never touched.
  void removeCutShortArchive(const PacketRecord& record, const std::string& packet) {
    if (record.step != PacketStep::archived ||
        !isCutShortArchiveOf(run_.platform, record.archiveHost, splitHostPath(packet).second,
                             readWholeFile(run_.platform, packet))) {
      return;
    }
    OutboundBatch::of(run_).removeCutShortArchive(record.archiveHost);
    archives_.erase(record.archiveHost);
    repaired("Removed Cut-Short Archive " + spelt(record.archiveHost));
  }

  // The archiver inside the run gives a new archive its name before the wait that puts its
  // bytes on the disk, and removes the packets only after it: a power cut between the two
  // can leave it cut short in any of its members, empty, or with zeros where blocks were
  // lost, while every packet it was made of still waits. When it is no whole archive of
  // its packets and holds nothing but a part of what the batch wrote of them, it goes, and
  // each packet's road begins again; a file holding anything else is never touched.
  void removeCutShortNewArchive(const std::string& archiveHost) {
    if (!checkedNew_.insert(archiveHost).second) {
      return;
    }
    PathInfo info;
    if (run_.platform.statPath(archiveHost, info) != 0 || !info.isRegular) {
      return;
    }
    std::vector<WaitingPacket> waiting;
    bool whole = info.size > 0;
    for (const PacketRecord& record : movedInto_[archiveHost]) {
      PathInfo out;
      if (run_.platform.statPath(record.outName, out) != 0 || out.type != EntryType::regular ||
          !record.file.matches(out)) {
        return;  // gone from the disk: the archive held it there whole once
      }
      WaitingPacket& packet = waiting.emplace_back();
      packet.leaf = splitHostPath(record.packet).second;
      packet.bytes = readWholeFile(run_.platform, record.outName);
      packet.modified = out.modified;
      const HeldMember* member = memberFor(archiveHost, record.packet);
      whole = whole && member != nullptr && memberHolds(*member, packet.bytes);
    }
    if (whole || !isPartOfNewArchive(run_.platform, archiveHost, waiting)) {
      return;
    }
    OutboundBatch::of(run_).removeCutShortArchive(archiveHost);
    archives_.erase(archiveHost);
    repaired("Removed Cut-Short Archive " + spelt(archiveHost));
  }

  // A flow file's temporary of a run killed while writing it.
  void removeFlowTemporaries(const std::string& zoneDir, const std::vector<std::string>& nodes) {
    for (const std::string& node : nodes) {
      for (const char* flavour : {".CLO", ".HLO", ".DLO"}) {
        std::string temporary = flowTemporaryOf(zoneDir + node + flavour);
        if (run_.files.resolve(temporary).exists) {
          OutboundBatch::of(run_).removeTemporary(temporary);
          repaired("Removed Temporary " + temporary);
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
        OutboundBatch::of(run_).removeTemporary(path);
        repaired("Removed Temporary " + spelt(path));
      }
    }
  }

  enum class NameTaken { no, inOtherSpelling, yes };

  // Read from the directory itself: the mail program may have written the node's next
  // packet a moment ago. A name that differs only in case is taken for the DOS names of the
  // run, but on a disk that keeps case it is another file: another packet, waiting beside
  // this one since before the run that renamed it.
  NameTaken nameTaken(const std::string& hostPath) {
    std::vector<DirEntry> entries;
    run_.platform.listDirectory(directoryOf(hostPath), entries);
    const std::string exact = splitHostPath(hostPath).second;
    const std::string leaf = ascii::upperCased(exact);
    NameTaken taken = NameTaken::no;
    for (const DirEntry& entry : entries) {
      if (entry.name == exact) {
        return NameTaken::yes;
      }
      if (ascii::upperCased(entry.name) == leaf) {
        taken = NameTaken::inOtherSpelling;
      }
    }
    return taken;
  }

  // The packet gets back the very name it had. Beside another spelling of it, that name is
  // free unless new mail took it: the rename itself refuses a taken name, and the run then
  // takes both packets on their road, as it takes two spellings that wait side by side.
  void returnPacket(const PacketRecord& record) {
    const NameTaken taken = nameTaken(record.outName);
    if (taken == NameTaken::no) {
      OutboundBatch::of(run_).returnPacket(record.packet, record.outName);
    } else if (taken == NameTaken::yes || !OutboundBatch::of(run_).returnPacketBesideOtherSpelling(
                                              record.packet, record.outName)) {
      // New mail took the name meanwhile: the packet waits until the name is free again.
      run_.outbound.deferredRecords.push_back(record);
      repaired("Kept " + spelt(record.packet) + ": " + spelt(record.outName) + " Exists");
      return;
    }
    repaired("Returned " + spelt(record.packet) + " to " + spelt(record.outName));
  }

  // The archive holds the packet: its flow file lists it as the packet's line asked.
  void list(const PacketRecord& record) {
    const Receiver receiver = receiverOf(record);
    bool changed = recordArchive(run_, receiver, ArchiveTarget{record.archive, record.archiveExt},
                                 FlowBy::repair);
    if (changed) {
      repaired("Listed " + spelt(record.archiveHost) + " for " + receiver.netNode);
    }
  }

  RunState& run_;
  bool logRepairs_;
  std::map<std::string, std::unique_ptr<std::vector<HeldMember>>> archives_;
  // An archive's host path to the records of the packets moved into it, in journal order,
  // and the archives looked at as new ones already.
  std::map<std::string, std::vector<PacketRecord>> movedInto_;
  std::set<std::string> checkedNew_;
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
  run.outbound.deferredRecords.clear();
  Recovery recovery(run, logRepairs);
  // The last record of each packet tells how far its road went.
  std::vector<std::string> order;
  std::map<std::string, PacketRecord> packets;
  for (const JournalRecord& record : records) {
    if (const auto* flag = std::get_if<FlagRecord>(&record)) {
      recovery.removeStaleFlag(flag->flag);
    } else if (const auto* packet = std::get_if<PacketRecord>(&record)) {
      std::uint32_t number = 0;
      if (packetNumberOf(splitHostPath(packet->packet).second, number)) {
        markGiven(run.names.given, number);
      }
      if (packets.count(packet->packet) == 0) {
        order.push_back(packet->packet);
      }
      packets[packet->packet] = *packet;
    }
  }
  // Torn lines are cut back first, so that a packet's repair lists its archive again; the
  // last appended first, as each line starts where the one before it ended: what a power
  // cut left of a later line is gone before an earlier one is judged.
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    if (const auto* append = std::get_if<AppendRecord>(&*record)) {
      recovery.settleAppend(*append);
    }
  }
  for (const JournalRecord& record : records) {
    if (const auto* takeover = std::get_if<TakeoverRecord>(&record)) {
      recovery.settleTakeover(*takeover);
    }
  }
  for (const std::string& packet : order) {
    if (packets[packet].step == PacketStep::moved) {
      recovery.noteMoved(packets[packet]);
    }
  }
  for (const std::string& packet : order) {
    recovery.settlePacket(packets[packet]);
  }
  finishJournal(run, loc::kRecoveryFinish);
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
    std::vector<HeldMember> members;
    if (!membersOfArchiveFile(run.platform, dir.path + "/" + entry.name, members)) {
      continue;
    }
    for (const HeldMember& member : members) {
      std::uint32_t number = 0;
      if (packetNumberOf(member.name, number)) {
        markGiven(run.names.given, number);
      }
    }
  }
}

}  // namespace netbaler
