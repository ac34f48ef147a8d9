#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/journal_record.h"
#include "core/verb.h"
#include "dosfile/dos_files.h"
#include "dosfile/file_finder.h"
#include "dosfile/text_line_reader.h"
#include "platform/platform.h"

namespace netbaler {

struct RunState;

/// Writes a step has begun that must be finished before the run lets go of a node (gives
/// back its busy flags) or ends: archives being filled. A failure raises RunFailure; what
/// is dropped without `commit` leaves the files as they were.
class PendingWrites {
 public:
  virtual ~PendingWrites() = default;
  virtual void commit(RunState& run) = 0;
  virtual bool pending() const = 0;
};

/// What the options and the clock say at the start; set once, read by every step.
struct RunOptions {
  std::string scheduleTag;
  std::string outboundBase;  // -P: as given, without a trailing separator
  std::string outboundDir;   // the same, ending in a separator
  int ourZone = 0;           // checked: 1 to 4095
  std::string ourNetNode;
  std::string controlFile;
  std::string archiverCode;
  bool logToFile = false;  // -L: given
  /// -M:, the largest size of an archive in bytes; 0 when not given (no limit).
  std::uint64_t archiveLimit = 0;
  /// --relist given: unlisted archives found at the end of the run are listed, not only
  /// reported.
  bool relist = false;
  /// --old-flag-hours=: a busy flag of another program older than this is reported (0:
  /// never).
  int oldFlagHours = 12;
};

/// The run's date and weekday, fixed at the start.
struct RunDate {
  std::int16_t month = 0;
  std::int16_t day = 0;
  std::int16_t year = 0;
  std::string weekdayCode;
};

/// An archive of a destination for the weekday: its DOS path, and its extension (the weekday
/// code and the digit).
struct ArchiveTarget {
  std::string path;
  std::string ext;
};

/// The node whose flow file lists an archive, and how: the zone directory that holds its
/// flags and flow files (DOS path), the verb of the line that asked for it, its hex name (the
/// hub's on a ROUTE line) and its net/node as log lines name it. A step takes it from the
/// command line being carried out (`receiverOf` in core/line_roles.h), a repair from the
/// journal's record.
struct Receiver {
  std::string zoneDir;
  Verb verb = Verb::none;
  std::string hexName;
  std::string netNode;
};

/// A packet on its way into an archive: the .PKT name it goes in under (a DOS path) and the
/// .OUT it was found as (a host path, as the mail program wrote it). With the archiver
/// inside the run the .OUT is never renamed: its bytes are stored under the .PKT name.
/// A .OUT as the search that found it saw it: which file, and its size.
struct FoundPacket {
  FileId file;
  std::uint64_t size = 0;
};

struct PacketMove {
  std::string pktPath;
  std::string outHostPath;
  /// What the search said of the file at `outHostPath`, when it looked at that very name: the
  /// journal's record of the packet's move takes it instead of looking again.
  std::optional<FoundPacket> found;
};

/// The command line being carried out: set by the schedule step for each line (and each
/// ROUTE hub), read by the steps below it. Its roles are asked in core/line_roles.h.
struct LineContext {
  std::string text;
  int number = 0;  // of `text` in the control file, from 1
  /// The zone of the command lines: ours until a zone line names another.
  int zone = 0;
  std::string zoneOutboundDir;
  Verb verb = Verb::none;
  int routeOrdinal = 0;  // position of the destination on a ROUTE line, the hub first
  int othersPos = 0;     // position of OTHERS on a ROUTE line, 0 when none
  std::string hubNetNode;
  std::string hubHexName;
  /// The hub was busy at its turn: the line's routed mail waits.
  bool hubFoundBusy = false;
  /// The archive chosen at the hub's turn, where the line's routed mail goes.
  ArchiveTarget hubArchive;
};

/// The destination of the command line being carried out; set by the destination step.
struct Destination {
  std::string netNode;  // as the line spells it
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::string hexName;  // the eight hexadecimal digits of net and node
};

/// What the error trap must undo when a step fails half way.
struct UndoRecord {
  /// The temporary a flow file is being written to.
  std::string flowTemporary;
  /// Busy flags this run holds (DOS paths), removed when their destination is done.
  std::vector<std::string> heldBusyFlags;
};

/// The packet names this run may not give.
struct GivenNames {
  /// The names given out, so no two packets share one: their eight hexadecimal digits as
  /// numbers, in runs (first number of a run -> its last).
  std::map<std::uint32_t, std::uint32_t> given;
  /// The zone directories whose archives' member names are in `given`.
  std::vector<std::string> archiveDirsRead;
};

/// The outbound's lock and journal (host paths; handles of the platform, -1 when none).
struct OutboundGuard {
  int lockHandle = -1;
  std::string journalPath;
  int journalHandle = -1;
  /// The journal was written since the file system was last synced: it goes only after a sync.
  bool syncOwed = false;
  /// Records of an earlier run that could not be finished yet (their node was busy): they
  /// stay in the journal for the next run.
  std::vector<JournalRecord> deferredRecords;
  /// NETBALER.FLG, the bytes of this run's busy flags on the disk once (host path, empty
  /// while there is none); every flag is made as a second name of it. `flagTemplateFailed`:
  /// this file system could not give one, each flag is written and synced on its own.
  std::string flagTemplate;
  bool flagTemplateFailed = false;
  /// The outbound directories whose leftover temporaries this run has removed.
  std::vector<std::string> sweptDirs;
  /// The old busy flags of other programs this run has reported (host paths), once each.
  std::vector<std::string> oldFlagsReported;
};

/// A program the built-in command interpreter found for a command word: its host path
/// (empty when there is none) and, for a bundled archiver beside netbaler, its name.
struct FoundProgram {
  std::string path;
  std::string bundled;
};

/// The owner of a packet's road (the archives being filled, and where the archiver runs),
/// and the programs found.
struct ArchiverState {
  std::unique_ptr<PendingWrites> pending;
  /// By command word: PATH is searched at the first use of a word in the run, as a shell
  /// keeps its table of commands.
  std::map<std::string, FoundProgram> programs;
};

/// The archives the run's flow-file step has listed, by the DOS directory of the flow file
/// and the archive's name (both folded): the end of the run knows them listed without
/// reading the flow files again.
class ListedArchives {
 public:
  /// The archive at `archiveDosPath` is listed now in a flow file of `flowDosDir` (which
  /// ends in a separator).
  void note(std::string_view flowDosDir, std::string_view archiveDosPath);
  /// Did this run list an archive named `name` in a flow file of `dosDir`?
  bool holds(std::string_view dosDir, std::string_view name) const;
  /// Something listed may be listed no more (a repair took lines out): nothing is known.
  void forgetAll() { byDirectory_.clear(); }

