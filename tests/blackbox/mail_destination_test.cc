#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_members.h"
#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using NetDestinations = FrozenClockTest;
using Destinations = FrozenClockTest;
using BinaryPacketNames = FrozenClockTest;
using PacketsTakenEarlier = FrozenClockTest;

TEST_F(NetDestinations, SendEachPacketOfTheNetToItsOwnNode) {
  MailSite mail;
  mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
  mail.tree.write("outb/00FA0003.OUT", packetBytes("250/3"));
  mail.tree.write("outb/00fb0001.out", packetBytes("251/1"));  // another net
  mail.tree.write("outb/00faxyzw.out", packetBytes("?"));      // no node number
  mail.run({"SEND 250/ALL"});

  // Net 250 is 00FA in hex, so 00fb0001.out (net 251) does not match, and 00faxyzw.out matches the
  // net but has no hex node; both must keep their names.
  EXPECT_EQ((std::vector<std::string>{"00000004.WE1", "0000FFFE.WE1", "00FA0003.CLO",
                                      "00FA0009.CLO", "00faxyzw.out", "00fb0001.out"}),
            mail.tree.list("outb"));
  // The archive name fits our node minus theirs in 16 bits: 7 - 9 = -2 gives FFFE, and 7 - 3 = 4
  // gives 0004.
  EXPECT_EQ(packetBytes("250/9"), mail.tree.read("outb/0000FFFE.WE1"));
  EXPECT_EQ(packetBytes("250/3"), mail.tree.read("outb/00000004.WE1"));
  EXPECT_EQ(mail.entry("outb/0000FFFE.WE1"), mail.tree.read("outb/00FA0009.CLO"));
  EXPECT_EQ(mail.entry("outb/00000004.WE1"), mail.tree.read("outb/00FA0003.CLO"));
  std::string log = mail.log();
  // The log is searched in pieces, so the test does not depend on which of the two nodes is
  // handled first.
  EXPECT_NE(std::string::npos, log.find("Creating FLO File for 250/ALL as OUTB\\00FA0009.CLO\r\n"
                                        "Continuing with Schedule A: SENDING\r\n"));
  EXPECT_NE(std::string::npos, log.find("Creating FLO File for 250/ALL as OUTB\\00FA0003.CLO\r\n"));
  EXPECT_NE(std::string::npos, log.find("Continuing with Schedule A: SENDING\r\n"
                                        "No more OUT pkts. for 250/ALL\r\n"
                                        "NETBALER Run Completed"));
  EXPECT_EQ("", mail.errorLog());
}

TEST_F(NetDestinations, ANetWithoutPacketsIsReportedAndLeftAlone) {
  MailSite mail;
  mail.tree.write("outb/00fb0001.out", packetBytes("251/1"));
  mail.tree.write("outb/0000FFFE.WE1", "");  // not looked at: no archive step runs
  mail.run({"HOLD 250/ALL"});
  EXPECT_EQ(mail.expectedLog({"HOLDING", "No OUT pkts. for 250/ALL"}), mail.log());
  EXPECT_EQ((std::vector<std::string>{"0000FFFE.WE1", "00fb0001.out"}), mail.tree.list("outb"));
}

