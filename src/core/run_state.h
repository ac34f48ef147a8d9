#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

/// The single record of run-wide values. Every step reads what it needs here and leaves
/// its results here; it is created empty and lives for the whole run.
struct RunState {
  explicit RunState(Platform& onPlatform)
      : platform(onPlatform), files(onPlatform), finder(files) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  Platform& platform;
  DosFiles files;
  FileFinder finder;

  // Run date and weekday, fixed at the start.
  std::int16_t runMonth = 0;
  std::int16_t runDay = 0;
  std::int16_t runYear = 0;
  std::string weekdayCode;

  // Options.
  std::string scheduleTag;
  std::string outboundBase;
  std::string outboundDir;
  int ourZone = 0;  // checked: 1 to 4095
  std::string ourNetNode;
  std::string controlFile;
  std::string archiverCode;
  bool logToFile = false;  // -L: given

  // Activity log and control file.
  std::string logText;
  int logChannel = -1;  // NETBALER.LOG when open
  TextLineReader controlReader;
  int controlChannel = -1;  // the control file when open

  // Screens.
  int screenWidth = 80;
  int boxWidth = 75;

  // Schedule and command line.
  std::string schedLine;
  int schedLineNumber = 0;  // of `schedLine` in the control file, from 1
  /// The zone of the command lines: ours until a zone line names another.
  int lineZone = 0;
  std::string zoneOutboundDir;
  Verb verb = Verb::none;  // of the current command line (roles in run/line_roles.h)
  int routeOrdinal = 0;
  int othersPos = 0;
  std::string destNetNode;
  std::string hubNetNode;

  // Destination packets.
  int findError = 0;
  std::uint32_t foundSize = 0;
  std::int16_t destNet = 0;
  std::int16_t destNode = 0;
  std::string destHexName;
  std::string hubHexName;
  bool packetPending = false;
  std::string probePath;
  std::vector<std::string> packetList;

  // Packet naming.
  std::string pktPath;
  /// The .OUT name (as a host path) of the packet now waiting as `pktPath` for the archiver;
  /// empty once the archiver has taken it. The error trap renames such a packet back.
  std::string pktOutPath;
  /// The packet names this run has given out, so no two packets share one: their eight
  /// hexadecimal digits as numbers, in runs (first number of a run -> its last).
  std::map<std::uint32_t, std::uint32_t> givenPacketNames;

  // Archive.
  std::string archivePath;
  std::string archiveExt;
  /// The temporary a flow file is being written to; the error trap removes it.
  std::string flowTempPath;

  // The outbound's lock and journal (host paths; handles of the platform, -1 when none).
  int lockHandle = -1;
  std::string journalPath;
  int journalHandle = -1;
  /// Records of an earlier run that could not be finished yet (their node was busy):
  /// they stay in the journal for the next run.
  std::vector<std::vector<std::string>> deferredRecords;
  /// The zone directories whose archives' member names are known to `givenPacketNames`.
  std::vector<std::string> archivedNamesRead;
  /// True while the start of a run finishes what an earlier run left: the steps it reuses
  /// write their files but none of their log lines.
  bool recovering = false;
  bool flowChanged = false;  // recordArchive wrote a flow file

  /// The archives being filled, when there are any.
  std::unique_ptr<PendingWrites> pendingWrites;
  /// Where the archiver runs: 0 not known yet, 1 inside the run (the bundled archiver as an
  /// internal command), 2 as a program of its own.
  int archiverPlace = 0;

  // Busy flags this run holds (DOS paths), removed when their destination is done.
  std::vector<std::string> heldBusyFlags;
  /// The hub of the current ROUTE line was busy at its turn: the line's routed mail waits.
  bool hubFoundBusy = false;
};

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
