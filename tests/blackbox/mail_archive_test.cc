#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using BinaryArchiveChoice = FrozenClockTest;
using ArchiverAnnouncement = FrozenClockTest;
using BinaryArchiverCommandLine = FrozenClockTest;

struct RotationCase {
  const char* name;
  std::map<std::string, std::string> before;  // archives of 250/9 in outb
  std::vector<std::string> logged;            // after SENDING
  std::map<std::string, std::string> after;   // every archive afterwards
  /// At the end of the run: an archive with data that no flow file lists is reported.
  std::vector<std::string> reported = {};
};

// The packet's name is day, hour, minute and second in hex: 17 0A 1E 2D is the 23rd, 10:30:45.
const char* const kAdding = "Adding OUTB\\170A1E2D.PKT to: OUTB\\";
// This line does not prove that an archive was there: it is also logged in the case that starts
// with none.
const char* const kListed = "250/9 Has a File Already Listed for Transmission, ";

TEST_F(BinaryArchiveChoice, ReusesTheDaysArchiveAndStartsAfterATruncatedOne) {
  const std::string p = packetBytes("250/9");
  const RotationCase kCases[] = {
      {"no archive yet",
       {},
       {kListed, kAdding + std::string("0000FFFE.WE1")},
       {{"0000FFFE.WE1", p}}},
      {"the day's archive with data",
       {{"0000FFFE.WE1", "old"}},
       {kListed, kAdding + std::string("0000FFFE.WE1")},
       {{"0000FFFE.WE1", "old" + p}}},
      {"another day's archive",
       {{"0000FFFE.TU1", "old"}},
       {kListed, kAdding + std::string("0000FFFE.WE1")},
       {{"0000FFFE.TU1", "old"}, {"0000FFFE.WE1", p}},
       {"Unlisted Archive OUTB\\0000FFFE.TU1 for 1:250/9"}},
      {"a gap before digit 2",
       {{"0000FFFE.WE2", "old"}},
       {kListed, kAdding + std::string("0000FFFE.WE2")},
       {{"0000FFFE.WE2", "old" + p}}},
      {"digit 1 truncated by the mailer",
       {{"0000fffe.we1", ""}},
       {"Deleting Old, Truncated Archive OUTB\\0000FFFE.WE1 to 250/9",
        "Creating Archive OUTB\\0000FFFE.WE2 for Transmission to 250/9"},
       {{"0000FFFE.WE2", p}}},
      {"digit 1 truncated, digit 2 with data",
       {{"0000FFFE.WE1", ""}, {"0000FFFE.WE2", "old"}},
       {"Deleting Old, Truncated Archive OUTB\\0000FFFE.WE1 to 250/9",
        "Creating Archive OUTB\\0000FFFE.WE2 for Transmission to 250/9"},
       {{"0000FFFE.WE2", "old" + p}}},
      {"digit 9 truncated",
       {{"0000FFFE.WE9", ""}},
       {"Deleting Old, Truncated Archive OUTB\\0000FFFE.WE9 to 250/9",
        "Creating Archive OUTB\\0000FFFE.WE0 for Transmission to 250/9"},
       {{"0000FFFE.WE0", p}}},
  };
  for (const RotationCase& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSite mail;
    for (const auto& [name, bytes] : c.before) {
      mail.tree.write("outb/" + name, bytes);
    }
    mail.tree.write("outb/00fa0009.out", p);
    mail.run({"SEND 250/9"});

    std::vector<std::string> logged = {"SENDING"};
    logged.insert(logged.end(), c.logged.begin(), c.logged.end());
    logged.push_back("Creating FLO File for 250/9 as OUTB\\00FA0009.CLO");
    logged.push_back("Continuing with Schedule A: SENDING");
    logged.insert(logged.end(), c.reported.begin(), c.reported.end());
    EXPECT_EQ(mail.expectedLog(logged), mail.log());
    std::vector<std::string> names = {"00FA0009.CLO"};
    for (const auto& [name, bytes] : c.after) {
      names.push_back(name);
      EXPECT_EQ(bytes, mail.tree.read("outb/" + name)) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, mail.tree.list("outb"));
  }
}

TEST_F(BinaryArchiveChoice, DeletesATruncatedArchiveAlsoForANodeWithoutMail) {
  MailSite mail;
  mail.tree.write("outb/0000FFFE.WE1", "");
  mail.run({"SEND 250/9"});
  EXPECT_EQ(mail.expectedLog({"SENDING", "No OUT pkts. for 250/9",
                              "Deleting Old, Truncated Archive OUTB\\0000FFFE.WE1 to 250/9"}),
            mail.log());
  EXPECT_EQ(std::vector<std::string>{}, mail.tree.list("outb"));
  EXPECT_EQ("", mail.records());
}

// Here the table holds the whole log after the verb's line, and the one archive that must receive
// every packet of the line.
struct RouteCase {
  const char* name;
  std::map<std::string, std::string> before;
  std::vector<std::string> logged;  // after ROUTEING
  std::string hubArchive;
};

