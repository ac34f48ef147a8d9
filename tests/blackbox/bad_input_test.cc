// Mistakes in the options and the control file fail with a record before any mail moves;
// the forms that are right, however they are written, run as they should.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using BadInput = FrozenClockTest;
using Files = std::map<std::string, std::string>;

// Every file of the tree but the logs, the control file and the archiver's record.
Files siteFiles(const TempTree& tree, const std::string& directory = "") {
  Files found;
  for (const std::string& name : tree.list(directory)) {
    std::string relative = directory.empty() ? name : directory + "/" + name;
    if (relative == "NETBALER.LOG" || relative == "BALERERR.LOG" || relative == "NETBALER.CTL" ||
        relative == "archiver.rec") {
      continue;
    }
    if (std::filesystem::is_directory(tree.path(relative))) {
      found[relative + "/"] = "";
      Files inner = siteFiles(tree, relative);
      found.insert(inner.begin(), inner.end());
    } else {
      found[relative] = tree.read(relative);
    }
  }
  return found;
}

struct InputCase {
  const char* name;
  std::vector<std::string> options;  // replace the default option of the same marker
  std::string body;                  // schedule A's lines; a body of its own header is whole
  const char* record;  // the record's message line; "" for the usage screen, nullptr to complete
  int code;
  int location;
};

constexpr const char* kTrap = "Untrapped Critical Error";
constexpr const char* kControl = "Error Processing Control File";
constexpr const char* kDest = "Error Ocurred During Destination Address Conversion";

// clang-format off
const InputCase kInputCases[] = {
    // The outbound must be there before anything is read.
    {"-P: names no directory", {"-P:NOSUCH"}, "Z 1\r\nSEND 250/5\r\n", kTrap, 76, 790},
    {"-P: names a file", {"-P:OUTB/00FA0005.OUT"}, "Z 1\r\nSEND 250/5\r\n", kTrap, 76, 790},
    {"-P: with no path", {"-P:"}, "Z 1\r\nSEND 250/5\r\n", "", 0, 0},
    {"-A: without a zone", {"-A:250/7"}, "Z 1\r\nSEND 250/5\r\n", "", 0, 0},
    {"-A: with a point", {"-A:1:250/7.1"}, "Z 1\r\nSEND 250/5\r\n", "", 0, 0},
    {"-S: tag without a schedule", {"-S:B"}, "Z 1\r\nSEND 250/5\r\n", kControl, 5, 870},
    {"first command line without a verb", {}, "Z 1\r\n250/5 250/9\r\n", kControl, 5, 1450},
    {"zone line without a zone number", {}, "ZONE ONE\r\nSEND 250/5\r\n", kControl, 5, 1200},
    // Destinations: numbers that wrapped, stray text, another zone.
    {"net out of range", {}, "Z 1\r\nSEND 65786/5\r\n", kDest, 5, 2120},
    {"node with a second slash", {}, "Z 1\r\nSEND 250/5/6\r\n", kDest, 5, 2130},
    {"stray byte after the node", {}, "Z 1\r\nSEND 250/5\x01\r\n", kDest, 5, 2130},
    {"point address", {}, "Z 1\r\nSEND 250/5.1\r\n", kDest, 5, 2130},
    {"ALL with more after it", {}, "Z 1\r\nSEND 250/ALLX\r\n", kDest, 5, 2130},
    {"no slash", {}, "Z 1\r\nSEND 250\r\n", kDest, 5, 2100},
    {"zone 0", {}, "Z 1\r\nSEND 0:250/5\r\n", kDest, 5, 2110},
    {"zone of another line", {}, "Z 1\r\nSEND 2:250/5\r\n", kDest, 5, 2140},
    {"another zone before any zone line", {}, "SEND 2:250/5\r\n", kDest, 5, 2140},
    {"stray token on an OTHERS line", {}, "Z 1\r\nROUTE 250/9 25O/5 OTHERS\r\n", kDest, 5, 2120},
    // Every line of the schedule is checked before the first runs: the good line before the
    // mistake moves no mail either.
    {"bad destination on a later line", {}, "Z 1\r\nSEND 250/5\r\nHOLD 250/9 65786/5\r\n", kDest, 5, 2120},
    {"bad zone line after a good line", {}, "Z 1\r\nSEND 250/5\r\nZONE TWO\r\n", kControl, 5, 1200},
    {"later line without a blank", {}, "Z 1\r\nSEND 250/5\r\nHOLD\r\n", kControl, 5, 1400},
    {"destination of the zone a later line names", {}, "Z 1\r\nSEND 250/5\r\nZ 2\r\nSEND 1:250/5\r\n", kDest, 5, 2140},
    // Accepted forms.
    {"no zone line: our own zone in -P:", {}, "SEND 250/5\r\n", nullptr, 0, 0},
    {"zone-qualified destination of our zone", {}, "Z 1\r\nSEND 1:250/5\r\n", nullptr, 0, 0},
    {"zone-qualified before any zone line", {}, "SEND 1:250/5\r\n", nullptr, 0, 0},
    {"tabs for blanks", {}, "Z\t1\r\nSEND\t\t250/5\t\r\n", nullptr, 0, 0},
    {"tab in the header", {}, "SCHED\tA\r\nSEND 250/5\r\n", nullptr, 0, 0},
    {"trailing / on -P:", {"-P:OUTB/"}, "Z 1\r\nSEND 250/5\r\n", nullptr, 0, 0},
    {"leading zeros", {}, "Z 01\r\nSEND 0250/005\r\n", nullptr, 0, 0},
};
// clang-format on

