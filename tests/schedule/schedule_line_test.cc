#include "schedule/schedule_line.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

TEST(ScheduleLine, ZoneLinesChooseTheOutboundDirectory) {
  struct Case {
    const char* line;
    const char* ourZone;
    const char* logged;
    const char* directory;
  };
  const Case kCases[] = {
      {"Z 1", "1", "For Zone 1\nUsing C:\\BT\\HOLD\\ as OUTBOUND Directory\n", "C:\\BT\\HOLD\\"},
      {"ZONE 2", "1", "For Zone 2\nUsing C:\\BT\\HOLD.002\\ as OUTBOUND Directory\n",
       "C:\\BT\\HOLD.002\\"},
      {"ZONE 21", "1", "For Zone 2\nUsing C:\\BT\\HOLD.002\\ as OUTBOUND Directory\n",
       "C:\\BT\\HOLD.002\\"},  // one character only
      {"ZONE2", "1", "For Zone Z\nUsing C:\\BT\\HOLD.00Z\\ as OUTBOUND Directory\n",
       "C:\\BT\\HOLD.00Z\\"},  // no blank: the line's own first character
      {"ZONE ", "1", "For Zone \nUsing C:\\BT\\HOLD.00\\ as OUTBOUND Directory\n",
       "C:\\BT\\HOLD.00\\"},  // the blank ends the line: no zone
      {"ZONE ", "", "For Zone \nUsing C:\\BT\\HOLD\\ as OUTBOUND Directory\n", "C:\\BT\\HOLD\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    test::FakePlatform platform;
    RunState run(platform);
    run.ourZone = c.ourZone;
    run.outboundBase = "C:\\BT\\HOLD";
    run.outboundDir = "C:\\BT\\HOLD\\";
    run.schedLine = c.line;
    dispatchScheduleLine(run);
    EXPECT_EQ(c.logged, platform.stdoutBytes());
    EXPECT_EQ(c.directory, run.zoneOutboundDir);
  }
}

TEST(ScheduleLine, CommentLinesDoNothing) {
  for (const char* line : {"", "  SEND 100/1", "-SEND 100/1", "; SEND 100/1"}) {
    SCOPED_TRACE(line);
    test::FakePlatform platform;
    RunState run(platform);
    run.schedLine = line;
    run.routeVerb = "HOLD";
    dispatchScheduleLine(run);
    EXPECT_EQ("", platform.stdoutBytes());
    EXPECT_EQ("", run.destNetNode);
  }
}

}  // namespace
}  // namespace netbaler
