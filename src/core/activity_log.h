#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/run_state.h"

namespace netbaler {

/// Opens NETBALER.LOG in the current directory for appending (close-on-exec).
void openActivityLog(RunState& run);
/// Emits `text` as one line: on the console; in NETBALER.LOG too, with CR LF, when logging
/// to file, unless the text is empty or begins with a blank (cut before its first CR there).
/// Inside `gatherLogLines` the NETBALER.LOG line waits for the step's one write.
void logLine(RunState& run, std::string_view text);
/// Runs `step` with its NETBALER.LOG lines gathered and written in one call when it ends
/// (and whenever they fill a chunk), so a failed write still fails inside the step that
/// logged. The console sees every line as it comes. When `step` fails its lines stay
/// gathered for the error trap.
void gatherLogLines(RunState& run, const std::function<void()>& step);
/// Writes the lines gathered so far: before a program runs, and before the run ends. A
/// failed write loses them, as a failed write of one line loses that line.
void flushActivityLog(RunState& run);
/// Something the sysop must hear of although the run goes on (a line that does nothing):
/// `text` as a log line, and "netbaler: " + `reason` as one line on standard error, which
/// cron mails.
void logNotice(RunState& run, std::string_view text, std::string_view reason);
/// Closes NETBALER.LOG when it is open; the lines gathered are written out first.
void closeActivityLog(RunState& run, unsigned location);
/// Writes bytes to standard output, a byte 255 as a blank.
void writeConsole(RunState& run, std::string_view text);

}  // namespace netbaler
