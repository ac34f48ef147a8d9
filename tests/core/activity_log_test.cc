#include "core/activity_log.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

class ActivityLog : public ::testing::Test {
 protected:
  void SetUp() override { platform.setCurrentDirectory("/W"); }
  test::FakePlatform platform;
  RunState run{platform};
};

TEST_F(ActivityLog, ConsoleAndFileFormsOfAMessage) {
  struct Case {
    std::string message;
    std::string console;
    std::string file;
  };
  const Case kCases[] = {
      // The console ends its lines with LF alone, the file with CR LF.
      {"Processing Schedule A", "Processing Schedule A\n", "Processing Schedule A\r\n"},
      {"", "\n", ""},                    // empty: console only
      {" SENDING", " SENDING\n", ""},    // led by a blank: console only
      {"AB\rCD", "AB\rCD\n", "AB\r\n"},  // the file gets the part before the CR
      {"A\xFF"
       "B",
       "A B\n",
       "A\xFF"
       "B\r\n"},  // 0xFF shows as a blank, stays in the file
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.console);
    test::FakePlatform fresh;
    fresh.setCurrentDirectory("/W");
    RunState state(fresh);
    state.options.logToFile = true;
    openActivityLog(state);
    logLine(state, c.message);
    EXPECT_EQ(c.console, fresh.stdoutBytes());
    EXPECT_EQ(c.file, fresh.fileBytes("/W/NETBALER.LOG"));
  }
}

TEST_F(ActivityLog, AppendsAfterEarlierRunsAtTheirCtrlZ) {
  platform.addFile("/W/NETBALER.LOG", "Earlier line\r\n\x1A");
  run.options.logToFile = true;
  openActivityLog(run);
  logLine(run, "Later line");
  EXPECT_EQ("Earlier line\r\nLater line\r\n", platform.fileBytes("/W/NETBALER.LOG"));
}

TEST_F(ActivityLog, WithoutLogToFileOnlyTheConsoleHearsIt) {
  run.options.logToFile = false;
  logLine(run, "Using Control File NETBALER.CTL");
  EXPECT_EQ("Using Control File NETBALER.CTL\n", platform.stdoutBytes());
  EXPECT_FALSE(platform.hasFile("/W/NETBALER.LOG"));
}

}  // namespace
}  // namespace netbaler
