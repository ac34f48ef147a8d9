// Beside a running mailer: a node whose busy flag exists is left alone, the run holds the
// flags of the nodes it changes while it changes them, and leaves none behind.

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using BinaryBusyFlags = FrozenClockTest;

using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// The flag the mailer writes while in a session with 250/9: its pid and an LF.
const char* const kMailerFlag = "00fa0009.bsy";

// 250/10 on the same line has a packet and goes on as usual.
const Lines kNode10Bundled{"250/10 Has a File Already Listed for Transmission, ",
                           "Adding OUTB\\160A1E2D.PKT to: OUTB\\0000FFFD.TU1",
                           "Creating FLO File for 250/10 as OUTB\\00FA000A.CLO",
                           "Continuing with Schedule A: SENDING"};

TEST_F(BinaryBusyFlags, SkipsBusyNodeAndGoesOnWithTheOthers) {
  struct Case {
    const char* what;
    Files node9;  // the flag and what waits for 250/9, untouched by the run
    Lines lines;  // for 250/9
  };
  const std::string skipped = "Busy Flag OUTB\\00fa0009.bsy Found, Skipping 250/9";
  const std::string noPacket = "No OUT pkts. for 250/9";
  const Case kCases[] = {
      {"packet",
       {{kMailerFlag, "4161\n"}, {"00FA0009.OUT", "9"}, {"00FA0009.CLO", "#/a\n"}},
       {skipped}},
      {"flow file to rename",
       {{kMailerFlag, "4161\n"}, {"00FA0009.HLO", "#/a\n"}},
       {noPacket, skipped}},
      {"truncated archive", {{kMailerFlag, "4161\n"}, {"0000FFFE.TU1", ""}}, {noPacket, skipped}},
      // A flag of another program, in upper case, counts as well.
      {"flag in upper case", {{"00FA0009.BSY", ""}, {"00FA0009.OUT", "9"}}, {skipped}},
      // Nothing to change: no flag is needed, so the busy node is not even noticed.
      {"nothing to do",
       {{kMailerFlag, "4161\n"}, {"00FA0009.CLO", "#/a\n"}},
       {noPacket, "'CLO' File Already Listed For Transimission To 250/9"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MailSite site{kTuesdaySite};
    site.put(c.node9);
    site.put({{"00FA000A.OUT", "10"}});
    site.run({"SEND 250/9 250/10"});
    Lines expected{"SENDING"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.insert(expected.end(), kNode10Bundled.begin(), kNode10Bundled.end());
    EXPECT_EQ(expected, site.workLines());
    Files after = c.node9;
    after["0000FFFD.TU1"] = "10";
    after["00FA000A.CLO"] = site.outboundEntry("0000FFFD.TU1");
    EXPECT_EQ(after, site.files());
  }
}

TEST_F(BinaryBusyFlags, SkipsBusyPacketOfANet) {
  MailSite site{kTuesdaySite};
  site.put({{kMailerFlag, "4161\n"}, {"00FA0009.OUT", "9"}, {"00FA000A.OUT", "10"}});
  Lines expected{"SENDING"};
  for (const auto& entry : std::filesystem::directory_iterator(site.tree.path("OUTB"))) {
    const std::string name = entry.path().filename().string();
    if (name == "00FA0009.OUT") {
      expected.push_back("Busy Flag OUTB\\00fa0009.bsy Found, Skipping 250/ALL");
    } else if (name == "00FA000A.OUT") {
      expected.insert(expected.end(), {"250/ALL Has a File Already Listed for Transmission, ",
                                       "Adding OUTB\\160A1E2D.PKT to: OUTB\\0000FFFD.TU1",
                                       "Creating FLO File for 250/ALL as OUTB\\00FA000A.CLO",
                                       "Continuing with Schedule A: SENDING"});
    }
  }
  expected.push_back("No more OUT pkts. for 250/ALL");
  site.run({"SEND 250/ALL"});
  EXPECT_EQ(expected, site.workLines());
  EXPECT_EQ((Files{{kMailerFlag, "4161\n"},
                   {"00FA0009.OUT", "9"},
                   {"0000FFFD.TU1", "10"},
                   {"00FA000A.CLO", site.outboundEntry("0000FFFD.TU1")}}),
            site.files());
}

// Everything of a ROUTE line goes into the hub's files: a busy hub stops all of it.
TEST_F(BinaryBusyFlags, BusyHubKeepsEveryPacketOfTheRouteLine) {
  struct Case {
    const char* line;
    Lines lines;
  };
  const std::string hubSkipped = "Busy Flag OUTB\\00fa0001.bsy Found, Skipping ";
  const Case kCases[] = {
      {"ROUTE 250/1 250/9", {hubSkipped + "250/1", hubSkipped + "250/9"}},
      {"ROUTE 250/1 OTHERS",
       {hubSkipped + "250/1", "No more OTHERS to route to 250/1", hubSkipped + "OTHERS"}},
  };
  const Files waiting{{"00fa0001.bsy", "4161\n"},
                      {"00FA0001.OUT", "1"},
                      {"00FA0009.OUT", "9"},
                      {"00FA0001.CLO", "#/a\n"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    MailSite site{kTuesdaySite};
    site.put(waiting);
    site.run({c.line});
    Lines expected{"ROUTEING"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(expected, site.workLines());
    EXPECT_EQ(waiting, site.files());
  }
}

// While the archiver runs, the run holds the flags of the node and of the hub, each with
// our process id and its start; when the run is over, none is left.
TEST_F(BinaryBusyFlags, HoldsFlagsOfNodeAndHubWhileArchiving) {
  MailSite site{kTuesdaySite};
  site.tree.write(
      "seeing-archiver.sh",
      "#!/bin/sh\n"
      "for f in OUTB/*.bsy; do printf '%s ' \"$f\"; sed 's/[0-9][0-9]*/N/g' <\"$f\"; done "
      ">>flags-seen\n"
      "echo >>flags-seen\n"
      "exec \"$ARCHIVER\" \"$@\"\n");
  std::filesystem::permissions(site.tree.path("seeing-archiver.sh"),
                               std::filesystem::perms::owner_all);
  site.options.env["ARCHIVER"] = site.options.env["COMSPEC"];
  site.options.env["COMSPEC"] = site.tree.path("seeing-archiver.sh");
  site.put({{"00FA0009.OUT", "9"}, {"00FA0002.OUT", "2"}, {"00FA0001.OUT", "1"}});
  site.run({"SEND 250/9", "ROUTE 250/1 250/2"});
  EXPECT_EQ(
      "OUTB/00fa0009.bsy N netbaler N\n\n"
      "OUTB/00fa0001.bsy N netbaler N\n\n"
      "OUTB/00fa0001.bsy N netbaler N\nOUTB/00fa0002.bsy N netbaler N\n\n",
      site.tree.read("flags-seen"));
  for (const auto& [name, bytes] : site.files()) {
    EXPECT_EQ(std::string::npos, name.find(".bsy")) << name;
  }
  EXPECT_FALSE(site.tree.exists("BALERERR.LOG"));
}

TEST_F(BinaryBusyFlags, ErrorTrapRemovesTheFlagsItHolds) {
  MailSite site{kTuesdaySite};
  site.options.env["NETBALER_TEST_ARCHIVER_FAIL"] = "status";
  site.put({{"00FA0001.OUT", "1"}, {"00FA0009.OUT", "9"}});
  site.run({"ROUTE 250/1 250/9"});
  EXPECT_TRUE(site.tree.exists("BALERERR.LOG"));
  // The packet goes back to its .OUT name for the next run; no flag stays behind.
  EXPECT_EQ((Files{{"00FA0001.OUT", "1"}, {"00FA0009.OUT", "9"}}), site.files());
}

// A flag that cannot be made for another reason fails the step that needed it.
TEST_F(BinaryBusyFlags, FlagThatCannotBeMadeFailsThePhaseThatNeedsIt) {
  struct Case {
    const char* line;
    const char* record;  // phase message and code line of BALERERR.LOG
  };
  // The packets wait in OUTB; the flags belong in the missing zone directory OUTB.002. A
  // packet's flag is needed by its rename, the first change of a node's files.
  const Case kCases[] = {
      {"SEND 250/9", "Error Ocurred Creating *.PKT File\r\n 76  ON  2650 \r\n"},
      {"SEND 250/ALL", "Error Ocurred Creating *.PKT File\r\n 76  ON  2650 \r\n"},
      {"ROUTE 250/1 OTHERS", "Error Ocurred Creating *.PKT File\r\n 76  ON  2660 \r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    MailSite site{kTuesdaySite};
    site.put({{"00FA0009.OUT", "9"}});
    site.run({"Z 2", c.line});
    EXPECT_EQ(std::string("12-22-2026 10:30:45\r\n") + c.record, site.tree.read("BALERERR.LOG"));
    EXPECT_EQ((Files{{"00FA0009.OUT", "9"}}), site.files());
  }
}

// A flag of another program that has stood for hours holds its node back for ever: the
// run tells of it once on standard error (cron mails it), and leaves it where it is.
TEST_F(BinaryBusyFlags, AnOldFlagOfAnotherProgramIsToldOfOnceAndLeftInPlace) {
  struct Case {
    const char* what;
    const char* flag;
    std::string text;
    int hoursOld;
    std::vector<std::string> options;
    std::string told;  // after "busy flag <path> is "; "" for no line
  };
  const std::string self = std::to_string(::getpid());  // a process that runs
  const Case kCases[] = {
      {"its process gone",
       "00fa0009.bsy",
       "9999998\n",
       13,
       {},
       "13 hours old, its process 9999998 does not run"},
      {"its process runs",
       "00fa0009.bsy",
       self + "\n",
       13,
       {},
       "13 hours old, its process " + self + " runs"},
      {"no pid, upper case", "00FA0009.BSY", "", 30, {}, "30 hours old, it names no process"},
      {"younger than 12 hours", "00fa0009.bsy", "9999998\n", 11, {}, ""},
      {"a limit of 24 hours", "00fa0009.bsy", "9999998\n", 13, {"--old-flag-hours=24"}, ""},
      {"a limit of 1 hour",
       "00fa0009.bsy",
       "9999998\n",
       2,
       {"--OLD-FLAG-HOURS=1"},
       "2 hours old, its process 9999998 does not run"},
      {"never", "00fa0009.bsy", "9999998\n", 13, {"--old-flag-hours=0"}, ""},
  };
  // The frozen clock's time as this process reads the same local time.
  std::tm frozen{};
  ::strptime(kTuesday, "%Y-%m-%d %H:%M:%S", &frozen);
  frozen.tm_isdst = -1;
  const std::time_t now = std::mktime(&frozen);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MailSite site{kTuesdaySite};
    site.put({{c.flag, c.text}, {"00FA0009.OUT", "9"}});
    const std::string flag = site.host("OUTB/" + std::string(c.flag));
    const timeval stamp[2] = {{now - c.hoursOld * 3600, 0}, {now - c.hoursOld * 3600, 0}};
    ASSERT_EQ(0, ::utimes(flag.c_str(), stamp));
    site.extraArgs = c.options;
    site.options.env["NO_FAKE_STAT"] = "1";  // the flag's time as the disk has it
    RunResult result = site.run({"SEND 250/9", "HOLD 250/9"});  // the node met twice
    EXPECT_EQ(c.told.empty() ? ""
                             : "netbaler: node 1:250/9: busy flag " + flag + " is " + c.told +
                                   "; left in place, the node waits until it is gone\n",
              result.err);
    EXPECT_EQ((Files{{c.flag, c.text}, {"00FA0009.OUT", "9"}}), site.files());
    EXPECT_EQ("", site.errorLog());
  }
}

}  // namespace
}  // namespace netbaler::test
