#include "run/options.h"

#include <gtest/gtest.h>

#include "failure/locations.h"
#include "failure/run_failure.h"
#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

// Options are located by marker, not by position: the second tail is the first one reordered with
// -L: added, and just the log field differs. In OUT-C:X the first -C: wins, so the control file is
// X and the later REAL is ignored, while -P: still keeps its whole value up to the blank.
TEST(Options, FieldsFromTheCommandTail) {
  struct Case {
    const char* tail;
    const char* tag;
    const char* base;
    const char* dir;
    int zone;
    const char* netNode;
    const char* control;
    bool log;
  };
  const Case kCases[] = {
      {"-s:a -p:c:\\bt\\hold -a:1:250/0 -c:netbaler.ctl -u:p", "A", "C:\\BT\\HOLD",
       "C:\\BT\\HOLD\\", 1, "250/0", "NETBALER.CTL", false},
      {"-c:netbaler.ctl -L: -u:p -a:1:250/0 -p:c:\\bt\\hold -s:a", "A", "C:\\BT\\HOLD",
       "C:\\BT\\HOLD\\", 1, "250/0", "NETBALER.CTL", true},
      // A separator typed at the end is dropped, except the one of a root.
      {"-S:A -P:C:\\BT\\HOLD\\ -A:1:250/0 -C:N -U:P", "A", "C:\\BT\\HOLD", "C:\\BT\\HOLD\\", 1,
       "250/0", "N", false},
      {"-S:A -P:/VAR/OUTB// -A:1:250/0 -C:N -U:P", "A", "/VAR/OUTB", "/VAR/OUTB\\", 1, "250/0", "N",
       false},
      {"-S:A -P:C:\\ -A:1:250/0 -C:N -U:P", "A", "C:\\", "C:\\\\", 1, "250/0", "N", false},
      // Zones of more than one digit.
      {"-S:A -P:P -A:21:100/5 -C:N -U:P", "A", "P", "P\\", 21, "100/5", "N", false},
      {"-S:AB -P:P -A:1:0/0 -C:N -U:P", "A", "P", "P\\", 1, "0/0", "N", false},
      {"-P:P -A:4095:32767/32767 -C:N -U:P -S:", " ", "P", "P\\", 4095, "32767/32767", "N", false},
      // A marker is found anywhere, also inside another option's value.
      {"-P:OUT-C:X -S:A -A:1:1/1 -U:P -C:REAL", "A", "OUT-C:X", "OUT-C:X\\", 1, "1/1", "X", false},
      // Leading blanks are dropped; the tail ends at a CR.
      {"   -S:A -P:P -A:1:1/1 -C:N -U:A\r -L:", "A", "P", "P\\", 1, "1/1", "N", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    test::FakePlatform platform;
    RunState run(platform);
    parseOptions(run, c.tail);
    EXPECT_EQ(c.tag, run.options.scheduleTag);
    EXPECT_EQ(c.base, run.options.outboundBase);
    EXPECT_EQ(c.dir, run.options.outboundDir);
    EXPECT_EQ(c.zone, run.options.ourZone);
    EXPECT_EQ(c.netNode, run.options.ourNetNode);
    EXPECT_EQ(c.control, run.options.controlFile);
    EXPECT_EQ(c.log, run.options.logToFile);
  }
}

// The options of ZIP bundles, the size limit and the relisting, in any case and place.
TEST(Options, ArchiverZipSizeLimitAndRelist) {
  struct Case {
    const char* tail;
    const char* archiver;
    std::uint64_t limit;
    bool relist;
  };
  const Case kCases[] = {
      {"-S:A -P:P -A:1:1/1 -C:N -U:Z", "Z", 0, false},
      {"-S:A -P:P -A:1:1/1 -C:N -u:z -m:512 --RELIST", "Z", 512 * 1024, true},
      {"--relist -M:4194303 -S:A -P:P -A:1:1/1 -C:N -U:P", "P", 4194303ull * 1024, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    test::FakePlatform platform;
    RunState run(platform);
    parseOptions(run, c.tail);
    EXPECT_EQ(c.archiver, run.options.archiverCode);
    EXPECT_EQ(c.limit, run.options.archiveLimit);
    EXPECT_EQ(c.relist, run.options.relist);
    EXPECT_EQ("N", run.options.controlFile);
  }
}

TEST(Options, BadOptionsEndInTheUsageScreen) {
  struct Case {
    const char* tail;
    unsigned trapLocation;  // 0: the usage screen is shown at once
  };
  const Case kCases[] = {
      {"", 0},
      {"     X", 0},  // one character once the blanks are dropped
      {"-S:A -P:P -A:1:1/1 -C:N -U:ARCA", 0},
      {"-S:A -P:P -A:1:1/1 -C:N -U: ", 0},
      {"-S:A -P:P -A:1:1/1 -C:N", 0},
      {"-S:A -P:P -A:1:1/1 -C:N -U:Z -M:0", 0},
      {"-S:A -P:P -A:1:1/1 -C:N -U:Z -M:4194304", 0},
      {"-S:A -P:P -A:1:1/1 -C:N -U:Z -M:2K", 0},
      {"-S:A -P:P -A:1:1/1 -C:N -U:Z -M:", 0},
      {"-S:A -P:P -A:1:1/1 -C:N -U:Z --relists", loc::kOptionUnknown},
      {"XY", loc::kOptionSchedule},
      // A word led by "-" that begins with no marker: a misspelt option never runs.
      {"-X", loc::kOptionUnknown},
      {"-S A -P:P -A:1:1/1 -C:N -U:P", loc::kOptionUnknown},
      {"-S:A -P:P -A:1:1/1 -C:N -U:P --dryrun", loc::kOptionUnknown},
      {"-S:A -A:1:1/1 -C:N -U:P", loc::kOptionOutbound},
      {"-S:A -P:P -C:N -U:P", loc::kOptionAddress},
      {"-S:A -P:P -A:1:1/1 -U:P", loc::kOptionControl},
      {"-S:A -P: -A:1:1/1 -C:N -U:P", loc::kOptionOutboundEmpty},
      // -A: is zone:net/node in decimal numbers, nothing else.
      {"-S:A -P:P -A:250/7 -C:N -U:P", loc::kOptionAddressForm},
      {"-S:A -P:P -A:1 -C:N -U:P", loc::kOptionAddressForm},
      {"-S:A -P:P -A:1:250 -C:N -U:P", loc::kOptionAddressForm},
      {"-S:A -P:P -A:1:250/7.1 -C:N -U:P", loc::kOptionAddressForm},
      {"-S:A -P:P -A:1:65786/7 -C:N -U:P", loc::kOptionAddressForm},
      {"-S:A -P:P -A:X:250/7 -C:N -U:P", loc::kOptionAddressForm},
      {"-S:A -P:P -A:0:250/7 -C:N -U:P", loc::kOptionAddressForm},
      {"-S:A -P:P -A:4096:250/7 -C:N -U:P", loc::kOptionAddressForm},
      {"-S:A -P:P -A:1:250/ALL -C:N -U:P", loc::kOptionAddressForm},
      {"-S:A -P:P -A:1:-250/7 -C:N -U:P", loc::kOptionAddressForm},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    test::FakePlatform platform;
    RunState run(platform);
    try {
      parseOptions(run, c.tail);
      ADD_FAILURE() << "options accepted";
    } catch (const RunEnded&) {
      EXPECT_EQ(0u, c.trapLocation);
      EXPECT_EQ("Valid Command Line Parameters", platform.fakeScreen().rowText(8).substr(25, 29));
    } catch (const RunFailure& failure) {
      EXPECT_EQ(c.trapLocation, failure.location);
      EXPECT_EQ(dos::kIllegalFunctionCall, failure.errorCode);
      EXPECT_EQ(FailurePhase::option, phaseOf(failure.location));
    }
  }
}

TEST(Options, ARefusedOptionIsNamed) {
  struct Case {
    const char* tail;
    const char* detail;
  };
  const Case kCases[] = {
      {"-S A -P:P -A:1:1/1 -C:N -U:P", "unknown option \"-S\""},
      {"-v", "unknown option \"-v\""},
      {"-S:A -P:P -A:1:1/1 -C:N -U:P --check", "unknown option \"--check\""},
      {"-S:A -P:P -A:1:1/1 -C:N -U:P --old-flag-hours=12h",
       "--old-flag-hours=12h: a whole number of hours wanted"},
      {"XY", "-S: is missing"},
      {"-S:A -A:1:1/1 -C:N -U:P", "-P: is missing"},
      {"-S:A -P:P -C:N -U:P", "-A: is missing"},
      {"-S:A -P:P -A:1:1/1 -U:P", "-C: is missing"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    test::FakePlatform platform;
    RunState run(platform);
    EXPECT_EQ(c.detail, test::failureOf([&] { parseOptions(run, c.tail); }).detail);
  }
}

// 250/7 would be a complete net/node, so the detail has to name the missing zone; it also quotes
// the option and the wanted form.
TEST(Options, ARefusedAddressSaysWhatWasWrong) {
  test::FakePlatform platform;
  RunState run(platform);
  EXPECT_EQ("-A:250/7: no zone (zone:net/node wanted)",
            test::failureOf([&] { parseOptions(run, "-S:A -P:P -A:250/7 -C:N -U:P"); }).detail);
}

}  // namespace
}  // namespace netbaler
