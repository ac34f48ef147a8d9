#pragma once

#include <string>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// Opens NETBALER.LOG in the current directory for appending (close-on-exec).
void openActivityLog(RunState& run);
/// Emits `text` as one line: on the console; in NETBALER.LOG too, with CR LF, when logging
/// to file, unless the text is empty or begins with a blank (cut before its first CR there).
void logLine(RunState& run, std::string_view text);
/// Something the sysop must hear of although the run goes on (a line that does nothing):
/// `text` as a log line, and "netbaler: " + `reason` as one line on standard error, which
/// cron mails.
void logNotice(RunState& run, std::string_view text, std::string_view reason);
/// Closes NETBALER.LOG when it is open; what it still holds is written out first.
void closeActivityLog(RunState& run, unsigned location);
/// Writes bytes to standard output, a byte 255 as a blank.
void writeConsole(RunState& run, std::string_view text);

}  // namespace netbaler
