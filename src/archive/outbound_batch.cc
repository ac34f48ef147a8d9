#include "archive/outbound_batch.h"

#include "archive/archiver_run.h"
#include "archive/command_interpreter.h"
#include "failure/locations.h"
#include "failure/run_failure.h"

namespace netbaler {

std::string flowTemporaryOf(const std::string& flowPath) {
  std::string temporary = flowPath;
  temporary.back() = '$';
  return temporary;
}

OutboundBatch& OutboundBatch::of(RunState& run) {
  if (!run.archiver.pending) {
    run.archiver.pending.reset(new OutboundBatch(run));
  }
  return static_cast<OutboundBatch&>(*run.archiver.pending);
}

void OutboundBatch::drop(RunState& run) {
  if (!run.archiver.pending) {
    return;
  }
  const ArchiverPlace place = of(run).place_;
  run.archiver.pending.reset(new OutboundBatch(run));
  of(run).place_ = place;
}

bool OutboundBatch::archiverInside() {
  if (place_ == ArchiverPlace::unknown) {
    const std::string word = archiverWords(run_.options.archiverCode, "", "").front();
    place_ =
        internalCommandFor(run_, word).empty() ? ArchiverPlace::program : ArchiverPlace::inside;
  }
  return place_ == ArchiverPlace::inside;
}

void OutboundBatch::recordFlag(const std::string& flagHostPath, unsigned location) {
  journalBusyFlag(run_, flagHostPath, location, commitMode());
}

void OutboundBatch::recordArchiving(const PacketMove& packet, const ArchiveTarget& archive,
                                    unsigned location) {
  journalPacketArchive(run_, packet, archive, location, commitMode());
  if (commitMode() == RoadCommit::perBatch) {
    recorded_ = RecordedMove{packet, archive, location};
  }
}

// Inside the run the journal's record of a packet names the file its search found under the
// .OUT name, before the archiver reads what is there. A mail program that put another file
// in its place meanwhile (written anew under that name) gave the archive that file, which
// the commit removes: the record is written again for it, so that recovery knows the .OUT
// it finds on the disk for the one the archive holds, and never archives it a second time.
void OutboundBatch::recordFileRead(const std::vector<std::string>& hostPaths,
                                   const FileIdentity& read) {
  std::optional<RecordedMove> recorded = std::move(recorded_);
  recorded_.reset();
  if (!recorded || hostPaths.size() != 1 || hostPaths.front() != recorded->packet.outHostPath) {
    return;
  }
  const std::optional<FoundPacket>& found = recorded->packet.found;
  if (found && found->file.device == read.device && found->file.inode == read.inode &&
      found->size == read.size) {
    return;
  }
  recorded->packet.found = FoundPacket{FileId{read.device, read.inode}, read.size};
  journalPacketArchive(run_, recorded->packet, recorded->archive, recorded->location, commitMode());
}

void OutboundBatch::beginMove(const std::string& outDosPath, const PacketMove& packet) {
  if (archiverInside()) {
    return;
  }
  journalPacketName(run_, run_.files.exportedPath(packet.pktPath), packet.outHostPath,
                    loc::kPacketJournal);
  run_.files.rename(outDosPath, packet.pktPath, loc::kRenamePacket);
}

void OutboundBatch::recordTakeover(const std::string& oldPath, const std::string& newPath,
                                   const std::string& archiveHostPath, std::string_view trailer) {
  journalTakeover(run_, run_.files.exportedPath(oldPath), run_.files.exportedPath(newPath),
                  archiveHostPath, std::string(trailer), loc::kFlowJournal);
}

// A line appended in place costs no temporary and no rename. To a file that held lines the
// journal's record goes first, on the disk: the line's data may reach the disk before any
// sync of ours, and a power cut could tear it with no record to cut it back by. Inside the
// run a file that is new for the line is made under its own name with no record: it was
// empty before, and a power cut leaves what it left of a new temporary renamed into place,
// which the commit did not wait for either; the error trap removes it until it is closed.
// With the archiver as a program a new file still goes through its temporary, synced
// before it takes the name: cheaper than a record synced as well.
bool OutboundBatch::appendFlowLine(const FlowFilePut& put, const std::function<void()>& created) {
  const bool isNew = !put.carriesLines;
  const bool waitNow = commitMode() == RoadCommit::perPacket || put.repair;
  if (isNew && waitNow) {
    return false;
  }
  int channel = -1;
  if (isNew) {
    std::optional<int> made = run_.files.tryCreateNew(put.path, loc::kFlowWrite);
    if (!made) {
      return false;  // made by another program meanwhile
    }
    channel = *made;
    run_.undo.flowTemporary = put.path;  // an empty flow file would have the mailer call
  } else {
    // A file of another user that only the directory lets us replace is written whole.
    std::optional<int> opened = run_.files.openAppendPlainIfAllowed(put.path, loc::kFlowWrite);
    if (!opened) {
      return false;
    }
    channel = *opened;
    const PathInfo file = run_.files.statOpen(channel, loc::kFlowWrite);
    // A file with another name too (a hard link made into the outbound) is written whole:
    // its temporary takes this name only, and the file behind the other name is not ours.
    if (file.size != put.lineAt || file.links != 1) {
      run_.files.close(channel, loc::kFlowWrite);
      return false;  // changed since the step read it, or linked
    }
    journalAppend(run_, run_.files.exportedPath(put.path), file, std::string(put.line),
                  loc::kFlowJournal);
  }
  if (created) {
    created();
  }
  run_.files.write(channel, put.line, loc::kFlowWrite);
  if (waitNow) {
    run_.files.sync(channel, loc::kFlowSync);
  }
  run_.files.close(channel, loc::kFlowWrite);
  run_.undo.flowTemporary.clear();
  return true;
}

void OutboundBatch::putFlowFile(const FlowFilePut& put, const std::function<void()>& created) {
  if (!put.line.empty() && appendFlowLine(put, created)) {
    return;
  }
  const std::string temporary = flowTemporaryOf(put.path);
  if (run_.finder.probePlain(temporary, loc::kFlowNotPlain)) {
    run_.files.remove(temporary, loc::kFlowRemoveTemporary);
  }
  int channel = run_.files.createNew(temporary, loc::kFlowWrite);
  run_.undo.flowTemporary = temporary;
  if (!put.keepsOwnerOf.empty()) {
    run_.files.keepOwnerAndMode(channel, put.keepsOwnerOf, loc::kFlowWrite);
  }
  if (created) {
    created();
  }
  const bool waitNow = commitMode() == RoadCommit::perPacket || put.repair;
  run_.files.write(channel, put.text, loc::kFlowWrite);
  if (waitNow || put.carriesLines) {
    run_.files.sync(channel, loc::kFlowSync);
  }
  run_.files.close(channel, loc::kFlowWrite);
  run_.files.replace(temporary, put.path, loc::kFlowReplace);
  run_.undo.flowTemporary.clear();
  if (waitNow) {
    run_.files.syncDirectoryOf(put.path, loc::kFlowSync);
  }
}

void OutboundBatch::removeFlowFile(const std::string& path) {
  run_.files.remove(path, loc::kFlowDeleteTakenOver);
}

void OutboundBatch::changeFlavour(const std::string& from, const std::string& to) {
  run_.files.rename(from, to, loc::kFlavourRename);
}

void OutboundBatch::makeEmptyFlowFile(const std::string& path) {
  const int channel = run_.files.openAppend(path, loc::kPollCreateNull);
  run_.files.close(channel, loc::kPollCreateNull);
}

void OutboundBatch::removeArchivedPacket(const std::string& packetHostPath) {
  run_.files.remove(packetHostPath, loc::kRecoveryRemovePacket);
}

void OutboundBatch::removeCutShortArchive(const std::string& archiveHostPath) {
  run_.files.remove(archiveHostPath, loc::kRecoveryRemoveCutShortArchive);
}

void OutboundBatch::removeTemporary(const std::string& hostPath) {
  run_.files.remove(hostPath, loc::kRecoveryRemoveTemporary);
}

void OutboundBatch::returnPacket(const std::string& pktHostPath, const std::string& outHostPath) {
  run_.files.rename(pktHostPath, outHostPath, loc::kRecoveryReturnPacket);
}

bool OutboundBatch::returnPacketBesideOtherSpelling(const std::string& pktHostPath,
                                                    const std::string& outHostPath) {
  return run_.files.renameToExactName(pktHostPath, outHostPath, loc::kRecoveryReturnPacket);
}

bool OutboundBatch::cutFlowFileBack(const std::string& flowHostPath, const FileId& file,
                                    std::uint64_t size, std::uint64_t seen) {
  const unsigned at = loc::kRecoveryCutTornLine;
  const int channel = run_.files.openAppendPlain(flowHostPath, at);
  const PathInfo info = run_.files.statOpen(channel, at);
  // Grown since it was read, the bytes after `size` are no longer only what was judged torn.
  if (info.device != file.device || info.inode != file.inode || info.size != seen ||
      info.size <= size) {
    run_.files.close(channel, at);
    return false;
  }
  run_.files.truncate(channel, size, at);
  run_.files.sync(channel, at);
  run_.files.close(channel, at);
  return true;
}

void OutboundBatch::removeFlag(const std::string& flagHostPath) {
  run_.files.removeQuietly(flagHostPath);
}

bool OutboundBatch::fill(const ArchiveUpdate& update, ArcFailure& failure) {
  if (!arc_.add(update, failure)) {
    return false;
  }
  noteTaken(update.move, update.files);
  recordFileRead(update.files, arc_.lastRead());
  return true;
}

bool OutboundBatch::fill(const ZipUpdate& update, ZipFailure& failure) {
  if (!zip_.add(update, failure)) {
    return false;
  }
  noteTaken(update.move, update.files);
  recordFileRead(update.files, zip_.lastRead());
  return true;
}

namespace {

// A host path as its directory, up to and with its last "/", and the name after it: the
// two give the path back as it was, so that one path is never taken for another.
std::pair<std::string_view, std::string_view> directoryAndName(std::string_view hostPath) {
  const std::size_t leaf = hostPath.rfind('/') + 1;  // 0 when there is none
  return {hostPath.substr(0, leaf), hostPath.substr(leaf)};
}

}  // namespace

void OutboundBatch::noteTaken(bool moved, const std::vector<std::string>& hostPaths) {
  if (!moved) {
    return;
  }
  for (const std::string& path : hostPaths) {
    const auto [directory, name] = directoryAndName(path);
    auto names = taken_.find(directory);
    if (names == taken_.end()) {
      names = taken_.emplace(std::string(directory), Names()).first;
    }
    names->second.emplace(name);
  }
}

std::optional<std::uint64_t> OutboundBatch::archiveBeingFilled(const std::string& dosPath) {
  if (!pending()) {
    return std::nullopt;
  }
  const std::string hostPath = run_.files.exportedPath(dosPath);
  if (!arc_.holdsArchive(hostPath) && !zip_.holdsArchive(hostPath)) {
    return std::nullopt;
  }
  return arc_.stagedSize(hostPath) + zip_.stagedSize(hostPath);
}

std::optional<std::uint64_t> OutboundBatch::archiveBeingFilledIn(const std::string& hostDir,
                                                                 std::string_view name) const {
  if (!arc_.holdsArchiveNamed(hostDir, name) && !zip_.holdsArchiveNamed(hostDir, name)) {
    return std::nullopt;
  }
  return arc_.stagedSizeNamed(hostDir, name) + zip_.stagedSizeNamed(hostDir, name);
}

bool OutboundBatch::stillWaits(const std::string& outHostPath) const {
  if (taken_.empty()) {
    return true;
  }
  const auto [directory, name] = directoryAndName(outHostPath);
  const auto names = taken_.find(directory);
  return names == taken_.end() || !names->second.contains(name);
}

Listing OutboundBatch::waitingIn(Listing listing) const {
  if (!taken_.empty()) {
    std::erase_if(listing.files, [&](const FoundFile& file) {
      return !stillWaits(joinHostPath(listing.directory, file.diskName));
    });
  }
  return listing;
}

void OutboundBatch::giveBackFlags(std::size_t heldBefore, unsigned location) {
  std::vector<std::string>& held = run_.undo.heldBusyFlags;
  if (held.size() <= heldBefore) {
    return;
  }
  // The archives filled inside the run go on the disk for many nodes at once.
  if (pending()) {
    if (held.size() < kNodesPerBatch) {
      return;
    }
    heldBefore = 0;
    commit(run_);
  }
  while (held.size() > heldBefore) {
    run_.files.removeIfPresent(held.back(), location);
    held.pop_back();
  }
}

void OutboundBatch::letGoOfAll(unsigned location) {
  commit(run_);
  giveBackFlags(0, location);
}

void OutboundBatch::commit(RunState& run) {
  if (!pending()) {
    return;
  }
  // What the journal says of these packets is on the disk before any archive changes.
  syncJournal(run, loc::kArchiverCommit);
  std::vector<std::string> changed;
  FileFailure failure;
  bool done = true;
  if (!arc_.empty()) {
    done = arc_.commit(changed, failure);
  }
  if (done && !zip_.empty()) {
    done = zip_.commit(changed, failure);
  }
  for (const std::string& path : changed) {
    run.files.noteChanged(path);
  }
  if (!done) {
    RunFailure failed{dosCodeForErrno(failure.errnoValue, false), loc::kArchiverCommit};
    failed.call = failure.call;
    failed.hostPath = failure.path;
    failed.errnoValue = failure.errnoValue;
    failed.detail = failure.damage;
    raiseFailure(std::move(failed));
  }
  taken_.clear();  // removed from the disk now
}

}  // namespace netbaler
