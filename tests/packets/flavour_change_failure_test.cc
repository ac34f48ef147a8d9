// How a flavour change fails: in its own phase, after its line, with nothing half done.

#include <gtest/gtest.h>

#include <cerrno>

#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/flavour_change.h"
#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

// A flow change set up for net 250, node 9 in an outbound that holds nothing yet. The fake is
// declared ahead of the run because the run is built on it and members are initialised in
// declaration order.
struct FlavourSite {
  FakePlatform fake;
  RunState run{fake};
  explicit FlavourSite(const char* verb) {
    fake.addDir("/run/OUTB");
    run.line.zoneOutboundDir = "OUTB\\";
    run.line.verb = verbOfText(verb);
    run.dest.netNode = "250/9";
    run.dest.hexName = "00FA0009";
  }
  // Hands back the failure itself, so that a test can look at its phase as well as its location.
  RunFailure failure() {
    return test::failureOf([&] { changeFlowFlavour(run); });
  }
};

TEST(FlavourChangeFailure, RenameFailsAfterItsLineAndKeepsTheFlowFile) {
  FlavourSite site("SEND");
  site.fake.addFile("/run/OUTB/00FA0009.HLO", "#/a\n");
  // Only the rename of this path fails. The steps before it go through, so the console line is out
  // although the file keeps its old name.
  site.fake.failPath("/run/OUTB/00FA0009.HLO", EACCES, test::FakeCall::rename);
  RunFailure failure = site.failure();
  EXPECT_EQ(FailurePhase::flavourChange, phaseOf(failure.location));
  EXPECT_EQ("Changed FLO File to '.CLO'\n", site.fake.stdoutBytes());
  EXPECT_EQ("#/a\n", site.fake.fileBytes("/run/OUTB/00FA0009.HLO"));
  EXPECT_FALSE(site.fake.hasFile("/run/OUTB/00FA0009.CLO"));
}

TEST(FlavourChangeFailure, PollIntoMissingDirectoryFailsWithPathNotFound) {
  FlavourSite site("POLL");
  // The constructor made only /run/OUTB, so the poll's flow file has no directory to go into.
  site.run.line.zoneOutboundDir = "OUTB.002\\";
  test::expectFailure([&] { changeFlowFlavour(site.run); }, dos::kPathNotFound,
                      loc::kPollCreateNull);
  EXPECT_EQ("", site.fake.stdoutBytes());
}

}  // namespace
}  // namespace netbaler
