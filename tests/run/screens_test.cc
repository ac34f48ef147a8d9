#include "run/screens.h"

#include <gtest/gtest.h>

#include "failure/run_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

// 186 is 0xBA, the frame byte that the rows below spell in hexadecimal. The cast makes it a plain
// char, which may be signed, so that it compares equal to a char taken from a row string.
const char kVertical = static_cast<char>(186);

// The argument is twice the wanted column: 3 is 80 - 77 and -37 is 40 - 77, where 77 is the 75
// inner columns plus two for the frame. An exact half goes to the even neighbour, so 25.5 goes up
// to 26 but 20.5 down to 20.
TEST(Screens, HalvesRoundToEven) {
  EXPECT_EQ(2, halfRoundedToEven(3));      // left frame on 80 columns: 1.5
  EXPECT_EQ(78, halfRoundedToEven(155));   // right frame: 77.5
  EXPECT_EQ(26, halfRoundedToEven(51));    // 25.5
  EXPECT_EQ(20, halfRoundedToEven(41));    // 20.5
  EXPECT_EQ(-18, halfRoundedToEven(-37));  // left frame on 40 columns: -18.5
}

class BoxLines : public ::testing::Test {
 protected:
  void SetUp() override {
    run.screens.width = 80;
    run.screens.boxWidth = 75;
  }
  // Must stay declared before run, which is built from it: members are initialised in declaration
  // order.
  test::FakePlatform platform;
  RunState run{platform};
};

// The start column is half of 80 - length. 74 gives 3, just behind the frame in column 2; 75 gives
// 2.5, rounded to 2, which the cursor has passed, so the text moves to row 2. The states made in
// the loop do not go through SetUp and get no width from it.
TEST_F(BoxLines, CentredTextStartColumns) {
  struct Case {
    int length;
    int row;  // 1: on the box line, 2: pushed to a new line
    int column;
  };
  const Case kCases[] = {
      {29, 1, 26}, {39, 1, 20}, {44, 1, 18},
      {62, 1, 9},  {74, 1, 3},  {75, 2, 2},  // the cursor already stands beyond column 2
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    test::FakePlatform fresh;
    RunState state(fresh);
    boxCentered(state, std::string(static_cast<std::size_t>(c.length), 'X'));
    const std::string row = fresh.fakeScreen().rowText(c.row);
    EXPECT_EQ(kVertical, fresh.fakeScreen().rowText(1)[1]);
    EXPECT_EQ(static_cast<std::size_t>(c.column - 1), row.find('X'));
    // The span from the first to the last X equals the length when the text landed whole on this
    // row.
    EXPECT_EQ(static_cast<std::size_t>(c.length), row.rfind('X') - row.find('X') + 1);
  }
}

TEST_F(BoxLines, FramesRunFromColumnTwoToSeventyEight) {
  boxTop(run);
  boxLeft(run, "");
  boxLeft(run, "-S:[SCHEDULE TAG]");
  boxBottom(run);
  test::FakeScreen& screen = platform.fakeScreen();
  EXPECT_EQ(" \xC9" + std::string(75, '\xCD') + "\xBB", screen.rowText(1).substr(0, 78));
  EXPECT_EQ(" \xBA" + std::string(75, ' ') + "\xBA", screen.rowText(2).substr(0, 78));
  // One blank and 17 characters of text leave 57 of the 75 inner columns to fill.
  EXPECT_EQ(" \xBA -S:[SCHEDULE TAG]" + std::string(57, ' ') + "\xBA",
            screen.rowText(3).substr(0, 78));
  EXPECT_EQ(" \xC8" + std::string(75, '\xCD') + "\xBC", screen.rowText(4).substr(0, 78));
  EXPECT_EQ(5, screen.cursorRow());
  EXPECT_EQ(1, screen.cursorColumn());
}

