#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "zip/zip_update.h"

namespace netbaler {

/// What a command line of the bundled ZIP archiver asks for.
struct ZipCommand {
  enum class Action { add, list, help, usageError };
  Action action = Action::usageError;
  ZipUpdate update;     // for add; list uses update.archive
  std::string problem;  // for usageError
};

/// `balezip [-m] ARCHIVE FILE...`, `balezip -v ARCHIVE`, `balezip --help`; options in any
/// case and anywhere on the line. `args` leaves out the program name.
ZipCommand parseBalezipCommand(const std::vector<std::string>& args);

/// Carries out the command; messages go to standard output and one line to standard
/// error on failure. The exit status: 0 done, 1 failed, 2 a command line it cannot use.
int runBalezipCommand(Platform& platform, const ZipCommand& command);

}  // namespace netbaler
