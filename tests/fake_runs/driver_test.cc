#include "run/driver.h"

#include <errno.h>
#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

const char kOptions[] = "-S:A -P:OUT -A:1:250/7 -C:NETBALER.CTL -U:P -L:";
const char kStartLine[] = "NETBALER Run Started at 10:30:45 on 12-23-2026\r\n";

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.setCurrentDirectory("/W");
    platform.setNow({2026, 12, 23, 10, 30, 45});
    platform.addDir("/W/OUT");
  }
  test::FakePlatform platform;
};

TEST_F(Driver, CompletedRunLeavesTheCursorUnderTheLines) {
  platform.addFile("/W/NETBALER.CTL", "SCHED A\r\n");
  EXPECT_EQ(0, runNetbaler(platform, kOptions));
  EXPECT_EQ(std::string(kStartLine) +
                "Using Control File NETBALER.CTL\r\nProcessing Schedule A\r\n"
                "Schedule A Holds No Command Line, Nothing To Do\r\n"
                "NETBALER Run Completed with NO Errors at 10:30:45 on 12-23-2026\r\n",
            platform.fileBytes("/W/NETBALER.LOG"));
  EXPECT_EQ(24, platform.fakeScreen().cursorRow());
  EXPECT_EQ(1, platform.fakeScreen().cursorColumn());
  EXPECT_FALSE(platform.hasFile("/W/BALERERR.LOG"));
}

TEST_F(Driver, FailuresOfTheLogBelongToNoPhase) {
  platform.addFile("/W/NETBALER.CTL", "SCHED A\r\n");
  platform.failPath("/W/NETBALER.LOG", EACCES);
  EXPECT_EQ(0, runNetbaler(platform, kOptions));
  EXPECT_EQ("12-23-2026 10:30:45\r\nUntrapped Critical Error\r\n 75  ON  780 \r\n",
            platform.fileBytes("/W/BALERERR.LOG"));
  EXPECT_EQ("", platform.stdoutBytes());  // the trap writes nothing on the console
}

TEST_F(Driver, FullDiskWhileLoggingAZoneLineIsNoControlFileFailure) {
  auto prepare = [](test::FakePlatform& fake) {
    fake.setCurrentDirectory("/W");
    fake.addDir("/W/OUT");
    fake.addFile("/W/NETBALER.CTL", "SCHED A\r\nZONE 1\r\n");
  };
  // A dry run tells which platform call writes the log's fourth line, "For Zone 1".
  test::FakePlatform dry;
  prepare(dry);
  runNetbaler(dry, kOptions);
  int logWrites = 0;
  int zoneLineCall = 0;
  for (std::size_t i = 0; i < dry.callLog().size() && zoneLineCall == 0; ++i) {
    if (dry.callLog()[i].rfind("write /W/NETBALER.LOG", 0) == 0 && ++logWrites == 4) {
      zoneLineCall = static_cast<int>(i) + 1;
    }
  }
  ASSERT_NE(0, zoneLineCall);

  prepare(platform);
  platform.failCall(zoneLineCall, ENOSPC);
  EXPECT_EQ(0, runNetbaler(platform, kOptions));
  EXPECT_EQ("12-23-2026 10:30:45\r\nUntrapped Critical Error\r\n 61  ON  7000 \r\n",
            platform.fileBytes("/W/BALERERR.LOG"));
  EXPECT_EQ(
      std::string(kStartLine) + "Using Control File NETBALER.CTL\r\nProcessing Schedule A\r\n",
      platform.fileBytes("/W/NETBALER.LOG"));
}

TEST_F(Driver, TwoFailedRunsLeaveTwoRecordsOldestFirst) {
  EXPECT_EQ(0, runNetbaler(platform, kOptions));
  platform.setNow({2026, 12, 23, 11, 0, 0});
  EXPECT_EQ(0, runNetbaler(platform, kOptions));
  EXPECT_EQ(
      "12-23-2026 10:30:45\r\nError Processing Control File\r\n 53  ON  820 \r\n"
      "12-23-2026 11:00:00\r\nError Processing Control File\r\n 53  ON  820 \r\n",
      platform.fileBytes("/W/BALERERR.LOG"));
}

TEST_F(Driver, FailureInsideTheTrapIsReportedOnTheConsole) {
  platform.failPath("/W/BALERERR.LOG", EACCES);
  EXPECT_EQ(0, runNetbaler(platform, kOptions));
  EXPECT_EQ(
      "NETBALER Run Started at 10:30:45 on 12-23-2026\n\nUsing Control File NETBALER.CTL\n"
      "Error Trap Failed: Path/File access error (75) ON 7500\n",
      platform.stdoutBytes());
  EXPECT_EQ(std::string(kStartLine) + "Using Control File NETBALER.CTL\r\n",
            platform.fileBytes("/W/NETBALER.LOG"));
}

}  // namespace
}  // namespace netbaler
