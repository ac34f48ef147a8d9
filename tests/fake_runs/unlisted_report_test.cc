// The report of unlisted archives at the end of a run takes the archives the run listed
// itself as listed: it reads flow files only for an archive of another run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "run/driver.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

const char kTail[] = "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P -L:";

int flowFileReads(const FakePlatform& fake) {
  return static_cast<int>(
      std::count_if(fake.callLog().begin(), fake.callLog().end(), [](const std::string& call) {
        return call.rfind("read /run/OUTB/", 0) == 0 && call.size() > 4 &&
               call.compare(call.size() - 2, 2, "LO") == 0;
      }));
}

TEST(UnlistedReport, ReadsNoFlowFileWhenEveryArchiveIsOneTheRunListed) {
  struct Case {
    const char* what;
    bool earlierArchive;  // an archive of another run, with data, that no flow file lists
    bool readsFlowFiles;
    const char* stderrText;
  };
  const Case kCases[] = {
      {"only the run's own archives", false, false, ""},
      {"an archive of an earlier run", true, true,
       "netbaler: unlisted archive /run/OUTB/00000003.MO1 for 1:250/4: no flow file lists it "
       "(--relist lists it)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.addFile("/run/NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/ALL\r\n");
    for (const char* packet : {"00FA0001.OUT", "00FA0002.OUT", "00FA0003.OUT"}) {
      fake.addFile(std::string("/run/OUTB/") + packet, packet);
    }
    if (c.earlierArchive) {
      fake.addFile("/run/OUTB/00000003.MO1", "old bundle");
    }
    fake.setProgram("/usr/lib/netbaler/pkpak", [](FakePlatform&, const auto&) { return 1; });
    fake.setNow({2026, 12, 22, 10, 30, 45});
    runNetbaler(fake, kTail);
    ASSERT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
    EXPECT_EQ(c.readsFlowFiles, flowFileReads(fake) > 0);
    EXPECT_EQ(c.stderrText, fake.stderrBytes());
  }
}

}  // namespace
}  // namespace netbaler
