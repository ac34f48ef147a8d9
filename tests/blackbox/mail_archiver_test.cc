#include <gtest/gtest.h>

#include <filesystem>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

using ArchiverOutcome = FrozenClockTest;
using CommandInterpreter = FrozenClockTest;

// faketime and the recording archiver's tools; no archiver lives there.
const std::string kSystemPath = "/usr/bin:/bin";

// A copy of netbaler in a directory of its own, so the built-in interpreter finds no
// archiver beside it.
std::string lonelyNetbaler(const TempTree& tree) {
  tree.makeDir("lonely");
  std::string copy = tree.path("lonely/netbaler");
  std::filesystem::copy_file(netbalerBinary(), copy);
  return copy;
}

struct FailureCase {
  const char* name;
  const char* failMode;  // NETBALER_TEST_ARCHIVER_FAIL
  bool comspecMissing;
  bool builtIn;  // COMSPEC unset, no archiver on PATH or beside netbaler
  int code;
  int location;
};

TEST_F(ArchiverOutcome, AFailingArchiverStopsTheRunAndTheNextRunSendsThePacket) {
  const FailureCase kCases[] = {
      {"exits with an error", "status", false, false, 5, 4000},
      {"exits 0 but leaves the packet", "keep", false, false, 5, 4000},
      {"killed by a signal", "signal", false, false, 5, 4000},
      {"COMSPEC names no program", "", true, false, 5, 3950},
      {"no such program", "", false, true, 53, 3950},
  };
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    MailSite mail;
    mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
    mail.tree.write("outb/00FA0009.HLO", "#/somewhere/else.TU1\n");
    mail.options.env["NETBALER_TEST_ARCHIVER_FAIL"] = c.failMode;
    std::string program;
    if (c.comspecMissing) {
      mail.options.env["COMSPEC"] = mail.host("no-such-interpreter");
    }
    if (c.builtIn) {
      mail.options.env.erase("COMSPEC");
      mail.options.unsetEnv.push_back("COMSPEC");
      mail.options.env["PATH"] = mail.host("lonely") + ":" + kSystemPath;
      program = lonelyNetbaler(mail.tree);
    }
    RunResult result = mail.run({"SEND 250/9"}, program);

    EXPECT_EQ(mail.expectedLog({"SENDING", "250/9 Has a File Already Listed for Transmission, ",
                                "Adding OUTB\\170A1E2D.PKT to: OUTB\\0000FFFE.WE1"},
                               false),
              mail.log());
    EXPECT_EQ(MailSite::errorRecord("Critical Error ", c.code, c.location), mail.errorLog());
    // The interpreter's complaint goes where the run's lines go, after the last of them.
    if (c.builtIn) {
      EXPECT_NE(std::string::npos,
                result.out.find("OUTB\\0000FFFE.WE1\nBad command or file name\n"))
          << result.out;
    }
    EXPECT_EQ((std::vector<std::string>{"00FA0009.HLO", "00fa0009.out"}), mail.tree.list("outb"));
    EXPECT_EQ(packetBytes("250/9"), mail.tree.read("outb/00fa0009.out"));
    EXPECT_EQ("#/somewhere/else.TU1\n", mail.tree.read("outb/00FA0009.HLO"));

    mail.options.env.erase("NETBALER_TEST_ARCHIVER_FAIL");
    mail.options.env["COMSPEC"] = MailSite().options.env["COMSPEC"];  // a working archiver
    mail.options.unsetEnv.clear();
    mail.run({"SEND 250/9"});
    EXPECT_EQ(packetBytes("250/9"), mail.tree.read("outb/0000FFFE.WE1"));
    EXPECT_EQ(mail.entry("outb/0000FFFE.WE1") + "#/somewhere/else.TU1\n",
              mail.tree.read("outb/00FA0009.CLO"));
  }
}

// The archiver fails after the mail program has written the node's next packet. Under the
// very name the packet had, that one keeps it: the journal keeps its record, and a later run
// gives the packet its name back once that is free. Under a name differing only in case,
// the disk holds both: the packet is given back its own name beside the new one.
TEST_F(ArchiverOutcome, AStrandedPacketStaysWhileItsVeryNameIsTaken) {
  const struct {
    const char* newPacket;
    std::vector<std::string> left;
    const char* packetIn;
  } kCases[] = {
      {"00fa0009.out", {"00fa0009.out", "170A1E2D.PKT", "NETBALER.JNL"}, "170A1E2D.PKT"},
      {"00FA0009.OUT", {"00FA0009.OUT", "00fa0009.out"}, "00fa0009.out"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.newPacket);
    MailSite mail;
    mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
    std::string archiver = mail.host("newpacket.sh");
    mail.tree.write(
        "newpacket.sh",
        "#!/bin/sh\necho new >" + mail.host(std::string("outb/") + c.newPacket) + "\nexit 1\n");
    std::filesystem::permissions(archiver, std::filesystem::perms::owner_all);
    mail.options.env["COMSPEC"] = archiver;
    mail.run({"SEND 250/9"});
    EXPECT_EQ(MailSite::errorRecord("Critical Error ", 5, 4000), mail.errorLog());
    EXPECT_EQ(c.left, mail.tree.list("outb"));
    EXPECT_EQ(packetBytes("250/9"), mail.tree.read(std::string("outb/") + c.packetIn));
    EXPECT_EQ("new\n", mail.tree.read(std::string("outb/") + c.newPacket));
  }
}

TEST_F(CommandInterpreter, TheArchiverReadsNothingAndInheritsNoOpenFile) {
  MailSite mail;
  mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
  mail.options.env["NETBALER_TEST_RECORD_FDS"] = mail.host("fds");
  mail.run({"SEND 250/9"});  // with -L: NETBALER.LOG is open, and the control file
  std::string fds = mail.tree.read("fds");
  EXPECT_EQ(0u, fds.find("/dev/null\n")) << fds;
  EXPECT_EQ(std::string::npos, fds.find("NETBALER.LOG")) << fds;
  EXPECT_EQ(std::string::npos, fds.find("NETBALER.CTL")) << fds;
  EXPECT_EQ("", mail.errorLog());
}

TEST_F(CommandInterpreter, BuiltInFindsTheArchiverOnPathWithoutRegardToCase) {
  MailSite mail;
  mail.tree.write("outb/00fa0009.out", packetBytes("250/9"));
  mail.tree.makeDir("bin");
  std::filesystem::copy_file(sourceDirectory() + "/tests/support/recording_archiver.sh",
                             mail.host("bin/PkPak"));
  mail.options.env.erase("COMSPEC");
  mail.options.env["PATH"] = mail.host("nothing-here") + ":" + mail.host("bin") + ":" + kSystemPath;
  mail.run({"SEND 250/9"});
  // The words of the command line become the program's arguments.
  EXPECT_EQ("4 [-OCT] [-m] [" + mail.host("outb/0000FFFE.WE1") + "] [" +
                mail.host("outb/170A1E2D.PKT") + "]\n",
            mail.records());
  EXPECT_EQ(mail.entry("outb/0000FFFE.WE1"), mail.tree.read("outb/00FA0009.CLO"));
  EXPECT_EQ("", mail.errorLog());
}

}  // namespace
}  // namespace netbaler::test
