// Packets, flow files and archives are plain files: a symbolic link, a FIFO, a device or a
// directory of such a name is never opened, read through or waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

namespace fs = std::filesystem;

using PlainFiles = FrozenClockTest;

// What stands under a name instead of a plain file.
enum class Kind { symlink, danglingSymlink, fifo, directory };

// Puts the wanted kind of entry under a name given relative to the mail site. ASSERT_EQ works only
// in a function returning void, and when it fails it leaves just this helper: the calling test
// goes on.
void makeNotPlain(MailSite& mail, const std::string& relative, Kind kind) {
  const std::string path = mail.host(relative);
  switch (kind) {
    case Kind::symlink:
      // The link points outside the outbound, at known bytes, so a test can show later that
      // nothing was written through it and the outbound's listing does not gain a second entry.
      mail.tree.write("outside/secret", "not for the mailer\n");
      fs::create_symlink(mail.host("outside/secret"), path);
      break;
    case Kind::danglingSymlink:
      // The target is not created here, so a check that follows links would take this name for a
      // missing file.
      fs::create_symlink(mail.host("outside/nothing"), path);
      break;
    case Kind::fifo:
      ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
      break;
    case Kind::directory:
      mail.tree.makeDir(relative);
      break;
  }
}

// The last line of what the run wrote on standard error (after the screens).
std::string lastLine(const std::string& err) {
  // Starting two characters before the end passes over the closing newline: in "ab\ncd\n" the
  // search begins at index 4, finds the newline at 2 and gives "cd\n". Text without an earlier
  // newline comes back whole.
  std::size_t start = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
  return start == std::string::npos ? err : err.substr(start + 1);
}

TEST_F(PlainFiles, APacketThatIsNoPlainFileIsPassedOverAndNeverOpened) {
  const Kind kKinds[] = {Kind::symlink, Kind::danglingSymlink, Kind::fifo, Kind::directory};
  for (Kind kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    MailSite mail;
    mail.options.timeoutSeconds = 30;
    makeNotPlain(mail, "outb/00fa0009.out", kind);
    RunResult result = mail.run({"SEND 250/9"});
    EXPECT_EQ(0, result.exitCode);
    // The name is lower case on disk but logged in upper case. After the skip the node counts as
    // having no packet at all, and the run still ends normally.
    EXPECT_EQ(mail.expectedLog({"SENDING", "Skipping OUTB\\00FA0009.OUT: Not a Plain File",
                                "No OUT pkts. for 250/9"}),
              mail.log());
    EXPECT_EQ("", mail.records());
    // The entry keeps its name and stands alone: it was not renamed to .PKT, and no archive or
    // flow file was made for it.
    EXPECT_EQ(std::vector<std::string>{"00fa0009.out"}, mail.tree.list("outb"));
    EXPECT_EQ("", mail.errorLog());
    if (kind == Kind::symlink) {
      EXPECT_EQ("not for the mailer\n", mail.tree.read("outside/secret"));
    }
  }
}

TEST_F(PlainFiles, ANetSearchSendsThePlainPacketsAndPassesOverTheRest) {
  MailSite mail;
  makeNotPlain(mail, "outb/00fa0009.out", Kind::symlink);
  mail.tree.write("outb/00FA0003.OUT", packetBytes("250/3"));
  mail.run({"SEND 250/ALL"});
  // The skip is logged while the net is searched and does not end the search; 250/3 is still sent
  // afterwards.
  EXPECT_NE(std::string::npos, mail.log().find("SENDING\r\nSkipping OUTB\\00FA0009.OUT: Not a "
                                               "Plain File\r\n"))
      << mail.log();
  // The archive name is our node 7 minus 3, giving 00000004. Its bytes are those of the one plain
  // packet, so nothing from behind the link got in.
  EXPECT_EQ(packetBytes("250/3"), mail.tree.read("outb/00000004.WE1"));
  EXPECT_EQ(mail.pkpakCall("outb/00000004.WE1", "outb/170A1E2D.PKT"), mail.records());
  EXPECT_EQ("not for the mailer\n", mail.tree.read("outside/secret"));
  EXPECT_EQ("", mail.errorLog());
}

