#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/journal_record.h"
#include "core/run_state.h"

namespace netbaler {

/// The outbound's journal, NETBALER.JNL in the -P: directory: one record for each change a
/// run is about to make to the road of a packet, on the disk before the change is made, so
/// that the next run can finish or undo whatever a killed run left half done. A run that
/// ends well removes it. A record is a line of fields separated by tabs, its kind first; a
/// field keeps a tab, a line end or a backslash as \t, \n or \\.
///
/// Anyone who may write the outbound may write the journal, so nothing in it is taken on
/// trust: every name it holds must be a plain file name of the -P: directory or of one of its
/// zone directories, and the DOS paths a repair works with are made from those names, not
/// read. A journal with one record that is not so is refused whole before any record is acted on.
/// Where the journal and the lock of the outbound live.
std::string journalPathOf(RunState& run);
std::string lockPathOf(RunState& run);

/// Appends a record and waits until it is on the disk (or, with `sync` false, leaves that to
/// syncJournal); the journal is created on the first record. A failure raises RunFailure at
/// `location`.
void writeJournal(RunState& run, const JournalRecord& record, unsigned location, bool sync = true);
/// Waits until every record written is on the disk.
void syncJournal(RunState& run, unsigned location);

/// The records of the journal left by an earlier run, oldest first; a last line that was
/// cut short by a crash is left out. None when there is no journal. A journal holding a line
/// that is no record (a name outside the outbound, a field that is no number) raises
/// RunFailure at loc::kJournalRefused, naming the line, before anything is done.
std::vector<JournalRecord> readJournal(RunState& run);

/// Closes the journal and puts `run.outbound.deferredRecords` in its place (removes it when there
/// are none), in one step: every other change it records is finished. The file system is
/// synced first when the journal was written: should that fail, the journal stays and the
/// run fails at `location`. A close, removal or rewrite that fails only says so on standard
/// error: a journal that stays is read again by the next run.
void finishJournal(RunState& run, unsigned location);

/// The packet names given earlier the same day, kept in the lock file, are not given again.
void readGivenNames(RunState& run);
/// Keeps the last packet name given today in the lock file. Never fails: a write that fails
/// is said on standard error.
void keepGivenNames(RunState& run);

/// One line of the journal (with its line end) and back. A line that is no record this run
/// may act on reads as nothing, with `refusal` saying what is wrong with it.
std::string journalLine(const JournalRecord& record);
std::optional<JournalRecord> journalRecordOf(RunState& run, const std::string& line,
                                             std::string& refusal);

/// The DOS path of the directory holding `hostPath` (the -P: directory or a zone directory,
/// ending in a separator) when `hostPath` names a plain file name in one of them; nothing
/// for any other path (another directory, a separator or ".." in the name).
std::optional<std::string> outboundDirectoryOf(RunState& run, const std::string& hostPath);

/// How the owner of a packet's road (OutboundBatch) puts its changes on the disk: each one
/// before the next (the archiver as a program), or together at its commit, which waits for
/// the journal first (the archiver inside the run: a packet keeps its .OUT name until then).
enum class RoadCommit { perPacket, perBatch };

/// What the journal is told before each change to the road of a packet. Each raises
/// RunFailure at `location` when the journal cannot be written; then nothing has changed.
/// A busy flag about to be made (host path); with RoadCommit::perBatch the record waits for
/// the next sync.
void journalBusyFlag(RunState& run, const std::string& flagHostPath, unsigned location,
                     RoadCommit commit);
/// A .OUT about to be renamed to the .PKT of `pktHostPath`.
void journalPacketName(RunState& run, const std::string& pktHostPath,
                       const std::string& outHostPath, unsigned location);
/// `packet` about to be moved into `archive` and listed in the flow file of the current
/// line: from its .PKT (RoadCommit::perPacket, on the disk at once) or from its .OUT
/// (RoadCommit::perBatch, on the disk at the commit).
void journalPacketArchive(RunState& run, const PacketMove& packet, const ArchiveTarget& archive,
                          unsigned location, RoadCommit commit);
/// `line` about to be appended to the flow file `flowHostPath`, open as `file` (its device,
/// inode and size before the line), on the disk at once: the line's data may reach the disk
/// before any sync of ours, and what a power cut tears of it is cut back by this record.
void journalAppend(RunState& run, const std::string& flowHostPath, const PathInfo& file,
                   const std::string& line, unsigned location);
/// The flow file `oldHostPath` about to be merged into `newHostPath` and removed, the entry
/// of `archiveHostPath` among the merged text.
void journalTakeover(RunState& run, const std::string& oldHostPath, const std::string& newHostPath,
                     const std::string& archiveHostPath, const std::string& trailer,
                     unsigned location);

}  // namespace netbaler
