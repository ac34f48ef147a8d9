#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dosfile/dos_files.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace netbaler {

/// How a command line handed to the interpreter ended.
struct CommandOutcome {
  bool programFound = true;  // false: the built-in interpreter found no such program
  ProgramOutcome program;
  /// A bundled archiver run as an internal command took the files into an archive that is
  /// put in place when the run lets go of the node: the files are still there until then.
  bool staged = false;
};

/// Runs `commandLine` and waits for it. With COMSPEC set, that program gets the two
/// arguments "/C" and the command line. Otherwise the line is split at blanks: the first
/// word is the program, found without regard to case on PATH and then beside the netbaler
/// executable; a program that is not found is reported on the screen. The bundled pkpak
/// and arca installed beside netbaler, when that is the program found, run inside the run
/// as internal commands, as a DOS command interpreter runs its own: no process is started.
CommandOutcome runCommandLine(RunState& run, const std::string& commandLine);

/// The words of `line` between blanks.
std::vector<std::string> splitAtBlanks(std::string_view line);
/// The host path of the executable named `word` in one of `directories` (the first that
/// holds one, names compared without regard to case); empty when none does.
std::string findProgram(DosFiles& files, std::string_view word,
                        const std::vector<std::string>& directories);

}  // namespace netbaler
