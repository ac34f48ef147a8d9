#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_state.h"
#include "dosfile/dos_files.h"
#include "platform/platform.h"

namespace netbaler {

/// How a command handed to the interpreter ended.
struct CommandOutcome {
  bool programFound = true;  // false: the built-in interpreter found no such program
  /// The host path of the program started; the name looked for when none was found.
  std::string programPath;
  ProgramOutcome program;
  /// A bundled archiver run as an internal command took the files into an archive that is
  /// put in place when the run lets go of the node: the files are still there until then.
  bool staged = false;
};

/// The longest argument a program can be handed on Linux (MAX_ARG_STRLEN, 32 pages of 4096
/// bytes, less the NUL that ends it).
inline constexpr std::size_t kLongestArgument = 32 * 4096 - 1;

/// Runs the command `words` (the program's name as the command line spells it, then its
/// arguments) and waits for it. Each argument is handed over as it is, blanks and all. With
/// COMSPEC set, that program gets the two arguments "/C" and the command line, the words
/// joined by one blank each, a word that holds a blank in double quotes. Otherwise the first word
/// is the program, found without regard to case on PATH and then beside the netbaler executable,
/// and the words are its argv; a program that is not found is reported on the screen. The bundled
/// pkpak and arca installed beside netbaler, when that is the program found, run inside the run as
/// internal commands, as a DOS command interpreter runs its own: no process is started.
/// When the bundled archiver moves the .PKT of `packet` inside the run, it reads the bytes
/// from the packet's .OUT instead, which is never renamed.
CommandOutcome runCommand(RunState& run, const std::vector<std::string>& words,
                          const PacketMove* packet = nullptr);

/// The command line of `words`: the words joined by one blank each.
std::string commandLineOf(const std::vector<std::string>& words);

/// Fails at `location` (code 5) when COMSPEC is set and the outbound's host path, which
/// every path of an archiver's command line begins with, holds a double quote: the command
/// line given to COMSPEC cannot carry it. Called before any mail moves.
void refuseOutboundComspecCannotCarry(RunState& run, unsigned location);

/// Fails at `location` (code 5) when the command would hand its program an argument longer
/// than the host takes: a word, or with COMSPEC the whole command line.
void refuseOverlongCommand(const std::vector<std::string>& words, unsigned location);

/// The bundled archiver ("pkpak", "arca" or "balezip") that runCommand runs as an internal
/// command for a command line starting with `word`: COMSPEC is not set and the program the
/// built-in interpreter finds for the word is one installed beside netbaler. Empty when
/// another program runs. OutboundBatch decides from it where the archiver runs.
std::string internalCommandFor(RunState& run, const std::string& word);

/// The host path of the executable named `word` in one of `directories` (the first that
/// holds one, names compared without regard to case); empty when none does.
std::string findProgram(DosFiles& files, std::string_view word,
                        const std::vector<std::string>& directories);

}  // namespace netbaler
