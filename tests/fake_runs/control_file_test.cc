#include "schedule/control_file.h"

#include <gtest/gtest.h>

#include "run/driver.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

const char kStart[] = "NETBALER Run Started at 10:30:45 on 12-23-2026\n\n";
const char kCompleted[] = "\nNETBALER Run Completed with NO Errors at 10:30:45 on 12-23-2026\n\n";

// The zone lines show which lines of the control file a run executed.
std::string zone(char z) {
  return std::string("For Zone ") + z + "\nUsing " +
         (z == '1' ? std::string("OUT\\") : std::string("OUT.00") + z + "\\") +
         " as OUTBOUND Directory\n";
}

TEST(ControlFile, SelectsAndEndsTheSchedule) {
  const std::string kTwoSchedules = "SCHED A\r\nZ 1\r\nSCHED B\r\nZ 2\r\n";
  struct Case {
    const char* name;
    std::string control;
    char tag;
    std::string body;  // after "Using Control File"
  };
  const Case kCases[] = {
      {"first schedule ends at the next header", kTwoSchedules, 'A',
       "Processing Schedule A\n" + zone('1')},
      {"second schedule ends at the end of the data", kTwoSchedules, 'B',
       "Processing Schedule B\n" + zone('2')},
      {"lower-case header", "sched a\r\nz 1\r\n", 'A', "Processing Schedule A\n" + zone('1')},
      {"header is the last line", "Z 2\r\nSCHED A", 'A', "Processing Schedule A\n"},
      {"tag after the first blank of the line", "SCHEDULE A\r\nZ 1\r\n", 'A',
       "Processing Schedule A\n" + zone('1')},
      {"nothing after Ctrl-Z is read", std::string("SCHED A\r\nZ 1\r\n\x1AZ 2\r\n"), 'A',
       "Processing Schedule A\n" + zone('1')},
      {"NUL bytes are dropped", std::string("SCHED A\r\nZ\0 2\r\n", 15), 'A',
       "Processing Schedule A\n" + zone('2')},
      {"a trailing blank makes a header an end line", "SCHED B\r\nZ 1\r\nSCHED B \r\nZ 2\r\n", 'B',
       "Processing Schedule B\n" + zone('1')},
      {"LF alone ends a line", "SCHED A\nZ 1\nSCHED B\nZ 2\n", 'A',
       "Processing Schedule A\n" + zone('1')},
      {"CR alone ends a line", "SCHED A\rZ 1\rSCHED B\rZ 2\r", 'B',
       "Processing Schedule B\n" + zone('2')},
      // A tab counts as a blank: in the header, after a zone line's word, at a comment's start.
      {"tabs are blanks", "SCHED\tA\r\n\tZ 2\r\nZ\t2\r\n", 'A',
       "Processing Schedule A\n" + zone('2')},
      {"comments and empty lines", "SCHED A\r\n\r\n; Z 2\r\n- Z 2\r\n  Z 2\r\nZ 1\r\n", 'A',
       "Processing Schedule A\n" + zone('1')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test::FakePlatform platform;
    platform.setCurrentDirectory("/W");
    platform.setNow({2026, 12, 23, 10, 30, 45});
    platform.addDir("/W/OUT");
    platform.addFile("/W/NETBALER.CTL", c.control);
    runNetbaler(platform, std::string("-S:") + c.tag + " -P:OUT -A:1:250/7 -C:NETBALER.CTL -U:P");
    // None of these schedules holds a command line, which the run notes at its end.
    EXPECT_EQ(kStart + std::string("Using Control File NETBALER.CTL\n") + c.body + "Schedule " +
                  c.tag + " Holds No Command Line, Nothing To Do\n" + kCompleted,
              platform.stdoutBytes());
    EXPECT_FALSE(platform.hasFile("/W/BALERERR.LOG"));
  }
}

// A tag the control file has no schedule for is a mistake of the control file: it is
// recorded, so that a run from cron does not pass for a good one.
TEST(ControlFile, ATagWithoutAScheduleIsAControlFileFailure) {
  for (const char* control : {"SCHED A\r\nZ 1\r\nSCHED B\r\n", ""}) {
    SCOPED_TRACE(control);
    test::FakePlatform platform;
    platform.setCurrentDirectory("/W");
    platform.setNow({2026, 12, 23, 10, 30, 45});
    platform.addDir("/W/OUT");
    platform.addFile("/W/NETBALER.CTL", control);
    runNetbaler(platform, "-S:C -P:OUT -A:1:250/7 -C:NETBALER.CTL -U:P");
    EXPECT_EQ(kStart + std::string("Using Control File NETBALER.CTL\n") +
                  "No Such Schedule Tag, Try Again !\n",
              platform.stdoutBytes());
    EXPECT_EQ("12-23-2026 10:30:45\r\nError Processing Control File\r\n 5  ON  870 \r\n",
              platform.fileBytes("/W/BALERERR.LOG"));
  }
}

}  // namespace
}  // namespace netbaler
