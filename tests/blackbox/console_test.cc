// The console as a Unix console: what a run writes to standard output on a terminal of 80
// or 40 columns, under NO_COLOR or TERM=dumb, and with no terminal at all (cron).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// What a terminal shows after `bytes`: every row it ever held (those scrolled off the top
// kept, so the whole output can be read in order), where its cursor ends, and how often it
// was cleared. Enough of a terminal for a run's output: UTF-8 text, LF as the line
// discipline makes it (CR LF), a character in the last column waiting to wrap until the
// next one, and the escape sequences for clearing, the cursor's position and colours.
struct Terminal {
  std::vector<std::u32string> rows;
  std::size_t top = 0;  // the row at the top of the window
  std::size_t row = 0;
  int column = 0;
  bool pendingWrap = false;
  int clears = 0;
};

Terminal shown(const std::string& bytes, int columns, int height) {
  Terminal t;
  t.rows.assign(static_cast<std::size_t>(height), std::u32string());
  auto newline = [&] {
    ++t.row;
    t.column = 0;
    t.pendingWrap = false;
    if (t.row == t.rows.size()) {
      t.rows.emplace_back();
    }
    if (t.row >= t.top + static_cast<std::size_t>(height)) {
      ++t.top;
    }
  };
  for (std::size_t at = 0; at < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (c == 0x1b && at + 1 < bytes.size() && bytes[at + 1] == '[') {
      std::size_t end = bytes.find_first_of("ABCDHJKfm", at + 2);
      std::string arguments = bytes.substr(at + 2, end - at - 2);
      char command = bytes[end];
      if (command == 'J') {
        ++t.clears;
        for (std::size_t r = t.top; r < t.top + static_cast<std::size_t>(height); ++r) {
          t.rows[r].clear();
        }
      } else if (command == 'H' || command == 'f') {
        int r = 1, k = 1;
        std::sscanf(arguments.c_str(), "%d;%d", &r, &k);
        t.row = t.top + static_cast<std::size_t>(r - 1);
        t.column = k - 1;
        t.pendingWrap = false;
      }
      at = end + 1;
      continue;
    }
    if (c == '\n') {
      newline();
      ++at;
      continue;
    }
    char32_t character = c;
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (length > 1) {
      character = c & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i) {
        character = character << 6 | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
      }
    }
    at += length;
    if (t.pendingWrap) {
      newline();
    }
    std::u32string& line = t.rows[t.row];
    if (line.size() <= static_cast<std::size_t>(t.column)) {
      line.resize(static_cast<std::size_t>(t.column) + 1, U' ');
    }
    line[static_cast<std::size_t>(t.column)] = character;
    if (t.column == columns - 1) {
      t.pendingWrap = true;
    } else {
      ++t.column;
    }
  }
  return t;
}

std::string ascii(const std::u32string& row) {
  std::string text;
  for (char32_t c : row) {
    text += c < 0x80 ? static_cast<char>(c) : '#';
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// On a terminal of any height the run writes on from where its output stands: every line
// of the log shows, in order, none written over another, and the prompt comes under the
// last one. The screen is cleared once. On 40 columns the banner's texts break at blanks.
TEST(Console, ATerminalOfAnySizeShowsEveryLineOnce) {
  struct Size {
    int columns;
    int rows;
  };
  for (const Size size : {Size{80, 50}, Size{132, 50}, Size{80, 25}, Size{40, 50}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    TempTree tree;
    tree.write("NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/9\r\nHOLD 250/5\r\nPOLL 250/3\r\n");
    tree.write("OUTB/00FA0009.OUT", "a packet for 250/9");
    tree.write("OUTB/00FA0005.OUT", "a packet for 250/5");
    RunOptions options{.env = {{"TERM", "xterm"}},
                       .unsetEnv = {"NO_COLOR"},
                       .terminalColumns = size.columns,
                       .terminalRows = size.rows};
    options.env["COMSPEC"] = sourceDirectory() + "/tests/support/recording_archiver.sh";
    RunResult result = runNetbaler(
        tree, {"-S:A", "-P:OUTB", "-A:1:250/7", "-C:NETBALER.CTL", "-U:P", "-L:"}, options);
    Terminal terminal = shown(result.out, size.columns, size.rows);
    EXPECT_EQ(1, terminal.clears);

    std::vector<std::string> lines;  // what the terminal shows, empty rows left out
    std::size_t lastText = 0;
    for (std::size_t r = 0; r < terminal.rows.size(); ++r) {
      if (!ascii(terminal.rows[r]).empty()) {
        lines.push_back(ascii(terminal.rows[r]));
        lastText = r;
      }
    }
    std::istringstream log(tree.read("NETBALER.LOG"));
    std::size_t next = 0;
    for (std::string line; std::getline(log, line);) {
      line.pop_back();  // its CR
      // Shown without its trailing blanks; a line wider than the terminal by its first row.
      line = line.substr(
          0, std::min(line.find_last_not_of(' ') + 1, static_cast<std::size_t>(size.columns)));
      auto found = std::find(lines.begin() + static_cast<std::ptrdiff_t>(next), lines.end(), line);
      EXPECT_NE(lines.end(), found) << "not shown in order, whole: " << line;
      next = found == lines.end() ? next : static_cast<std::size_t>(found - lines.begin()) + 1;
    }
    EXPECT_GT(terminal.row, lastText) << "the prompt lands inside the output";
    EXPECT_EQ(0, terminal.column);
    if (size.columns == 40) {
      // No word of the banner's texts is broken over two rows.
      for (const char* word : {"Companion", "VELLUMIX", "Developers", "Processing"}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
          return line.find(word) != std::string::npos;
        })) << word;
      }
    }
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
