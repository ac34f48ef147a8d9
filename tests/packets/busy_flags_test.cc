// Taking and giving back busy flags where the platform misbehaves or the mailer races us.

#include "packets/busy_flags.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "failure/locations.h"
#include "failure/run_failure.h"
#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

struct FlagSite {
  FakePlatform fake;
  RunState run{fake};
  FlagSite() {
    fake.addDir("/run/OUTB");
    run.options.outboundDir = "OUTB\\";
    run.line.zoneOutboundDir = "OUTB\\";
    run.dest.netNode = "250/9";
  }
};

TEST(BusyFlags, TakesFlagsUnderTheMailersNameWithOurProcessId) {
  FlagSite site;
  site.fake.setProcessId(4161);
  ASSERT_TRUE(takeBusyFlags(site.run, {"00FA0009", "00FA0001", "00FA0009"}, loc::kArchiveBusyFlag));
  EXPECT_EQ("4161 netbaler 170000000000\n", site.fake.fileBytes("/run/OUTB/00fa0009.bsy"));
  EXPECT_EQ("4161 netbaler 170000000000\n", site.fake.fileBytes("/run/OUTB/00fa0001.bsy"));
  EXPECT_EQ(2u, site.run.undo.heldBusyFlags.size());
  releaseBusyFlags(site.run);
  // The journal stays for the end of the run; the flags and their template are gone.
  EXPECT_EQ(std::vector<std::string>{"NETBALER.JNL"}, site.fake.names("/run/OUTB"));
  EXPECT_TRUE(site.run.undo.heldBusyFlags.empty());
}

// The mailer creates its flag between our look and our create: the node is busy, and what
// this call took already is given back.
TEST(BusyFlags, FlagMadeByTheMailerMeanwhileCountsAsBusy) {
  FlagSite site;
  site.fake.failPath("/run/OUTB/00fa0001.bsy", EEXIST, test::FakeCall::link);
  EXPECT_FALSE(takeBusyFlags(site.run, {"00FA0009", "00FA0001"}, loc::kPacketBusyFlag));
  EXPECT_EQ("Busy Flag OUTB\\00fa0001.bsy Found, Skipping 250/9\n", site.fake.stdoutBytes());
  EXPECT_EQ((std::vector<std::string>{"NETBALER.JNL", "NETBALER.FLG"}),
            site.fake.names("/run/OUTB"));
  EXPECT_TRUE(site.run.undo.heldBusyFlags.empty());
}

// On a file system without links each flag is written on its own, its record on the disk
// first; one that cannot be written whole is still ours: held, so the trap removes it.
TEST(BusyFlags, FlagThatCannotBeWrittenFailsAndStaysHeld) {
  FlagSite site;
  site.fake.failPath("/run/OUTB/NETBALER.FLG", EPERM, test::FakeCall::link);
  site.fake.failPath("/run/OUTB/00fa0009.bsy", ENOSPC, test::FakeCall::write);
  test::expectFailure([&] { takeBusyFlags(site.run, {"00FA0009"}, loc::kOthersPacketBusyFlag); },
                      dos::kDiskFull, loc::kOthersPacketBusyFlag);
  EXPECT_EQ(1u, site.run.undo.heldBusyFlags.size());
  releaseBusyFlags(site.run);
  EXPECT_FALSE(site.fake.hasFile("/run/OUTB/00fa0009.bsy"));
  EXPECT_EQ(std::vector<std::string>{"NETBALER.JNL"}, site.fake.names("/run/OUTB"));
}

// A flag of ours is stale when its run is gone, though the number it names may be used
// again: by a later netbaler (after a reboot, or when the numbers wrap), or by this run.
TEST(BusyFlags, AFlagOfOursIsStaleUnlessItsOwnRunLives) {
  struct Row {
    const char* text;
    int livePid;  // a netbaler of this number runs (0: none)
    std::uint64_t liveStarted;
    bool stale;
  };
  const Row rows[] = {
      {"812 netbaler 5000\n", 812, 5000, false},  // its run
      {"812 netbaler 5000\n", 812, 7000, true},   // the number used again
      {"812 netbaler 5000\n", 812, 0, false},     // the start cannot be told
      {"812 netbaler\n", 812, 7000, false},       // an older flag without its start
      {"812 netbaler 5000\n", 0, 0, true},        // nothing runs under it
      {"4161 netbaler 5000\n", 0, 0, true},       // this run's number, an earlier run's flag
      {"812 netbaler 50x0\n", 0, 0, false},       // not ours: never removed
      {"812 netbaler 5000 \n", 0, 0, false},     {"812 netbalers\n", 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    FlagSite site;
    site.fake.setProcessId(4161);
    if (row.livePid != 0) {
      site.fake.setProcess(row.livePid, test::FakeProcess::netbaler);
      site.fake.setProcessStarted(row.livePid, row.liveStarted);
    }
    site.fake.addFile("/run/OUTB/00fa0009.bsy", row.text);
    EXPECT_EQ(row.stale, removeStaleBusyFlag(site.run, "/run/OUTB/00fa0009.bsy"));
    EXPECT_EQ(!row.stale, site.fake.hasFile("/run/OUTB/00fa0009.bsy"));
  }
}

}  // namespace
}  // namespace netbaler
