#include "archive/command_interpreter.h"

#include "arc/arc_update.h"
#include "arc/archiver_command.h"
#include "archive/archiver_run.h"
#include "core/journal.h"
#include "dosfile/dos_files.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "text/ascii.h"
#include "zip/zip_command.h"
#include "zip/zip_update.h"

namespace netbaler {

namespace {

// The directories the built-in interpreter searches: PATH (an empty entry is the current
// directory), then the one that holds netbaler, where the bundled archivers live.
std::vector<std::string> programDirectories(Platform& platform) {
  std::vector<std::string> directories;
  std::string path = platform.environment("PATH");
  std::size_t start = 0;
  while (!path.empty() && start <= path.size()) {
    std::size_t colon = path.find(':', start);
    colon = colon == std::string::npos ? path.size() : colon;
    std::string entry = path.substr(start, colon - start);
    directories.push_back(entry.empty() ? "." : entry);
    start = colon + 1;
  }
  directories.push_back(platform.executableDirectory());
  return directories;
}

// The archives the internal commands fill over a stretch of the run.
// The archives the internal commands fill over a stretch of the run: ARC (pkpak, arca) or
// ZIP (balezip); a run fills only one kind, as it has one archiver.
class StagedArchives : public PendingWrites {
 public:
  explicit StagedArchives(Platform& platform) : batch(platform), zipBatch(platform) {}
  bool pending() const override { return !batch.empty() || !zipBatch.empty(); }
  void commit(RunState& run) override {
    if (!pending()) {
      return;
    }
    // What the journal says of these packets is on the disk before any archive changes.
    syncJournal(run, loc::kArchiverCommit);
    std::vector<std::string> changed;
    ArcFailure failure;
    bool done = true;
    if (!batch.empty()) {
      done = batch.commit(changed, failure);
    }
    if (done && !zipBatch.empty()) {
      ZipFailure zipFailure;
      done = zipBatch.commit(changed, zipFailure);
      failure = {zipFailure.call, zipFailure.path, zipFailure.errnoValue, zipFailure.damage};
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
  }
  bool holdsArchive(const std::string& hostPath) const {
    return batch.holdsArchive(hostPath) || zipBatch.holdsArchive(hostPath);
  }
  bool holdsArchiveNamed(const std::string& hostDir, std::string_view name) const {
    return batch.holdsArchiveNamed(hostDir, name) || zipBatch.holdsArchiveNamed(hostDir, name);
  }
  bool stages(const std::string& prefix) const {
    return batch.stages(prefix) || zipBatch.stages(prefix);
  }
  ArchiveBatch batch;
  ZipBatch zipBatch;
};

StagedArchives* stagedArchives(RunState& run) {
  if (!run.archiver.pending || !run.archiver.pending->pending()) {
    return nullptr;
  }
  return static_cast<StagedArchives*>(run.archiver.pending.get());
}

// "pkpak", "arca" or "balezip" when `program` is one of the archivers installed beside netbaler.
std::string bundledArchiverName(Platform& platform, const std::string& program) {
  std::size_t slash = program.rfind('/');
  std::string leaf = ascii::lowerCased(program.substr(slash + 1));
  bool beside =
      slash != std::string::npos && program.substr(0, slash) == platform.executableDirectory();
  return beside && (leaf == "pkpak" || leaf == "arca" || leaf == "balezip") ? leaf : "";
}

// The program a command word names, looked for once a run.
const FoundProgram& programFor(RunState& run, const std::string& word) {
  auto known = run.archiver.programs.find(word);
  if (known == run.archiver.programs.end()) {
    FoundProgram found;
    found.path = findProgram(run.files, word, programDirectories(run.platform));
    if (!found.path.empty()) {
      found.bundled = bundledArchiverName(run.platform, found.path);
    }
    known = run.archiver.programs.emplace(word, std::move(found)).first;
  }
  return known->second;
}

// Inside the run the packet is never renamed: its bytes come from the .OUT file and are
// stored under the .PKT name the command line gives it. The command line holds the paths
// as the run found them on the disk.
template <typename Update>
void readFromOut(RunState& run, Update& update, const PacketMove* packet) {
  if (update.files.size() == 1 && packet != nullptr &&
      update.files.front() == run.files.exportedPath(packet->pktPath)) {
    std::string member = update.files.front().substr(update.files.front().rfind('/') + 1);
    update.files = {packet->outHostPath};
    update.memberNames = {member};
  }
  update.hostPaths = true;
}

StagedArchives& stagedArchivesMade(RunState& run) {
  if (!run.archiver.pending) {
    run.archiver.pending = std::make_unique<StagedArchives>(run.platform);
  }
  return static_cast<StagedArchives&>(*run.archiver.pending);
}

CommandOutcome runInternalZip(RunState& run, const std::vector<std::string>& args,
                              const PacketMove* packet) {
  CommandOutcome outcome;
  outcome.program.started = true;
  ZipCommand command = parseBalezipCommand(args);
  if (command.action != ZipCommand::Action::add || !command.update.move) {
    outcome.program.exitCode = runBalezipCommand(run.platform, command);
    return outcome;
  }
  readFromOut(run, command.update, packet);
  ZipFailure failure;
  if (!stagedArchivesMade(run).zipBatch.add(command.update, failure)) {
    run.platform.writeStderr(zipFailureLine("balezip", failure));
    outcome.program.exitCode = 1;
    return outcome;
  }
  outcome.staged = true;
  return outcome;
}

CommandOutcome runInternal(RunState& run, const std::string& name,
                           const std::vector<std::string>& words, const PacketMove* packet) {
  std::vector<std::string> args(words.begin() + 1, words.end());
  if (name == "balezip") {
    return runInternalZip(run, args, packet);
  }
  CommandOutcome outcome;
  outcome.program.started = true;
  ArchiverCommand command = name == "pkpak" ? parsePkpakCommand(args) : parseArcaCommand(args);
  if (command.action != ArchiverCommand::Action::add || !command.update.move) {
    outcome.program.exitCode = runArchiverCommand(run.platform, name, command);
    return outcome;
  }
  readFromOut(run, command.update, packet);
  ArcFailure failure;
  if (!stagedArchivesMade(run).batch.add(command.update, failure)) {
    run.platform.writeStderr(failureLine(name, failure));
    outcome.program.exitCode = 1;
    return outcome;
  }
  outcome.staged = true;
  return outcome;
}

}  // namespace

bool archiverRunsInside(RunState& run) {
  if (run.archiver.place == ArchiverPlace::unknown) {
    bool comspecSet = false;
    run.platform.environment("COMSPEC", &comspecSet);
    bool bundled =
        !comspecSet &&
        !programFor(run, archiverWords(run.options.archiverCode, "", "").front()).bundled.empty();
    run.archiver.place = bundled ? ArchiverPlace::inside : ArchiverPlace::program;
  }
  return run.archiver.place == ArchiverPlace::inside;
}

bool archiveStaged(RunState& run, const std::string& dosPath) {
  const StagedArchives* staged = stagedArchives(run);
  return staged != nullptr && staged->holdsArchive(run.files.exportedPath(dosPath));
}

bool archiveStagedIn(RunState& run, const std::string& hostDir, std::string_view name) {
  const StagedArchives* staged = stagedArchives(run);
  return staged != nullptr && staged->holdsArchiveNamed(hostDir, name);
}

std::optional<std::uint64_t> stagedArchiveSize(RunState& run, const std::string& dosPath) {
  const StagedArchives* staged = stagedArchives(run);
  const std::string hostPath = run.files.exportedPath(dosPath);
  if (staged == nullptr || !staged->holdsArchive(hostPath)) {
    return std::nullopt;
  }
  return staged->batch.stagedSize(hostPath) + staged->zipBatch.stagedSize(hostPath);
}

void commitIfStaged(RunState& run, const std::string& dosPathPrefix) {
  const StagedArchives* staged = stagedArchives(run);
  if (staged != nullptr && staged->stages(run.files.exportedPath(dosPathPrefix))) {
    commitPendingWrites(run);
  }
}

namespace {

CommandOutcome runBuiltIn(RunState& run, const std::vector<std::string>& words,
                          const PacketMove* packet) {
  CommandOutcome outcome;
  const FoundProgram* program = words.empty() ? nullptr : &programFor(run, words.front());
  if (program != nullptr) {
    outcome.programPath = program->path;
  }
  if (outcome.programPath.empty()) {
    outcome.programFound = false;
    outcome.programPath = words.empty() ? std::string() : words.front();
    Screen& screen = run.platform.screen();
    screen.write("Bad command or file name");
    screen.lineEnd();
    return outcome;
  }
  if (!program->bundled.empty()) {
    CommandOutcome internal = runInternal(run, program->bundled, words, packet);
    internal.programPath = outcome.programPath;
    return internal;
  }
  outcome.program = run.platform.runProgram(outcome.programPath, words);
  return outcome;
}

}  // namespace

std::string commandLineOf(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) {
      line += ' ';
    }
    line += word;
  }
  return line;
}

