#include "run/error_trap.h"

#include <string>

#include "archive/outbound_batch.h"
#include "archive/stranded_files.h"
#include "core/activity_log.h"
#include "core/journal.h"
#include "packets/busy_flags.h"
#include "packets/recovery.h"
#include "run/failure_report.h"
#include "run/screens.h"

namespace netbaler {

namespace {

// Line 1 of a record: the date, a blank and the time of the failure.
void stampErrorLog(RunState& run, int errorLog) {
  const LocalTime now = run.platform.now();
  run.files.write(errorLog, clockDateText(now) + " " + clockTimeText(now) + "\r\n",
                  loc::kTrapWriteErrorLog);
}

void writeErrorRecord(RunState& run, int errorLog, const RunFailure& failure) {
  stampErrorLog(run, errorLog);
  run.files.write(errorLog, std::string(phaseMessage(phaseOf(failure.location))) + "\r\n",
                  loc::kTrapWriteErrorLog);
  run.files.write(errorLog, errorCodeLine(failure), loc::kTrapWriteErrorLog);
}

void closeEveryFile(RunState& run, int errorLog) {
  run.files.close(errorLog, loc::kTrapCloseErrorLog);
  run.files.closeAll();
  run.control.channel = -1;
}

// What the journal of this run records is finished or undone as far as it can be: a packet
// the archiver has not taken goes back to its .OUT name, one the archive holds gets listed.
// What cannot be done now (the step that failed fails again) the next run does.
void settleJournal(RunState& run) {
  if (run.outbound.lockHandle < 0) {
    return;  // the outbound was never ours
  }
  keepGivenNames(run);
  // Archives being filled are dropped as they are: their packets are still .OUT files.
  OutboundBatch::drop(run);
  try {
    recoverOutbound(run, false);
  } catch (const RunFailure&) {
    // The journal stays as it is for the next run.
  }
}

// The lines the failed step gathered go to the log first, as they would have gone line by
// line; when that write fails they are lost, and the record of the failure still follows.
void writeGatheredLines(RunState& run) {
  try {
    flushActivityLog(run);
  } catch (const RunFailure&) {
    run.log.gathered.clear();
  }
}

void handleFailure(RunState& run, const RunFailure& failure) {
  writeGatheredLines(run);
  // Steps that put the outbound directory back in order (a packet stranded as .PKT, busy
  // flags) belong here, first, while the failed step's state is still in `run`.
  // The packet goes back to its .OUT name while its node's busy flag is still held.
  removeFlowTemporary(run);
  settleJournal(run);
  releaseBusyFlags(run);
  closeActivityLog(run, loc::kTrapCloseActivityLog);
  int errorLog = run.files.openAppend("BALERERR.LOG", loc::kTrapErrorLog);
  if (phaseOf(failure.location) == FailurePhase::option) {
    showUsageScreen(run, failureReportLine(failure, RecordOutcome::usageShown));
  }
  writeErrorRecord(run, errorLog, failure);
  closeEveryFile(run, errorLog);
  // For cron, which mails what a job writes on standard error.
  run.platform.writeStderr(failureReportLine(failure, RecordOutcome::recorded));
}

// The trap itself failed: the record may be missing, so the console says what happened.
void reportTrapFailure(RunState& run, const RunFailure& failure, const RunFailure& trapped) {
  run.platform.writeStderr(
      failureReportLine(failure, RecordOutcome::trapFailed, failureCause(trapped)));
  writeConsole(run, std::string("Error Trap Failed: ") + dos::errorText(trapped.errorCode) + " (" +
                        std::to_string(trapped.errorCode) + ") ON " +
                        std::to_string(trapped.location) + "\r\n");
  run.files.closeAll();
  run.control.channel = -1;
  run.log.channel = -1;
  run.log.gathered.clear();
}

}  // namespace

const char* phaseMessage(FailurePhase phase) {
  switch (phase) {
    case FailurePhase::option:
      return "";
    case FailurePhase::controlFile:
      return "Error Processing Control File";
    case FailurePhase::destination:
      return "Error Ocurred During Destination Address Conversion";
    case FailurePhase::packetNaming:
      return "Error Ocurred Creating *.PKT File";
    case FailurePhase::flavourChange:
      return "Error Checking or Changing FLO File";
    case FailurePhase::archiveChoice:
      return "Error Checking Existing Archives";
    case FailurePhase::archiver:
      return "Critical Error ";
    case FailurePhase::flowFile:
      return "Error Creating or Updating FLO File";
    case FailurePhase::others:
      return "Error Processing OTHERS";
    case FailurePhase::outbound:
      return "Error Taking Over OUTBOUND Directory";
    case FailurePhase::none:
      break;
  }
  return "Untrapped Critical Error";
}

std::string errorCodeLine(const RunFailure& failure) {
  return " " + std::to_string(failure.errorCode) + "  ON  " + std::to_string(failure.location) +
         " \r\n";
}

void trapFailure(RunState& run, const RunFailure& failure) {
  try {
    handleFailure(run, failure);
  } catch (const RunFailure& trapped) {
    reportTrapFailure(run, failure, trapped);
  }
  throw RunEnded{RunEnding::failed};
}

void runUnderErrorTrap(RunState& run, const std::function<void()>& steps) {
  try {
    steps();
  } catch (const RunFailure& failure) {
    trapFailure(run, failure);
  }
}

}  // namespace netbaler
