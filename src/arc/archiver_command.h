#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arc/arc_update.h"
#include "platform/platform.h"

namespace netbaler {

/// What a command line of a bundled archiver asks for.
struct ArchiverCommand {
  enum class Action { add, list, help, usageError };
  Action action = Action::usageError;
  ArchiveUpdate update;  // for add; list uses update.archive
  std::string problem;   // for usageError
};

/// `pkpak [-OCT] [-m] ARCHIVE FILE...`, `pkpak -v ARCHIVE`, `pkpak --help`; options in
/// any case and anywhere on the line. `args` leaves out the program name.
ArchiverCommand parsePkpakCommand(const std::vector<std::string>& args);

/// `arca ARCHIVE FILE... [/D]`, `arca -v ARCHIVE`, `arca --help`; options in any case.
ArchiverCommand parseArcaCommand(const std::vector<std::string>& args);

/// The command line a command interpreter (COMSPEC) is given for `words`: the words joined
/// by one blank each, a word that holds a blank in double quotes, as DOS interpreters split
/// it. A word that holds a double quote cannot be carried.
std::string interpreterCommandLine(const std::vector<std::string>& words);
/// The words of such a command line: split at blanks, a part in double quotes one word
/// whatever it holds, the quotes dropped.
std::vector<std::string> interpreterWords(std::string_view commandLine);

/// Carries out the command; messages go to standard output and one line to standard
/// error on failure. The exit status: 0 done, 1 failed, 2 a command line it cannot use.
int runArchiverCommand(Platform& platform, const std::string& program,
                       const ArchiverCommand& command);

}  // namespace netbaler
