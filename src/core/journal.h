#pragma once

#include <string>
#include <vector>

#include "core/run_state.h"

namespace netbaler {

/// The outbound's journal, NETBALER.JNL in the -P: directory: one line for each change a
/// run is about to make to the road of a packet, on the disk before the change is made, so
/// that the next run can finish or undo whatever a killed run left half done. A run that
/// ends well removes it. Lines are fields separated by tabs; a field keeps a tab, a line
/// end or a backslash as \t, \n or \\.
using JournalRecord = std::vector<std::string>;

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
/// cut short by a crash is left out. None when there is no journal.
std::vector<JournalRecord> readJournal(RunState& run);

/// Closes the journal and puts `run.outbound.deferredRecords` in its place (removes it when there
/// are none), in one step: every other change it records is finished. Never fails; a
/// journal that stays is only read again by the next run.
void finishJournal(RunState& run);

/// The packet names given earlier the same day, kept in the lock file, are not given again.
void readGivenNames(RunState& run);
/// Keeps the last packet name given today in the lock file. Never fails.
void keepGivenNames(RunState& run);

/// One line of the journal and back.
std::string journalLine(const JournalRecord& record);
JournalRecord journalFields(const std::string& line);

/// The fields of a packet's record, by position.
enum PacketField {
  kKind,
  kPacket,
  kOutName,
  kInode,
  kZoneDir,
  kVerb,
  kDestHex,
  kHubHex,
  kDestNetNode,
  kHubNetNode,
  kArchive,
  kArchiveExt,
  kArchiveHost,
  kSize,
  kPacketFields,
};
/// Of a takeover's record.
enum TakeoverField { kOldFlow = 1, kNewFlow, kTakeoverArchive, kTrailer, kTakeoverFields };

/// What the journal is told before each change to the road of a packet. Each raises
/// RunFailure at `location` when the journal cannot be written; then nothing has changed.
/// A busy flag about to be made (host path).
void journalBusyFlag(RunState& run, const std::string& flagHostPath, unsigned location);
/// A .OUT about to be renamed to the .PKT of `pktHostPath`.
void journalPacketName(RunState& run, const std::string& pktHostPath,
                       const std::string& outHostPath, unsigned location);
/// `packet` about to be moved into `archive` and listed in the flow file of the current
/// line.
void journalPacketArchive(RunState& run, const PacketMove& packet, const ArchiveTarget& archive,
                          unsigned location);
/// The flow file `oldHostPath` about to be merged into `newHostPath` and removed, the entry
/// of `archiveHostPath` among the merged text.
void journalTakeover(RunState& run, const std::string& oldHostPath, const std::string& newHostPath,
                     const std::string& archiveHostPath, const std::string& trailer,
                     unsigned location);

}  // namespace netbaler
