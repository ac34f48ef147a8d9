#pragma once

// A site for the black-box tests of the outbound: our node 1:250/7, the outbound OUTB in
// the tree (-P:OUTB, so every path the run logs is relative), schedule A opened by a zone
// line for our zone, and the recording archiver as COMSPEC. The clock stands still on a
// Tuesday, so the archives of the day end in .TU1 and the first packet is 160A1E2D.PKT.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/blackbox.h"

namespace netbaler::test {

inline constexpr const char* kTuesday = "2026-12-22 10:30:45";

struct OutboundSite {
  TempTree tree;
  std::map<std::string, std::string> env;

  OutboundSite() {
    tree.makeDir("OUTB");
    env["COMSPEC"] = sourceDirectory() + "/tests/support/recording_archiver.sh";
  }

  /// Files of the outbound, by name as on disk.
  void put(const std::map<std::string, std::string>& files) const {
    for (const auto& [name, bytes] : files) {
      tree.write("OUTB/" + name, bytes);
    }
  }
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    for (const std::string& name : tree.list("OUTB")) {
      found[name] = tree.read("OUTB/" + name);
    }
    return found;
  }
  /// The entry a flow file holds for the archive `name` of the outbound.
  std::string entry(const std::string& name) const {
    return "#" + tree.path("OUTB/" + name) + "\n";
  }

  /// Runs schedule A made of `lines` (each ended by CR LF after the zone line).
  RunResult run(const std::vector<std::string>& lines, const char* time = kTuesday) const {
    std::string control = "SCHED A\r\nZ 1\r\n";
    for (const std::string& line : lines) {
      control += line + "\r\n";
    }
    tree.write("NETBALER.CTL", control);
    return runNetbaler(tree, {"-S:A", "-P:OUTB", "-A:1:250/7", "-C:NETBALER.CTL", "-U:P", "-L:"},
                       {.fakeTime = time, .env = env});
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
      inWork = inWork || line == "Using OUTB\\ as OUTBOUND Directory";
    }
    return lines;
  }
};

}  // namespace netbaler::test
