// ROUTE hub OTHERS: every packet that no earlier destination claimed goes into the hub's
// archive and is listed in the hub's .HLO, in the order the outbound lists them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using OthersRouting = FrozenClockTest;

using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// Our node 250/7 minus the hub 250/1.
const char* const kHubArchive = "00000006.TU1";

// The .OUT names of the outbound in the order the directory gives them, as the run lists.
std::vector<std::string> listingOrder(const MailSite& site) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(site.tree.path("OUTB"))) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".OUT") == 0) {
      names.push_back(name);
    }
  }
  return names;
}

// The lines of one OTHERS packet added to the hub's existing archive.
void addRoutedPacket(Lines& lines, const std::string& pktName) {
  lines.insert(lines.end(),
               {"Routing OTHERS to 250/1", "250/1 Has a File Already Listed for Transmission, ",
                "Adding OUTB\\" + pktName + " to: OUTB\\" + kHubArchive,
                "Updating FLO File for 250/1 as OUTB\\00FA0001.HLO",
                "Continuing with Schedule A: ROUTEING"});
}

TEST_F(OthersRouting, RoutesEveryWaitingPacketThroughHubInListingOrder) {
  MailSite site{kTuesdaySite};
  const Files packets{{"00FA0001.OUT", "hub;"},
                      {"00FA0002.OUT", "two;"},
                      {"00FA0003.OUT", "three;"},
                      {"00FB0004.OUT", "other net;"}};
  site.put(packets);
  std::vector<std::string> order = listingOrder(site);
  std::erase(order, "00FA0001.OUT");  // the hub's own goes first, as its destination
  site.run({"ROUTE 250/1 OTHERS"});

  Lines expected{"ROUTEING",
                 "Routing OTHERS to 250/1",
                 "250/1 Has a File Already Listed for Transmission, ",
                 "Adding OUTB\\160A1E2D.PKT to: OUTB\\00000006.TU1",
                 "Creating FLO File for 250/1 as OUTB\\00FA0001.HLO",
                 "Continuing with Schedule A: ROUTEING",
                 "No more OTHERS to route to 250/1"};
  const char* const kNextNames[] = {"160A1E2E.PKT", "160A1E2F.PKT", "160A1E30.PKT"};
  std::string archive = "hub;";
  for (std::size_t i = 0; i < order.size(); ++i) {
    addRoutedPacket(expected, kNextNames[i]);
    archive += packets.at(order[i]);
  }
  EXPECT_EQ(expected, site.workLines());
  EXPECT_EQ((Files{{kHubArchive, archive}, {"00FA0001.HLO", site.outboundEntry(kHubArchive)}}),
            site.files());
}

TEST_F(OthersRouting, RoutesWhateverWaitsWhenHubHasNoPacket) {
  struct Case {
    const char* line;
    Files before;
    Lines lines;  // after ROUTEING and "No OUT pkts. for 250/1"
    Files after;
  };
  const std::string pkt = "OUTB\\160A1E2D.PKT";
  const Lines routedIntoNewArchive{"No more OTHERS to route to 250/1", "Routing OTHERS to 250/1",
                                   "Creating FLO File for 250/1 as OUTB\\00FA0001.HLO",
                                   "Continuing with Schedule A: ROUTEING"};
  const Case kCases[] = {
      {"ROUTE 250/1 OTHERS", {}, {"No OTHERS to route to 250/1"}, {}},
      // A name that follows no node's convention, written in lower case, goes too.
      {"ROUTE 250/1 OTHERS", {{"mail.out", "m"}}, routedIntoNewArchive, {{kHubArchive, "m"}}},
      // OTHER inside another word asks for the routing as well.
      {"ROUTE 250/1 ANOTHER", {{"00FA0002.OUT", "2"}}, routedIntoNewArchive, {{kHubArchive, "2"}}},
      // 250/2 starts the routing (its own packet goes with it); OTHERS then finds nothing.
      {"ROUTE 250/1 250/2 OTHERS",
       {{"00FA0002.OUT", "2"}},
       {"No more OTHERS to route to 250/1", "Routing OTHERS to 250/1",
        "Creating FLO File for 250/1 as OUTB\\00FA0001.HLO", "Continuing with Schedule A: ROUTEING",
        "No OTHERS to route to 250/1"},
       {{kHubArchive, "2"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    MailSite site{kTuesdaySite};
    site.put(c.before);
    site.run({c.line});
    Lines expected{"ROUTEING", "No OUT pkts. for 250/1"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(expected, site.workLines());
    Files after = c.after;
    if (!after.empty()) {
      after["00FA0001.HLO"] = site.outboundEntry(kHubArchive);
    }
    EXPECT_EQ(after, site.files());
  }
}

// The search pattern (outbound directory + "*.OUT") may hold 64 characters.
TEST_F(OthersRouting, LongOutboundDirectoryFailsInTheOthersPhase) {
  for (std::size_t length : {58u, 59u}) {
    SCOPED_TRACE(length);
    MailSite site{kTuesdaySite};
    const std::string dir(length, 'D');
    site.tree.makeDir(dir);
    site.tree.write("NETBALER.CTL", "SCHED A\r\nZ 1\r\nROUTE 250/1 OTHERS\r\n");
    runNetbaler(site.tree, {"-S:A", "-P:" + dir, "-A:1:250/7", "-C:NETBALER.CTL", "-U:P", "-L:"},
                {.fakeTime = kTuesday, .env = site.options.env});
    const std::string log = site.tree.read("NETBALER.LOG");
    if (length == 58) {
      EXPECT_NE(std::string::npos, log.find("No OTHERS to route to 250/1\r\n"));
      EXPECT_FALSE(site.tree.exists("BALERERR.LOG"));
    } else {
      EXPECT_EQ(std::string::npos, log.find("OTHERS to route"));
      EXPECT_EQ("12-22-2026 10:30:45\r\nError Processing OTHERS\r\n 5  ON  6500 \r\n",
                site.tree.read("BALERERR.LOG"));
    }
  }
}

}  // namespace
}  // namespace netbaler::test
