#include "core/activity_log.h"

#include <utility>

#include "failure/locations.h"

namespace netbaler {

void openActivityLog(RunState& run) {
  run.log.channel = run.files.openAppend("NETBALER.LOG", loc::kOpenActivityLog);
}

void writeConsole(RunState& run, std::string_view text) {
  // A Unix console ends its lines with LF alone; the files keep their CR LF.
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      continue;
    }
    shown += static_cast<unsigned char>(text[at]) == 0xFF ? ' ' : text[at];
  }
  run.platform.writeStdout(shown);
}

void logLine(RunState& run) {
  run.logText += "\r\n";
  writeConsole(run, run.logText);
  if (!run.options.logToFile) {
    return;
  }
  // An empty message (now only CR LF) or one led by a blank is for the console alone.
  if (run.logText[0] == '\r' || run.logText[0] == ' ') {
    return;
  }
  run.logText.erase(run.logText.find('\r'));
  run.files.write(run.log.channel, run.logText + "\r\n", loc::kLogLine);
}

void logMessage(RunState& run, std::string message) {
  run.logText = std::move(message);
  logLine(run);
}

void closeActivityLog(RunState& run, unsigned location) {
  if (run.log.channel >= 0) {
    int channel = run.log.channel;
    run.log.channel = -1;
    run.files.close(channel, location);
  }
}

}  // namespace netbaler
