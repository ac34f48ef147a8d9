#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace netbaler {

/// One whole run on `platform`, from the command tail (argv[1..] joined with single
/// blanks) to its end. Returns the exit status, which is always 0.
int runNetbaler(Platform& platform, const std::string& commandTail);

/// argv[1..] joined with single blanks.
std::string commandTailOf(int argc, char** argv);

}  // namespace netbaler
