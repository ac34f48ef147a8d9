#include "run/driver.h"

#include <cerrno>

#include "archive/command_interpreter.h"
#include "core/activity_log.h"
#include "core/journal.h"
#include "core/run_state.h"
#include "dosfile/dos_files.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/leftover_temporaries.h"
#include "packets/recovery.h"
#include "run/error_trap.h"
#include "run/options.h"
#include "run/screens.h"
#include "run/weekday.h"
#include "schedule/control_file.h"

namespace netbaler {

namespace {

// The run date, read once from the clock, and its weekday code.
void fixRunDate(RunState& run) {
  const LocalTime today = run.platform.now();
  run.date.month = static_cast<std::int16_t>(today.month);
  run.date.day = static_cast<std::int16_t>(today.day);
  run.date.year = static_cast<std::int16_t>(today.year);
  run.date.weekdayCode = weekdayCodeOf(dayNumber(run.date.year, run.date.month, run.date.day));
}

void logStartLine(RunState& run) {
  const LocalTime now = run.platform.now();
  logLine(run, "NETBALER Run Started at " + clockTimeText(now) + " on " + clockDateText(now));
  logLine(run, "");
}

// Every packet waits in the -P: directory: without it a run would report "No OUT pkts."
// for every node and end as if all were well.
void requireOutbound(RunState& run) {
  HostPath outbound = run.files.resolve(run.options.outboundDir);
  if (!outbound.isDirectory) {
    raiseFailure(dos::kPathNotFound, loc::kOutboundMissing,
                 "-P:" + run.options.outboundBase + ": " +
                     (outbound.exists ? "not a directory" : "no such directory"));
  }
}

// One run at a time on an outbound: a second one waits this long, then gives up.
constexpr int kOutboundLockWait = 60;

// The outbound is ours for the whole run; what a killed run left is put right first.
void takeOverOutbound(RunState& run) {
  std::string lockPath = lockPathOf(run);
  int handle = -1;
  if (int error = run.platform.lockFile(lockPath, kOutboundLockWait, handle)) {
    if (error == ELOOP || error == EISDIR || error == ENXIO) {
      // Never made so by a run of ours: another user put it there, or the sysop by mistake.
      PathInfo info;
      run.platform.statPath(lockPath, info);
      raiseFailure(dos::kPathFileAccessError, loc::kLockNotPlain,
                   lockPath + " is " + entryTypeText(info.type) +
                       ", not a plain file: nothing was done; remove it, and the next run "
                       "makes the lock afresh");
    }
    if (error == EWOULDBLOCK) {
      raiseFailure(dos::kFileAlreadyOpen, loc::kOutboundLock,
                   "another run holds " + lockPath + " (waited " +
                       std::to_string(kOutboundLockWait) + " s)");
    }
    // The lock file is opened (made when missing) before it is locked: a read-only outbound
    // or one the user may not write fails at the open, and the lock only for want of locks.
    raiseCallFailure(error, true, loc::kOutboundLock, error == ENOLCK ? "flock" : "open", lockPath);
  }
  run.outbound.lockHandle = handle;
  readGivenNames(run);
  recoverOutbound(run, true);
  removeLeftoverTemporaries(run, run.options.outboundDir);
}

void runTrappedSteps(RunState& run, const std::string& commandTail) {
  parseOptions(run, commandTail);
  showBanner(run);
  if (run.options.logToFile) {
    openActivityLog(run);
  }
  logStartLine(run);
  requireOutbound(run);
  refuseOutboundComspecCannotCarry(run, loc::kArchiverCommandQuote);
  // A control file that would hang the run, or is none, fails before any mail moves.
  checkControlFile(run);
  takeOverOutbound(run);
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

// Monitoring (systemd, set -e) sees a failed run only when it asks to; a DOS batch file
// tests no status and must go on as ever.
int exitStatusOf(RunEnding ending, bool failStatus) {
  if (!failStatus) {
    return 0;
  }
  switch (ending) {
    case RunEnding::completed:
      return 0;
    case RunEnding::failed:
      return 1;
    case RunEnding::usageShown:
      break;
  }
  return 2;
}

}  // namespace

int runNetbaler(Platform& platform, const std::string& commandTail, RunEnding* ending) {
  std::string tail;
  const bool failStatus = takeOptionWord(commandTail, "--FAIL-STATUS", tail) ||
                          platform.environment("NETBALER_FAIL_STATUS") == "1";
  if (answerQuestion(platform, tail)) {
    return 0;
  }
  RunState run(platform);
  RunEnding how = RunEnding::completed;
  try {
    // The screen is cleared once, by the banner (or the usage screen's), which every run
    // shows: a clear here too would only flash.
    fixRunDate(run);
    runUnderErrorTrap(run, [&] { runTrappedSteps(run, tail); });
  } catch (const RunEnded& ended) {
    // Completion, the usage screen and the error trap all end here.
    how = ended.ending;
  }
  if (run.outbound.lockHandle >= 0) {
    platform.closeFile(run.outbound.lockHandle);
  }
  platform.screen().endRun();
  if (ending != nullptr) {
    *ending = how;
  }
  return exitStatusOf(how, failStatus);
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
