#include "core/activity_log.h"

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

void logLine(RunState& run, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  writeConsole(run, line);
  // An empty message (now only CR LF) or one led by a blank is for the console alone.
  if (!run.options.logToFile || line[0] == '\r' || line[0] == ' ') {
    return;
  }
  line.erase(line.find('\r'));
  line += "\r\n";
  run.files.write(run.log.channel, line, loc::kLogLine);
}

void logNotice(RunState& run, std::string_view text, std::string_view reason) {
  logLine(run, text);
  run.platform.writeStderr("netbaler: " + std::string(reason) + "\n");
}

void closeActivityLog(RunState& run, unsigned location) {
  if (run.log.channel >= 0) {
    int channel = run.log.channel;
    run.log.channel = -1;
    run.files.close(channel, location);
  }
}

}  // namespace netbaler
