#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "arc/arc_update.h"
#include "core/journal.h"
#include "core/run_state.h"
#include "zip/zip_update.h"

namespace netbaler {

/// A flow file a step hands the owner to put in place of `path` (a DOS path).
struct FlowFilePut {
  std::string path;
  std::string_view text;
  /// The file whose owner and mode the new one keeps (binkd's user must still rewrite and
  /// delete it, whoever runs us): the one it replaces, or the one it takes over; empty for
  /// a file that is new.
  std::string keepsOwnerOf;
  /// True when the text carries lines of a file on the disk: they are on the disk again
  /// before the name that held them changes, or a power cut could bring the new name back
  /// empty and those lines with it.
  bool carriesLines = false;
  /// True for a repair of what an earlier run left: it has no batch to wait for.
  bool repair = false;
  /// Set when `text` is the bytes the step read of the file (`lineAt` of them; none for a
  /// file that is new) with this one line after them, and nothing else changes: the line
  /// alone is appended in place, the file as it is (a new one made for it inside the run).
  std::string_view line;
  std::uint64_t lineAt = 0;
};

/// The name of the temporary a flow file is written to: its last letter becomes "$".
std::string flowTemporaryOf(const std::string& flowPath);

/// The one owner of a packet's road over a stretch of the run (a batch of nodes). It alone
/// knows where the archiver runs and which archives are being filled, and it alone puts
/// what it holds on the disk, in the one order that keeps mail through a crash: the
/// journal on the disk, the archives written, a sync when one replaces an archive there,
/// their renames and the names of the new ones, a sync, the .OUT files removed
/// (ArchiveBatch::commit, ZipBatch::commit); the busy flags go back after it. With
/// the archiver as a program each packet is on the disk before the next one starts, and the
/// batch holds nothing. Steps hand it the packet's move and ask it questions instead of
/// looking at the disk themselves.
class OutboundBatch : public PendingWrites {
 public:
  /// The run's batch, made at its first use.
  static OutboundBatch& of(RunState& run);
  /// Drops what the batch holds, as it is (the error trap): its packets are still .OUT
  /// files, what it wrote of their archives is removed; where the archiver runs stays
  /// decided. Never fails.
  static void drop(RunState& run);

  OutboundBatch(const OutboundBatch&) = delete;
  OutboundBatch& operator=(const OutboundBatch&) = delete;

  /// True when the bundled archiver runs inside the run, as an internal command of the
  /// command interpreter (decided at the first use and kept for the run): the packets are
  /// then never renamed, and their archives are filled in this batch. With the archiver as
  /// a program each packet is renamed, archived and listed before the next one starts.
  bool archiverInside();
  /// How this run's changes reach the disk: per packet, or per batch at the commit.
  RoadCommit commitMode() {
    return archiverInside() ? RoadCommit::perBatch : RoadCommit::perPacket;
  }

  /// The journal is told of a busy flag about to be made (host path), and of `packet` about
  /// to go into `archive`: on the disk at once, or at the commit, as the road commits.
  void recordFlag(const std::string& flagHostPath, unsigned location);
  void recordArchiving(const PacketMove& packet, const ArchiveTarget& archive, unsigned location);
  /// A packet's move begins. With the archiver as a program its .OUT is renamed to its .PKT,
  /// the journal's record of it on the disk first; inside the run nothing is renamed (the
  /// archiver reads the .OUT) and nothing changes on the disk until the commit.
  void beginMove(const std::string& outDosPath, const PacketMove& packet);
  /// The journal is told, on the disk at once, that the flow file `oldPath` is about to be
  /// merged into `newPath` (the entry of `archiveHostPath` among the merged text, `trailer`
  /// after it) and removed.
  void recordTakeover(const std::string& oldPath, const std::string& newPath,
                      const std::string& archiveHostPath, std::string_view trailer);
  /// Puts a flow file in place: written to its temporary beside it (one a failed run left
  /// is removed first), synced and renamed over it, for the mailer may read it at any time.
  /// A `line` added to the file as it was read is appended in place instead, the journal told
  /// first, on the disk, what the file held before it; inside the run a new file is made for
  /// a line exclusively under its own name, with no record, as it was empty before.
  /// `created` runs once the temporary or the file to append to is open, before the text
  /// goes in (a step logs its lines there). With the archiver as a program, and in a repair,
  /// the file and its directory are on the disk before this returns; inside the run the
  /// commit waits for them before any packet goes, and only a text that carries lines is
  /// synced at once (of an append, the journal's record, before the line).
  void putFlowFile(const FlowFilePut& put, const std::function<void()>& created = {});
  /// Removes a flow file: one taken over into another flavour, or one a repair left empty.
  void removeFlowFile(const std::string& path);
  /// Gives a node's flow file another flavour: `from` renamed to `to`, its text as it is.
  void changeFlavour(const std::string& from, const std::string& to);
  /// Makes the empty flow file `path` that has the mailer call a node with nothing listed;
  /// a file of that name is left as it is.
  void makeEmptyFlowFile(const std::string& path);

