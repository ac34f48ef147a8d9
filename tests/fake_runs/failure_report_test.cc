// Every failed run tells standard error, in one line, what failed and where the record is.
#include "run/failure_report.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run/driver.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

const char kOptions[] = "-S:A -P:OUT -A:1:250/7 -C:NETBALER.CTL -U:P -L:";

void sendSite(test::FakePlatform& fake, const std::string& directory) {
  fake.setCurrentDirectory(directory);
  fake.addFile(directory + "/NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/9\r\n");
  fake.addFile(directory + "/OUT/00FA0009.OUT", "packet");
  fake.setProgram("/bin/command", appendingArchiver);
  fake.setEnvironment("COMSPEC", "/bin/command");
}

TEST(FailureReport, EveryFailedRunSaysOnStandardErrorWhatFailed) {
  const std::string longDirectory = "/" + std::string(140000, 'W');
  // "PKPAK -OCT -m " and two host paths of the long directory, a blank between them.
  const std::size_t longLine = 14 + 2 * (longDirectory.size() + 17) + 1;
  struct Case {
    const char* name;
    std::function<void(test::FakePlatform&)> prepare;
    std::string line;
  };
  const Case kCases[] = {
      {"control file missing",
       [](test::FakePlatform& fake) {
         fake.setCurrentDirectory("/W");
         fake.addDir("/W/OUT");
       },
       "netbaler: Error Processing Control File: error 53 at 820: open /W/NETBALER.CTL: No such "
       "file or directory (recorded in BALERERR.LOG)\n"},
      {"disk full while the flow file is written",
       [](test::FakePlatform& fake) {
         sendSite(fake, "/W");
         fake.failPath("/W/OUT/00FA0009.CL$", ENOSPC, test::FakeCall::write);
       },
       "netbaler: Error Creating or Updating FLO File: error 61 at 4400: write "
       "/W/OUT/00FA0009.CL$: No space left on device (recorded in BALERERR.LOG)\n"},
      {"the archiver fails",
       [](test::FakePlatform& fake) {
         sendSite(fake, "/W");
         fake.setProgram("/bin/command", [](test::FakePlatform&, const auto&) { return 3; });
       },
       "netbaler: Critical Error: error 5 at 4000: /bin/command exited with status 3 (recorded "
       "in BALERERR.LOG)\n"},
      {"the archiver's command line is longer than the host takes",
       [&](test::FakePlatform& fake) { sendSite(fake, longDirectory); },
       "netbaler: Critical Error: error 5 at 3900: the archiver's command line of " +
           std::to_string(longLine) +
           " bytes is longer than an argument may be (131071) (recorded in BALERERR.LOG)\n"},
      {"a read-only outbound cannot hold the lock",
       [](test::FakePlatform& fake) {
         sendSite(fake, "/W");
         fake.failPath("/W/OUT/NETBALER.LCK", EROFS, test::FakeCall::lock);
       },
       "netbaler: Error Taking Over OUTBOUND Directory: error 70 at 7710: open "
       "/W/OUT/NETBALER.LCK: Read-only file system (recorded in BALERERR.LOG)\n"},
      {"an outbound the user may not write cannot hold the lock",
       [](test::FakePlatform& fake) {
         sendSite(fake, "/W");
         fake.failPath("/W/OUT/NETBALER.LCK", EACCES, test::FakeCall::lock);
       },
       "netbaler: Error Taking Over OUTBOUND Directory: error 75 at 7710: open "
       "/W/OUT/NETBALER.LCK: Permission denied (recorded in BALERERR.LOG)\n"},
      {"the record cannot be written",
       [](test::FakePlatform& fake) {
         fake.setCurrentDirectory("/W");
         fake.addDir("/W/OUT");
         fake.failPath("/W/BALERERR.LOG", EACCES);
       },
       "netbaler: Error Processing Control File: error 53 at 820: open /W/NETBALER.CTL: No such "
       "file or directory (not recorded in BALERERR.LOG: open /W/BALERERR.LOG: Permission "
       "denied)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test::FakePlatform fake;
    c.prepare(fake);
    runNetbaler(fake, kOptions);
    EXPECT_EQ(c.line, fake.stderrBytes());
    EXPECT_EQ(std::string::npos, fake.stdoutBytes().find("netbaler:"));  // the console as it was
  }
}

TEST(FailureReport, TheCauseIsTheDetailElseThePathAndReasonElseTheCall) {
  RunFailure failure{58, 2700};
  EXPECT_EQ("File already exists", failureCause(failure));
  failure.call = "rename";
  EXPECT_EQ("rename: File already exists", failureCause(failure));
  failure.hostPath = "/o/170A1E2D.PKT";
  EXPECT_EQ("rename /o/170A1E2D.PKT: File already exists", failureCause(failure));
  failure.errnoValue = EEXIST;
  EXPECT_EQ("rename /o/170A1E2D.PKT: File exists", failureCause(failure));
  failure.detail = "line 3: SEND 65786/5: no such net";
  EXPECT_EQ("line 3: SEND 65786/5: no such net", failureCause(failure));
}

}  // namespace
}  // namespace netbaler
