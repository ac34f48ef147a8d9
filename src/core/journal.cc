#include "core/journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "dosfile/dos_files.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "text/ascii.h"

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

// What the sysop is told to do about a journal no run acts on.
constexpr const char* kLookFirst =
    "; none of it was acted on: see who made it, put the outbound right by hand and remove it";

// The journal could not be opened as a plain file: a link, a directory, a FIFO or a device
// stands in its place, or the system refused.
[[noreturn]] void refuseJournalFile(RunState& run, const std::string& path, int error,
                                    unsigned location) {
  RunFailure failure{dosCodeForErrno(error, false), location};
  failure.call = "open";
  failure.hostPath = path;
  failure.errnoValue = error;
  if (error == ELOOP || error == EISDIR || error == ENXIO) {
    PathInfo info;
    run.platform.statPath(path, info);
    failure.errorCode = dos::kPathFileAccessError;
    failure.detail = path + " is " + entryTypeText(info.type) + ", not a plain file" + kLookFirst;
  }
  raiseFailure(std::move(failure));
}

// Anyone who may write the outbound may have put the journal there: only one of the run's own
// user, which nobody else may write, is read or written. Otherwise the handle is closed and
// the run fails at `location`.
void requireOwnJournal(RunState& run, const std::string& path, int handle, unsigned location) {
  PathInfo info;
  std::string wrong;
  if (int error = run.platform.statFile(handle, info)) {
    run.platform.closeFile(handle);
    fail(error, location);
  }
  if (info.owner != run.platform.userId()) {
    wrong = "belongs to user " + std::to_string(info.owner) + ", not to the run's user " +
            std::to_string(run.platform.userId());
  } else if ((info.permissions & 022) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", info.permissions & 07777u);
    wrong = std::string("may be written by group or others (mode ") + mode + ")";
  }
  if (!wrong.empty()) {
    run.platform.closeFile(handle);
    raiseFailure(dos::kPathFileAccessError, location, path + " " + wrong + kLookFirst);
  }
}

// A last step that failed where the run's mail is safe all the same: it is said on standard
// error, for cron, and the run ends as it would have.
void warnAtEnd(RunState& run, const char* call, const std::string& path, int error,
               const char* consequence) {
  run.platform.writeStderr(std::string("netbaler: ") + call + " " + path + ": " +
                           std::strerror(error) + ": " + consequence + "\n");
}

void openJournal(RunState& run, unsigned location) {
  run.outbound.journalPath = journalPathOf(run);
  int handle = -1;
  if (int error = run.platform.openFile(run.outbound.journalPath, OpenMode::ownFile, handle)) {
    refuseJournalFile(run, run.outbound.journalPath, error, location);
  }
  requireOwnJournal(run, run.outbound.journalPath, handle, location);
  run.outbound.journalHandle = handle;
  run.outbound.syncOwed = true;
  PathInfo info;
  run.platform.statPath(run.outbound.journalPath, info);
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

// The kinds of record, as the journal spells them.
constexpr const char* kFlagKind = "FLAG";
constexpr const char* kTakeoverKind = "TAKE";
constexpr const char* kAppendKind = "ADD";

const char* packetKindOf(PacketStep step) {
  switch (step) {
    case PacketStep::renamed:
      return "PKT";
    case PacketStep::archived:
      return "ARC";
    case PacketStep::moved:
      return "MOV";
  }
  return "";
}

// The fields of a packet's record, in the order they are written. A journal of the version
// before the device was kept has every field but the last.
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
  kDevice,
  kPacketFields,
};
// Of a takeover's record.
enum TakeoverField { kOldFlow = 1, kNewFlow, kTakeoverArchive, kTrailer, kTakeoverFields };
// Of an append's record.
enum AppendField {
  kAppendFlow = 1,
  kAppendInode,
  kAppendDevice,
  kAppendSize,
  kAppendLine,
  kAppendFields
};
// The longest line an append's record may carry: an entry of the longest host path and more.
constexpr std::size_t kLongestAppendedLine = 8192;

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string lineOf(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) {
      line += '\t';
    }
    line += escaped(field);
  }
  return line + "\n";
}

