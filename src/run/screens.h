#pragma once

#include <string_view>

#include "run/run_state.h"

namespace netbaler {

/// The boxed banner that opens every run, drawn on the text screen.
void showBanner(RunState& run);
/// The banner and the box of valid options, then `reportLine` (when given) on standard
/// error, saying what was wrong; ends the run (throws RunEnded).
[[noreturn]] void showUsageScreen(RunState& run, std::string_view reportLine = {});

void boxTop(RunState& run);
void boxBottom(RunState& run);
void boxCentered(RunState& run, std::string_view screenText);
void boxLeft(RunState& run, std::string_view screenText);

/// value / 2 rounded to the nearest whole number, a half going to the even neighbour.
int halfRoundedToEven(int value);

}  // namespace netbaler
