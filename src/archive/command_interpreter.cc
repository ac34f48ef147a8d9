#include "archive/command_interpreter.h"

#include "dosfile/dos_files.h"
#include "run/run_failure.h"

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

CommandOutcome runBuiltIn(RunState& run, const std::vector<std::string>& words) {
  CommandOutcome outcome;
  if (!words.empty()) {
    outcome.programPath = findProgram(run.files, words.front(), programDirectories(run.platform));
  }
  if (outcome.programPath.empty()) {
    outcome.programFound = false;
    outcome.programPath = words.empty() ? std::string() : words.front();
    Screen& screen = run.platform.screen();
    screen.write("Bad command or file name");
    screen.lineEnd();
    return outcome;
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

CommandOutcome runCommand(RunState& run, const std::vector<std::string>& words) {
  bool comspecSet = false;
  std::string comspec = run.platform.environment("COMSPEC", &comspecSet);
  if (!comspecSet) {
    return runBuiltIn(run, words);
  }
  CommandOutcome outcome;
  outcome.programPath = run.files.resolve(comspec).path;
  outcome.program =
      run.platform.runProgram(outcome.programPath, {comspec, "/C", commandLineOf(words)});
  return outcome;
}

}  // namespace netbaler