std::vector<std::string> fieldsOfRecord(const FlagRecord& record) {
  return {kFlagKind, record.flag};
}

std::vector<std::string> fieldsOfRecord(const PacketRecord& record) {
  std::vector<std::string> fields(kPacketFields);
  fields[kKind] = packetKindOf(record.step);
  fields[kPacket] = record.packet;
  fields[kOutName] = record.outName;
  fields[kInode] = std::to_string(record.file.inode);
  fields[kDevice] = std::to_string(record.file.device);
  fields[kZoneDir] = record.zoneDir;
  fields[kVerb] = std::string(verbText(record.verb));
  fields[kDestHex] = record.destHex;
  fields[kHubHex] = record.hubHex;
  fields[kDestNetNode] = record.destNetNode;
  fields[kHubNetNode] = record.hubNetNode;
  if (record.step != PacketStep::renamed) {
    fields[kArchive] = record.archive;
    fields[kArchiveExt] = record.archiveExt;
    fields[kArchiveHost] = record.archiveHost;
    fields[kSize] = std::to_string(record.size);
  }
  return fields;
}

std::vector<std::string> fieldsOfRecord(const TakeoverRecord& record) {
  return {kTakeoverKind, record.oldFlow, record.newFlow, record.archive, record.trailer};
}

std::vector<std::string> fieldsOfRecord(const AppendRecord& record) {
  return {kAppendKind,
          record.flow,
          std::to_string(record.file.inode),
          std::to_string(record.file.device),
          std::to_string(record.size),
          record.line};
}

// A plain name of a directory's file: no separator of either system, not "." or "..", no
// control character.
bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
      return false;
    }
  }
  return true;
}

bool isHexName(const std::string& text) {
  if (text.size() != 8) {
    return false;
  }
  for (char c : text) {
    if (ascii::hexDigitValue(c) < 0) {
      return false;
    }
  }
  return true;
}

// As a command line spells a node: printable, without blanks.
bool isNetNodeText(const std::string& text) {
  if (text.empty() || text.size() > 32) {
    return false;
  }
  for (char c : text) {
    if (c <= ' ' || c > '~') {
      return false;
    }
  }
  return true;
}

bool endsWithNoCase(const std::string& text, std::string_view end) {
  return text.size() >= end.size() &&
         ascii::upperCased(text.substr(text.size() - end.size())) == ascii::upperCased(end);
}

// A node's flow file: its hex name and .CLO, .HLO or .DLO.
bool isFlowName(const std::string& name) {
  return name.size() == 12 && isHexName(name.substr(0, 8)) &&
         (endsWithNoCase(name, ".CLO") || endsWithNoCase(name, ".HLO") ||
          endsWithNoCase(name, ".DLO"));
}

std::string leafOf(const std::string& hostPath) {
  return hostPath.substr(hostPath.rfind('/') + 1);
}

