// Whatever platform call of a run fails, the run leaves no busy flag of its own behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

void prepareSite(FakePlatform& fake) {
  fake.addFile("/run/NETBALER.CTL",
               "SCHED A\r\nZ 1\r\nSEND 250/9\r\nHOLD 250/4\r\nSEND 250/5\r\nSEND 250/ALL\r\n"
               "ROUTE 250/1 250/2 OTHERS\r\n");
  fake.addFile("/run/OUTB/00FA0009.OUT", "9");
  fake.addFile("/run/OUTB/00FA0004.CLO", "");   // becomes a .HLO
  fake.addFile("/run/OUTB/00000002.TU1", "");   // 250/5's truncated archive
  fake.addFile("/run/OUTB/00FA0006.OUT", "6");  // for 250/ALL
  fake.addFile("/run/OUTB/00FA0001.OUT", "1");  // the hub's
  fake.addFile("/run/OUTB/00FA0002.OUT", "2");  // routed
  fake.addFile("/run/OUTB/mail.out", "m");      // for OTHERS
  fake.setProgram("/bin/command", appendingArchiver);
  fake.setEnvironment("COMSPEC", "/bin/command");
  fake.setNow({2026, 12, 22, 10, 30, 45});
}

std::vector<std::string> flagsLeft(const FakePlatform& fake) {
  std::vector<std::string> flags;
  for (const std::string& name : fake.names("/run/OUTB")) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bsy") == 0) {
      flags.push_back(name);
    }
  }
  return flags;
}

TEST(BusyFlagsFaults, NoFlagOutlivesTheRunWhereverItFails) {
  const std::string tail = "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P";
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    FakePlatform fake;
    prepareSite(fake);
    fake.failCall(n, EIO);
    runNetbaler(fake, tail);
    EXPECT_EQ(std::vector<std::string>{}, flagsLeft(fake)) << fake.callLog().at(n - 1);
    if (fake.callCount() < n) {
      EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG"));  // the last run went through
      break;
    }
  }
}

}  // namespace
}  // namespace netbaler
