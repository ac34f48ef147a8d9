// NETBALER.LOG is written a step at a time: a command line's lines in one call. Whatever
// call of the run fails or kills it, the log holds the lines the console showed, in order,
// and never one more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

const char kTail[] = "-S:A -P:OUTB -A:1:250/7 -C:NETBALER.CTL -U:P -L:";
const char kLog[] = "/run/NETBALER.LOG";

void prepareSite(FakePlatform& fake, int nodes) {
  fake.addFile("/run/NETBALER.CTL", "SCHED A\r\nZ 1\r\nSEND 250/ALL\r\nHOLD 250/9\r\n");
  for (int node = 1; node <= nodes; ++node) {
    fake.addFile("/run/OUTB/00FA000" + std::to_string(node) + ".OUT",
                 "<to 250/" + std::to_string(node) + ">");
  }
  fake.addFile("/run/OUTB/00FA0009.OUT", "<to 250/9>");
  fake.setProgram("/usr/lib/netbaler/pkpak", [](FakePlatform&, const auto&) {
    ADD_FAILURE() << "the bundled archiver ran as a program";
    return 1;
  });
  fake.setNow({2026, 12, 22, 10, 30, 45});
}

/// The lines of NETBALER.LOG that the console's lines make: the file leaves out the empty
/// ones and those led by a blank, and ends each with CR LF.
std::vector<std::string> logLinesOfConsole(const std::string& console) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = console.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = console.substr(start, end - start);
    if (!line.empty() && line[0] != ' ') {
      lines.push_back(line + "\r\n");
    }
  }
  return lines;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end + 2 - start));
  }
  EXPECT_EQ(text.size(), start) << "a torn last line";
  return lines;
}

int logWrites(const FakePlatform& fake) {
  return static_cast<int>(
      std::count(fake.callLog().begin(), fake.callLog().end(), std::string("write ") + kLog));
}

TEST(RunLog, ACommandLineIsOneWriteHoweverManyNodesItSendsTo) {
  std::vector<int> writes;
  for (int nodes : {1, 5}) {
    FakePlatform fake;
    prepareSite(fake, nodes);
    runNetbaler(fake, kTail);
    ASSERT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
    EXPECT_EQ(logLinesOfConsole(fake.stdoutBytes()), linesOf(fake.fileBytes(kLog)));
    writes.push_back(logWrites(fake));
  }
  EXPECT_EQ(writes[0], writes[1]);
}

TEST(RunLog, WhereverTheRunFailsOrIsKilledTheLogHoldsWhatTheConsoleShowed) {
  for (bool kill : {false, true}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE((kill ? "killed at call " : "failing call ") + std::to_string(n));
      FakePlatform fake;
      prepareSite(fake, 3);
      if (kill) {
        fake.killAtCall(n);
      } else {
        fake.failCall(n, ENOSPC);
      }
      try {
        runNetbaler(fake, kTail);
      } catch (const FakeKilled&) {
        fake.endProcess();
      }
      const std::vector<std::string> shown = logLinesOfConsole(fake.stdoutBytes());
      const std::vector<std::string> logged = linesOf(fake.fileBytes(kLog));
      const bool failedLogWrite =
          !kill && n <= fake.callCount() &&
          fake.callLog().at(n - 1).rfind(std::string("write ") + kLog, 0) == 0;
      if (kill || failedLogWrite) {
        // What was written is the start of what was shown; what a kill or a failed write
        // loses is never more than the step going on.
        ASSERT_LE(logged.size(), shown.size());
        EXPECT_TRUE(std::equal(logged.begin(), logged.end(), shown.begin()));
      } else {
        EXPECT_EQ(shown, logged);
      }
      if (fake.callCount() < n) {
        EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG"));  // the last run went through
        break;
      }
    }
  }
}