TEST_F(BinaryArchiveChoice, RoutedDestinationsShareTheHubsArchive) {
  const std::string p1 = packetBytes("250/1"), p2 = packetBytes("250/2");
  const std::string flowCreated = "Creating FLO File for 250/1 as OUTB\\00FA0001.HLO";
  const std::string flowUpdated = "Updating FLO File for 250/1 as OUTB\\00FA0001.HLO";
  const std::string cont = "Continuing with Schedule A: ROUTEING";
  const RouteCase kCases[] = {
      {"hub with a packet",
       {{"00fa0001.out", p1}, {"00fa0002.out", p2}},
       {"Routing 250/1 to 250/1", "250/1 Has a File Already Listed for Transmission, ",
        "Adding OUTB\\170A1E2D.PKT to: OUTB\\00000006.WE1", flowCreated, cont,
        "Routing 250/2 to 250/1", "250/1 Has a File Already Listed for Transmission, ",
        "Adding OUTB\\170A1E2E.PKT to: OUTB\\00000006.WE1", flowUpdated, cont},
       "00000006.WE1"},
      {"hub without a packet",
       {{"00fa0002.out", p2}},
       {"No OUT pkts. for 250/1", "Routing 250/2 to 250/1",
        "Creating Archive OUTB\\00000006.WE1 for Transmission to 250/1", flowCreated, cont},
       "00000006.WE1"},
      {"hub archive truncated",
       {{"00fa0001.out", p1}, {"00fa0002.out", p2}, {"00000006.WE1", ""}},
       {"Deleting Old, Truncated Archive OUTB\\00000006.WE1 to 250/1", "Routing 250/1 to 250/1",
        "Creating Archive OUTB\\00000006.WE2 for Transmission to 250/1", flowCreated, cont,
        "Routing 250/2 to 250/1", "250/1 Has a File Already Listed for Transmission, ",
        "Adding OUTB\\170A1E2E.PKT to: OUTB\\00000006.WE2", flowUpdated, cont},
       "00000006.WE2"},
  };
  for (const RouteCase& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSite mail;
    for (const auto& [name, bytes] : c.before) {
      mail.tree.write("outb/" + name, bytes);
    }
    mail.run({"ROUTE 250/1 250/2"});
    std::vector<std::string> logged = {"ROUTEING"};
    logged.insert(logged.end(), c.logged.begin(), c.logged.end());
    EXPECT_EQ(mail.expectedLog(logged), mail.log());
    EXPECT_EQ((c.before.count("00fa0001.out") ? p1 : "") + p2,
              mail.tree.read("outb/" + c.hubArchive));
    EXPECT_EQ(mail.entry("outb/" + c.hubArchive), mail.tree.read("outb/00FA0001.HLO"));
    EXPECT_EQ((std::vector<std::string>{c.hubArchive, "00FA0001.HLO"}), mail.tree.list("outb"));
  }
}

// OTHER in a SEND line's token makes it no destination: the whole line is refused before
// any mail moves, the good destination before it too.
TEST_F(ArchiverAnnouncement, ALineWithOtherInItIsRefusedBeforeAnyMailMoves) {
  MailSite mail;
  mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
  // A SEND that reached 250/9 would delete this empty archive, so finding it afterwards shows that
  // the destination was not even begun.
  mail.tree.write("outb/0000FFFE.WE1", "");
  mail.run({"SEND 250/9 250/OTHER"});
  EXPECT_EQ(MailSite::refusedLog(), mail.log());
  EXPECT_EQ((std::vector<std::string>{"0000FFFE.WE1", "00fa0009.out"}), mail.tree.list("outb"));
  EXPECT_EQ(MailSite::errorRecord("Error Ocurred During Destination Address Conversion", 5, 2130),
            mail.errorLog());
}

// The archiver gets what the host takes, not a DOS command tail of 124 characters: a long
// outbound path reaches it whole. Before the first zone line the archive lies in the
// outbound too.
TEST_F(BinaryArchiverCommandLine, LongOutboundPathsReachTheArchiver) {
  for (std::size_t length : {85, 200}) {
    SCOPED_TRACE(length);
    MailSite mail;
    mail.zoneLine = false;
    std::string directory(length, 'o');
    mail.outbound = std::string(length, 'O');
    mail.tree.write(directory + "/00fa0009.out", packetBytes("250/9"));
    mail.run({"SEND 250/9"});
    EXPECT_EQ(
        mail.expectedLog(
            {"SENDING", "250/9 Has a File Already Listed for Transmission, ",
             "Adding " + mail.outbound + "\\170A1E2D.PKT to: " + mail.outbound + "\\0000FFFE.WE1",
             "Creating FLO File for 250/9 as " + mail.outbound + "\\00FA0009.CLO",
             "Continuing with Schedule A: SENDING"}),
        mail.log());
    EXPECT_EQ(mail.pkpakCall(directory + "/0000FFFE.WE1", directory + "/170A1E2D.PKT"),
              mail.records());
    EXPECT_EQ(packetBytes("250/9"), mail.tree.read(directory + "/0000FFFE.WE1"));
    EXPECT_EQ((std::vector<std::string>{"0000FFFE.WE1", "00FA0009.CLO"}),
              mail.tree.list(directory));
    EXPECT_EQ("", mail.errorLog());
  }
}

}  // namespace
}  // namespace netbaler::test
