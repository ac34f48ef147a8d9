// The console as a Unix console: what a run writes to standard output on a terminal of 80
// or 40 columns, under NO_COLOR or TERM=dumb, and with no terminal at all (cron).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <map>
#include <string>

#include "support/blackbox.h"

namespace netbaler::test {
namespace {

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Console, DrawsWithTerminalControlOnlyWhereItIsWanted) {
  struct Case {
    const char* name;
    int terminalColumns;  // 0: standard output is a pipe
    std::map<std::string, std::string> env;
    bool escapes;      // any terminal control at all (clearing, cursor, colours)
    bool colours;      // set during the run, and given back at its end
    bool framed;       // the boxes drawn with their frames
    bool cursorLines;  // the blank lines around the archiver that only move the cursor
  };
  const Case kCases[] = {
      {"terminal, 80 columns", 80, {{"TERM", "xterm"}}, true, true, true, true},
      {"terminal, 132 columns", 132, {{"TERM", "xterm"}}, true, true, true, true},
      {"terminal, 40 columns", 40, {{"TERM", "xterm"}}, true, true, false, true},
      {"NO_COLOR", 80, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true, false, true, true},
      {"TERM=dumb", 80, {{"TERM", "dumb"}}, false, false, true, false},
      {"TERM=dumb, 40 columns", 40, {{"TERM", "dumb"}}, false, false, false, false},
      {"no terminal", 0, {{"TERM", "xterm"}}, false, false, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.write("NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/9\r\n");
    tree.write("OUTB/00FA0009.OUT", "a packet for 250/9");
    RunOptions options{.env = c.env, .terminalColumns = c.terminalColumns};
    options.env["COMSPEC"] = sourceDirectory() + "/tests/support/recording_archiver.sh";
    if (!c.env.count("NO_COLOR")) {
      options.unsetEnv.push_back("NO_COLOR");
    }
    RunResult result = runNetbaler(
        tree, {"-S:A", "-P:OUTB", "-A:1:250/7", "-C:NETBALER.CTL", "-U:P", "-L:"}, options);
    const std::string& out = result.out;

    EXPECT_EQ("", result.err);  // a good run: nothing for cron to mail
    EXPECT_TRUE(holds(out, "Continuing with Schedule A: SENDING\n"));
    EXPECT_FALSE(holds(out, "\r"));  // LF alone ends every line
    EXPECT_EQ(c.escapes, holds(out, "\x1b["));
    EXPECT_EQ(c.colours, holds(out, "\x1b[0;93;44m"));
    if (c.colours) {
      EXPECT_EQ("\x1b[0m", out.substr(out.size() - 4));  // the prompt gets its own colours
    }
    EXPECT_EQ(c.framed, holds(out, "\u2554\u2550"));
    EXPECT_EQ(c.framed, holds(out, "   NETBALER Version"));  // centred in the frame, or a plain row
    EXPECT_TRUE(holds(out, "NETBALER Version"));
    EXPECT_EQ(c.cursorLines, holds(out, " \n \n\n"));
    // NETBALER.LOG is the same whatever the console is.
    EXPECT_TRUE(holds(tree.read("NETBALER.LOG"),
                      "SENDING\r\n250/9 Has a File Already Listed for Transmission, \r\n"));
  }
}

// A run ended by a signal (Ctrl-C, kill) while the archiver works gives the terminal its
// colours back before it dies as the signal says.
TEST(Console, ARunEndedByASignalGivesTheColoursBack) {
  TempTree tree;
  tree.write("NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/9\r\n");
  tree.write("OUTB/00FA0009.OUT", "a packet for 250/9");
  tree.write("killer.sh", "#!/bin/sh\nkill -TERM $PPID\n");
  ::chmod(tree.path("killer.sh").c_str(), 0755);
  RunOptions options{.env = {{"TERM", "xterm"}, {"COMSPEC", tree.path("killer.sh")}},
                     .unsetEnv = {"NO_COLOR"},
                     .terminalColumns = 80};
  RunResult result =
      runNetbaler(tree, {"-S:A", "-P:OUTB", "-A:1:250/7", "-C:NETBALER.CTL", "-U:P"}, options);
  EXPECT_EQ(128 + SIGTERM, result.exitCode);
  EXPECT_TRUE(holds(result.out, "\x1b[0;37;40m"));
  EXPECT_EQ("\x1b[0m", result.out.substr(result.out.size() - 4));
}

}  // namespace
}  // namespace netbaler::test
