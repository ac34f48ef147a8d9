#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/blackbox.h"

namespace netbaler::test {

/// One run of netbaler as node 1:250/7 over the outbound directory "outb" of a fresh tree
/// (named OUTB on the command line), with the recording archiver as COMSPEC and the clock
/// frozen on Wednesday 2026-12-23 at 10:30:45: the first packet is named 170A1E2D.PKT and
/// the day's archives end in .WE1.
class MailRun {
 public:
  MailRun() {
    tree.makeDir("outb");
    options.fakeTime = "2026-12-23 10:30:45";
    options.env["COMSPEC"] = sourceDirectory() + "/tests/support/recording_archiver.sh";
    options.env["NETBALER_TEST_RECORD"] = tree.path("archiver.rec");
  }

  /// Runs schedule A: a zone line for zone 1 (unless `zoneLine` is false), then `lines`.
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
    if (program.empty()) {
      return runNetbaler(tree, args, options);
    }
    options.cwd = tree.root();
    return runProgram(program, args, options);
  }

  /// NETBALER.LOG of the run: its start lines, `lines`, and the completion line when the
  /// run `completed`.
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

  /// The BALERERR.LOG record of one failure.
  static std::string errorRecord(const std::string& message, int code, int location) {
    return "12-23-2026 10:30:45\r\n" + message + "\r\n " + std::to_string(code) + "  ON  " +
           std::to_string(location) + " \r\n";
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

  TempTree tree;
  RunOptions options;
  std::string outbound = "OUTB";
  std::string archiverCode = "P";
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
