#pragma once

#include <string>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// Fills the option fields of `run` from the command tail, or ends the run with the usage
/// screen (directly, or through the error trap for a missing -S:, -P:, -A: or -C:, a word
/// led by "-" that is no option, or an --old-flag-hours= that is no number).
void parseOptions(RunState& run, std::string_view commandTail);

/// True when the command tail holds `word` (any case) as a word of its own; `rest` gets the
/// tail without it (the other words joined by single blanks). `word` is upper case.
bool takeOptionWord(const std::string& commandTail, std::string_view word, std::string& rest);

/// The command tail as the options are read from it: leading blanks dropped, cut before the
/// first CR or NUL, a-z upper-cased.
std::string preparedCommandTail(std::string_view commandTail);

}  // namespace netbaler
