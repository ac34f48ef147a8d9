#include "archive/command_interpreter.h"

#include "arc/arc_update.h"
#include "arc/archiver_command.h"
#include "archive/outbound_batch.h"
#include "core/activity_log.h"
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
  // The loop runs while `start <= path.size()` so that a trailing colon still yields its empty
  // entry: "a:" gives "a" and ".". An unset or empty PATH adds nothing, not even the current
  // directory.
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
  // A failed search is kept too, as an entry with an empty path, so a missing program is not
  // searched for again.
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
  if (!OutboundBatch::of(run).fill(command.update, failure)) {
    run.platform.writeStderr(failureLine("balezip", failure));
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
  if (!OutboundBatch::of(run).fill(command.update, failure)) {
    run.platform.writeStderr(failureLine(name, failure));
    outcome.program.exitCode = 1;
    return outcome;
  }
  outcome.staged = true;
  return outcome;
}

}  // namespace

std::string internalCommandFor(RunState& run, const std::string& word) {
  bool comspecSet = false;
  run.platform.environment("COMSPEC", &comspecSet);
  return comspecSet ? std::string() : programFor(run, word).bundled;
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
  flushActivityLog(run);  // the log says what the program is run for before it runs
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
  // A line of exactly 131071 bytes passes; 131072 fails.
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
    // A match that is not executable is passed over and the search goes on in the next directory.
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
  flushActivityLog(run);
  outcome.program =
      run.platform.runProgram(outcome.programPath, {comspec, "/C", interpreterCommandLine(words)});
  return outcome;
}

}  // namespace netbaler
