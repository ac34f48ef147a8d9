#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/blackbox.h"

namespace netbaler::test {

inline constexpr const char* kWednesday = "2026-12-23 10:30:45";
inline constexpr const char* kTuesday = "2026-12-22 10:30:45";

/// Where a site's outbound lies on the disk and when its runs take place.
struct SiteSetup {
  /// The outbound's name on the disk; the command line names it OUTB, found without regard
  /// to case.
  std::string outboundDir = "outb";
  /// The frozen clock. On Wednesday the first packet is named 170A1E2D.PKT and the day's
  /// archives end in .WE1; on Tuesday 160A1E2D.PKT and .TU1.
  std::string fakeTime = kWednesday;
};

/// The outbound named OUTB on the disk, on a Tuesday: every path the run logs is the one the
/// files have.
inline const SiteSetup kTuesdaySite{"OUTB", kTuesday};

/// One site of the black-box tests: node 1:250/7 running schedule A over the outbound of a
/// fresh tree (-P:OUTB), opened by a zone line for our zone, with the recording archiver as
/// COMSPEC and the clock frozen. A test that runs one derives from FrozenClockTest, so it
/// skips without libfaketime instead of running on the real clock.
class MailSite {
 public:
  explicit MailSite(const SiteSetup& setup = {}) : outboundDir(setup.outboundDir) {
    // Without the frozen clock every line and name would carry the real time: the test
    // must skip instead, as FrozenClockTest does.
    EXPECT_FALSE(frozenClockLibrary().empty()) << "a test with a MailSite derives from "
                                                  "FrozenClockTest";
    tree.makeDir(outboundDir);
    options.fakeTime = setup.fakeTime;
    options.env["COMSPEC"] = sourceDirectory() + "/tests/support/recording_archiver.sh";
    options.env["NETBALER_TEST_RECORD"] = tree.path("archiver.rec");
  }

  /// Runs schedule A: a zone line for zone 1 (unless `zoneLine` is false), then `lines`;
  /// `program` in place of the built netbaler when given.
  RunResult run(const std::vector<std::string>& lines, const std::string& program = {}) {
    std::string control = "SCHED A\r\n";
    if (zoneLine) {
      control += "Z 1\r\n";
    }
    for (const std::string& line : lines) {
      control += line + "\r\n";
    }
    tree.write("NETBALER.CTL", control);
    std::vector<std::string> args = {
        "-S:A", "-P:" + outbound, "-A:1:250/7", "-C:NETBALER.CTL", "-U:" + archiverCode, "-L:"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (program.empty()) {
      return runNetbaler(tree, args, options);
    }
    options.cwd = tree.root();
    return runProgram(program, args, options);
  }

  /// The same with the clock frozen at `fakeTime` from now on.
  RunResult runAt(const std::vector<std::string>& lines, const std::string& fakeTime) {
    options.fakeTime = fakeTime;
    return run(lines);
  }

  /// NETBALER.LOG of a Wednesday run: its start lines, `lines`, and the completion line when
  /// the run `completed`.
  /// The log of a run whose schedule was refused before its first line ran: every line of
  /// a schedule is checked first.
  static std::string refusedLog() {
    return "NETBALER Run Started at 10:30:45 on 12-23-2026\r\n"
           "Using Control File NETBALER.CTL\r\n"
           "Processing Schedule A\r\n";
  }
  std::string expectedLog(const std::vector<std::string>& lines, bool completed = true) const {
    std::string log =
        "NETBALER Run Started at 10:30:45 on 12-23-2026\r\n"
        "Using Control File NETBALER.CTL\r\n"
        "Processing Schedule A\r\n";
    if (zoneLine) {
      log += "For Zone 1\r\nUsing " + outbound + "\\ as OUTBOUND Directory\r\n";
    }
    for (const std::string& line : lines) {
      log += line + "\r\n";
    }
    if (completed) {
      log += "NETBALER Run Completed with NO Errors at 10:30:45 on 12-23-2026\r\n";
    }
    return log;
  }

  /// The lines the last run logged for its schedule's work: after the zone line's two, up to
  /// the completion line (or the end, for a run ended by the error trap).
  std::vector<std::string> workLines() const {
    std::vector<std::string> lines;
    const std::string log = tree.read("NETBALER.LOG");
    std::size_t at = log.rfind("NETBALER Run Started at ");
    bool inWork = false;
    while (at != std::string::npos && at < log.size()) {
      std::size_t end = log.find("\r\n", at);
      std::string line = log.substr(at, end == std::string::npos ? end : end - at);
      at = end == std::string::npos ? end : end + 2;
      if (line.rfind("NETBALER Run Completed", 0) == 0) {
        break;
      }
      if (inWork) {
        lines.push_back(line);
      }
      inWork = inWork || line == "Using " + outbound + "\\ as OUTBOUND Directory";
    }
    return lines;
  }

  /// The BALERERR.LOG record of one failure of a Wednesday run.
  static std::string errorRecord(const std::string& message, int code, int location) {
    return "12-23-2026 10:30:45\r\n" + message + "\r\n " + std::to_string(code) + "  ON  " +
           std::to_string(location) + " \r\n";
  }

  /// Files of the outbound, by name as on disk.
  void put(const std::map<std::string, std::string>& files) const {
    for (const auto& [name, bytes] : files) {
      tree.write(outboundDir + "/" + name, bytes);
    }
  }
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    for (const std::string& name : tree.list(outboundDir)) {
      found[name] = tree.read(outboundDir + "/" + name);
    }
    return found;
  }

  std::string log() const { return readIfThere("NETBALER.LOG"); }
  std::string errorLog() const { return readIfThere("BALERERR.LOG"); }
  /// The archiver's calls, one line each: the argument count, then each argument in [].
  std::string records() const { return readIfThere("archiver.rec"); }
  /// The host path of a file of the tree.
  std::string host(const std::string& relative) const { return tree.path(relative); }
  /// A recorded call through COMSPEC with the PKPAK command line for these host paths.
  std::string pkpakCall(const std::string& archive, const std::string& packet) const {
    return "2 [/C] [PKPAK -OCT -m " + host(archive) + " " + host(packet) + "]\n";
  }
  /// A flow-file entry for an archive of the tree.
  std::string entry(const std::string& archive) const { return "#" + host(archive) + "\n"; }
  /// A flow-file entry for the archive `name` of the outbound.
  std::string outboundEntry(const std::string& name) const {
    return entry(outboundDir + "/" + name);
  }

  TempTree tree;
  RunOptions options;
  const std::string outboundDir;
  std::string outbound = "OUTB";
  std::string archiverCode = "P";
  std::vector<std::string> extraArgs;  // after the usual options (-M:, --relist)
  bool zoneLine = true;

 private:
  std::string readIfThere(const std::string& relative) const {
    return tree.exists(relative) ? tree.read(relative) : std::string();
  }
};

/// The bytes of a packet for a node: they only have to arrive in the right archive.
inline std::string packetBytes(const std::string& node) {
  return "packet for " + node + "\n";
}

}  // namespace netbaler::test
