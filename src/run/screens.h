#pragma once

#include <string>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// The boxed banner that opens every run, drawn on the text screen.
void showBanner(RunState& run);
/// The banner and the box of valid options, then `reportLine` (when given) on standard
/// error, saying what was wrong; ends the run (throws RunEnded).
[[noreturn]] void showUsageScreen(RunState& run, std::string_view reportLine = {});

/// What `--help` prints: the options of the usage screen as plain lines, each ended by LF.
std::string usageText();
/// What `--version` prints: "netbaler " and the version, ended by LF.
std::string versionText();

void boxTop(RunState& run);
void boxBottom(RunState& run);
void boxCentered(RunState& run, std::string_view screenText);
void boxLeft(RunState& run, std::string_view screenText);

/// value / 2 rounded to the nearest whole number, a half going to the even neighbour.
int halfRoundedToEven(int value);

}  // namespace netbaler
