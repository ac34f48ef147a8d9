#pragma once

#include <string>
#include <string_view>

#include "failure/run_failure.h"

namespace netbaler {

/// What was wrong, in words: the failure's detail when it has one; else the call, the host
/// path and the system's reason ("write /x/outb/00FA0009.CL$: No space left on device"), the
/// code's own text standing in for the reason when the DOS layer refused without an errno;
/// else the code's text alone.
std::string failureCause(const RunFailure& failure);

/// How the record of a failure ended.
enum class RecordOutcome {
  recorded,    // the three lines are in BALERERR.LOG
  usageShown,  // an option failure: the usage screen instead of a record
  trapFailed,  // writing the record failed (see `trapCause`)
};

/// The one line (with its LF) standard error gets for a failed run:
///   netbaler: <phase>: error <code> at <location>: <cause> (recorded in BALERERR.LOG)
/// <phase> is the record's message line without its trailing blank ("Bad Command Line" for
/// the option phase, which has none); the part in brackets says where the record is, or
/// "(usage screen shown, no record in BALERERR.LOG)", or
/// "(not recorded in BALERERR.LOG: <cause of the trap's own failure>)".
std::string failureReportLine(const RunFailure& failure, RecordOutcome outcome,
                              std::string_view trapCause = {});

/// The line for a command line the option parser turns away on its own, with no failure
/// code: "netbaler: Bad Command Line: <reason> (usage screen shown, no record in BALERERR.LOG)".
std::string usageReportLine(std::string_view reason);

}  // namespace netbaler
