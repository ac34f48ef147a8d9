/*
 * Parses and runs an arca command; its result is the exit status.
 */
#include <string>
#include <vector>

#include "arc/archiver_command.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  netbaler::PosixPlatform platform(argv[0]);
  // Drops argv[0]: `arca x y` gives {"x", "y"}.
  std::vector<std::string> args(argv + 1, argv + argc);
  return netbaler::runArchiverCommand(platform, "arca", netbaler::parseArcaCommand(args));
}
