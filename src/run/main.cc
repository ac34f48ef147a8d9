/*
 * Starts the program: the joined command tail goes either to a dry run, without its dry-run word,
 * or to a normal run.
 */
#include <string>

#include "platform/posix_platform.h"
#include "run/driver.h"
#include "run/dry_run.h"

int main(int argc, char** argv) {
  netbaler::PosixPlatform platform(argv[0]);
  std::string tail = netbaler::commandTailOf(argc, argv);
  std::string rest;
  if (netbaler::takeDryRunWord(tail, rest)) {
    return netbaler::runDryRun(platform, rest);
  }
  return netbaler::runNetbaler(platform, tail);
}
