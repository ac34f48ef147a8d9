#include "run/screens.h"

#include <string>

#include "failure/run_failure.h"
#include "run/version.h"

namespace netbaler {

namespace {

constexpr char kTopLeft = static_cast<char>(201);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kVertical = static_cast<char>(186);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);

constexpr const char* kTitleLine = "NETBALER Version " NETBALER_VERSION " - Outbound Mail Bundler";
constexpr const char* kCompanionLine = "Companion Product For VELLUMIX - Packets Into Archives";
constexpr const char* kRightsLine = "(C) The NETBALER Developers - Free To Use, Copy And Change";

constexpr const char* kUsageLines[] = {
    "-A:[YOUR ADDRESS(as zone:net/node)]",
    "   Example -A:1:926/0",
    "-S:[SCHEDULE TAG]",
    "   Example -S:A (Current Version Only Supports Single Character)",
    "-P:[PATH TO HOLD OR OUTBOUND DIRECTORY, / or \\ Between Names, Any Case]",
    "   Example -P:/var/spool/ftn/outb (A Trailing / or \\ is Dropped)",
    "-C:[CONTROL FILE]",
    "   Example -C:NETBALER.CTL (WHICH IMPLIES THE CURRENT DIRECTORY)",
    "-U:[Archiving Utility] A for ARCA, P for PKPAK, Z for BALEZIP (ZIP)",
    "   Example -U:A",
};

// Not among the five: they change what a run does, not where it works.
constexpr const char* kOptionalLines[] = {
    "--dry-run (Optional) Shows What the Run Would Do, and Changes Nothing",
    "--fail-status (Optional) Exit Status 1 for a Failed Run, 2 for Bad Options",
    "--old-flag-hours=N (Optional) Tell of Others' Busy Flags N Hours Old (12)",
};

int leftFrameColumn(const RunState& run) {
  // With width 80 and boxWidth 75 this is half of 3, rounded to 2; the right column is half of
  // 155, rounded to 78. That leaves exactly 75 columns between them, matching the run of
  // horizontals in frameLine.
  return halfRoundedToEven(run.screens.width - run.screens.boxWidth - 2);
}

int rightFrameColumn(const RunState& run) {
  return halfRoundedToEven(run.screens.width + run.screens.boxWidth);
}

// The frame needs the screen to reach its right column; a narrower one (a 40-column
// terminal) gets the texts of the box as plain rows, with no frame to break.
bool boxFits(const RunState& run) {
  return rightFrameColumn(run) <= run.platform.screen().width();
}

// A text as rows of its own on a screen too narrow for the frame: a text wider than the
// screen goes on at a blank, not in the middle of a word (a word longer than a row is cut
// where the row ends). A row that fills the screen ends of itself.
void plainRows(Screen& screen, std::string_view text) {
  const std::size_t width = static_cast<std::size_t>(screen.width());
  while (text.size() > width) {
    std::size_t blank = text.rfind(' ', width);
    std::size_t cut = blank == std::string_view::npos || blank == 0 ? width : blank;
    screen.write(text.substr(0, cut));
    text.remove_prefix(cut == blank ? cut + 1 : cut);
    if (screen.cursorColumn() != 1) {
      screen.lineEnd();
    }
  }
  screen.write(text);
  if (text.empty() || screen.cursorColumn() != 1) {
    screen.lineEnd();
  }
}

// Blanks up to column k, on a new line when the cursor already stands beyond it.
void moveToColumn(Screen& screen, int column) {
  // Columns count from 1. A centred text wider than the screen yields a column below that and
  // starts at the left edge instead.
  if (column < 1) {
    column = 1;
  }
  if (screen.cursorColumn() > column) {
    screen.lineEnd();
  }
  int blanks = column - screen.cursorColumn();
  if (blanks > 0) {
    screen.write(std::string(static_cast<std::size_t>(blanks), ' '));
  }
}

void frameLine(RunState& run, char left, char right) {
  Screen& screen = run.platform.screen();
  moveToColumn(screen, leftFrameColumn(run));
  screen.write(std::string(1, left) +
               std::string(static_cast<std::size_t>(run.screens.boxWidth), kHorizontal) +
               std::string(1, right));
  screen.lineEnd();
}

// The width rule of the text screen: blanks up to the middle of an 80-column line, then
// the cursor column tells 80 from 40 columns.
int measureScreenWidth(Screen& screen) {
  // On 80 columns 40 blanks are written, the cursor stands at 41 and the result is 80. On 40
  // columns the remainder is 0, the cursor stays at 1 and the result is 40. Both need the cursor
  // to start in column 1.
  int blanks = 40 % screen.width();
  if (blanks > 0) {
    screen.write(std::string(static_cast<std::size_t>(blanks), ' '));
  }
  return screen.cursorColumn() + 39;
}

}  // namespace