// A number as the journal writes one: decimal digits only, none too many for 64 bits.
bool readNumber(const std::string& text, std::uint64_t& number) {
  if (text.empty() || text.size() > 19) {
    return false;
  }
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

/// Reads the fields of one record, checking each as it goes: the first fault is kept.
class RecordReader {
 public:
  RecordReader(RunState& run, std::vector<std::string> fields)
      : run_(run), fields_(std::move(fields)) {}

  const std::string& kind() const { return fields_[0]; }
  bool ok() const { return refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  std::size_t size() const { return fields_.size(); }

  void refuse(const std::string& reason) {
    if (refusal_.empty()) {
      refusal_ = reason;
    }
  }

  const std::string& text(std::size_t at) {
    static const std::string kNone;
    return at < fields_.size() ? fields_[at] : kNone;
  }

  // A file of the outbound: `directory` gets the DOS path of its directory.
  std::string name(std::size_t at, std::string* directory = nullptr) {
    const std::string& path = text(at);
    std::optional<std::string> dir = outboundDirectoryOf(run_, path);
    if (!dir) {
      refuse("names " + quoted(path) +
             ", which is no file of the -P: directory or of a zone directory");
      return {};
    }
    if (directory != nullptr) {
      *directory = *dir;
    }
    return path;
  }

  std::uint64_t number(std::size_t at, const char* what) {
    std::uint64_t value = 0;
    if (!readNumber(text(at), value)) {
      refuse(std::string("has no number for its ") + what + ": " + quoted(text(at)));
    }
    return value;
  }

  void require(bool condition, const std::string& reason) {
    if (!condition) {
      refuse(reason);
    }
  }

 private:
  static std::string quoted(const std::string& text) {
    std::string shown = "\"";
    for (char c : text) {
      shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    return shown + "\"";
  }

  RunState& run_;
  std::vector<std::string> fields_;
  std::string refusal_;
};

std::optional<JournalRecord> flagRecordOf(RecordReader& reader) {
  reader.require(reader.size() == 2, "is no FLAG record of two fields");
  FlagRecord record;
  record.flag = reader.name(1);
  reader.require(!reader.ok() || endsWithNoCase(record.flag, ".bsy"),
                 "names a busy flag that does not end in .bsy");
  return record;
}

std::optional<JournalRecord> takeoverRecordOf(RecordReader& reader) {
  reader.require(reader.size() == kTakeoverFields, "is no TAKE record of five fields");
  TakeoverRecord record;
  std::string oldDir;
  record.oldFlow = reader.name(kOldFlow, &oldDir);
  record.newFlow = reader.name(kNewFlow, &record.zoneDir);
  record.archive = reader.name(kTakeoverArchive);
  record.trailer = reader.text(kTrailer);
  if (reader.ok()) {
    const std::string oldLeaf = leafOf(record.oldFlow);
    const std::string newLeaf = leafOf(record.newFlow);
    reader.require(
        oldDir == record.zoneDir && isFlowName(oldLeaf) && isFlowName(newLeaf) &&
            ascii::upperCased(oldLeaf.substr(0, 8)) == ascii::upperCased(newLeaf.substr(0, 8)),
        "names no two flow files of one node");
  }
  reader.require(record.trailer.empty() || record.trailer == "\r\n",
                 "has a takeover trailer that is neither empty nor a line end");
  return record;
}

std::optional<JournalRecord> appendRecordOf(RecordReader& reader) {
  reader.require(reader.size() == kAppendFields, "is no ADD record of six fields");
  AppendRecord record;
  record.flow = reader.name(kAppendFlow, &record.zoneDir);
  record.file.inode = reader.number(kAppendInode, "inode");
  record.file.device = reader.number(kAppendDevice, "device");
  record.size = reader.number(kAppendSize, "size");
  record.line = reader.text(kAppendLine);
  reader.require(!reader.ok() || isFlowName(leafOf(record.flow)), "names no flow file");
  // Only a file whose identity is known is ever cut back.
  reader.require(record.file.inode != 0 && record.file.device != 0,
                 "names no device and inode of the flow file");
  const std::string& line = record.line;
  reader.require(!line.empty() && line.size() <= kLongestAppendedLine && line.back() == '\n' &&
                     line.find('\0') == std::string::npos && line.find('\x1A') == std::string::npos,
                 "has no flow-file line to append");
  return record;
}

std::optional<JournalRecord> packetRecordOf(RecordReader& reader, PacketStep step) {
  reader.require(
      reader.size() == kPacketFields || reader.size() == kPacketFields - 1,
      "is no " + reader.kind() + " record of " + std::to_string(kPacketFields) + " fields");
  PacketRecord record;
  record.step = step;
  std::string packetDir;
  record.packet = reader.name(kPacket, &packetDir);
  record.outName = reader.name(kOutName, &record.zoneDir);
  record.file.inode = reader.number(kInode, "inode");
  if (reader.size() > kDevice) {
    record.file.device = reader.number(kDevice, "device");
  }
  record.verb = verbOfText(reader.text(kVerb));
  reader.require(record.verb != Verb::none, "names no verb");
  record.destHex = reader.text(kDestHex);
  record.hubHex = reader.text(kHubHex);
  record.destNetNode = reader.text(kDestNetNode);
  record.hubNetNode = reader.text(kHubNetNode);
  const bool routed = record.verb == Verb::route;
  reader.require(
      isHexName(record.destHex) &&
          (routed ? isHexName(record.hubHex) : record.hubHex.empty() || isHexName(record.hubHex)),
      "names a node that is no eight hexadecimal digits");
  reader.require(isNetNodeText(record.destNetNode) &&
                     (record.hubNetNode.empty() ? !routed : isNetNodeText(record.hubNetNode)),
                 "names a node that is no net/node");
  if (reader.ok()) {
    std::string leaf = leafOf(record.packet);
    reader.require(leaf.size() == 12 && isHexName(leaf.substr(0, 8)) &&
                       endsWithNoCase(leaf, ".PKT") && endsWithNoCase(record.outName, ".OUT"),
                   "names no .PKT and .OUT");
  }
  if (step != PacketStep::renamed) {
    std::string archiveDir;
    record.archiveHost = reader.name(kArchiveHost, &archiveDir);
    record.archiveExt = reader.text(kArchiveExt);
    record.size = reader.number(kSize, "size");
    if (reader.ok()) {
      std::string leaf = leafOf(record.archiveHost);
      const std::string& ext = record.archiveExt;
      reader.require(archiveDir == record.zoneDir && ext.size() > 1 && ext[0] == '.' &&
                         leaf.size() > ext.size() && endsWithNoCase(leaf, ext),
                     "names an archive that is not the node's of its zone directory");
      record.archive = archiveDir + leaf;
    }
  }
  return record;
}

PacketRecord packetRecord(RunState& run, PacketStep step, const std::string& pktHostPath,
                          const std::string& outHostPath, const PathInfo& file) {
  PacketRecord record;
  record.step = step;
  record.packet = pktHostPath;
  record.outName = outHostPath;
  record.file = FileId{file.device, file.inode};
  record.zoneDir = run.line.zoneOutboundDir;
  record.verb = run.line.verb;
  record.destHex = run.dest.hexName;
  record.hubHex = run.line.hubHexName;
  record.destNetNode = run.dest.netNode;
  record.hubNetNode = run.line.hubNetNode;
  return record;
}

}  // namespace

std::string journalPathOf(RunState& run) {
  return run.files.resolve(run.options.outboundDir + "NETBALER.JNL").path;
}

std::string lockPathOf(RunState& run) {
  return run.files.resolve(run.options.outboundDir + "NETBALER.LCK").path;
}

std::optional<std::string> outboundDirectoryOf(RunState& run, const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos || slash == 0 ||
      !isPlainFileName(std::string_view(hostPath).substr(slash + 1))) {
    return std::nullopt;
  }
  const std::string directory = hostPath.substr(0, slash);
  if (directory == run.files.resolve(run.options.outboundDir).path) {
    return run.options.outboundDir;
  }
  // A zone directory is named like the -P: directory with ".<zone in three hex digits>": it
  // must be what the run itself would take for that zone, spelt as the disk spells it.
  const std::string leaf = leafOf(directory);
  if (leaf.size() < 5 || leaf[leaf.size() - 4] != '.') {
    return std::nullopt;
  }
  int zone = 0;
  for (std::size_t at = leaf.size() - 3; at < leaf.size(); ++at) {
    int digit = ascii::hexDigitValue(leaf[at]);
    if (digit < 0) {
      return std::nullopt;
    }
    zone = zone * 16 + digit;
  }
  if (zone < 1 || zone > 4095) {
    return std::nullopt;
  }
  std::string zoneDir = otherZoneDirectory(run.options.outboundBase, zone);
  if (directory != run.files.resolve(zoneDir).path) {
    return std::nullopt;
  }
  return zoneDir;
}

std::string journalLine(const JournalRecord& record) {
  return std::visit([](const auto& typed) { return lineOf(fieldsOfRecord(typed)); }, record);
}

std::optional<JournalRecord> journalRecordOf(RunState& run, const std::string& line,
                                             std::string& refusal) {
  RecordReader reader(run, fieldsOf(line));
  std::optional<JournalRecord> record;
  const std::string& kind = reader.kind();
  if (kind == kFlagKind) {
    record = flagRecordOf(reader);
  } else if (kind == kTakeoverKind) {
    record = takeoverRecordOf(reader);
  } else if (kind == kAppendKind) {
    record = appendRecordOf(reader);
  } else if (kind == "PKT") {
    record = packetRecordOf(reader, PacketStep::renamed);
  } else if (kind == "ARC") {
    record = packetRecordOf(reader, PacketStep::archived);
  } else if (kind == "MOV") {
    record = packetRecordOf(reader, PacketStep::moved);
  } else {
    refusal = "the record is of no kind this version writes";
    return std::nullopt;
  }
  if (!reader.ok()) {
    refusal = kind + " record " + reader.refusal();
    return std::nullopt;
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
  const std::string path = journalPathOf(run);
  int handle = -1;
  if (int error = run.platform.openFile(path, OpenMode::readPlain, handle)) {
    if (error == ENOENT) {
      return records;
    }
    refuseJournalFile(run, path, error, loc::kJournalNotPlain);
  }
  requireOwnJournal(run, path, handle, loc::kJournalNotOurs);
  std::string bytes;
  char buffer[8192];
  std::size_t got = 0;
  int error = 0;
  while ((error = run.platform.readFile(handle, buffer, sizeof buffer, got)) == 0 && got > 0) {
    bytes.append(buffer, got);
  }
  run.platform.closeFile(handle);
  if (error != 0) {
    RunFailure failure{dosCodeForErrno(error, false), loc::kJournalNotPlain};
    failure.call = "read";
    failure.hostPath = path;
    failure.errnoValue = error;
    raiseFailure(std::move(failure));
  }
  std::size_t start = 0;
  int number = 0;
  for (std::size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', start)) {
    ++number;
    std::string refusal;
    std::optional<JournalRecord> record =
        journalRecordOf(run, bytes.substr(start, lf - start), refusal);
    if (!record) {
      // Written by no run of ours, or by a version that wrote other records: acting on any of
      // it could move what is not mail, so none of it is, and the sysop looks first.
      raiseFailure(dos::kBadFileName, loc::kJournalRefused,
                   path + " line " + std::to_string(number) + ": " + refusal +
                       "; no record of it was acted on: see what wrote it, put the outbound "
                       "right by hand and remove the journal");
    }
    records.push_back(std::move(*record));
    start = lf + 1;
  }
  return records;
}

void finishJournal(RunState& run, unsigned location) {
  std::string path = journalPathOf(run);
  if (run.outbound.journalHandle >= 0) {
    const int handle = run.outbound.journalHandle;
    run.outbound.journalHandle = -1;
    if (int error = run.platform.closeFile(handle)) {
      warnAtEnd(run, "close", path, error, "the sync below tells whether its records are kept");
    }
  }
  if (run.outbound.syncOwed) {
    // The packets' removals are on the disk before the journal that speaks of them goes, or
    // a power cut could bring back a packet the archive holds with no word of it. When that
    // is not known, the journal stays for the next run to settle again.
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    if (int error = run.platform.syncFileSystem(dir)) {
      RunFailure failure{dosCodeForErrno(error, false), location};
      failure.call = "syncfs";
      failure.hostPath = dir;
      failure.errnoValue = error;
      failure.detail = "syncfs " + dir + ": " + std::strerror(error) +
                       ": the changes of the run may not be on the disk; the journal stays and "
                       "the next run settles it again";
      raiseFailure(std::move(failure));
    }
    run.outbound.syncOwed = false;
  }
  PathInfo info;
  if (run.outbound.deferredRecords.empty()) {
    if (run.platform.statPath(path, info) == 0) {
      if (int error = run.platform.unlinkFile(path)) {
        warnAtEnd(run, "unlink", path, error,
                  "the next run reads the journal again and finds its records settled");
      }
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
    // Made afresh as the run's own: whatever stood under the name (a link) goes first.
    run.platform.unlinkFile(temporary);
    int error = run.platform.openFile(temporary, OpenMode::ownFile, handle);
    error = error ? error : run.platform.truncateFile(handle, 0);
    error = error ? error : run.platform.writeFile(handle, text.data(), text.size());
    error = error ? error : run.platform.syncFile(handle);
    if (handle >= 0) {
      const int closed = run.platform.closeFile(handle);
      error = error ? error : closed;
    }
    error = error ? error : run.platform.renameReplace(temporary, path);
    if (error != 0) {
      run.platform.unlinkFile(temporary);
      warnAtEnd(run, "write", temporary, error,
                "the journal stays whole, and the next run reads all of it again");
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
  std::snprintf(hex, sizeof hex, "%08X", run.names.given.rbegin()->second);
  std::string text = givenNamesDate(run) + " " + hex + "\n";
  const int handle = run.outbound.lockHandle;
  int error = run.platform.seekFile(handle, 0);
  error = error ? error : run.platform.writeFile(handle, text.data(), text.size());
  error = error ? error : run.platform.truncateFile(handle, text.size());
  if (error != 0) {
    warnAtEnd(run, "write", lockPathOf(run), error,
              "the packet names given today are not kept; the names in the archives still are");
  }
}

void journalBusyFlag(RunState& run, const std::string& flagHostPath, unsigned location,
                     RoadCommit commit) {
  writeJournal(run, FlagRecord{flagHostPath}, location, commit == RoadCommit::perPacket);
}

void journalPacketName(RunState& run, const std::string& pktHostPath,
                       const std::string& outHostPath, unsigned location) {
  PathInfo info;
  run.platform.statPath(outHostPath, info);
  writeJournal(run, packetRecord(run, PacketStep::renamed, pktHostPath, outHostPath, info),
               location);
}

void journalPacketArchive(RunState& run, const PacketMove& packet, const ArchiveTarget& archive,
                          unsigned location, RoadCommit commit) {
  std::string pktHostPath = run.files.exportedPath(packet.pktPath);
  const bool inside = commit == RoadCommit::perBatch;
  // Inside the run the packet keeps its .OUT name until the archive holding it is in place,
  // and the record takes the file the search found under that name, as the search saw it.
  // Renamed to its .PKT, it is looked at under its new name.
  PathInfo info;
  if (inside && packet.found) {
    info.device = packet.found->file.device;
    info.inode = packet.found->file.inode;
    info.size = packet.found->size;
  } else {
    run.platform.statPath(inside ? packet.outHostPath : pktHostPath, info);
  }
  PacketRecord record = packetRecord(run, inside ? PacketStep::moved : PacketStep::archived,
                                     pktHostPath, packet.outHostPath, info);
  record.archive = archive.path;
  record.archiveExt = archive.ext;
  record.archiveHost = run.files.exportedPath(archive.path);
  record.size = info.size;
  // Inside the run the archives change only at a commit, which waits for the journal first.
  writeJournal(run, record, location, !inside);
}

void journalAppend(RunState& run, const std::string& flowHostPath, const PathInfo& file,
                   const std::string& line, unsigned location) {
  AppendRecord record;
  record.flow = flowHostPath;
  record.file = FileId{file.device, file.inode};
  record.size = file.size;
  record.line = line;
  writeJournal(run, record, location);
}

void journalTakeover(RunState& run, const std::string& oldHostPath, const std::string& newHostPath,
                     const std::string& archiveHostPath, const std::string& trailer,
                     unsigned location) {
  // The zone directory is not written: a reading makes it from the new flow file's name.
  writeJournal(run, TakeoverRecord{oldHostPath, newHostPath, "", archiveHostPath, trailer},
               location);
}

}  // namespace netbaler
