#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/blackbox.h"

namespace netbaler::test {
namespace {

// Each path reaches the archiver as one argument, blanks and all, through the built-in
// interpreter (the archiver found on PATH) and through COMSPEC (the one line after "/C",
// where a path that holds a blank stands in double quotes, as interpreters split a line).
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
    const bool blank = c.cwd.find(' ') != std::string::npos;
    const std::string quote = blank ? "\"" : "";
    EXPECT_EQ(c.comspec ? "2 [/C] [PKPAK -OCT -m " + quote + archive + quote + " " + quote +
                              packet + quote + "]\n"
                        : "4 [-OCT] [-m] [" + archive + "] [" + packet + "]\n",
              tree.read("archiver.rec"));
    EXPECT_EQ("packet for 250/9\n", tree.read(c.cwd + "/" + c.directory + "/0000FFFE.WE1"));
    EXPECT_EQ("#" + archive + "\n", tree.read(c.cwd + "/" + c.directory + "/00FA0009.CLO"));
    EXPECT_FALSE(tree.exists(c.cwd + "/BALERERR.LOG"));
  }
}

// The bundled pkpak as an outside program, through a COMSPEC that splits its line as a
// shell does (blanks, and double quotes around a word): the archive is a real one, made in
// a directory with a blank in its name. A path with a double quote, which that line cannot
// carry, stops the run before the archiver, and the packet waits as it was.
TEST_F(ArchiverArguments, ComspecCarriesAPathWithABlankAndRefusesOneWithAQuote) {
  struct Case {
    const char* cwd;
    bool archived;
  };
  const Case kCases[] = {{"mail dir", true}, {"mail \"dir\"", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cwd);
    TempTree tree;
    const std::string cwd = c.cwd;
    tree.write(cwd + "/outb/00fa0009.out", "packet for 250/9\n");
    tree.write(cwd + "/NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/9\r\n");
    tree.write("comspec.sh",
               "#!/bin/sh\n[ \"$1\" = /C ] || exit 2\neval \"set -- $2\"\nshift\nexec " +
                   buildDirectory() + "/pkpak \"$@\"\n");
    std::filesystem::permissions(tree.path("comspec.sh"), std::filesystem::perms::owner_all);
    RunOptions options;
    options.cwd = tree.path(cwd);
    options.fakeTime = "2026-12-23 10:30:45";
    options.env["COMSPEC"] = tree.path("comspec.sh");
    RunResult result = runNetbaler(
        tree, {"-S:A", "-P:OUTB", "-A:1:250/7", "-C:NETBALER.CTL", "-U:P", "-L:"}, options);
    const std::string archive = tree.path(cwd + "/outb/0000FFFE.WE1");
    if (c.archived) {
      EXPECT_EQ("", result.err);
      EXPECT_FALSE(tree.exists(cwd + "/BALERERR.LOG"));
      RunResult listing = runProgram(buildDirectory() + "/pkpak", {"-v", archive}, {});
      EXPECT_NE(std::string::npos, listing.out.find("170A1E2D.PKT")) << listing.out;
      EXPECT_EQ("#" + archive + "\n", tree.read(cwd + "/outb/00FA0009.CLO"));
      EXPECT_FALSE(tree.exists(cwd + "/outb/00fa0009.out"));
    } else {
      EXPECT_EQ("12-23-2026 10:30:45\r\nCritical Error \r\n 5  ON  3910 \r\n",
                tree.read(cwd + "/BALERERR.LOG"));
      EXPECT_NE(std::string::npos, result.err.find("holds a double quote")) << result.err;
      EXPECT_EQ("packet for 250/9\n", tree.read(cwd + "/outb/00fa0009.out"));
      EXPECT_FALSE(tree.exists(cwd + "/outb/0000FFFE.WE1"));
    }
  }
}

}  // namespace
}  // namespace netbaler::test
