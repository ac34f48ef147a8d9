#include <gtest/gtest.h>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using MailLeavesTheSystem = FrozenClockTest;

TEST_F(MailLeavesTheSystem, SendsAPacketIntoTheDaysArchiveAndListsIt) {
  MailSite mail;
  mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));  // lower case, as written
  RunResult result = mail.run({"SEND 250/9"});

  // With no terminal the banner's rows come first on standard output, then the lines, each
  // ended by LF; the blank lines that only move a terminal's cursor are left out.
  const std::size_t linesStart = result.out.find("NETBALER Run Started");
  EXPECT_EQ("\u255D\n", result.out.substr(linesStart - 4, 4));  // the banner's last corner
  EXPECT_EQ(
      "NETBALER Run Started at 10:30:45 on 12-23-2026\n"
      "\n"
      "Using Control File NETBALER.CTL\n"
      "Processing Schedule A\n"
      "For Zone 1\n"
      "Using OUTB\\ as OUTBOUND Directory\n"
      "SENDING\n"
      "250/9 Has a File Already Listed for Transmission, \n"
      "Adding OUTB\\170A1E2D.PKT to: OUTB\\0000FFFE.WE1\n"
      "Creating FLO File for 250/9 as OUTB\\00FA0009.CLO\n"
      "Continuing with Schedule A: SENDING\n"
      "\n"
      "NETBALER Run Completed with NO Errors at 10:30:45 on 12-23-2026\n"
      "\n",
      result.out.substr(linesStart));
  EXPECT_EQ("", result.err);
  EXPECT_EQ(mail.expectedLog({"SENDING", "250/9 Has a File Already Listed for Transmission, ",
                              "Adding OUTB\\170A1E2D.PKT to: OUTB\\0000FFFE.WE1",
                              "Creating FLO File for 250/9 as OUTB\\00FA0009.CLO",
                              "Continuing with Schedule A: SENDING"}),
            mail.log());
  // The archiver and the mailer get host paths: absolute, the directory in its disk case.
  EXPECT_EQ(mail.pkpakCall("outb/0000FFFE.WE1", "outb/170A1E2D.PKT"), mail.records());
  EXPECT_EQ((std::vector<std::string>{"0000FFFE.WE1", "00FA0009.CLO"}), mail.tree.list("outb"));
  EXPECT_EQ(packetBytes("250/9"), mail.tree.read("outb/0000FFFE.WE1"));
  EXPECT_EQ(mail.entry("outb/0000FFFE.WE1"), mail.tree.read("outb/00FA0009.CLO"));
  EXPECT_FALSE(mail.tree.exists("BALERERR.LOG"));
  EXPECT_EQ(0, result.exitCode);
}

TEST_F(MailLeavesTheSystem, ArcaGetsItsOwnCommandLine) {
  MailSite mail;
  mail.archiverCode = "A";
  mail.tree.write("outb/00FA0009.OUT", packetBytes("250/9"));
  mail.run({"SEND 250/9"});
  EXPECT_EQ("2 [/C] [ARCA " + mail.host("outb/0000FFFE.WE1") + " " +
                mail.host("outb/170A1E2D.PKT") + " /D]\n",
            mail.records());
  EXPECT_EQ(packetBytes("250/9"), mail.tree.read("outb/0000FFFE.WE1"));
}

}  // namespace
}  // namespace netbaler::test
