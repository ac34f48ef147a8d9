// What another user who may write the outbound (or a mistaken -C:) can put in the run's way:
// journal records naming files elsewhere, the journal and the lock as links, FIFOs or
// directories, a journal of another owner, a control file that is a FIFO or a device. Each
// one ends the run by itself, with a record and a line on standard error, before any mail
// moves, and nothing outside the outbound is read into mail, changed, created or removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "blackbox/mail_site.h"

namespace netbaler::test {
namespace {

namespace fs = std::filesystem;

using HostileNames = FrozenClockTest;

// A pid no process has: the largest a Linux system gives is 4194304.
constexpr const char* kDeadFlag = "4194999 netbaler\n";
constexpr const char* kSecret = "root's own, never mail\n";

// Everything under the tree's "outside" directory: each entry's type, mode and bytes.
std::map<std::string, std::string> snapshot(const MailSite& mail) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(mail.host("outside"))) {
    struct stat info;
    EXPECT_EQ(0, ::lstat(entry.path().c_str(), &info)) << entry.path();
    std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
    if (S_ISREG(info.st_mode)) {
      what += " " + mail.tree.read(fs::relative(entry.path(), mail.tree.root()).string());
    }
    seen[entry.path().string()] = what;
  }
  return seen;
}

struct Row {
  const char* name;
  std::function<void(MailSite&)> prepare;
  int code;
  int location;
  const char* says;                      // in the line on standard error
  std::string control = "NETBALER.CTL";  // what -C: names
  bool needsRoot = false;
};

// A journal of one line, `fields` joined by tabs (written as the journal writes them: a
// backslash doubled), with the outbound's and outside's host paths
// put in for "OUT/" and "OUTSIDE/".
std::function<void(MailSite&)> journal(std::vector<std::string> fields) {
  return [fields](MailSite& mail) {
    std::string line;
    for (std::string field : fields) {
      for (const auto& [mark, dir] :
           {std::pair<std::string, std::string>{"OUT/", "outb/"},
            std::pair<std::string, std::string>{"OUTSIDE/", "outside/"}}) {
        if (field.rfind(mark, 0) == 0) {
          field = mail.host(dir + field.substr(mark.size()));
        }
      }
      line += (line.empty() ? "" : "\t") + field;
    }
    mail.tree.write("outb/NETBALER.JNL", line + "\n");
    ::chmod(mail.host("outb/NETBALER.JNL").c_str(), 0600);
  };
}

std::vector<std::string> packetFields(const std::string& kind, const std::string& packet,
                                      const std::string& out, const std::string& archive) {
  return {kind,
          packet,
          out,
          "0",
          "OUTB\\\\",
          "SEND",
          "00FA0009",
          "",
          "250/9",
          "",
          "OUTB\\\\0000FFFE.WE1",
          ".WE1",
          archive,
          "10",
          "0"};
}

std::function<void(MailSite&)> atRunsOwnFile(const std::string& relative, const std::string& what) {
  return [relative, what](MailSite& mail) {
    const std::string path = mail.host(relative);
    if (what == "link") {
      fs::create_symlink(mail.host("outside/target"), path);
    } else if (what == "dangling link") {
      fs::create_symlink(mail.host("outside/nothing"), path);
    } else if (what == "FIFO") {
      ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
    } else {
      mail.tree.makeDir(relative);
    }
  };
}