// The outbound directory may be a link (to a spool on another disk, say): what lies in it
// is what counts.
TEST_F(PlainFiles, TheOutboundItselfMayBeASymbolicLink) {
  MailSite mail;
  // This remove deletes a directory only while it is empty, so it has to come before anything is
  // put into outb.
  fs::remove(mail.host("outb"));
  mail.tree.write("spool/00fa0009.out", packetBytes("250/9"));
  fs::create_symlink(mail.host("spool"), mail.host("outb"));
  mail.run({"SEND 250/9"});
  EXPECT_EQ(packetBytes("250/9"), mail.tree.read("spool/0000FFFE.WE1"));
  // The archive lies in spool, but the flow file entry names it by way of outb: the path is
  // written as configured, with the link left unresolved.
  EXPECT_EQ(mail.entry("outb/0000FFFE.WE1"), mail.tree.read("spool/00FA0009.CLO"));
  EXPECT_EQ("", mail.errorLog());
}

TEST_F(PlainFiles, AFlowFileOrArchiveThatIsNoPlainFileFailsBeforeAnyMailMoves) {
  struct Case {
    const char* name;
    const char* line;
    bool packet;  // 250/9 has a packet waiting
    const char* notPlain;
    Kind kind;
    const char* phase;
    int location;
    const char* what;
  };
  // Names follow from 250/9: 250 is 00FA and 9 is 0009 for flow files, while 7 minus 9 is -2, or
  // FFFE in 16 bits, for the archive. The last row has no packet, so it fails while existing flow
  // files are checked (2790) and not while one is written (4150).
  const Case kCases[] = {
      {"FIFO named like the day's archive", "SEND 250/9", true, "0000FFFE.WE1", Kind::fifo,
       "Error Checking Existing Archives", 3250, "a FIFO"},
      {"the archive a symbolic link", "SEND 250/9", true, "0000FFFE.WE1", Kind::symlink,
       "Error Checking Existing Archives", 3250, "a symbolic link"},
      {"the flow file a symbolic link", "SEND 250/9", true, "00FA0009.CLO", Kind::symlink,
       "Error Creating or Updating FLO File", 4150, "a symbolic link"},
      {"a directory named like a flow file", "HOLD 250/9", true, "00FA0009.DLO", Kind::directory,
       "Error Creating or Updating FLO File", 4150, "a directory"},
      {"a FIFO as flow file of a node without mail", "HOLD 250/9", false, "00FA0009.CLO",
       Kind::fifo, "Error Checking or Changing FLO File", 2790, "a FIFO"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSite mail;
    mail.options.timeoutSeconds = 30;  // a FIFO opened for reading would wait for ever
    if (c.packet) {
      mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
    }
    makeNotPlain(mail, std::string("outb/") + c.notPlain, c.kind);
    // Taken after the obstacle and the packet are in place, so the later comparison shows any file
    // the failed run added, renamed or removed.
    const std::vector<std::string> before = mail.tree.list("outb");
    RunResult result = mail.run({c.line});
    EXPECT_EQ(0, result.exitCode);  // not killed by the timeout
    EXPECT_EQ(MailSite::errorRecord(c.phase, 75, c.location), mail.errorLog());
    EXPECT_EQ(std::string("netbaler: ") + c.phase + ": error 75 at " + std::to_string(c.location) +
                  ": " + mail.host("outb/") + c.notPlain + " is " + c.what +
                  ", not a plain file (recorded in BALERERR.LOG)\n",
              lastLine(result.err));
    EXPECT_EQ(before, mail.tree.list("outb"));
    if (c.packet) {
      EXPECT_EQ(packetBytes("250/9"), mail.tree.read("outb/00fa0009.out"));
    }
    // No archiver call is recorded even in the flow file rows, so that name has to be checked
    // before the packet is archived.
    EXPECT_EQ("", mail.records());
  }
}

}  // namespace
}  // namespace netbaler::test
