#include "schedule/schedule_line.h"

#include <gtest/gtest.h>

#include "failure/locations.h"
#include "failure/run_failure.h"
#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

TEST(ScheduleLine, ZoneLinesChooseTheOutboundDirectory) {
  struct Case {
    const char* line;
    int ourZone;
    const char* logged;
    const char* directory;
  };
  // Our own zone uses outboundDir as it is; another zone gets outboundBase plus a dot, three
  // hexadecimal digits and a separator. 21 is 0x15 and gives .015; 4095 gives .FFF, the last that
  // fits three digits. With our zone at 21, zone 1 gets .001, so the number 1 has no special
  // place.
  const Case kCases[] = {
      {"Z 1", 1, "For Zone 1\nUsing C:\\BT\\HOLD\\ as OUTBOUND Directory\n", "C:\\BT\\HOLD\\"},
      {"ZONE 2", 1, "For Zone 2\nUsing C:\\BT\\HOLD.002\\ as OUTBOUND Directory\n",
       "C:\\BT\\HOLD.002\\"},
      // Zones of more than one digit, named in hexadecimal as the mailer names them.
      {"ZONE 21", 1, "For Zone 21\nUsing C:\\BT\\HOLD.015\\ as OUTBOUND Directory\n",
       "C:\\BT\\HOLD.015\\"},
      {"ZONE 4095 ; last", 1, "For Zone 4095\nUsing C:\\BT\\HOLD.FFF\\ as OUTBOUND Directory\n",
       "C:\\BT\\HOLD.FFF\\"},
      {"ZONE 21", 21, "For Zone 21\nUsing C:\\BT\\HOLD\\ as OUTBOUND Directory\n",
       "C:\\BT\\HOLD\\"},
      {"Z 1", 21, "For Zone 1\nUsing C:\\BT\\HOLD.001\\ as OUTBOUND Directory\n",
       "C:\\BT\\HOLD.001\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    test::FakePlatform platform;
    RunState run(platform);
    run.options.ourZone = c.ourZone;
    run.options.outboundBase = "C:\\BT\\HOLD";
    run.options.outboundDir = "C:\\BT\\HOLD\\";
    run.line.text = c.line;
    dispatchScheduleLine(run);
    EXPECT_EQ(c.logged, platform.stdoutBytes());
    EXPECT_EQ(c.directory, run.line.zoneOutboundDir);
  }
}

// A zone line must name a zone: mail for a directory such as HOLD.00Z would wait where the
// mailer never looks.
TEST(ScheduleLine, ZoneLineWithoutAZoneNumberFails) {
  // ZONE2 has no blank, 0 and 4096 lie just outside the range, and in 2;X the digits run straight
  // into other text. The comment after 4095 in the test above is accepted because a blank
  // separates it.
  for (const char* line : {"ZONE2", "ZONE ", "Z X", "Z 0", "Z 4096", "Z 2;X", "Z -2"}) {
    SCOPED_TRACE(line);
    test::FakePlatform platform;
    RunState run(platform);
    run.options.ourZone = 1;
    run.line.text = line;
    run.line.number = 4;
    const RunFailure failure = test::expectFailure(
        [&] { dispatchScheduleLine(run); }, dos::kIllegalFunctionCall, loc::kZoneLineBadZone);
    EXPECT_EQ(std::string("control file line 4: \"") + line +
                  "\": no zone number 1 to 4095 after the first blank",
              failure.detail);
    // The refusal has to come before the zone is logged.
    EXPECT_EQ("", platform.stdoutBytes());
  }
}

// A comment line that begins with a blank and then a verb looks like a command: it is
// noted on the console and on standard error, and still does nothing.
TEST(ScheduleLine, CommentLinesDoNothing) {
  struct Case {
    const char* line;
    const char* noted;  // the command the note names; nullptr: no note
  };
  const Case kCases[] = {
      {"", nullptr},
      {"  SEND 100/1", "SEND 100/1"},
      {" ROUTEING", "ROUTEING"},
      {"   ", nullptr},
      {"  THE MAIL OF 100/1", nullptr},
      {"-SEND 100/1", nullptr},
      {"; SEND 100/1", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    test::FakePlatform platform;
    RunState run(platform);
    run.line.text = c.line;
    run.line.number = 4;
    run.line.verb = Verb::hold;
    dispatchScheduleLine(run);
    if (c.noted == nullptr) {
      EXPECT_EQ("", platform.stdoutBytes());
      EXPECT_EQ("", platform.stderrBytes());
    } else {
      EXPECT_EQ(
          std::string("Line 4 Begins With a Blank, Skipping It as a Comment: ") + c.noted + "\n",
          platform.stdoutBytes());
      EXPECT_EQ(std::string("netbaler: control file line 4: \"") + c.line +
                    "\": not run: a line that begins with a blank is a comment\n",
                platform.stderrBytes());
    }
    EXPECT_EQ("", run.dest.netNode);
  }
}

}  // namespace
}  // namespace netbaler