  /// Recovery's changes to what an earlier run left (host paths; a failure raises
  /// RunFailure at recovery's own location). A packet its archive holds already goes;
  /// an archive cut short, holding nothing but the start of a packet that still waits,
  /// goes; a temporary of a flow file or of the archiver goes; a .PKT whose archive never
  /// held it is renamed back to its .OUT.
  void removeArchivedPacket(const std::string& packetHostPath);
  void removeCutShortArchive(const std::string& archiveHostPath);
  void removeTemporary(const std::string& hostPath);
  void returnPacket(const std::string& pktHostPath, const std::string& outHostPath);
  /// The same to the .OUT's very name while another spelling of it holds another packet
  /// beside it: false, with nothing changed, when that name itself is taken.
  bool returnPacketBesideOtherSpelling(const std::string& pktHostPath,
                                       const std::string& outHostPath);
  /// Cuts the flow file `flowHostPath` back to its first `size` bytes, as what follows them is
  /// what a power cut left of a line appended in place; only while it is still the file
  /// `file` (a file of another identity is someone else's) of the `seen` bytes recovery
  /// judged (one grown since is left). True when it was cut.
  bool cutFlowFileBack(const std::string& flowHostPath, const FileId& file, std::uint64_t size,
                       std::uint64_t seen);
  /// Removes a busy flag of ours that is no longer held: one a gone run left, one given
  /// back at the end or by the error trap, or the file their bytes came from. Never fails:
  /// a flag that stays is recognised as stale by the next run.
  void removeFlag(const std::string& flagHostPath);

  /// Takes the files of `update` into its ARC or ZIP archive, to be put in place at the
  /// commit (a run fills one kind, as it has one archiver). False, with `failure`, when they
  /// cannot be; the archive and the files are as they were.
  bool fill(const ArchiveUpdate& update, ArcFailure& failure);
  bool fill(const ZipUpdate& update, ZipFailure& failure);

  /// The size the archive of `dosPath` will have on the disk when it is being filled;
  /// nothing when it is not.
  std::optional<std::uint64_t> archiveBeingFilled(const std::string& dosPath);
  /// The same for the archive named `name` in any case in the host directory `hostDir`.
  std::optional<std::uint64_t> archiveBeingFilledIn(const std::string& hostDir,
                                                    std::string_view name) const;
  /// False for the .OUT at `outHostPath` when the batch has taken it into an archive being
  /// filled: the file stays on the disk until the commit removes it, but its mail waits no
  /// more. A file is known by its name on the disk: another spelling is another packet.
  bool stillWaits(const std::string& outHostPath) const;
  /// True when the batch has taken a .OUT: only then may a file on the disk not wait.
  bool holdsPackets() const { return !taken_.empty(); }
  /// `listing` without the files that no longer wait: what a step that looks for waiting
  /// packets is to see.
  Listing waitingIn(Listing listing) const;

  /// Gives back the busy flags a step took for its node (those held beyond the first
  /// `heldBefore`), newest first, once the node's mail is on the disk. With the archiver as
  /// a program it is there already: they go at once. Inside the run they stay held until
  /// the batch is committed, for the mailer must not send what their flow files list; when
  /// the batch holds kNodesPerBatch flags it is committed and every flag goes. A flag that
  /// cannot be removed stays held (the error trap tries again) and fails at `location`.
  void giveBackFlags(std::size_t heldBefore, unsigned location);
  /// The end of a stretch of the run (a command line): every archive being filled is put in
  /// place and every flag held given back.
  void letGoOfAll(unsigned location);
  /// The most busy flags the batch lets the run hold while archives are being filled.
  static constexpr std::size_t kNodesPerBatch = 256;

  /// True while archives are being filled.
  bool pending() const override { return !arc_.empty() || !zip_.empty(); }
  /// Puts every archive being filled in place. A failure raises RunFailure.
  void commit(RunState& run) override;

 private:
  explicit OutboundBatch(RunState& run) : run_(run), arc_(run.platform), zip_(run.platform) {}
  /// The line of `put` appended in place; false, with nothing changed, when the file is not
  /// as the step read it (then it is written whole).
  bool appendFlowLine(const FlowFilePut& put, const std::function<void()>& created);
  /// Notes the files of an update that moves them as taken.
  void noteTaken(bool moved, const std::vector<std::string>& hostPaths);
  /// The journal told again of the packet recorded last, when the one file the archiver
  /// read for it (`read`) is not the file the record names.
  void recordFileRead(const std::vector<std::string>& hostPaths, const FileIdentity& read);

  // Where the archiver runs: not known until the first use.
  enum class ArchiverPlace { unknown, inside, program };

  RunState& run_;
  ArchiverPlace place_ = ArchiverPlace::unknown;
  ArchiveBatch arc_;
  ZipBatch zip_;
  // The packet the journal was last told of inside the run, until the archiver reads it.
  struct RecordedMove {
    PacketMove packet;
    ArchiveTarget archive;
    unsigned location = 0;
  };
  std::optional<RecordedMove> recorded_;
  // The .OUT files moved into the archives being filled: the host path of a directory, up
  // to its last "/", to the names taken in it. A hub takes thousands from one directory:
  // each is kept by its short name, not its whole path.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using Names = std::unordered_set<std::string, TextHash, std::equal_to<>>;
  std::unordered_map<std::string, Names, TextHash, std::equal_to<>> taken_;
};

}  // namespace netbaler
