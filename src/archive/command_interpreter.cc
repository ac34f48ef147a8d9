#include "archive/command_interpreter.h"

#include "dosfile/dos_files.h"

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

CommandOutcome runBuiltIn(RunState& run, const std::string& commandLine) {
  CommandOutcome outcome;
  std::vector<std::string> words = splitAtBlanks(commandLine);
  std::string program;
  if (!words.empty()) {
    program = findProgram(run.files, words.front(), programDirectories(run.platform));
  }
  if (program.empty()) {
    outcome.programFound = false;
    Screen& screen = run.platform.screen();
    screen.write("Bad command or file name");
    screen.lineEnd();
    return outcome;
  }
  outcome.program = run.platform.runProgram(program, words);
  return outcome;
}

}  // namespace

std::vector<std::string> splitAtBlanks(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(' ', at)) != std::string_view::npos) {
    std::size_t end = line.find(' ', at);
    end = end == std::string_view::npos ? line.size() : end;
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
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

CommandOutcome runCommandLine(RunState& run, const std::string& commandLine) {
  bool comspecSet = false;
  std::string comspec = run.platform.environment("COMSPEC", &comspecSet);
  if (!comspecSet) {
    return runBuiltIn(run, commandLine);
  }
  CommandOutcome outcome;
  std::string program = run.files.resolve(comspec).path;
  outcome.program = run.platform.runProgram(program, {comspec, "/C", commandLine});
  return outcome;
}

}  // namespace netbaler
