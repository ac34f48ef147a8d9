#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/blackbox.h"

namespace netbaler::test {
namespace {

// Each path reaches the archiver as one argument, blanks and all, through the built-in
// interpreter (the archiver found on PATH) and through COMSPEC (the one line after "/C").
// -P: ends at a blank, so a blank comes from the current directory of a relative -P:.
using ArchiverArguments = FrozenClockTest;

TEST_F(ArchiverArguments, HostPathsWithBlanksReachTheArchiverWhole) {
  struct Case {
    const char* name;
    std::string cwd;        // where netbaler runs, relative to the tree
    std::string outbound;   // -P:, relative to the current directory
    std::string directory;  // the outbound on disk, relative to the current directory
    bool comspec;
  };
  const std::string longName(120, 'o');
  const Case kCases[] = {
      {"blank in the current directory, built-in", "mail dir", "OUTB", "outb", false},
      {"blank in the current directory, COMSPEC", "mail dir", "OUTB", "outb", true},
      {"outbound path of 140 characters, built-in", "spool", "OUT\\\\" + longName,
       "out/" + longName, false},
  };
  const std::string archiver = sourceDirectory() + "/tests/support/recording_archiver.sh";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string cwd = tree.path(c.cwd);
    const std::string outbound = cwd + "/" + c.directory;
    tree.write(c.cwd + "/" + c.directory + "/00fa0009.out", "packet for 250/9\n");
    tree.write(c.cwd + "/NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/9\r\n");
    RunOptions options;
    options.cwd = cwd;
    options.fakeTime = "2026-12-23 10:30:45";
    options.env["NETBALER_TEST_RECORD"] = tree.path("archiver.rec");
    if (c.comspec) {
      options.env["COMSPEC"] = archiver;
    } else {
      tree.makeDir("bin");
      std::filesystem::copy_file(archiver, tree.path("bin/pkpak"));
      options.env["PATH"] = tree.path("bin") + ":/usr/bin:/bin";
    }
    runNetbaler(tree, {"-S:A", "-P:" + c.outbound, "-A:1:250/7", "-C:NETBALER.CTL", "-U:P"},
                options);

    const std::string archive = outbound + "/0000FFFE.WE1";
    const std::string packet = outbound + "/170A1E2D.PKT";
    EXPECT_EQ(c.comspec ? "2 [/C] [PKPAK -OCT -m " + archive + " " + packet + "]\n"
                        : "4 [-OCT] [-m] [" + archive + "] [" + packet + "]\n",
              tree.read("archiver.rec"));
    EXPECT_EQ("packet for 250/9\n", tree.read(c.cwd + "/" + c.directory + "/0000FFFE.WE1"));
    EXPECT_EQ("#" + archive + "\n", tree.read(c.cwd + "/" + c.directory + "/00FA0009.CLO"));
    EXPECT_FALSE(tree.exists(c.cwd + "/BALERERR.LOG"));
  }
}

}  // namespace
}  // namespace netbaler::test
