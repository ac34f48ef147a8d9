/*
 * Records the changes a run is about to make, so that a later run can read back what was left
 * open. The journal functions for flags, packets and takeovers build records, and writeJournal
 * appends them as lines, opening the file at the first one. journalLine and journalFields are each
 * other's inverse. finishJournal closes the file and leaves only the deferred records. Apart from
 * this, readGivenNames and keepGivenNames carry the day's last packet name from run to run in the
 * lock file, through a handle that must already be open.
 */
#include "core/journal.h"

#include <cstdio>
#include <cstdlib>

#include "dosfile/dos_files.h"
#include "failure/run_failure.h"

namespace netbaler {

namespace {

// A raw tab or LF would split the field or the record when read back. The backslash is doubled so
// that a real "\t" in a name is not taken for a tab.
std::string escaped(const std::string& field) {
  std::string text;
  for (char c : field) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

// Callers have no return after this call: they count on the failure being thrown.
void fail(int error, unsigned location) {
  raiseFailure(dosCodeForErrno(error, false), location);
}

void openJournal(RunState& run, unsigned location) {
  run.outbound.journalPath = journalPathOf(run);
  int handle = -1;
  if (int error =
          run.platform.openFile(run.outbound.journalPath, OpenMode::readWriteCreate, handle)) {
    fail(error, location);
  }
  // Stored before the steps below can fail, so that finishJournal can still close the handle.
  run.outbound.journalHandle = handle;
  PathInfo info;
  run.platform.statPath(run.outbound.journalPath, info);
  // New records go after those of an earlier run, which must stay until they are finished.
  if (int error = run.platform.seekFile(handle, info.size)) {
    fail(error, location);
  }
  run.files.noteChanged(run.options.outboundDir + "NETBALER.JNL");
  // The journal's own name must survive a power cut before anything it speaks of changes.
  std::string dir = run.outbound.journalPath.substr(0, run.outbound.journalPath.rfind('/') + 1);
  if (int error = run.platform.syncDirectory(dir)) {
    fail(error, location);
  }
}

JournalRecord packetRecord(RunState& run, const char* kind, const std::string& pktHostPath,
                           const std::string& outHostPath) {
  PathInfo info;
  run.platform.statPath(outHostPath, info);
  // Every field exists from the start. In a PKT record the four from kArchive on stay empty, so
  // positions are the same for all packet records.
  JournalRecord record(kPacketFields);
  record[kKind] = kind;
  record[kPacket] = pktHostPath;
  record[kOutName] = outHostPath;
  record[kInode] = std::to_string(info.inode);
  record[kZoneDir] = run.line.zoneOutboundDir;
  record[kVerb] = std::string(verbText(run.line.verb));
  record[kDestHex] = run.dest.hexName;
  record[kHubHex] = run.line.hubHexName;
  record[kDestNetNode] = run.dest.netNode;
  record[kHubNetNode] = run.line.hubNetNode;
  return record;
}

}  // namespace

std::string journalPathOf(RunState& run) {
  return run.files.resolve(run.options.outboundDir + "NETBALER.JNL").path;
}

std::string lockPathOf(RunState& run) {
  return run.files.resolve(run.options.outboundDir + "NETBALER.LCK").path;
}

std::string journalLine(const JournalRecord& record) {
  std::string line;
  for (const std::string& field : record) {
    // The tab depends on the line having text already, so the first field, the kind, must not be
    // empty or the later fields would move up by one.
    if (!line.empty()) {
      line += '\t';
    }
    line += escaped(field);
  }
  return line + "\n";
}

JournalRecord journalFields(const std::string& line) {
  // Starting with one field, an empty line gives one empty field and each tab adds another.
  JournalRecord record(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      record.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char next = line[++i];
      // Any other escaped character stands for itself, which turns a doubled backslash back into
      // one. A single backslash at the very end of the line is kept as it is.
      record.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      record.back() += c;
    }
  }
  return record;
}

void writeJournal(RunState& run, const JournalRecord& record, unsigned location, bool sync) {
  if (run.outbound.journalHandle < 0) {
    openJournal(run, location);
  }
  std::string line = journalLine(record);
  if (int error = run.platform.writeFile(run.outbound.journalHandle, line.data(), line.size())) {
    fail(error, location);
  }
  if (sync) {
    syncJournal(run, location);
  }
}

void syncJournal(RunState& run, unsigned location) {
  // No journal opened means no record of this run to wait for.
  if (run.outbound.journalHandle < 0) {
    return;
  }
  if (int error = run.platform.syncFile(run.outbound.journalHandle)) {
    fail(error, location);
  }
}

std::vector<JournalRecord> readJournal(RunState& run) {
  std::vector<JournalRecord> records;
  std::string bytes = readWholeFile(run.platform, journalPathOf(run));
  std::size_t start = 0;
  // Only text closed by an LF becomes a record: "A\nB" gives just A.
  for (std::size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', start)) {
    records.push_back(journalFields(bytes.substr(start, lf - start)));
    start = lf + 1;
  }
  return records;
}

void finishJournal(RunState& run) {
  std::string path = journalPathOf(run);
  PathInfo info;
  if (run.outbound.journalHandle >= 0) {
    run.platform.closeFile(run.outbound.journalHandle);
    run.outbound.journalHandle = -1;
    // The packets' removals are on the disk before the journal that speaks of them goes, or
    // a power cut could bring back a packet the archive holds with no word of it.
    run.platform.syncFileSystem(path.substr(0, path.rfind('/') + 1));
  }
  if (run.outbound.deferredRecords.empty()) {
    // This also removes a journal left by an earlier run when the present one wrote no record.
    if (run.platform.statPath(path, info) == 0) {
      run.platform.unlinkFile(path);
    }
  } else {
    // The records kept go in beside the journal and replace it whole, so that a crash
    // leaves either the old journal or the new one.
    std::string temporary = path + "$";
    std::string text;
    for (const JournalRecord& record : run.outbound.deferredRecords) {
      text += journalLine(record);
    }
    int handle = -1;
    bool written = run.platform.openFile(temporary, OpenMode::writeTruncate, handle) == 0;
    written = written && run.platform.writeFile(handle, text.data(), text.size()) == 0 &&
              run.platform.syncFile(handle) == 0;
    // The handle is closed even after a failed write, and a failing close counts as a failed
    // write.
    if (handle >= 0) {
      written = run.platform.closeFile(handle) == 0 && written;
    }
    // The temporary is synced before it takes the journal's name. On a failure it is removed and
    // the old journal stays.
    if (!written || run.platform.renameReplace(temporary, path) != 0) {
      run.platform.unlinkFile(temporary);
    }
  }
  run.files.noteChanged(run.options.outboundDir + "NETBALER.JNL");
}

namespace {

std::string givenNamesDate(const RunState& run) {
  return std::to_string(run.date.year) + "-" + std::to_string(run.date.month) + "-" +
         std::to_string(run.date.day);
}

}  // namespace

void readGivenNames(RunState& run) {
  if (run.outbound.lockHandle < 0 || run.platform.seekFile(run.outbound.lockHandle, 0) != 0) {
    return;
  }
  char buffer[64];
  std::size_t got = 0;
  if (run.platform.readFile(run.outbound.lockHandle, buffer, sizeof buffer - 1, got) != 0) {
    return;
  }
  std::string text(buffer, got);
  // The text is the date, a blank and the name in hexadecimal, as keepGivenNames writes it. A name
  // kept on another day is ignored.
  std::size_t blank = text.find(' ');
  if (blank == std::string::npos || text.substr(0, blank) != givenNamesDate(run)) {
    return;
  }
  // With 0A1B2C3D kept, the run entered below goes from 0A000000 to 0A1B2C3D.
  std::uint32_t last =
      static_cast<std::uint32_t>(std::strtoul(text.c_str() + blank + 1, nullptr, 16));
  // Every name of the day up to the last one given counts as given: a clock set back, or an
  // hour that repeats, cannot give one of them again. Read before any other name is known.
  run.names.given[last & 0xFF000000u] = last;
}

void keepGivenNames(RunState& run) {
  if (run.outbound.lockHandle < 0 || run.names.given.empty()) {
    return;
  }
  char hex[16];
  // The map is ordered by the first number of each run, so this is the end of the run that starts
  // highest.
  std::snprintf(hex, sizeof hex, "%08X", run.names.given.rbegin()->second);
  std::string text = givenNamesDate(run) + " " + hex + "\n";
  // Written over the old text from the start, then cut to length so that no tail of a longer one
  // remains.
  if (run.platform.seekFile(run.outbound.lockHandle, 0) == 0 &&
      run.platform.writeFile(run.outbound.lockHandle, text.data(), text.size()) == 0) {
    run.platform.truncateFile(run.outbound.lockHandle, text.size());
  }
}

void journalBusyFlag(RunState& run, const std::string& flagHostPath, unsigned location) {
  // The sync is skipped only when the archiver is known to be inside; while its place is unknown,
  // the record is waited for.
  writeJournal(run, {"FLAG", flagHostPath}, location, run.archiver.place != ArchiverPlace::inside);
}

void journalPacketName(RunState& run, const std::string& pktHostPath,
                       const std::string& outHostPath, unsigned location) {
  // Called before the rename, since packetRecord takes the inode from the .OUT name.
  writeJournal(run, packetRecord(run, "PKT", pktHostPath, outHostPath), location);
}

void journalPacketArchive(RunState& run, const PacketMove& packet, const ArchiveTarget& archive,
                          unsigned location) {
  std::string pktHostPath = run.files.exportedPath(packet.pktPath);
  bool inside = run.archiver.place == ArchiverPlace::inside;
  JournalRecord record = packetRecord(run, inside ? "MOV" : "ARC", pktHostPath, packet.outHostPath);
  record[kArchive] = archive.path;
  record[kArchiveExt] = archive.ext;
  record[kArchiveHost] = run.files.exportedPath(archive.path);
  // Inside the run the packet keeps its .OUT name until the archive holding it is in place.
  PathInfo info;
  // With a separate archiver the packet already bears its .PKT name, so the inode packetRecord
  // read from the .OUT name is replaced here.
  run.platform.statPath(inside ? packet.outHostPath : pktHostPath, info);
  record[kInode] = std::to_string(info.inode);
  record[kSize] = std::to_string(info.size);
  // Inside the run the archives change only at a commit, which waits for the journal first.
  writeJournal(run, record, location, !inside);
}

void journalTakeover(RunState& run, const std::string& oldHostPath, const std::string& newHostPath,
                     const std::string& archiveHostPath, const std::string& trailer,
                     unsigned location) {
  // The order must match TakeoverField, which starts at 1 because the kind is field 0. The record
  // is synced before this returns, wherever the archiver runs.
  writeJournal(run, {"TAKE", oldHostPath, newHostPath, archiveHostPath, trailer}, location);
}

}  // namespace netbaler
