#pragma once

#include <string>
#include <vector>

#include "failure/run_failure.h"
#include "platform/platform.h"

namespace netbaler {

/// One whole run on `platform`, from the command tail (argv[1..] joined with single
/// blanks) to its end; `ending`, when given, gets how it ended. Returns the exit status: 0
/// however the run ended (batch files rely on it), unless the tail holds the word
/// --fail-status or the environment NETBALER_FAIL_STATUS is 1; then 1 for a run the error
/// trap ended and 2 for a bad command line (the usage screen).
int runNetbaler(Platform& platform, const std::string& commandTail, RunEnding* ending = nullptr);

/// argv[1..] joined with single blanks.
std::string commandTailOf(int argc, char** argv);

}  // namespace netbaler
