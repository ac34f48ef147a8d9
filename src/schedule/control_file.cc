#include "schedule/control_file.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/outbound_batch.h"
#include "core/activity_log.h"
#include "core/complete_run.h"
#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/unlisted_archives.h"
#include "schedule/schedule_line.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

// The most a control file may hold. A schedule of thousands of lines is far less: a larger
// file is no control file (a log or a spool named by mistake) and is not read.
constexpr std::uint64_t kControlFileLimit = 1024 * 1024;

[[noreturn]] void refuseLargeControlFile(const std::string& hostPath, std::uint64_t size) {
  raiseFailure(dos::kIllegalFunctionCall, loc::kControlFileTooLarge,
               "control file " + hostPath + " holds " + std::to_string(size) +
                   " bytes, more than the " + std::to_string(kControlFileLimit) +
                   " a control file may hold: give -C: the control file itself");
}

// Opened as checkControlFile says, and checked again on the open file, which is the one read.
int openControlFile(RunState& run) {
  checkControlFile(run);
  const int channel =
      run.files.openReadPlainFollowing(run.options.controlFile, loc::kOpenControlFile);
  const PathInfo opened = run.files.statOpen(channel, loc::kOpenControlFile);
  if (opened.size > kControlFileLimit) {
    refuseLargeControlFile(run.files.resolve(run.options.controlFile).path, opened.size);
  }
  return channel;
}

// A tab counts as a blank wherever the lines' rules speak of one.
void readScheduleLine(RunState& run, unsigned location) {
  run.line.text = run.control.reader.readLine(location);
  ++run.line.number;
  ascii::upcaseInPlace(run.line.text);
  std::replace(run.line.text.begin(), run.line.text.end(), '\t', ' ');
}

// A header holds "SCHED" anywhere, and the tag right after its first blank.
bool isSelectedHeader(const std::string& line, const std::string& tag) {
  if (line.find("SCHED") == std::string::npos) {
    return false;
  }
  std::size_t blank = line.find(' ');
  return blank != std::string::npos && blank + 1 < line.size() &&
         line.compare(blank + 1, 1, tag) == 0;
}

// The schedule ends at a line that begins with "SC" and does not end with the tag.
bool isEndLine(const std::string& line, const std::string& tag) {
  return line.compare(0, 2, "SC") == 0 && line.compare(line.size() - 1, 1, tag) != 0;
}

// A schedule that moves nothing would otherwise end "Completed with NO Errors", and its
// mail wait for ever.
void noteIdleSchedule(RunState& run) {
  const std::string& tag = run.options.scheduleTag;
  logNotice(run, "Schedule " + tag + " Holds No Command Line, Nothing To Do",
            "control file " + run.options.controlFile + ": schedule " + tag +
                " holds no command line: nothing done");
}

}  // namespace

void checkControlFile(RunState& run) {
  const HostPath host = run.files.resolve(run.options.controlFile);
  PathInfo info;
  if (!host.exists || run.platform.statPath(host.path, info) != 0) {
    return;  // a missing one fails as before, on opening
  }
  if (!info.isRegular) {
    const std::string what = info.type == EntryType::symlink ? "a symbolic link to no plain file"
                                                             : entryTypeText(info.type);
    raiseFailure(dos::kPathFileAccessError, loc::kControlFileNotPlain,
                 "control file " + host.path + " is " + what +
                     ", not a plain file: give -C: the control file itself");
  }
  if (info.size > kControlFileLimit) {
    refuseLargeControlFile(host.path, info.size);
  }
}

void runControlFile(RunState& run) {
  logLine(run, "Using Control File " + run.options.controlFile);
  run.control.channel = openControlFile(run);
  run.control.reader.attach(run.files, run.control.channel);
  selectSchedule(run);
  runSchedule(run);
}

void selectSchedule(RunState& run) {
  do {
    if (!run.control.reader.hasMoreData(loc::kHeaderDataCheck)) {
      logLine(run, "No Such Schedule Tag, Try Again !");
      raiseFailure(
          dos::kIllegalFunctionCall, loc::kNoSuchSchedule,
          "control file " + run.options.controlFile + ": no schedule " + run.options.scheduleTag);
    }
    readScheduleLine(run, loc::kReadHeaderLine);
  } while (!isSelectedHeader(run.line.text, run.options.scheduleTag));
  logLine(run, "Processing Schedule " + run.options.scheduleTag);
  // Until a zone line names another zone, the lines are for our own, in the -P: directory.
  run.line.zone = run.options.ourZone;
  run.line.zoneOutboundDir = run.options.outboundDir;
}

void runSchedule(RunState& run) {
  // The schedule's lines are read, and all of them checked, before the first one runs: a
  // mistake on a later line fails the run before any mail has moved.
  const int headerNumber = run.line.number;
  std::vector<std::string> lines;
  for (;;) {
    if (!run.control.reader.hasMoreData(loc::kBodyDataCheck)) {
      break;
    }
    readScheduleLine(run, loc::kReadBodyLine);
    if (isEndLine(run.line.text, run.options.scheduleTag)) {
      break;
    }
    lines.push_back(run.line.text);
  }
  const LineContext start = run.line;
  auto forEachLine = [&](const std::function<void()>& step) {
    run.line.number = headerNumber;
    for (const std::string& line : lines) {
      run.line.routeOrdinal = 0;
      run.line.text = line;
      ++run.line.number;
      step();
    }
  };
  forEachLine([&] { checkScheduleLine(run); });
  run.line = start;
  run.dest = Destination();
  forEachLine([&] { dispatchScheduleLine(run); });
  if (std::none_of(lines.begin(), lines.end(), isCommandLine)) {
    noteIdleSchedule(run);
  }
  // Every archive of the run is in place before the outbound is looked over.
  OutboundBatch::of(run).commit(run);
  reportUnlistedArchives(run);
  completeRun(run);
}

}  // namespace netbaler
