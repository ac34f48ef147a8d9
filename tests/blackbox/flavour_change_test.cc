// A node named by a command line without new mail: its waiting flow file takes the verb's
// flavour, POLL leaves an empty .CLO, and nothing else of the node changes.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using FlavourChange = FrozenClockTest;

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// Flow-file texts as another program may have left them: CR LF lines, a Ctrl-Z, a NUL.
const std::string kHold = "#/x/0000FFFE.MO1\r\n^/x/f.txt\r\n\x1A"s;
const std::string kCrash = "#/x/0000FFFE.SU1\n\0#/x/0000FFFE.SA2\n"s;
const std::string kDirect = "~/x/0000FFFE.FR1\n";

TEST_F(FlavourChange, GivesNodeWithoutMailTheVerbsFlavour) {
  struct Case {
    const char* line;
    Files before;
    Lines lines;  // after the verb's line and "No OUT pkts. for 250/9"
    Files after;
  };
  const std::string listedClo = "'CLO' File Already Listed For Transimission To 250/9";
  const std::string toClo = "Changed FLO File to '.CLO'";
  const std::string toHlo = "Changed FLO File to '.HLO'";
  const std::string toDlo = "Changed FLO File to '.DLO'";
  const Case kCases[] = {
      // SEND: .CLO, looked for after it .HLO then .DLO.
      {"SEND 250/9",
       {{"00FA0009.CLO", kCrash}, {"00FA0009.HLO", kHold}},
       {listedClo},
       {{"00FA0009.CLO", kCrash}, {"00FA0009.HLO", kHold}}},
      {"SEND 250/9", {{"00FA0009.HLO", kHold}}, {toClo}, {{"00FA0009.CLO", kHold}}},
      {"SEND 250/9", {{"00FA0009.DLO", kDirect}}, {toClo}, {{"00FA0009.CLO", kDirect}}},
      {"SEND 250/9",
       {{"00FA0009.HLO", kHold}, {"00FA0009.DLO", kDirect}},
       {toClo},
       {{"00FA0009.CLO", kHold}, {"00FA0009.DLO", kDirect}}},
      // DSEND: .DLO, then .HLO, then .CLO.
      {"DSEND 250/9",
       {{"00FA0009.DLO", kDirect}, {"00FA0009.HLO", kHold}},
       {"'DLO' File Already Listed For Transimission To 250/9"},
       {{"00FA0009.DLO", kDirect}, {"00FA0009.HLO", kHold}}},
      {"DSEND 250/9",
       {{"00FA0009.HLO", kHold}, {"00FA0009.CLO", kCrash}},
       {toDlo},
       {{"00FA0009.DLO", kHold}, {"00FA0009.CLO", kCrash}}},
      {"DSEND 250/9", {{"00FA0009.CLO", kCrash}}, {toDlo}, {{"00FA0009.DLO", kCrash}}},
      // HOLD: .HLO, then .CLO, then .DLO.
      {"HOLD 250/9",
       {{"00FA0009.HLO", kHold}, {"00FA0009.CLO", kCrash}},
       {"'HLO' File Already Listed For Transimission To 250/9"},
       {{"00FA0009.HLO", kHold}, {"00FA0009.CLO", kCrash}}},
      {"HOLD 250/9",
       {{"00FA0009.CLO", kCrash}, {"00FA0009.DLO", kDirect}},
       {toHlo},
       {{"00FA0009.HLO", kCrash}, {"00FA0009.DLO", kDirect}}},
      {"HOLD 250/9", {{"00FA0009.DLO", kDirect}}, {toHlo}, {{"00FA0009.HLO", kDirect}}},
      // POLL: as SEND, and an empty .CLO when the node has no flow file at all.
      {"POLL 250/9", {{"00FA0009.CLO", kCrash}}, {listedClo}, {{"00FA0009.CLO", kCrash}}},
      {"POLL 250/9",
       {{"00FA0009.HLO", kHold}, {"00FA0009.DLO", kDirect}},
       {toClo},
       {{"00FA0009.CLO", kHold}, {"00FA0009.DLO", kDirect}}},
      {"POLL 250/9", {}, {"Created Null '.CLO' File for 250/9"}, {{"00FA0009.CLO", ""}}},
      // Nothing to change: no flow file, or a verb without flavour.
      {"SEND 250/9", {}, {}, {}},
      {"DSEND 250/9", {}, {}, {}},
      {"HOLD 250/9", {}, {}, {}},
      {"ROUTE 250/9", {}, {}, {}},
      {"RR 250/9", {{"00FA0009.HLO", kHold}}, {}, {{"00FA0009.HLO", kHold}}},
      // Names written in lower case by another program are found and keep their bytes.
      {"SEND 250/9", {{"00fa0009.hlo", kCrash}}, {toClo}, {{"00FA0009.CLO", kCrash}}},
      {"HOLD 250/9",
       {{"00fa0009.hlo", kHold}, {"00FA0009.CLO", kCrash}},
       {"'HLO' File Already Listed For Transimission To 250/9"},
       {{"00fa0009.hlo", kHold}, {"00FA0009.CLO", kCrash}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.line) + " with " + std::to_string(c.before.size()) + " files");
    MailSite site{kTuesdaySite};
    site.put(c.before);
    site.run({c.line});
    const std::string verb = std::string(c.line).substr(0, std::string(c.line).find(' '));
    Lines expected{verb + "ING", "No OUT pkts. for 250/9"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(expected, site.workLines());
    EXPECT_EQ(c.after, site.files());
    EXPECT_FALSE(site.tree.exists("BALERERR.LOG"));
  }
}

// On a ROUTE line every destination is held for its own sake: the hub's flow file and each
// routed node's own flow file become .HLO, the hub's is not touched for them.
TEST_F(FlavourChange, RouteHoldsEachDestinationsOwnFlowFile) {
  MailSite site{kTuesdaySite};
  site.put({{"00FA0001.CLO", kCrash}, {"00FA0009.DLO", kDirect}});
  site.run({"ROUTE 250/1 250/9"});
  EXPECT_EQ((Lines{"ROUTEING", "No OUT pkts. for 250/1", "Changed FLO File to '.HLO'",
                   "No OUT pkts. for 250/9", "Changed FLO File to '.HLO'"}),
            site.workLines());
  EXPECT_EQ((Files{{"00FA0001.HLO", kCrash}, {"00FA0009.HLO", kDirect}}), site.files());
}

// The empty .CLO a POLL leaves is an ordinary flow file for the next run's packet.
TEST_F(FlavourChange, PollsNullFlowFileTakesTheNextRunsPacket) {
  MailSite site{kTuesdaySite};
  site.run({"POLL 250/9"});
  ASSERT_EQ((Files{{"00FA0009.CLO", ""}}), site.files());
  site.put({{"00FA0009.OUT", "packet 9"}});
  site.runAt({"SEND 250/9"}, "2026-12-22 11:00:00");
  EXPECT_EQ((Lines{"SENDING", "250/9 Has a File Already Listed for Transmission, ",
                   "Adding OUTB\\160B0000.PKT to: OUTB\\0000FFFE.TU1",
                   "Updating FLO File for 250/9 as OUTB\\00FA0009.CLO",
                   "Continuing with Schedule A: SENDING"}),
            site.workLines());
  EXPECT_EQ(
      (Files{{"0000FFFE.TU1", "packet 9"}, {"00FA0009.CLO", site.outboundEntry("0000FFFE.TU1")}}),
      site.files());
  EXPECT_FALSE(site.tree.exists("BALERERR.LOG"));
}

// A flow file that cannot be made ends the run in the flavour-change phase.
TEST_F(FlavourChange, PollIntoMissingDirectoryFailsInItsPhase) {
  MailSite site{kTuesdaySite};
  site.run({"Z 2", "POLL 250/9"});
  EXPECT_EQ("12-22-2026 10:30:45\r\nError Checking or Changing FLO File\r\n 76  ON  2800 \r\n",
            site.tree.read("BALERERR.LOG"));
  EXPECT_EQ(Files{}, site.files());
}

}  // namespace
}  // namespace netbaler::test
