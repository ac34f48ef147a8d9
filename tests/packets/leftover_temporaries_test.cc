// The temporaries and flags of ours a run cut short leaves, known by their names alone.

#include "packets/leftover_temporaries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_platform.h"

namespace netbaler {
namespace {

TEST(LeftoverTemporaries, OnlyNamesOfOurOwnPatternAreOurs) {
  struct Case {
    const char* name;
    bool ours;
    int pid;
  };
  const Case kCases[] = {
      {"0000FFFB.WE1.4242.tmp", true, 4242},
      {"0000fffb.we1.77-3.tmp", true, 77},
      {"00FA0005.CL$", true, 0},
      {"00fa0005.hl$", true, 0},
      {"00FA0005.DL$", true, 0},
      {"NETBALER.JN$", true, 0},
      {"NETBALER.FLG", true, 0},
      {"0000FFFB.WE1.tmp", false, 0},
      {"0000FFFB.WE1.42x.tmp", false, 0},
      {"0000FFFB.WE1.42-.tmp", false, 0},
      {"NOTHEX00.WE1.42.tmp", false, 0},
      {"0000FFFB.W11.42.tmp", false, 0},
      {"00FA0005.OU$", false, 0},
      {"00FA0005.CLO", false, 0},
      {"NETBALER.JNL", false, 0},
      {"report.tmp", false, 0},
  };
  for (const Case& c : kCases) {
    int pid = -1;
    EXPECT_EQ(c.ours, isOurTemporaryName(c.name, pid)) << c.name;
    EXPECT_EQ(c.pid, pid) << c.name;
  }
}

// Plain files of our names go, and flags of ours whose run is gone; a link of such a name,
// a directory, an archiver's temporary whose process runs, and others' files stay.
TEST(LeftoverTemporaries, RemovesPlainFilesOfOursOnly) {
  FakePlatform fake;
  fake.addDir("/run/OUTB");
  fake.addFile("/outside", "secret");
  fake.addFile("/run/OUTB/0000FFFB.WE1.999.tmp", "cut short");
  fake.addFile("/run/OUTB/0000FFFB.WE1.12.tmp", "being written");
  fake.addFile("/run/OUTB/00FA0005.CL$", "#x\n");
  fake.addFile("/run/OUTB/NETBALER.FLG", "999 netbaler\n");
  fake.addFile("/run/OUTB/00fa0005.bsy", "999 netbaler\n");
  fake.addFile("/run/OUTB/00fa0009.bsy", "1\n");
  fake.addFile("/run/OUTB/00fa0001.bsy", "12 netbaler\n");
  fake.addSymlink("/run/OUTB/00FA0009.HL$", "/outside");
  fake.addDir("/run/OUTB/00FA000A.DL$");
  fake.addFile("/run/OUTB/report.tmp", "the sysop's");
  fake.setProcessRunning(12, true);
  RunState run(fake);
  run.options.outboundDir = "OUTB\\";
  removeLeftoverTemporaries(run, "OUTB\\");
  std::vector<std::string> names = fake.names("/run/OUTB");
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"0000FFFB.WE1.12.tmp", "00FA0009.HL$", "00FA000A.DL$",
                                      "00fa0001.bsy", "00fa0009.bsy", "report.tmp"}),
            names);
  EXPECT_EQ("secret", fake.fileBytes("/outside"));
}

}  // namespace
}  // namespace netbaler
