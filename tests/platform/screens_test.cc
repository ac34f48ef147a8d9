#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix_platform.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

TEST(Cp437ToUtf8, FrameAndOtherUpperHalfCharacters) {
  EXPECT_EQ("╔═╗║╚╝", cp437ToUtf8("\xC9\xCD\xBB\xBA\xC8\xBC"));
  EXPECT_EQ("é½█ ", cp437ToUtf8("\x82\xAB\xDB\xFF"));
  EXPECT_EQ("NETBALER 1:250/7", cp437ToUtf8("NETBALER 1:250/7"));
}

// What a terminal screen sends down a pipe for a series of calls, up to its end.
std::string terminalBytes(const std::function<void(Screen&)>& draw, bool inColour = true) {
  // Nothing reads the pipe until drawing is over, so a draw function must send less than the pipe
  // can hold or its write would block.
  int ends[2];
  EXPECT_EQ(0, ::pipe(ends));
  {
    // The read loop below needs end of file, which comes only once the write end is closed. This
    // helper closes just ends[0], so it relies on ends[1] being closed by the time the screen is
    // gone.
    std::unique_ptr<Screen> screen = makeTerminalScreen(ends[1], true, inColour);
    EXPECT_EQ(80, screen->width());  // a pipe has no size: 80
    draw(*screen);
  }
  std::string bytes;
  char chunk[512];
  ssize_t got;
  while ((got = ::read(ends[0], chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  return bytes;
}

TEST(TerminalScreen, DrawsWithAnsiSequencesAndGivesTheColoursBack) {
  auto draw = [](Screen& screen) {
    screen.setColours(kYellow, kBlue);
    screen.clear();
    screen.write(" \xC9\xCD\xBB");
    EXPECT_EQ(5, screen.cursorColumn());
    screen.lineEnd();
    screen.setColours(kLightGrey, kBlack);
    screen.write("ok");
    screen.moveCursor(24, 1);  // a fresh row, wherever the output stands: no jump to row 24
    screen.moveCursor(24, 1);  // already there
    screen.moveCursor(24, 4);
    screen.write("x");
  };
  EXPECT_EQ(
      "\x1b[0;93;44m\x1b[2J\x1b[H ╔═╗\n"
      "\x1b[0;37;40mok\n   x\x1b[0m",
      terminalBytes(draw));
  // Without colours (NO_COLOR) nothing is to be given back.
  EXPECT_EQ("\x1b[2J\x1b[H ╔═╗\nok\n   x", terminalBytes(draw, false));
}

TEST(TerminalScreen, EndOfRunResetsTheColoursOnce) {
  std::string bytes = terminalBytes([](Screen& screen) {
    screen.endRun();  // nothing set yet
    screen.setColours(kLightGrey, kBlack);
    screen.endRun();
    screen.write("$");
  });
  EXPECT_EQ("\x1b[0;37;40m\x1b[0m$", bytes);
}

TEST(TerminalScreen, TheLastColumnMovesTheCursorToTheNextRowAtOnce) {
  std::string bytes = terminalBytes([](Screen& screen) {
    // 78 characters leave the cursor in column 79. Then "a" and "b" fill columns 79 and 80, the
    // line feed follows at once, and "c" lands in column 1.
    screen.write(std::string(78, 'x'));
    EXPECT_EQ(79, screen.cursorColumn());
    screen.write("abc");
    EXPECT_EQ(2, screen.cursorColumn());
  });
  EXPECT_EQ(std::string(78, 'x') + "ab\nc", bytes);
}

TEST(PlainScreen, RowsOfTextOnStandardOutputThenTheUsageOnStandardError) {
  test::FakePlatform platform;
  {
    std::unique_ptr<Screen> screen = makePlainScreen(platform);
    EXPECT_FALSE(screen->isTerminal());
    // Colours and clearing leave no bytes in a plain screen's output.
    screen->setColours(kYellow, kBlue);
    screen->clear();
    screen->write(" \xC9\xCD\xBB");
    EXPECT_EQ(5, screen->cursorColumn());
    screen->lineEnd();
    screen->write("open row");
    screen->moveCursor(7, 1);                      // a fresh row ends the open one
    screen->write(std::string(80, 'w') + "rest");  // wraps at 80 columns
    EXPECT_EQ(5, screen->cursorColumn());
    screen->toErrorStream();  // ends the open row where it began
    // The row is left open here; its line feed is written when the screen is destroyed.
    screen->write("usage");
  }
  EXPECT_EQ(" ╔═╗\nopen row\n" + std::string(80, 'w') + "\nrest\n", platform.stdoutBytes());
  EXPECT_EQ("usage\n", platform.stderrBytes());
}

TEST(ConsoleScreen, TerminalControlOnlyOnATerminalThatTakesIt) {
  struct Case {
    ScreenSettings settings;
    bool drawsOnTerminal;
  };
  const Case kCases[] = {
      {{.isTerminal = true, .term = "xterm"}, true},
      {{.isTerminal = true, .term = "xterm", .noColour = true}, true},
      {{.isTerminal = true, .term = "dumb"}, false},
      {{.isTerminal = false, .term = "xterm"}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.settings.term + (c.settings.isTerminal ? " terminal" : " no terminal"));
    test::FakePlatform platform;
    EXPECT_EQ(c.drawsOnTerminal,
              makeConsoleScreen(platform, STDOUT_FILENO, c.settings)->isTerminal());
  }
}

TEST(FakeScreen, RecordsCellsColoursAndCursor) {
  test::FakePlatform platform;
  test::FakeScreen& screen = platform.fakeScreen();
  screen.setColours(kYellow, kBlue);
  screen.clear();
  EXPECT_EQ(kBlue, screen.cell(25, 80).background);  // cleared in the current colours
  screen.write(" \xC9");
  screen.setColours(kLightGrey, kBlack);
  screen.write("A");
  // Cells keep the raw CP437 byte together with the colours in force when it was written.
  EXPECT_EQ(0xC9, screen.cell(1, 2).character);
  EXPECT_EQ(kYellow, screen.cell(1, 2).foreground);
  EXPECT_EQ(kLightGrey, screen.cell(1, 3).foreground);
  EXPECT_EQ(4, screen.cursorColumn());
  screen.lineEnd();
  // 80 of the 81 characters fill row 2 and the last goes to row 3, column 1.
  screen.write(std::string(81, 'z'));  // wraps at the width
  EXPECT_EQ(3, screen.cursorRow());
  EXPECT_EQ(2, screen.cursorColumn());
  EXPECT_EQ(std::string(80, 'z'), screen.rowText(2));
  // The literal is split because "\xC9A" would be read as one hex escape.
  EXPECT_EQ(
      " \xC9"
      "A" +
          std::string(77, ' '),
      screen.rowText(1));
}

TEST(FakeScreen, WithoutTerminalWritesWhatThePlainScreenWrites) {
  test::FakePlatform platform;
  platform.fakeScreen().setTerminal(false);
  Screen& screen = platform.screen();
  screen.write("\xC8\xCD\xBC");
  screen.lineEnd();
  screen.toErrorStream();
  screen.write("-S:");
  // Ends the open row on standard error while the screen still exists.
  screen.endRun();
  EXPECT_EQ("╚═╝\n", platform.stdoutBytes());
  EXPECT_EQ("-S:\n", platform.stderrBytes());
}

}  // namespace
}  // namespace netbaler
