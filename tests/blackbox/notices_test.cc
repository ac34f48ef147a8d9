// What a run that goes on must still tell the sysop: a schedule line that looks like a
// command and does nothing, a schedule with nothing to do. Each is one log line and one line
// on standard error, which cron mails; a run without them leaves standard error empty.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using Notices = FrozenClockTest;

TEST_F(Notices, SchedulesThatDoNothingAreNoted) {
  struct Case {
    const char* name;
    bool zoneLine;
    std::vector<std::string> lines;   // after the header (and the zone line)
    std::vector<std::string> logged;  // the work lines of NETBALER.LOG
    std::string err;                  // standard error, whole
    bool sent;                        // the packet of 250/9 went into an archive
  };
  const std::string kIndented =
      "netbaler: control file line 3: \"  SEND 250/9\": not run: a line that begins with a "
      "blank is a comment\n";
  const std::string kIdle =
      "netbaler: control file NETBALER.CTL: schedule A holds no command line: nothing done\n";
  const std::vector<std::string> kSending = {
      "SENDING", "250/9 Has a File Already Listed for Transmission, ",
      "Adding OUTB\\170A1E2D.PKT to: OUTB\\0000FFFE.WE1",
      "Creating FLO File for 250/9 as OUTB\\00FA0009.CLO", "Continuing with Schedule A: SENDING"};
  const std::string kSkipped = "Line 3 Begins With a Blank, Skipping It as a Comment: SEND 250/9";
  const std::string kNothing = "Schedule A Holds No Command Line, Nothing To Do";
  std::vector<std::string> skippedThenSent = {kSkipped};
  skippedThenSent.insert(skippedThenSent.end(), kSending.begin(), kSending.end());
  // clang-format off
  const Case kCases[] = {
      {"indented command", true, {"  SEND 250/9"}, {kSkipped, kNothing}, kIndented + kIdle, false},
      {"tab-indented command", true, {"\tsend 250/9"}, {kSkipped, kNothing},
       "netbaler: control file line 3: \" SEND 250/9\": not run: a line that begins with a "
       "blank is a comment\n" + kIdle, false},
      {"indented command before a command", true, {"  SEND 250/9", "SEND 250/9"},
       skippedThenSent, kIndented, true},
      {"indented remark", true, {"  mail goes out at night", "SEND 250/9"}, kSending, "", true},
      {"zone line alone", true, {}, {kNothing}, kIdle, false},
      {"comments alone", true, {"; nothing yet", "- nor here"}, {kNothing}, kIdle, false},
      {"header alone", false, {}, {}, kIdle, false},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSite mail;
    mail.zoneLine = c.zoneLine;
    mail.tree.write("outb/00FA0009.OUT", packetBytes("250/9"));
    RunResult result = mail.run(c.lines);
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(c.err, result.err);
    EXPECT_EQ("", mail.errorLog());
    if (c.zoneLine) {
      EXPECT_EQ(c.logged, mail.workLines());
    } else {
      EXPECT_EQ(MailSite::refusedLog() + kNothing +
                    "\r\nNETBALER Run Completed with NO Errors at 10:30:45 on 12-23-2026\r\n",
                mail.log());
    }
    // The notes go to the console as well, in the order of the log.
    for (const std::string& line : c.logged) {
      EXPECT_NE(std::string::npos, result.out.find(line + "\n")) << line;
    }
    EXPECT_EQ(c.sent, !mail.tree.exists("outb/00FA0009.OUT"));
  }
}

// Another zone's directory that is missing is named as the mailer spells it (the -P:
// directory's name on the disk, a dot and three lower-case hexadecimal digits), not as the
// control file led the run to spell it; the mail waits for it.
TEST_F(Notices, AMissingZoneDirectoryIsNamedAsTheMailerSpellsIt) {
  struct Case {
    const char* line;
    bool packet;  // a packet of 250/9 waits
    const char* phase;
    int location;
  };
  const Case kCases[] = {
      {"SEND 250/9", true, "Error Ocurred Creating *.PKT File", 2650},
      {"POLL 250/9", false, "Error Checking or Changing FLO File", 2800},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    MailSite mail;
    mail.zoneLine = false;
    if (c.packet) {
      mail.tree.write("outb/00FA0009.OUT", packetBytes("250/9"));
    }
    RunResult result = mail.run({"ZONE 300", c.line});
    EXPECT_EQ(MailSite::errorRecord(c.phase, 76, c.location), mail.errorLog());
    EXPECT_EQ(std::string("netbaler: ") + c.phase + ": error 76 at " + std::to_string(c.location) +
                  ": no directory " + mail.host("outb") +
                  ".12c: the outbound of zone 300 must exist, in that spelling (recorded in "
                  "BALERERR.LOG)\n",
              result.err);
    EXPECT_EQ(c.packet, mail.tree.exists("outb/00FA0009.OUT"));
  }
}

// What a run puts right of a killed run's leftovers is logged with the paths spelt as every
// other line spells them (the -P: directory as the options name it), not as host paths.
TEST_F(Notices, RepairLinesSpellPathsAsTheRunDoes) {
  struct Case {
    const char* name;  // left in the outbound by a killed run
    const char* bytes;
    const char* logged;
  };
  const Case kCases[] = {
      {"00fa0009.bsy", "9999998 netbaler\n", "Removed Stale Busy Flag OUTB\\00fa0009.bsy"},
      {"00FA0009.CL$", "#/a\n", "Removed Temporary OUTB\\00FA0009.CL$"},
      {"0000FFFE.WE1.9999998.tmp", "", "Removed Temporary OUTB\\0000FFFE.WE1.9999998.tmp"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSite mail;
    mail.put({{c.name, c.bytes}, {"00FA0005.OUT", packetBytes("250/5")}});
    mail.run({"SEND 250/5"});
    EXPECT_EQ("", mail.errorLog());
    EXPECT_NE(std::string::npos, mail.log().find(std::string(c.logged) + "\r\n")) << mail.log();
    EXPECT_EQ(std::string::npos, mail.log().find(mail.host("outb"))) << "a host path logged";
    EXPECT_FALSE(mail.tree.exists("outb/" + std::string(c.name)));
  }
}

}  // namespace
}  // namespace netbaler::test
