#include "run/dry_run.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <variant>

#include "arc/archiver_command.h"
#include "archive/archive_members.h"
#include "core/journal.h"
#include "core/run_state.h"
#include "dosfile/name_index.h"
#include "run/driver.h"
#include "run/options.h"
#include "text/ascii.h"
#include "zip/zip_command.h"

namespace netbaler {

namespace {

// Files of the run's own that the summary leaves out: its lock, journal, logs and busy
// flags, and the temporaries of flow files and archives.
bool isBookkeeping(const std::string& path) {
  std::string leaf = splitHostPath(path).second;
  // The size test comes first because a leaf shorter than the tail would make the subtraction wrap
  // around and substr throw.
  auto ends = [&](const char* tail) {
    std::string t = tail;
    return leaf.size() >= t.size() &&
           ascii::equalsIgnoringCase(leaf.substr(leaf.size() - t.size()), t);
  };
  return ascii::equalsIgnoringCase(leaf, "NETBALER.LCK") ||
         ascii::equalsIgnoringCase(leaf, "NETBALER.JNL") ||
         ascii::equalsIgnoringCase(leaf, "NETBALER.LOG") ||
         ascii::equalsIgnoringCase(leaf, "BALERERR.LOG") || ends(".BSY") || ends(".TMP") ||
         (!leaf.empty() && leaf.back() == '$');
}

// More than four characters are required, so a bare ".CLO" does not count. summaryOf uses this to
// keep flow files out of its archive pass, which leaves them for the rename pass or for the
// listing of gained lines.
bool isFlowFile(const std::string& path) {
  std::string leaf = splitHostPath(path).second;
  return leaf.size() > 4 && (ascii::equalsIgnoringCase(leaf.substr(leaf.size() - 4), ".CLO") ||
                             ascii::equalsIgnoringCase(leaf.substr(leaf.size() - 4), ".HLO") ||
                             ascii::equalsIgnoringCase(leaf.substr(leaf.size() - 4), ".DLO"));
}

// The lines of `after` that `before` does not hold, each with its line end taken off.
std::vector<std::string> gainedLines(const std::string& before, const std::string& after) {
  // Splits at LF and drops a CR before it, so files that differ only in their line ends compare
  // equal. Blank lines are left out, and a last line without LF still counts.
  auto lines = [](const std::string& text) {
    std::vector<std::string> all;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t lf = text.find('\n', start);
      std::size_t end = lf == std::string::npos ? text.size() : lf;
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (!line.empty()) {
        all.push_back(line);
      }
      start = end + 1;
    }
    return all;
  };
  std::vector<std::string> old = lines(before);
  std::vector<std::string> gained;
  for (const std::string& line : lines(after)) {
    auto found = std::find(old.begin(), old.end(), line);
    if (found == old.end()) {
      gained.push_back(line);
    } else {
      // Each old line cancels just one equal new line, so repeats are counted: before "A, B" and
      // after "A, A, B" gives one gained "A".
      old.erase(found);
    }
  }
  return gained;
}

std::vector<HeldMember> membersOf(const std::string& bytes) {
  std::vector<HeldMember> members;
  if (!membersOfArchiveBytes(bytes, members)) {
    members.clear();
  }
  return members;
}

// Each packet the run's journal says went into an archive: the archive's host path and the
// member's name (the packet's .PKT name) to the .OUT it came from. The last record of a
// packet tells where its road ended.
using PacketSources = std::map<std::pair<std::string, std::string>, std::string>;

PacketSources packetSourcesOf(RunState& run, const std::string& journal) {
  std::map<std::string, PacketRecord> last;
  std::size_t start = 0;
  while (start < journal.size()) {
    std::size_t lf = std::min(journal.find('\n', start), journal.size());
    std::string refusal;
    std::optional<JournalRecord> record =
        journalRecordOf(run, journal.substr(start, lf - start), refusal);
    if (record && std::holds_alternative<PacketRecord>(*record)) {
      const PacketRecord& packet = std::get<PacketRecord>(*record);
      last[packet.packet] = packet;
    }
    start = lf + 1;
  }
  PacketSources sources;
  for (const auto& [pktPath, packet] : last) {
    if (packet.step != PacketStep::renamed) {
      sources[{packet.archiveHost, ascii::upperCased(splitHostPath(pktPath).second)}] =
          packet.outName;
    }
  }
  return sources;
}

std::string summaryOf(DryRunPlatform& view, const PacketSources& sources) {
  std::vector<DryRunPlatform::Change> changes = view.changes();
  std::string text = "\nDry run: nothing on the disk was changed. The run would have:\n";
  std::vector<bool> told(changes.size(), false);
  using Kind = DryRunPlatform::Change::Kind;
  // Packets: each new member of an archive, with the packet the journal says it is (never
  // one found by its bytes: two packets may hold the same).
  for (std::size_t a = 0; a < changes.size(); ++a) {
    const auto& archive = changes[a];
    if (archive.kind == Kind::removed || isFlowFile(archive.path)) {
      continue;
    }
    std::vector<HeldMember> before = membersOf(archive.before);
    std::vector<HeldMember> after = membersOf(archive.after);
    if (after.empty()) {
      continue;
    }
    for (const HeldMember& member : after) {
      bool old = std::any_of(before.begin(), before.end(), [&](const HeldMember& m) {
        return m.name == member.name && m.crc == member.crc;
      });
      if (old) {
        continue;
      }
      auto source = sources.find({archive.path, ascii::upperCased(member.name)});
      const std::string from = source == sources.end() ? "(a packet)" : source->second;
      for (std::size_t p = 0; p < changes.size(); ++p) {
        if (changes[p].kind == Kind::removed && changes[p].path == from) {
          told[p] = true;
        }
      }
      text += "  put " + from + " into " + archive.path + " as " + member.name + "\n";
    }
    told[a] = true;
  }
  // Flow files renamed to another flavour: removed, and the same bytes under a new name.
  for (std::size_t r = 0; r < changes.size(); ++r) {
    if (told[r] || changes[r].kind != Kind::removed) {
      continue;
    }
    for (std::size_t c = 0; c < changes.size(); ++c) {
      bool sameNode =
          splitHostPath(changes[c].path).first == splitHostPath(changes[r].path).first &&
          ascii::equalsIgnoringCase(splitHostPath(changes[c].path).second.substr(0, 8),
                                    splitHostPath(changes[r].path).second.substr(0, 8));
      if (!told[c] && changes[c].kind == Kind::created && sameNode &&
          changes[c].after == changes[r].before) {
        text += "  renamed " + changes[r].path + " to " + changes[c].path + "\n";
        told[r] = told[c] = true;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (told[i]) {
      continue;
    }
    const auto& change = changes[i];
    if (change.kind == Kind::removed) {
      text += "  removed " + change.path + "\n";
      continue;
    }
    text += std::string(change.kind == Kind::created ? "  created " : "  changed ") + change.path;
    std::vector<std::string> gained = gainedLines(change.before, change.after);
    text += gained.empty() ? "\n" : ", gaining the lines\n";
    for (const std::string& line : gained) {
      text += "    " + line + "\n";
    }
  }
  if (changes.empty()) {
    text += "  changed nothing\n";
  }
  return text;
}

}  // namespace

// Only handles that pass through to the disk hold something of the real platform; in-memory ones
// go with the map.
DryRunPlatform::~DryRunPlatform() {
  for (auto& [number, handle] : handles_) {
    if (handle.realHandle >= 0) {
      real_.closeFile(handle.realHandle);
    }
  }
}

// An entry in files_ decides alone, so a removed file stays removed although the disk still has
// it. The first call for an untouched regular file creates its entry; with loadReal false the
// entry starts empty, which suits a caller about to truncate. The returned pointer stays valid
// while other paths are added, since map nodes do not move.
DryRunPlatform::File* DryRunPlatform::held(const std::string& path, bool loadReal) {
  auto found = files_.find(path);
  if (found != files_.end()) {
    return found->second.exists ? &found->second : nullptr;
  }
  PathInfo info;
  if (real_.statPath(path, info) != 0 || !info.isRegular) {
    return nullptr;
  }
  File& file = files_[path];
  file.bytes = std::make_shared<std::string>(loadReal ? readWholeFile(real_, path) : std::string());
  return &file;
}

bool DryRunPlatform::existsInView(const std::string& path) {
  auto found = files_.find(path);
  if (found != files_.end()) {
    return found->second.exists;
  }
  PathInfo info;
  return real_.statPath(path, info) == 0;
}

int DryRunPlatform::openFile(const std::string& hostPath, OpenMode mode, int& handle) {
  auto found = files_.find(hostPath);
  bool inMemory = found != files_.end();
  if (mode == OpenMode::read || mode == OpenMode::readPlain ||
      mode == OpenMode::readPlainFollowing) {
    if (inMemory && !found->second.exists) {
      return ENOENT;
    }
    if (!inMemory) {
      int realHandle = -1;
      if (int error = real_.openFile(hostPath, mode, realHandle)) {
        return error;
      }
      handle = nextHandle_++;
      handles_[handle] = Handle{hostPath, nullptr, realHandle, 0, false};
      return 0;
    }
    handle = nextHandle_++;
    handles_[handle] = Handle{hostPath, found->second.bytes, -1, 0, false};
    return 0;
  }
  bool exists = existsInView(hostPath);
  if (mode == OpenMode::createExclusive && exists) {
    return EEXIST;
  }
  if (mode == OpenMode::appendPlain && !exists) {
    return ENOENT;
  }
  if ((mode == OpenMode::ownFile || mode == OpenMode::appendPlain) && !inMemory) {
    if (int error = plainOrMissing(hostPath)) {
      return error;
    }
  }
  PathInfo parent;
  if (real_.statPath(splitHostPath(hostPath).first, parent) != 0 || !parent.isDirectory) {
    return ENOENT;
  }
  File* file = exists
                   ? held(hostPath, mode == OpenMode::readWriteCreate ||
                                        mode == OpenMode::ownFile || mode == OpenMode::appendPlain)
                   : nullptr;
  if (file == nullptr) {
    File& fresh = files_[hostPath];
    fresh.exists = true;
    fresh.bytes = std::make_shared<std::string>();
    file = &fresh;
    ++generation_;
  }
  if (mode == OpenMode::writeTruncate) {
    file->bytes->clear();
  }
  handle = nextHandle_++;
  handles_[handle] = Handle{hostPath, file->bytes, -1, 0, true, mode == OpenMode::appendPlain};
  return 0;
}

int DryRunPlatform::readFile(int number, char* buffer, std::size_t count, std::size_t& got) {
  auto found = handles_.find(number);
  if (found == handles_.end()) {
    return EBADF;
  }
  Handle& open = found->second;
  if (!open.bytes) {
    return real_.readFile(open.realHandle, buffer, count, got);
  }
  // At or past the end this gives 0 bytes and success. With 10 bytes, position 8 and count 4, got
  // is 2.
  got = open.position >= open.bytes->size()
            ? 0
            : std::min<std::size_t>(count, open.bytes->size() - open.position);
  std::copy_n(open.bytes->data() + open.position, got, buffer);
  open.position += got;
  return 0;
}

int DryRunPlatform::writeFile(int number, const char* bytes, std::size_t count) {
  auto found = handles_.find(number);
  if (found == handles_.end() || !found->second.writable) {
    return EBADF;
  }
  Handle& open = found->second;
  if (open.appends) {
    open.position = open.bytes->size();
  }
  if (open.bytes->size() < open.position) {
    open.bytes->resize(open.position);
  }
  open.bytes->replace(open.position,
                      std::min<std::size_t>(count, open.bytes->size() - open.position), bytes,
                      count);
  open.position += count;
  if (ascii::equalsIgnoringCase(splitHostPath(open.path).second, "NETBALER.JNL")) {
    journalWritten_.append(bytes, count);
  }
  return 0;
}

int DryRunPlatform::seekFile(int number, std::uint64_t offset) {
  auto found = handles_.find(number);
  if (found == handles_.end()) {
    return EBADF;
  }
  if (!found->second.bytes) {
    return real_.seekFile(found->second.realHandle, offset);
  }
  found->second.position = offset;
  return 0;
}

int DryRunPlatform::truncateFile(int number, std::uint64_t length) {
  auto found = handles_.find(number);
  if (found == handles_.end() || !found->second.writable) {
    return EBADF;
  }
  // The handle's position is left alone, and a length above the present size adds zero bytes.
  found->second.bytes->resize(length);
  return 0;
}

int DryRunPlatform::closeFile(int number) {
  auto found = handles_.find(number);
  if (found == handles_.end()) {
    return EBADF;
  }
  // Taken out before the erase, which destroys the record. The number is invalid afterwards even
  // if the real close reports an error.
  int realHandle = found->second.realHandle;
  handles_.erase(found);
  return realHandle >= 0 ? real_.closeFile(realHandle) : 0;
}

int DryRunPlatform::unlinkFile(const std::string& hostPath) {
  if (!existsInView(hostPath)) {
    return ENOENT;
  }
  // The entry is kept as a mark of removal; erasing it would let the next lookup fall through to
  // the disk and find the file again. Open handles keep their own share of the bytes.
  File& file = files_[hostPath];
  file.exists = false;
  file.bytes.reset();
  ++generation_;
  return 0;
}

int DryRunPlatform::move(const std::string& from, const std::string& to, bool replace) {
  File* source = held(from, true);
  if (source == nullptr) {
    return ENOENT;
  }
  if (!replace && existsInView(to)) {
    return EEXIST;
  }
  // The buffer is taken first because source points into the entry overwritten next. The target is
  // written last, so a replacing move of a path onto itself leaves the file in place. Handles
  // opened on the buffer before the move go on writing to the file under its new name.
  std::shared_ptr<std::string> bytes = source->bytes;
  files_[from] = File{false, nullptr};
  files_[to] = File{true, bytes};
  ++generation_;
  return 0;
}

int DryRunPlatform::linkFile(const std::string& from, const std::string& to) {
  File* source = held(from, true);
  if (source == nullptr) {
    return ENOENT;
  }
  if (existsInView(to)) {
    return EEXIST;
  }
  std::shared_ptr<std::string> bytes = source->bytes;
  files_[to] = File{true, bytes};
  ++generation_;
  return 0;
}

int DryRunPlatform::createUnnamedFile(const std::string& hostDir, int& handle) {
  PathInfo directory;
  if (int error = statPath(hostDir, directory)) {
    return error;
  }
  if (!directory.isDirectory) {
    return ENOTDIR;
  }
  handle = nextHandle_++;
  handles_[handle] = Handle{hostDir + "/", std::make_shared<std::string>(), -1, 0, true};
  return 0;
}

int DryRunPlatform::nameUnnamedFile(int handle, const std::string& hostPath) {
  auto found = handles_.find(handle);
  if (found == handles_.end() || found->second.path.back() != '/') {
    return EBADF;
  }
  if (existsInView(hostPath)) {
    return EEXIST;
  }
  files_[hostPath] = File{true, found->second.bytes};
  found->second.path = hostPath;
  ++generation_;
  return 0;
}

int DryRunPlatform::renameNoReplace(const std::string& from, const std::string& to) {
  return move(from, to, false);
}

int DryRunPlatform::renameReplace(const std::string& from, const std::string& to) {
  return move(from, to, true);
}

int DryRunPlatform::statPath(const std::string& hostPath, PathInfo& info) {
  auto found = files_.find(hostPath);
  if (found == files_.end()) {
    return real_.statPath(hostPath, info);
  }
  if (!found->second.exists) {
    return ENOENT;
  }
  PathInfo realInfo;
  // Details the view does not track come from the disk entry of the same path, if there is one.
  // Otherwise the file is new to the disk and its modification time is the present.
  if (real_.statPath(hostPath, realInfo) == 0) {
    info = realInfo;
  } else {
    info = PathInfo{};
    info.modified = real_.now();
  }
  info.isRegular = true;
  info.isDirectory = false;
  info.type = EntryType::regular;
  info.size = found->second.bytes->size();
  return 0;
}

int DryRunPlatform::listDirectory(const std::string& hostDir, std::vector<DirEntry>& entries) {
  if (int error = real_.listDirectory(hostDir, entries)) {
    return error;
  }
  // The prefix ends in a slash, so "/out/" takes in "/out/A.PKT" but not "/outer/A.PKT". hostDir
  // must not be empty.
  std::string prefix = hostDir.back() == '/' ? hostDir : hostDir + "/";
  std::vector<DirEntry> seen;
  for (const DirEntry& entry : entries) {
    auto found = files_.find(prefix + entry.name);
    if (found == files_.end() || found->second.exists) {
      seen.push_back(entry);
    }
  }
  for (const auto& [path, file] : files_) {
    // Another slash after the prefix means the file lies in a subdirectory, and only direct
    // entries are listed.
    if (!file.exists || path.compare(0, prefix.size(), prefix) != 0 ||
        path.find('/', prefix.size()) != std::string::npos) {
      continue;
    }
    std::string name = path.substr(prefix.size());
    if (std::none_of(seen.begin(), seen.end(), [&](const DirEntry& e) { return e.name == name; })) {
      DirEntry added;
      added.name = name;
      added.isRegular = true;
      seen.push_back(added);
    }
  }
  entries = std::move(seen);
  return 0;
}

// A change of the run's view counts as a change of every directory's names.
int DryRunPlatform::directoryStamp(const std::string& hostDir, DirectoryStamp& stamp) {
  int error = real_.directoryStamp(hostDir, stamp);
  // Creations, unlinks and moves each raise generation_, so stamps taken before and after one
  // differ while the directory on the disk stands still.
  stamp.mtimeNs += generation_;
  return error;
}

int DryRunPlatform::plainOrMissing(const std::string& hostPath) {
  PathInfo info;
  if (real_.statPath(hostPath, info) != 0) {
    return 0;
  }
  if (info.type == EntryType::symlink) {
    return ELOOP;
  }
  if (info.type == EntryType::directory) {
    return EISDIR;
  }
  return info.type == EntryType::regular ? 0 : ENXIO;
}

// The file as the run's view has it: the one on the disk, or the run's own in memory.
int DryRunPlatform::openToRead(const std::string& hostPath, OpenMode mode, int& handle,
                               PathInfo& info) {
  if (mode != OpenMode::read && mode != OpenMode::readPlain &&
      mode != OpenMode::readPlainFollowing) {
    return EINVAL;
  }
  if (int error = openFile(hostPath, mode, handle)) {
    return error;
  }
  if (int error = statFile(handle, info)) {
    closeFile(handle);
    return error;
  }
  return 0;
}

int DryRunPlatform::statFile(int number, PathInfo& info) {
  auto found = handles_.find(number);
  if (found == handles_.end()) {
    return EBADF;
  }
  const Handle& open = found->second;
  if (open.realHandle >= 0) {
    return real_.statFile(open.realHandle, info);
  }
  if (real_.statPath(open.path, info) != 0) {
    // Made by the run, in memory: the run's own, as the journal is made.
    info = PathInfo{};
    info.permissions = 0600;
    info.owner = real_.userId();
  }
  info.isRegular = true;
  info.isDirectory = false;
  info.type = EntryType::regular;
  info.size = open.bytes->size();
  return 0;
}

int DryRunPlatform::lockFile(const std::string& hostPath, int, int& handle) {
  PathInfo parent;
  if (real_.statPath(splitHostPath(hostPath).first, parent) != 0) {
    return ENOENT;
  }
  // The lock a run would take is refused as the run would refuse it.
  if (int error = plainOrMissing(hostPath)) {
    return error;
  }
  handle = nextHandle_++;
  // It holds what the real one does (the last packet name given today), so that the run
  // gives the names the real run will.
  auto bytes = std::make_shared<std::string>(readWholeFile(real_, hostPath));
  handles_[handle] = Handle{hostPath, bytes, -1, 0, true};
  return 0;
}

// No program is started. An archiver's effect is taken for a success: the bundled archiver
// does on this view what the command line asks (through COMSPEC, the line after "/C").
ProgramOutcome DryRunPlatform::runProgram(const std::string&,
                                          const std::vector<std::string>& argv) {
  std::vector<std::string> words = argv;
  if (argv.size() == 3 && argv[1] == "/C") {
    words = interpreterWords(argv[2]);
  }
  ProgramOutcome outcome;
  outcome.started = true;
  if (words.size() > 1) {
    std::string name = splitHostPath(words.front()).second;
    std::vector<std::string> args(words.begin() + 1, words.end());
    bool arca = ascii::equalsIgnoringCase(name, "ARCA");
    if (ascii::equalsIgnoringCase(name, "BALEZIP")) {
      outcome.exitCode = runBalezipCommand(*this, parseBalezipCommand(args));
    } else {
      outcome.exitCode = runArchiverCommand(
          *this, arca ? "arca" : "pkpak", arca ? parseArcaCommand(args) : parsePkpakCommand(args));
    }
  }
  return outcome;
}

// Compares end states, not steps: a file created and removed again within the run is left out, and
// so is one rewritten with the bytes it had. The result is in path order, since files_ is a sorted
// map.
std::vector<DryRunPlatform::Change> DryRunPlatform::changes() {
  std::vector<Change> found;
  for (const auto& [path, file] : files_) {
    if (isBookkeeping(path)) {
      continue;
    }
    PathInfo info;
    bool onDisk = real_.statPath(path, info) == 0 && info.isRegular;
    if (file.exists) {
      std::string before = onDisk ? readWholeFile(real_, path) : std::string();
      if (!onDisk) {
        found.push_back({Change::Kind::created, path, "", *file.bytes});
      } else if (before != *file.bytes) {
        found.push_back({Change::Kind::changed, path, before, *file.bytes});
      }
    } else if (onDisk) {
      found.push_back({Change::Kind::removed, path, readWholeFile(real_, path), ""});
    }
  }
  return found;
}

bool takeDryRunWord(const std::string& commandTail, std::string& rest) {
  return takeOptionWord(commandTail, "--DRY-RUN", rest);
}

int runDryRun(Platform& platform, const std::string& commandTail) {
  DryRunPlatform view(platform);
  RunEnding ending = RunEnding::completed;
  int status = runNetbaler(view, commandTail, &ending);
  // A command line that is no run (a bad one, or --dry-run alone) has nothing to sum up.
  if (ending == RunEnding::usageShown) {
    return status;
  }
  // The journal is read with the run's options: it names only the outbound's files. They
  // were accepted by the run itself, so they are accepted again.
  RunState run(view);
  std::string options;
  takeOptionWord(commandTail, "--FAIL-STATUS", options);
  parseOptions(run, options);
  platform.writeStdout(summaryOf(view, packetSourcesOf(run, view.journalWritten())));
  return status;
}

}  // namespace netbaler