 private:
  std::map<std::string, std::unordered_set<std::string>, std::less<>> byDirectory_;
};

/// The record of what is run-wide, grouped by who may change it: the services, the options
/// and date (set once at the start), the current command line and destination (set by the
/// schedule and destination steps), the trap's undo record, the names given. A step hands
/// its own results to the next one as values; it leaves none here.
struct RunState {
  explicit RunState(Platform& onPlatform)
      : platform(onPlatform), files(onPlatform), finder(files) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // Services.
  Platform& platform;
  DosFiles files;
  FileFinder finder;
  struct {
    int channel = -1;      // NETBALER.LOG when open
    std::string gathered;  // lines of the step going on, not written yet
    int gathering = 0;     // steps (nested) whose lines are written together
  } log;
  struct {
    TextLineReader reader;
    int channel = -1;  // the control file when open
  } control;
  struct {
    int width = 80;
    int boxWidth = 75;
  } screens;
  OutboundGuard outbound;
  ArchiverState archiver;

  RunOptions options;
  RunDate date;
  LineContext line;
  Destination dest;
  UndoRecord undo;
  GivenNames names;
  /// The zone directories the run's zone lines named (zone -> DOS path, ending in a
  /// separator), set by the schedule step: the end of the run looks there for archives no
  /// flow file lists.
  std::map<int, std::string> zoneDirsNamed;
  /// Set by the flow-file step.
  ListedArchives listedArchives;
};

/// The outbound of another zone, as the mailer names it: the -P: path, a dot and the zone in
/// three hexadecimal digits (zone 2: OUTB.002\, zone 21: OUTB.015\).
std::string otherZoneDirectory(const std::string& outboundBase, int zone);

/// Finishes the pending writes, if any.
void commitPendingWrites(RunState& run);

/// The detail of a refused control-file line: its number, its text and `reason`, as in
/// `control file line 3: "SEND 65786/5": 65786/5: net number out of range`.
std::string controlLineDetail(const RunState& run, const std::string& reason);

/// A time of the clock as "HH:MM:SS", and its date as "MM-DD-YYYY". A step reads the clock
/// once (`run.platform.now()`) and writes both from that one reading.
std::string clockTimeText(const LocalTime& time);
std::string clockDateText(const LocalTime& time);

}  // namespace netbaler