void refuseOutboundComspecCannotCarry(RunState& run, unsigned location) {
  bool comspecSet = false;
  run.platform.environment("COMSPEC", &comspecSet);
  const std::string outbound = run.files.exportedPath(run.options.outboundDir);
  if (comspecSet && outbound.find('"') != std::string::npos) {
    RunFailure failure{dos::kIllegalFunctionCall, location};
    failure.detail = "the outbound " + outbound +
                     " holds a double quote, which the archiver's command line given to "
                     "COMSPEC cannot carry";
    raiseFailure(std::move(failure));
  }
}

void refuseOverlongCommand(const std::vector<std::string>& words, unsigned location) {
  // The command line is at least as long as its longest word: it alone decides.
  std::string line = commandLineOf(words);
  if (line.size() > kLongestArgument) {
    RunFailure failure{dos::kIllegalFunctionCall, location};
    failure.detail = "the archiver's command line of " + std::to_string(line.size()) +
                     " bytes is longer than an argument may be (" +
                     std::to_string(kLongestArgument) + ")";
    raiseFailure(std::move(failure));
  }
}

std::string findProgram(DosFiles& files, std::string_view word,
                        const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    HostPath candidate = files.resolve(directory + "/" + std::string(word));
    if (candidate.exists && files.platform().isExecutable(candidate.path)) {
      return candidate.path;
    }
  }
  return {};
}

CommandOutcome runCommand(RunState& run, const std::vector<std::string>& words,
                          const PacketMove* packet) {
  bool comspecSet = false;
  std::string comspec = run.platform.environment("COMSPEC", &comspecSet);
  if (!comspecSet) {
    return runBuiltIn(run, words, packet);
  }
  CommandOutcome outcome;
  outcome.programPath = run.files.resolve(comspec).path;
  outcome.program =
      run.platform.runProgram(outcome.programPath, {comspec, "/C", interpreterCommandLine(words)});
  return outcome;
}

}  // namespace netbaler