TEST(RunLog, AProgramRunsAfterTheLinesThatSayWhatItIsRunFor) {
  FakePlatform fake;
  prepareSite(fake, 2);
  std::vector<std::string> logAtEachRun;
  fake.setProgram("/bin/command", [&](FakePlatform& site, const std::vector<std::string>& argv) {
    logAtEachRun.push_back(site.fileBytes(kLog));
    return bundledArchiver(site, argv);
  });
  fake.setEnvironment("COMSPEC", "/bin/command");
  runNetbaler(fake, kTail);
  ASSERT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
  ASSERT_EQ(3u, logAtEachRun.size());
  for (std::size_t run = 0; run < logAtEachRun.size(); ++run) {
    std::vector<std::string> lines = linesOf(logAtEachRun[run]);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(0u, lines.back().rfind("Adding ", 0)) << lines.back();
  }
}

// The site of one node with `flowText` in its flow file (none without), the archiver inside
// the run or as a program.
void prepareFlowSite(FakePlatform& fake, bool inside, std::optional<std::string> flowText) {
  prepareSite(fake, 1);
  if (flowText) {
    fake.addFile("/run/OUTB/00FA0001.CLO", *flowText);
  }
  if (!inside) {
    fake.setProgram("/bin/command", bundledArchiver);
    fake.setEnvironment("COMSPEC", "/bin/command");
  }
}

// The number of the `nth` call logged as `call` in a run that fails nowhere.
int callNumberOf(bool inside, const std::string& flowText, const std::string& call, int nth) {
  FakePlatform fake;
  prepareFlowSite(fake, inside, flowText);
  runNetbaler(fake, kTail);
  const std::vector<std::string>& calls = fake.callLog();
  for (std::size_t at = 0; at < calls.size(); ++at) {
    if (calls[at] == call && --nth == 0) {
      return static_cast<int>(at) + 1;
    }
  }
  ADD_FAILURE() << "no call " << call;
  return 0;
}

// The lines of a flow file come once the file their text goes to is open: its temporary
// when it is written whole (an old text with a Ctrl-Z after it), the file itself when the
// line is added at its end. A failed creation, open or keeping of the owner logs none; a
// failed write, sync or rename logs them before the record.
TEST(RunLog, AFlowFileSaysWhatItIsForOnlyOnceItsTextHasAFileToGoTo) {
  const std::string flowFile = "/run/OUTB/00FA0001.CLO";
  const std::string oldText = "^/run/OUTB/FILE.TIC\n";
  const std::string withLine = oldText + "#/run/OUTB/00000006.TU1\n";
  struct Case {
    const char* step;
    bool whole;  // the text is written whole, through the temporary
    test::FakeCall failed;
    bool logged;  // the flow file's lines are in the log before the run's record
    const char* location;
    bool inside;     // the archiver runs inside the run
    bool lineStays;  // the line is on the disk once the failed run has settled its journal
  };
  const Case kCases[] = {
      {"its creation", true, test::FakeCall::open, false, " 4400 ", true, false},
      {"keeping the owner", true, test::FakeCall::owner, false, " 4400 ", true, false},
      {"its write", true, test::FakeCall::write, true, " 4400 ", true, false},
      {"its rename", true, test::FakeCall::rename, true, " 4600 ", true, false},
      {"its creation", true, test::FakeCall::open, false, " 4400 ", false, false},
      {"keeping the owner", true, test::FakeCall::owner, false, " 4400 ", false, false},
      {"its write", true, test::FakeCall::write, true, " 4400 ", false, false},
      {"its rename", true, test::FakeCall::rename, true, " 4600 ", false, false},
      {"its open to append", false, test::FakeCall::open, false, " 4400 ", true, false},
      {"the append", false, test::FakeCall::write, true, " 4400 ", true, false},
      // The archive holds the packet: the failed run's own repair lists it (the flow file
      // is not open), or keeps the whole line listed; after a failed write the next run does.
      {"its open to append", false, test::FakeCall::open, false, " 4400 ", false, true},
      {"the append", false, test::FakeCall::write, true, " 4400 ", false, false},
      {"its sync", false, test::FakeCall::sync, true, " 5200 ", false, true},
      // Inside the run a new flow file is made for the line; the failed run removes it.
      {"the write of a new file", false, test::FakeCall::write, true, " 4400 ", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.inside ? "inside, " : "as a program, ") +
                 (c.whole ? "whole, failing " : "appending, failing ") + c.step);
    FakePlatform fake;
    // An old flow file, so that the new one keeps its owner and mode.
    const bool newFile = std::string(c.step) == "the write of a new file";
    const std::string before = c.whole ? oldText + "\x1A" : newFile ? "" : oldText;
    prepareFlowSite(fake, c.inside, newFile ? std::nullopt : std::optional<std::string>(before));
    if (!c.whole && c.failed == test::FakeCall::open) {
      // The flow file is opened to be read first: the open that fails is the one after it.
      fake.failCall(callNumberOf(c.inside, before, "open " + flowFile, 2), EIO);
    } else {
      fake.failPath(c.whole ? "/run/OUTB/00FA0001.CL$" : flowFile, EIO, c.failed);
    }
    runNetbaler(fake, kTail);
    const std::string log = fake.fileBytes(kLog);
    const std::string lines = std::string(newFile ? "Creating" : "Updating") +
                              " FLO File for 250/ALL as OUTB\\00FA0001.CLO\r\n"
                              "Continuing with Schedule A: SENDING\r\n";
    EXPECT_EQ(c.logged, log.find(lines) != std::string::npos) << log;
    EXPECT_NE(std::string::npos, fake.fileBytes("/run/BALERERR.LOG").find(c.location))
        << fake.fileBytes("/run/BALERERR.LOG");
    if (newFile) {
      EXPECT_FALSE(fake.hasFile(flowFile)) << "an empty flow file would have the mailer call";
    } else {
      EXPECT_EQ(c.lineStays ? withLine : before, fake.fileBytes(flowFile));
    }
  }
}

