#pragma once

#include <string>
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

/// Carries out the command; messages go to standard output and one line to standard
/// error on failure. The exit status: 0 done, 1 failed, 2 a command line it cannot use.
int runArchiverCommand(Platform& platform, const std::string& program,
                       const ArchiverCommand& command);

}  // namespace netbaler
