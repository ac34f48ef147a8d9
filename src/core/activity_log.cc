#include "core/activity_log.h"

#include "failure/locations.h"

namespace netbaler {

namespace {

// The most a step's lines wait for: a run of 10,000 nodes writes its log in about 120
// calls instead of 40,000, and a kill loses no more than this of it.
constexpr std::size_t kLogChunk = 16384;

}  // namespace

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
  if (run.log.gathering == 0) {
    run.files.write(run.log.channel, line, loc::kLogLine);
    return;
  }
  run.log.gathered += line;
  if (run.log.gathered.size() >= kLogChunk) {
    flushActivityLog(run);
  }
}

void flushActivityLog(RunState& run) {
  if (run.log.gathered.empty() || run.log.channel < 0) {
    return;
  }
  // Taken out before the write: lines whose write failed are not written again later.
  std::string lines = std::move(run.log.gathered);
  run.log.gathered.clear();
  run.files.write(run.log.channel, lines, loc::kLogLine);
}

void gatherLogLines(RunState& run, const std::function<void()>& step) {
  // The count goes back down however the step ends; only a step that ends well writes.
  struct Gathering {
    explicit Gathering(RunState& state) : run(state) { ++run.log.gathering; }
    ~Gathering() { --run.log.gathering; }
    RunState& run;
  };
  {
    Gathering gathering(run);
    step();
  }
  if (run.log.gathering == 0) {
    flushActivityLog(run);
  }
}

void logNotice(RunState& run, std::string_view text, std::string_view reason) {
  logLine(run, text);
  run.platform.writeStderr("netbaler: " + std::string(reason) + "\n");
}

void closeActivityLog(RunState& run, unsigned location) {
  flushActivityLog(run);
  if (run.log.channel >= 0) {
    int channel = run.log.channel;
    run.log.channel = -1;
    run.files.close(channel, location);
  }
}

}  // namespace netbaler