TEST(Screens, BannerInItsColoursThenGreyOnBlack) {
  test::FakePlatform platform;
  RunState run(platform);
  run.options.ourNetNode = "100/5";
  showBanner(run);
  test::FakeScreen& screen = platform.fakeScreen();
  EXPECT_EQ(80, run.screens.width);
  EXPECT_EQ(0u, screen.rowText(1).find(" \xC9"));
  // With 100/5 the text has 44 characters and starts at column 18, offset 17. The usage screen
  // test sets no address, which leaves 39 characters and offset 19.
  EXPECT_EQ(17u, screen.rowText(5).find("Processing OUT Pkts. From VELLUMIX for 100/5"));
  EXPECT_EQ(0u, screen.rowText(6).find(" \xC8"));
  EXPECT_EQ(14, screen.cell(3, 40).foreground);
  EXPECT_EQ(1, screen.cell(3, 40).background);
  EXPECT_EQ(7, screen.cursorRow());
  EXPECT_EQ(1, screen.cursorColumn());
  // The colours left active show only on the next character written, so one is written and its
  // cell read.
  screen.write("x");
  EXPECT_EQ(7, screen.cell(7, 1).foreground);
  EXPECT_EQ(0, screen.cell(7, 1).background);
}

// Width 40 comes as a pair: a terminal is measured and loses the frame, other output ignores the
// 40 and is laid out for 80. The frame ends in column 78, so a terminal needs at least that many
// columns to get one.
TEST(Screens, WidthIsMeasuredOnlyOnATerminal) {
  struct Case {
    bool isTerminal;
    int width;
    int screenWidth;
    int frameColumn;  // of the top-left corner; 0: no frame, the texts as plain rows
  };
  const Case kCases[] = {
      {true, 80, 80, 2}, {true, 132, 80, 2},
      {true, 78, 80, 2},                      // the right frame in the last column
      {true, 77, 80, 0},                      // measured as 80, but the frame would not fit
      {true, 40, 40, 0}, {false, 40, 80, 2},  // plain rows are as wide as the box needs
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.isTerminal ? " terminal" : " plain"));
    test::FakePlatform platform;
    platform.fakeScreen().setTerminal(c.isTerminal);
    platform.fakeScreen().setWidth(c.width);
    RunState run(platform);
    run.options.ourNetNode = "250/7";
    showBanner(run);
    EXPECT_EQ(c.screenWidth, run.screens.width);
    test::FakeScreen& screen = platform.fakeScreen();
    if (c.frameColumn > 0) {
      EXPECT_EQ(static_cast<std::size_t>(c.frameColumn - 1), screen.rowText(1).find('\xC9'));
      continue;
    }
    // Unframed: each text from column 1 of a row of its own (a longer one runs on into
    // the next row), no frame character anywhere.
    std::string rows;
    // The bar closes each row, so a match that begins with a bar proves that the text starts in
    // column 1.
    for (int row = 1; row < screen.cursorRow(); ++row) {
      rows += screen.rowText(row) + "|";
    }
    EXPECT_EQ(0u, rows.find("NETBALER Version "));
    EXPECT_NE(std::string::npos, rows.find("|Processing OUT Pkts."));
    EXPECT_EQ(std::string::npos, rows.find_first_of("\xC9\xBA\xC8"));
  }
}

// The three optional lines after the five options take the empty rows around them and one
// more: the box ends in row 24, above the last row of a 25-row screen.
TEST(Screens, UsageScreenFillsRowsSevenToTwentyFour) {
  test::FakePlatform platform;
  RunState run(platform);
  EXPECT_THROW(showUsageScreen(run), RunEnded);
  test::FakeScreen& screen = platform.fakeScreen();
  EXPECT_EQ(19u, screen.rowText(5).find("Processing OUT Pkts. From VELLUMIX for "));
  EXPECT_EQ(0u, screen.rowText(7).find(" \xC9"));
  EXPECT_EQ(25u, screen.rowText(8).find("Valid Command Line Parameters"));
  EXPECT_EQ(3u, screen.rowText(9).find("-A:[YOUR ADDRESS(as zone:net/node)]"));
  EXPECT_EQ(3u, screen.rowText(18).find("   Example -U:A"));
  EXPECT_EQ(3u, screen.rowText(19).find("--dry-run (Optional)"));
  EXPECT_EQ(3u, screen.rowText(20).find("--fail-status (Optional)"));
  EXPECT_EQ(3u, screen.rowText(21).find("--old-flag-hours=N (Optional)"));
  EXPECT_EQ(8u, screen.rowText(22).find("The Order or Case of Command Line Parameters is NOT"));
  EXPECT_EQ(25u, screen.rowText(23).find("BUT YOU MUST HAVE ALL FIVE !"));
  EXPECT_EQ(0u, screen.rowText(24).find(" \xC8"));
  EXPECT_EQ(25, screen.cursorRow());
  EXPECT_EQ(1, screen.cursorColumn());
}

}  // namespace
}  // namespace netbaler