// A packet an archive took earlier in the line is met again: by its node, a net/ALL search
// or OTHERS. With the archiver inside the run its .OUT is still on the disk until the line
// ends, yet the run sees it gone, as it is with the archiver as a program; two spellings of
// one name are two packets, each taken once.
TEST_F(PacketsTakenEarlier, AreGoneOnBothRoadsAndEachIsArchivedOnce) {
  struct Case {
    const char* line;
    std::vector<std::string> packets;  // .OUT names, each with bytes of its own length
  };
  const Case kCases[] = {
      {"SEND 250/9 250/9", {"00FA0009.OUT"}},
      {"HOLD 250/9 250/ALL", {"00FA0009.OUT", "00FA0003.OUT"}},
      {"ROUTE 250/1 250/2 OTHERS", {"00FA0002.OUT", "00FA0003.OUT"}},
      {"SEND 250/ALL", {"00FA0009.OUT", "00fa0009.out"}},
      {"SEND 250/9 250/9", {"00FA0009.OUT", "00fa0009.out"}},
      {"ROUTE 250/1 OTHERS", {"00fa0002.out", "00FA0002.OUT", "00FA0003.OUT"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::map<std::string, std::string> packets;
    std::multiset<std::uint32_t> sizes;
    for (const std::string& name : c.packets) {
      packets[name] = std::string(100 + 10 * packets.size(), 'p');
      sizes.insert(static_cast<std::uint32_t>(packets[name].size()));
    }
    std::vector<std::string> linesOf[2];
    for (const bool inside : {false, true}) {
      SCOPED_TRACE(inside ? "inside the run" : "as a program");
      MailSite mail;
      if (inside) {
        mail.options.env.erase("COMSPEC");
        mail.options.unsetEnv.push_back("COMSPEC");
      }
      mail.put(packets);
      mail.run({c.line});
      EXPECT_EQ("", mail.errorLog());
      linesOf[inside] = mail.workLines();
      std::multiset<std::uint32_t> archived;
      std::size_t bytes = 0;
      for (const auto& [name, content] : mail.files()) {
        EXPECT_EQ(std::string::npos, name.find(".OUT")) << name;
        EXPECT_EQ(std::string::npos, name.find(".out")) << name;
        std::vector<HeldMember> members;
        if (name.find(".WE") != std::string::npos) {
          bytes += content.size();
          ASSERT_TRUE(!inside || membersOfArchiveBytes(content, members)) << name;
        }
        for (const HeldMember& member : members) {
          archived.insert(member.originalSize);
        }
      }
      if (inside) {
        EXPECT_EQ(sizes, archived);
      } else {  // the recording archiver appends each packet's bytes to the archive
        std::size_t expected = 0;
        for (std::uint32_t size : sizes) {
          expected += size;
        }
        EXPECT_EQ(expected, bytes);
      }
    }
    EXPECT_EQ(linesOf[0], linesOf[1]);
  }
}

// One schedule line that must end in an address conversion error, with the location number
// expected in BALERERR.LOG.
struct RefusedCase {
  const char* line;
  std::size_t outboundLength;  // 0: OUTB
  int location;
  const char* logged;  // nullptr: refused by the check of the schedule, before its first line
};

TEST_F(Destinations, RefusesWhatItCannotTakeApartBeforeTouchingAnything) {
  const RefusedCase kCases[] = {
      {"SEND 250", 0, 2100, nullptr},
      {"ROUTE 250/ALL 250/2", 0, 2050, nullptr},  // no one node for the routed mail
      {"SEND 250/ALL", 52, 2200, nullptr},        // the search pattern passes 64
  };
  for (const RefusedCase& c : kCases) {
    SCOPED_TRACE(c.line);
    MailSite mail;
    std::string directory = "outb";
    if (c.outboundLength != 0) {
      directory = std::string(c.outboundLength, 'o');
      // 52 characters plus a backslash and a full 8.3 name make 65, one over the limit.
      mail.outbound = std::string(c.outboundLength, 'O');
    }
    mail.tree.write(directory + "/00fa0002.out", packetBytes("250/2"));
    mail.run({c.line});
    EXPECT_EQ(c.logged ? mail.expectedLog({c.logged}, false) : MailSite::refusedLog(), mail.log());
    EXPECT_EQ(
        MailSite::errorRecord("Error Ocurred During Destination Address Conversion", 5, c.location),
        mail.errorLog());
    // The packet still has its own name, so the refusal came before any rename or archive step.
    EXPECT_EQ(std::vector<std::string>{"00fa0002.out"}, mail.tree.list(directory));
  }
}

TEST_F(BinaryPacketNames, NeverCollideWithinASecondNorWithFilesOnDisk) {
  MailSite mail;
  mail.tree.write("outb/170a1e2d.pkt", "someone else's");
  mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
  mail.tree.write("outb/00fa0003.out", packetBytes("250/3"));
  mail.run({"SEND 250/9 250/3"});
  EXPECT_EQ(mail.pkpakCall("outb/0000FFFE.WE1", "outb/170A1E2E.PKT") +
                mail.pkpakCall("outb/00000004.WE1", "outb/170A1E2F.PKT"),
            mail.records());
  EXPECT_EQ("someone else's", mail.tree.read("outb/170a1e2d.pkt"));
  EXPECT_EQ(packetBytes("250/9"), mail.tree.read("outb/0000FFFE.WE1"));
  EXPECT_EQ(packetBytes("250/3"), mail.tree.read("outb/00000004.WE1"));
}

}  // namespace
}  // namespace netbaler::test
