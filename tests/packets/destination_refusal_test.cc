#include <gtest/gtest.h>

#include <string>

#include "failure/locations.h"
#include "failure/run_failure.h"
#include "packets/destination.h"
#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

// A refused destination names the control file's line and says what is wrong with it, for
// the sysop who reads the failure; nothing of the outbound is looked at.
TEST(DestinationRefusal, NamesTheLineAndTheReason) {
  struct Case {
    const char* line;
    const char* token;
    unsigned location;
    const char* detail;
  };
  const Case kCases[] = {
      {"SEND 65786/5", "65786/5", loc::kDestinationNet,
       "control file line 3: \"SEND 65786/5\": 65786/5: net number out of range"},
      {"SEND 2:250/5", "2:250/5", loc::kDestinationOtherZone,
       "control file line 3: \"SEND 2:250/5\": 2:250/5: zone 2 is not the line's zone 1"},
      {"SEND OTHERS", "OTHERS", loc::kDestinationNoSlash,
       "control file line 3: \"SEND OTHERS\": OTHERS: no \"/\" between net and node"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    test::FakePlatform platform;
    RunState run(platform);
    run.options.ourZone = 1;
    run.line.zone = 1;
    run.options.outboundDir = "OUTB\\";
    run.line.zoneOutboundDir = "OUTB\\";
    run.line.verb = Verb::send;
    run.line.text = c.line;
    run.line.number = 3;
    run.dest.netNode = c.token;
    const RunFailure failure = test::failureOf([&] { processDestination(run); });
    EXPECT_EQ(c.location, failure.location);
    EXPECT_EQ(c.detail, failure.detail);
    EXPECT_EQ("", platform.stdoutBytes());
    EXPECT_TRUE(platform.callLog().empty());
  }
}

}  // namespace
}  // namespace netbaler