// A flow file of another user that the run may not write but, through the directory, may
// replace (binkd's, mode 0644) is written whole, as it was before lines were appended.
TEST(RunLog, AFlowFileTheRunMayNotAppendToIsWrittenWhole) {
  const std::string oldText = "^/run/OUTB/FILE.TIC\n";
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside" : "as a program");
    FakePlatform fake;
    prepareFlowSite(fake, inside, oldText);
    fake.failCall(callNumberOf(inside, oldText, "open /run/OUTB/00FA0001.CLO", 2), EACCES);
    runNetbaler(fake, kTail);
    EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
    EXPECT_EQ(oldText + "#/run/OUTB/00000006.TU1\n", fake.fileBytes("/run/OUTB/00FA0001.CLO"));
    const std::vector<std::string>& calls = fake.callLog();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(),
                                     "replace /run/OUTB/00FA0001.CL$ /run/OUTB/00FA0001.CLO"));
  }
}

// A flow file that is a hard link to a file elsewhere (a stranger may make one where the
// system lets any file be linked) is written whole too: the line goes to the outbound's name
// only, and the file behind the other name is left as it was.
TEST(RunLog, AFlowFileWithAnotherNameIsWrittenWholeAndTheOtherLeftAlone) {
  const std::string oldText = "^/run/OUTB/FILE.TIC\n";
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside" : "as a program");
    FakePlatform fake;
    prepareFlowSite(fake, inside, std::nullopt);
    fake.addFile("/home/other/.profile", oldText);
    ASSERT_EQ(0, fake.linkFile("/home/other/.profile", "/run/OUTB/00FA0001.CLO"));
    runNetbaler(fake, kTail);
    EXPECT_FALSE(fake.hasFile("/run/BALERERR.LOG")) << fake.fileBytes("/run/BALERERR.LOG");
    EXPECT_EQ(oldText + "#/run/OUTB/00000006.TU1\n", fake.fileBytes("/run/OUTB/00FA0001.CLO"));
    EXPECT_EQ(oldText, fake.fileBytes("/home/other/.profile"));
  }
}

}  // namespace
}  // namespace netbaler
