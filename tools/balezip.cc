#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "zip/zip_command.h"

int main(int argc, char** argv) {
  netbaler::PosixPlatform platform(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);
  return netbaler::runBalezipCommand(platform, netbaler::parseBalezipCommand(args));
}