TEST_F(BadInput, MistakesFailBeforeAnyMailMovesAndRightFormsRun) {
  for (const InputCase& c : kInputCases) {
    SCOPED_TRACE(c.name);
    MailSite mail;
    mail.tree.write("outb/00fa0005.out", packetBytes("250/5"));
    mail.tree.write("outb/00FA0005.HLO", "#/elsewhere/00000002.TU1\r\n");
    mail.tree.write("NETBALER.CTL",
                    c.body.rfind("SCHED", 0) == 0 ? c.body : "SCHED A\r\n" + c.body);
    std::vector<std::string> args = {"-S:A", "-P:OUTB", "-A:1:250/7", "-C:NETBALER.CTL",
                                     "-U:P", "-L:"};
    for (const std::string& option : c.options) {
      for (std::string& arg : args) {
        if (arg.compare(0, 3, option, 0, 3) == 0) {
          arg = option;
        }
      }
    }
    const Files before = siteFiles(mail.tree);
    RunResult result = runNetbaler(mail.tree, args, mail.options);

    if (c.record == nullptr) {
      EXPECT_EQ("", mail.errorLog());
      Files after = before;
      after.erase("outb/00fa0005.out");
      after.erase("outb/00FA0005.HLO");
      after["outb/00000002.WE1"] = packetBytes("250/5");
      // A HOLD flow file of the node is taken over by the .CLO the SEND asks for.
      after["outb/00FA0005.CLO"] = mail.entry("outb/00000002.WE1") + "#/elsewhere/00000002.TU1\r\n";
      EXPECT_EQ(after, siteFiles(mail.tree));
      continue;
    }
    EXPECT_EQ(before, siteFiles(mail.tree));
    EXPECT_EQ("", mail.records());  // no archiver ran
    if (*c.record == '\0') {
      EXPECT_NE(std::string::npos, result.err.find("Valid Command Line Parameters"));
      EXPECT_EQ("", mail.errorLog());
      EXPECT_FALSE(mail.tree.exists("NETBALER.LOG"));
    } else {
      EXPECT_EQ(MailSite::errorRecord(c.record, c.code, c.location), mail.errorLog());
      EXPECT_EQ(std::string::npos, mail.log().find("Completed"));
    }
  }
}

// Othernets number their zones past 9: the zone is the whole number, and another zone's
// directory carries it in three hexadecimal digits, as the mailer names it, beside -P:.
TEST_F(BadInput, ZonesOfMoreThanOneDigit) {
  struct Case {
    const char* outbound;
    const char* address;
    const char* zoneLine;
    const char* directory;  // where the archive and the flow file go
    const char* logged;     // the zone line's two lines
  };
  const Case kCases[] = {
      {"-P:OUTB", "-A:21:1/100", "ZONE 21", "outb",
       "For Zone 21\r\nUsing OUTB\\ as OUTBOUND Directory\r\n"},
      {"-P:OUTB", "-A:21:1/100", "ZONE 2", "outb.002",
       "For Zone 2\r\nUsing OUTB.002\\ as OUTBOUND Directory\r\n"},
      {"-P:OUTB", "-A:1:1/100", "ZONE 21", "outb.015",
       "For Zone 21\r\nUsing OUTB.015\\ as OUTBOUND Directory\r\n"},
      // A trailing separator on -P: once named the zone's directory OUTB\.002.
      {"-P:OUTB/", "-A:1:1/100", "ZONE 2", "outb.002",
       "For Zone 2\r\nUsing OUTB.002\\ as OUTBOUND Directory\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.zoneLine);
    MailSite mail;
    mail.tree.makeDir("outb.002");
    mail.tree.makeDir("outb.015");
    mail.tree.write("outb/00010005.out", packetBytes("1/5"));
    mail.tree.write("NETBALER.CTL", std::string("SCHED A\r\n") + c.zoneLine + "\r\nSEND 1/5\r\n");
    runNetbaler(mail.tree, {"-S:A", c.outbound, c.address, "-C:NETBALER.CTL", "-U:P", "-L:"},
                mail.options);
    EXPECT_EQ("", mail.errorLog());
    EXPECT_NE(std::string::npos, mail.log().find(c.logged));
    const std::string directory = c.directory;
    EXPECT_EQ(packetBytes("1/5"), mail.tree.read(directory + "/0000005F.WE1"));
    EXPECT_EQ(mail.entry(directory + "/0000005F.WE1"), mail.tree.read(directory + "/00010005.CLO"));
  }
}

}  // namespace
}  // namespace netbaler::test
