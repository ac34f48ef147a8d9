#include "core/complete_run.h"

#include "core/activity_log.h"
#include "core/journal.h"
#include "failure/locations.h"
#include "failure/run_failure.h"

namespace netbaler {

namespace {

void closeControlFile(RunState& run) {
  if (run.control.channel >= 0) {
    int channel = run.control.channel;
    // Cleared before the close, so a failing close cannot lead to a second one on this channel.
    run.control.channel = -1;
    run.files.close(channel, loc::kCompleteRun);
  }
}

}  // namespace

void completeRun(RunState& run) {
  commitPendingWrites(run);
  // Every flag is given back by now: the file their bytes came from goes too.
  if (!run.outbound.flagTemplate.empty()) {
    run.files.removeQuietly(run.outbound.flagTemplate);
    run.outbound.flagTemplate.clear();
  }
  keepGivenNames(run);
  finishJournal(run, loc::kCompleteSync);
  closeControlFile(run);
  logLine(run, "");
  const LocalTime now = run.platform.now();
  logLine(run, "NETBALER Run Completed with NO Errors at " + clockTimeText(now) + " on " +
                   clockDateText(now));
  logLine(run, "");
  closeActivityLog(run, loc::kCompleteCloseActivityLog);
  run.platform.screen().moveCursor(24, 1);
  throw RunEnded{};
}

}  // namespace netbaler