TEST_F(HostileNames, NothingInTheOutboundSteersARunOutsideItOrHoldsItForEver) {
  const Row kRows[] = {
      {"FLAG of an outside flag", journal({"FLAG", "OUTSIDE/00fa0009.bsy"}), 64, 7720, "names \""},
      {"FLAG of an outside empty file", journal({"FLAG", "OUTSIDE/empty.bsy"}), 64, 7720,
       "names \""},
      {"FLAG through ..", journal({"FLAG", "OUT/../outside/00fa0009.bsy"}), 64, 7720, "names \""},
      {"PKT of an outside file",
       journal(packetFields("PKT", "OUTSIDE/170A1E2D.PKT", "OUT/00FA0001.OUT", "")), 64, 7720,
       "names \""},
      {"ARC into an outside archive",
       journal(packetFields("ARC", "OUT/170A1E2D.PKT", "OUT/00FA0009.OUT", "OUTSIDE/0000FFFE.WE1")),
       64, 7720, "names \""},
      {"MOV of an outside file",
       journal(packetFields("MOV", "OUT/170A1E2D.PKT", "OUTSIDE/00FA0009.OUT", "OUT/0000FFFE.WE1")),
       64, 7720, "names \""},
      {"TAKE of an outside flow file",
       journal({"TAKE", "OUTSIDE/00FA0009.HLO", "OUT/00FA0009.CLO", "OUT/0000FFFE.WE1", ""}), 64,
       7720, "names \""},
      {"journal as a link", atRunsOwnFile("outb/NETBALER.JNL", "link"), 75, 7712,
       "NETBALER.JNL is a symbolic link"},
      {"journal as a dangling link", atRunsOwnFile("outb/NETBALER.JNL", "dangling link"), 75, 7712,
       "NETBALER.JNL is a symbolic link"},
      {"journal as a FIFO", atRunsOwnFile("outb/NETBALER.JNL", "FIFO"), 75, 7712,
       "NETBALER.JNL is a FIFO"},
      {"journal as a directory", atRunsOwnFile("outb/NETBALER.JNL", "directory"), 75, 7712,
       "NETBALER.JNL is a directory"},
      {"journal others may write",
       [](MailSite& mail) {
         journal({"FLAG", "OUT/00fa0009.bsy"})(mail);
         ::chmod(mail.host("outb/NETBALER.JNL").c_str(), 0666);
       },
       75, 7714, "may be written by group or others (mode 0666)"},
      {"journal of another owner",
       [](MailSite& mail) {
         journal({"FLAG", "OUT/00fa0009.bsy"})(mail);
         ASSERT_EQ(0, ::chown(mail.host("outb/NETBALER.JNL").c_str(), 12345, 12345));
       },
       75, 7714, "belongs to user 12345", "NETBALER.CTL", true},
      {"lock as a link", atRunsOwnFile("outb/NETBALER.LCK", "link"), 75, 7700,
       "NETBALER.LCK is a symbolic link"},
      {"lock as a dangling link", atRunsOwnFile("outb/NETBALER.LCK", "dangling link"), 75, 7700,
       "NETBALER.LCK is a symbolic link"},
      {"lock as a FIFO", atRunsOwnFile("outb/NETBALER.LCK", "FIFO"), 75, 7700,
       "NETBALER.LCK is a FIFO"},
      {"lock as a directory", atRunsOwnFile("outb/NETBALER.LCK", "directory"), 75, 7700,
       "NETBALER.LCK is a directory"},
      {"control file as a FIFO", atRunsOwnFile("control.fifo", "FIFO"), 75, 830,
       "control.fifo is a FIFO, not a plain file", "control.fifo"},
      {"control file as a device", [](MailSite&) {}, 75, 830,
       "control file /dev/zero is a device, not a plain file", "/dev/zero"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && ::geteuid() != 0) {
      std::cout << "[ SKIPPED  ] row \"" << row.name << "\": giving a file away needs root\n";
      continue;
    }
    MailSite mail;
    mail.options.timeoutSeconds = 20;
    mail.tree.write("outside/secret", kSecret);
    mail.tree.write("outside/target", kSecret);
    mail.tree.write("outside/00fa0009.bsy", kDeadFlag);
    mail.tree.write("outside/empty.bsy", "");
    mail.tree.write("outside/170A1E2D.PKT", kSecret);
    mail.tree.write("outside/00FA0009.OUT", kSecret);
    mail.tree.write("outside/00FA0009.HLO", "^" + mail.host("outside/secret") + "\n");
    mail.tree.write("outside/0000FFFE.WE1", kSecret);
    ::chmod(mail.host("outside/secret").c_str(), 0600);
    mail.put({{"00FA0009.OUT", packetBytes("250/9")}});
    mail.tree.write("NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/9\r\n");
    row.prepare(mail);
    const std::map<std::string, std::string> before = snapshot(mail);

    RunResult result = runNetbaler(
        mail.tree, {"-S:A", "-P:OUTB", "-A:1:250/7", "-C:" + row.control, "-U:P", "-L:"},
        mail.options);

    EXPECT_EQ(0, result.exitCode) << "the run did not end by itself";
    EXPECT_EQ(before, snapshot(mail));
    EXPECT_EQ("", mail.records()) << "the archiver ran";
    EXPECT_EQ(packetBytes("250/9"), mail.tree.read("outb/00FA0009.OUT")) << "mail moved";
    for (const std::string& name : mail.tree.list("outb")) {
      EXPECT_TRUE(name == "00FA0009.OUT" || name == "NETBALER.JNL" || name == "NETBALER.LCK")
          << name;
    }
    const std::string record = mail.errorLog();
    EXPECT_NE(std::string::npos, record.find(" " + std::to_string(row.code) + "  ON  " +
                                             std::to_string(row.location) + " \r\n"))
        << record;
    EXPECT_NE(std::string::npos, result.err.find(" at " + std::to_string(row.location) + ": "))
        << result.err;
    EXPECT_NE(std::string::npos, result.err.find(row.says)) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("(recorded in BALERERR.LOG)\n")) << result.err;
  }
}

}  // namespace
}  // namespace netbaler::test