std::string usageText() {
  std::string text =
      "Usage: netbaler -S:tag -P:outbound -A:zone:net/node -C:controlfile -U:A|P|Z [-L:]\n"
      "                [-M:kilobytes] [--relist] [--dry-run] [--fail-status]\n"
      "       netbaler --help | -h | --version\n\n";
  for (const char* line : kUsageLines) {
    text += std::string(line) + "\n";
  }
  text += "-L: (optional) append the activity lines to NETBALER.LOG as well\n";
  text += "-M:kilobytes (optional) the largest size of an archive\n";
  text += "--relist (optional) list the archives no flow file lists, found at the end\n";
  for (const char* line : kOptionalLines) {
    text += std::string(line) + "\n";
  }
  text +=
      "    NETBALER_FAIL_STATUS=1 in the environment does the same as --fail-status\n\n"
      "The Order or Case of Command Line Parameters is NOT Important,\n"
      "BUT YOU MUST HAVE ALL FIVE !\n";
  return text;
}

std::string versionText() {
  return "netbaler " NETBALER_VERSION "\n";
}

int halfRoundedToEven(int value) {
  // Integer division truncates toward zero, so negative values need their own branch to get the
  // floor: -3 gives -2, where plain division would give -1.
  int half = value >= 0 ? value / 2 : -((-value + 1) / 2);  // floor(value / 2)
  bool isExactHalf = value % 2 != 0;
  // The floor is the lower neighbour of the half, so an odd one moves up to the even one: 7 gives
  // 3, then 4, while 5 stays at 2.
  if (isExactHalf && half % 2 != 0) {
    ++half;
  }
  return half;
}

void boxTop(RunState& run) {
  if (boxFits(run)) {
    frameLine(run, kTopLeft, kTopRight);
  }
}

void boxBottom(RunState& run) {
  if (boxFits(run)) {
    frameLine(run, kBottomLeft, kBottomRight);
  } else {
    run.platform.screen().lineEnd();  // an empty row between the boxes' texts
  }
}

void boxCentered(RunState& run, std::string_view screenText) {
  Screen& screen = run.platform.screen();
  if (!boxFits(run)) {
    plainRows(screen, screenText);
    return;
  }
  moveToColumn(screen, leftFrameColumn(run));
  screen.write(std::string(1, kVertical));
  moveToColumn(screen, halfRoundedToEven(run.screens.width - static_cast<int>(screenText.size())));
  screen.write(screenText);
  moveToColumn(screen, rightFrameColumn(run));
  screen.write(std::string(1, kVertical));
  screen.lineEnd();
}

void boxLeft(RunState& run, std::string_view screenText) {
  Screen& screen = run.platform.screen();
  if (!boxFits(run)) {
    plainRows(screen, screenText);
    return;
  }
  moveToColumn(screen, leftFrameColumn(run));
  screen.write(std::string(1, kVertical) + " ");
  screen.write(screenText);
  moveToColumn(screen, rightFrameColumn(run));
  screen.write(std::string(1, kVertical));
  screen.lineEnd();
}

void showBanner(RunState& run) {
  Screen& screen = run.platform.screen();
  screen.setColours(kYellow, kBlue);
  // Without a terminal the screens are plain rows of text: nothing to measure or clear.
  if (screen.isTerminal()) {
    // Measuring comes before clearing, since it leaves blanks on the screen that clear then
    // removes.
    run.screens.width = measureScreenWidth(screen);
    screen.clear();
  } else {
    run.screens.width = 80;
  }
  run.screens.boxWidth = 75;
  boxTop(run);
  boxCentered(run, kTitleLine);
  boxCentered(run, kCompanionLine);
  boxCentered(run, kRightsLine);
  boxCentered(run, "Processing OUT Pkts. From VELLUMIX for " + run.options.ourNetNode);
  boxBottom(run);
  screen.setColours(kLightGrey, kBlack);
}

void showUsageScreen(RunState& run, std::string_view reportLine) {
  run.platform.screen().toErrorStream();
  showBanner(run);
  boxTop(run);
  boxCentered(run, "Valid Command Line Parameters");
  // No empty rows around the options: the optional lines take their places, so that the
  // box still ends above the last row of a 25-row screen.
  for (const char* line : kUsageLines) {
    boxLeft(run, line);
  }
  for (const char* line : kOptionalLines) {
    boxLeft(run, line);
  }
  boxCentered(run, "The Order or Case of Command Line Parameters is NOT Important,");
  boxCentered(run, "BUT YOU MUST HAVE ALL FIVE !");
  boxBottom(run);
  if (!reportLine.empty()) {
    run.platform.writeStderr(reportLine);
  }
  run.files.closeAll();
  run.control.channel = -1;
  run.log.channel = -1;
  throw RunEnded{RunEnding::usageShown};
}

}  // namespace netbaler
