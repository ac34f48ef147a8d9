// ZIP bundles (-U:Z) from both ways of running balezip, and the size limit (-M:).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "arc/arc_test_data.h"
#include "archive/archive_members.h"
#include "blackbox/mail_site.h"
#include "zip/zip_format.h"

namespace netbaler::test {
namespace {

using ZipBundles = FrozenClockTest;
using SizeLimit = FrozenClockTest;
using Members = std::map<std::string, std::string>;  // name -> bytes

Members zipMembers(const std::string& archive) {
  std::vector<ZipMember> members;
  std::string problem;
  EXPECT_TRUE(parseZipArchive(archive, members, problem)) << problem;
  Members found;
  for (const ZipMember& member : members) {
    EXPECT_TRUE(extractZipMember(archive, member, found[member.name], problem)) << problem;
  }
  return found;
}

// Incompressible bytes: a ZIP member that holds them is stored.
std::string noise(std::size_t size, std::uint32_t seed) {
  return test::pseudoRandom(size, 256, seed);
}

// A ZIP archive of `size` bytes holding one stored member X<n>.PKT: 110 bytes of headers
// for a six-letter name, the rest its data.
std::string zipOfSize(std::size_t size, std::uint32_t seed) {
  const std::string name = "X" + std::to_string(seed % 10) + ".PKT";
  ZipEntry entry = encodeZipEntry(name, noise(size - 110, seed), 0x21, 0, 0);
  return entry.local + entry.member.central +
         zipEndRecord(1, static_cast<std::uint32_t>(entry.member.central.size()),
                      static_cast<std::uint32_t>(entry.local.size()));
}

// Whether balezip runs inside the run or as a program through COMSPEC, the day's bundle is
// one ZIP archive that grows run by run, listed once, with the log lines of the ARC road.
TEST_F(ZipBundles, BothWaysOfRunningBalezipFillOneZipArchive) {
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside" : "through COMSPEC");
    MailSite mail;
    mail.archiverCode = "Z";
    if (inside) {
      mail.options.env.erase("COMSPEC");
      mail.options.unsetEnv.push_back("COMSPEC");
    } else {
      mail.tree.write("comspec.sh", "#!/bin/sh\n[ \"$1\" = /C ] && shift\nset -- $1\nshift\nexec " +
                                        buildDirectory() + "/balezip \"$@\"\n");
      std::filesystem::permissions(mail.host("comspec.sh"), std::filesystem::perms::owner_all);
      mail.options.env["COMSPEC"] = mail.host("comspec.sh");
    }
    mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
    mail.run({"SEND 250/9"});
    EXPECT_EQ(mail.expectedLog({"SENDING", "250/9 Has a File Already Listed for Transmission, ",
                                "Adding OUTB\\170A1E2D.PKT to: OUTB\\0000FFFE.WE1",
                                "Creating FLO File for 250/9 as OUTB\\00FA0009.CLO",
                                "Continuing with Schedule A: SENDING"}),
              mail.log());
    mail.tree.write("outb/00FA0009.OUT", packetBytes("250/9 again"));
    mail.runAt({"SEND 250/9"}, "2026-12-23 11:00:00");
    EXPECT_EQ("", mail.errorLog());
    EXPECT_EQ((Members{{"170A1E2D.PKT", packetBytes("250/9")},
                       {"170B0000.PKT", packetBytes("250/9 again")}}),
              zipMembers(mail.tree.read("outb/0000FFFE.WE1")));
    EXPECT_EQ(mail.outboundEntry("0000FFFE.WE1"), mail.tree.read("outb/00FA0009.CLO"));
    EXPECT_EQ((std::vector<std::string>{"0000FFFE.WE1", "00FA0009.CLO"}), mail.tree.list("outb"));
  }
}

// -M:2 (2048 bytes): a packet goes into the day's archive while the archive, the packet and
// 128 bytes for its headers stay within the limit; otherwise into the next digit's. Every
// packet ends in one archive, and every archive is listed once.
TEST_F(SizeLimit, APacketThatWouldPassTheLimitGoesToTheNextDigit) {
  struct Case {
    const char* what;
    std::vector<std::size_t> archives;  // sizes of .WE1, .WE2, ... there before the run
    std::size_t packet;
    const char* expected;  // the archive that takes the packet
    bool notice;           // the digits ran out
  };
  const Case kCases[] = {
      {"just under", {1000}, 919, "0000FFFE.WE1", false},
      {"at the limit", {1000}, 920, "0000FFFE.WE1", false},
      {"just over", {1000}, 921, "0000FFFE.WE2", false},
      {"the next one full too", {1000, 2000}, 921, "0000FFFE.WE3", false},
      {"larger than the limit", {1000}, 3000, "0000FFFE.WE2", false},
      {"larger than the limit, no archive", {}, 3000, "0000FFFE.WE1", false},
      {"digits run out",
       {2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000},
       500,
       "0000FFFE.WE0",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MailSite mail;
    mail.archiverCode = "Z";
    mail.extraArgs = {"-M:2"};
    mail.options.env.erase("COMSPEC");
    mail.options.unsetEnv.push_back("COMSPEC");
    std::string flow;
    std::map<std::string, std::string> before;
    for (std::size_t i = 0; i < c.archives.size(); ++i) {
      std::string name = "0000FFFE.WE" + std::to_string((i + 1) % 10);
      before[name] = zipOfSize(c.archives[i], static_cast<std::uint32_t>(i));
      flow += mail.outboundEntry(name);
    }
    mail.put(before);
    if (!flow.empty()) {
      mail.put({{"00FA0009.CLO", flow}});
    }
    const std::string packet = noise(c.packet, 99);
    mail.put({{"00FA0009.OUT", packet}});
    RunResult result = mail.run({"SEND 250/9"});
    EXPECT_EQ("", mail.errorLog());
    for (const auto& [name, bytes] : before) {
      if (name != c.expected) {
        EXPECT_EQ(bytes, mail.tree.read("outb/" + name)) << name;
      }
    }
    Members held = zipMembers(mail.tree.read(std::string("outb/") + c.expected));
    EXPECT_EQ(packet, held["170A1E2D.PKT"]);
    std::string listed = mail.tree.read("outb/00FA0009.CLO");
    std::string entry = mail.outboundEntry(c.expected);
    EXPECT_EQ(flow.find(entry) == std::string::npos ? flow + entry : flow, listed);
    const std::string notice =
        "netbaler: size limit: every archive of the day 0000FFFE.WE1 to 0000FFFE.WE0 is full; "
        "OUTB\\0000FFFE.WE0 takes the packet past -M:2\n";
    EXPECT_EQ(c.notice ? notice : "", result.err);
    EXPECT_EQ(c.notice, mail.log().find("Size Limit Passed: OUTB\\0000FFFE.WE0 Takes the "
                                        "Packet, No Digit Has Room") != std::string::npos);
  }
}

// On a ROUTE line the packets of the hub and its routed nodes fill the hub's archive being
// filled in the run; with -M: the routed node's packet, which would take it past the limit,
// goes to the hub's next digit. The same on both roads.
TEST_F(SizeLimit, RoutedMailUsesTheHubsNextDigitOnBothRoads) {
  for (const char* code : {"P", "Z"}) {
    SCOPED_TRACE(code);
    MailSite mail;
    mail.archiverCode = code;
    mail.extraArgs = {"-M:1"};
    mail.options.env.erase("COMSPEC");
    mail.options.unsetEnv.push_back("COMSPEC");
    mail.put({{"00FA0001.OUT", noise(600, 1)}, {"00FA0002.OUT", noise(600, 2)}});
    mail.run({"ROUTE 250/1 250/2"});
    EXPECT_EQ("", mail.errorLog());
    for (const char* archive : {"00000006.WE1", "00000006.WE2"}) {
      std::vector<HeldMember> members;
      ASSERT_TRUE(membersOfArchiveBytes(mail.tree.read(std::string("outb/") + archive), members))
          << archive;
      ASSERT_EQ(1u, members.size()) << archive;
      EXPECT_EQ(600u, members[0].originalSize) << archive;
    }
    EXPECT_EQ(mail.outboundEntry("00000006.WE1") + mail.outboundEntry("00000006.WE2"),
              mail.tree.read("outb/00FA0001.HLO"));
  }
}

}  // namespace
}  // namespace netbaler::test
