/*
 * Builds the one-line console message for a failed run from the fields of a RunFailure. Cause text
 * and phase text are worked out separately, then failureReportLine joins them with the code, the
 * location and a closing remark on the record. The usage line shares the same prefix and ending
 * constants, so both kinds of report read alike. The functions only return strings; writing them
 * out is left to the caller.
 */
#include "run/failure_report.h"

#include <cstring>

#include "failure/locations.h"
#include "run/error_trap.h"

namespace netbaler {

namespace {

constexpr std::string_view kProgram = "netbaler: ";
constexpr std::string_view kOptionPhaseText = "Bad Command Line";
constexpr std::string_view kUsageEnding = " (usage screen shown, no record in BALERERR.LOG)\n";

std::string phaseText(FailurePhase phase) {
  if (phase == FailurePhase::option) {
    return std::string(kOptionPhaseText);
  }
  std::string text = phaseMessage(phase);
  // When the text is empty or all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so
  // the whole text is erased without a special case.
  text.erase(text.find_last_not_of(' ') + 1);  // "Critical Error " keeps its blank in the record
  return text;
}

}  // namespace

std::string failureCause(const RunFailure& failure) {
  if (!failure.detail.empty()) {
    return failure.detail;
  }
  // A nonzero errno wins over the DOS code because it is the more specific reason.
  std::string reason = failure.errnoValue != 0 ? std::strerror(failure.errnoValue)
                                               : dos::errorText(failure.errorCode);
  if (!failure.hostPath.empty()) {
    return (failure.call.empty() ? "" : failure.call + " ") + failure.hostPath + ": " + reason;
  }
  if (!failure.call.empty()) {
    return failure.call + ": " + reason;
  }
  return reason;
}

std::string failureReportLine(const RunFailure& failure, RecordOutcome outcome,
                              std::string_view trapCause) {
  std::string line(kProgram);
  line += phaseText(phaseOf(failure.location)) + ": error " + std::to_string(failure.errorCode) +
          " at " + std::to_string(failure.location) + ": " + failureCause(failure);
  switch (outcome) {
    case RecordOutcome::recorded:
      return line + " (recorded in BALERERR.LOG)\n";
    case RecordOutcome::usageShown:
      return line + std::string(kUsageEnding);
    case RecordOutcome::trapFailed:
      // Leaves the switch for the return below, the one ending that uses trapCause.
      break;
  }
  return line + " (not recorded in BALERERR.LOG: " + std::string(trapCause) + ")\n";
}

std::string usageReportLine(std::string_view reason) {
  return std::string(kProgram) + std::string(kOptionPhaseText) + ": " + std::string(reason) +
         std::string(kUsageEnding);
}

}  // namespace netbaler
