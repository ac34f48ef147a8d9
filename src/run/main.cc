#include "platform/posix_platform.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  netbaler::PosixPlatform platform(argv[0]);
  return netbaler::runNetbaler(platform, netbaler::commandTailOf(argc, argv));
}
