#include "run/driver.h"

#include "run/activity_log.h"
#include "run/error_trap.h"
#include "run/options.h"
#include "run/run_failure.h"
#include "run/run_state.h"
#include "run/screens.h"
#include "run/weekday.h"
#include "schedule/control_file.h"

namespace netbaler {

namespace {

std::int16_t decimalAt(const std::string& text, std::size_t start, std::size_t count) {
  int value = 0;
  for (char c : text.substr(start, count)) {
    value = value * 10 + (c - '0');
  }
  return static_cast<std::int16_t>(value);
}

// The run date, read once from the "MM-DD-YYYY" clock text, and its weekday code.
void fixRunDate(RunState& run) {
  std::string date = clockDateText(run);
  run.runMonth = decimalAt(date, 0, 2);
  run.runDay = decimalAt(date, 3, 2);
  run.runYear = decimalAt(date, 6, 4);
  run.weekdayCode = weekdayCodeOf(dayNumber(run.runYear, run.runMonth, run.runDay));
}

void logStartLine(RunState& run) {
  logMessage(run, "NETBALER Run Started at " + clockTimeText(run) + " on " + clockDateText(run));
  logMessage(run, "");
}

void runTrappedSteps(RunState& run, const std::string& commandTail) {
  parseOptions(run, commandTail);
  showBanner(run);
  if (run.logToFile == "YES") {
    openActivityLog(run);
  }
  logStartLine(run);
  runControlFile(run);
}

// `--help`, `-h` or `--version` alone on the command line is a question, not a run: the
// answer goes to standard output and nothing is cleared, logged or written to disk.
bool answerQuestion(Platform& platform, const std::string& commandTail) {
  if (commandTail == "--help" || commandTail == "-h") {
    platform.writeStdout(usageText());
    return true;
  }
  if (commandTail == "--version") {
    platform.writeStdout(versionText());
    return true;
  }
  return false;
}

}  // namespace

int runNetbaler(Platform& platform, const std::string& commandTail) {
  if (answerQuestion(platform, commandTail)) {
    return 0;
  }
  RunState run(platform);
  try {
    platform.screen().clear();
    fixRunDate(run);
    runUnderErrorTrap(run, [&] { runTrappedSteps(run, commandTail); });
  } catch (const RunEnded&) {
    // Completion, the usage screen and the error trap all end here; the status is 0.
  }
  platform.screen().endRun();
  return 0;
}

std::string commandTailOf(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      tail += ' ';
    }
    tail += argv[i];
  }
  return tail;
}

}  // namespace netbaler
