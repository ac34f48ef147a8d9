#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/version.h"
#include "support/blackbox.h"

namespace netbaler::test {
namespace {

const char kTime[] = "2026-12-23 10:30:45";

// One row of the plain-text screen: frames in columns 2 and 78, `text` from `column` on.
std::string boxRow(int column, const std::string& text) {
  std::string row(78, ' ');
  row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return " \u2551" + row.substr(2, 75) + "\u2551\n";
}

std::string frameRow(const char* left, const char* right) {
  std::string row = std::string(" ") + left;
  for (int i = 0; i < 75; ++i) {
    row += "\u2550";
  }
  return row + right + "\n";
}

std::string bannerText(const std::string& ourNetNode, int lastLineColumn) {
  return frameRow("\u2554", "\u2557") +
         boxRow(18, "NETBALER Version " NETBALER_VERSION " - Outbound Mail Bundler") +
         boxRow(13, "Companion Product For VELLUMIX - Packets Into Archives") +
         boxRow(11, "(C) The NETBALER Developers - Free To Use, Copy And Change") +
         boxRow(lastLineColumn, "Processing OUT Pkts. From VELLUMIX for " + ourNetNode) +
         frameRow("\u255A", "\u255D");
}

std::string usageBoxText() {
  return frameRow("\u2554", "\u2557") + boxRow(26, "Valid Command Line Parameters") +
         boxRow(4, "-A:[YOUR ADDRESS(as zone:net/node)]") + boxRow(4, "   Example -A:1:926/0") +
         boxRow(4, "-S:[SCHEDULE TAG]") +
         boxRow(4, "   Example -S:A (Current Version Only Supports Single Character)") +
         boxRow(4, "-P:[PATH TO HOLD OR OUTBOUND DIRECTORY, / or \\ Between Names, Any Case]") +
         boxRow(4, "   Example -P:/var/spool/ftn/outb (A Trailing / or \\ is Dropped)") +
         boxRow(4, "-C:[CONTROL FILE]") +
         boxRow(4, "   Example -C:NETBALER.CTL (WHICH IMPLIES THE CURRENT DIRECTORY)") +
         boxRow(4, "-U:[Archiving Utility] A for ARCA, P for PKPAK, Z for BALEZIP (ZIP)") +
         boxRow(4, "   Example -U:A") +
         boxRow(4, "--dry-run (Optional) Shows What the Run Would Do, and Changes Nothing") +
         boxRow(4, "--fail-status (Optional) Exit Status 1 for a Failed Run, 2 for Bad Options") +
         boxRow(4, "--old-flag-hours=N (Optional) Tell of Others' Busy Flags N Hours Old (12)") +
         boxRow(9, "The Order or Case of Command Line Parameters is NOT Important,") +
         boxRow(26, "BUT YOU MUST HAVE ALL FIVE !") + frameRow("\u255A", "\u255D");
}

std::vector<std::string> options(const std::string& control = "NETBALER.CTL") {
  return {"-S:A", "-P:OUT", "-A:1:250/7", "-C:" + control, "-U:P", "-L:"};
}

const std::string kStart = "NETBALER Run Started at 10:30:45 on 12-23-2026\r\n";
const std::string kCompleted =
    "NETBALER Run Completed with NO Errors at 10:30:45 on 12-23-2026\r\n";
// The same lines on the console, which ends its lines with LF.
const std::string kStartShown = "NETBALER Run Started at 10:30:45 on 12-23-2026\n";
const std::string kCompletedShown =
    "NETBALER Run Completed with NO Errors at 10:30:45 on 12-23-2026\n";
// What a schedule without a command line notes.
const std::string kIdleShown = "Schedule A Holds No Command Line, Nothing To Do\n";

class NetbalerRun : public FrozenClockTest {
 protected:
  RunResult run(const std::vector<std::string>& args) {
    tree.makeDir("OUT");
    return runNetbaler(tree, args, {.fakeTime = kTime});
  }
  TempTree tree;
};

TEST_F(NetbalerRun, UsageScreenForBadOptionsLeavesNoLog) {
  struct Case {
    std::vector<std::string> args;
    std::string bannerNetNode;  // read from -A: before the failing option
    int bannerColumn;
    bool errorLogLeft;      // shown through the error trap: an empty BALERERR.LOG stays
    std::string lineStart;  // the line on standard error after the screen, up to its cause
  };
  const Case kCases[] = {
      // The line ends after "for ".
      {{}, "", 20, false, "netbaler: Bad Command Line: no options given"},
      {{"-S:A", "-P:OUT", "-A:1:250/7", "-C:N.CTL", "-U:ARCA", "-L:"},
       "250/7",
       18,
       false,
       "netbaler: Bad Command Line: -U:ARCA names no archiver (A, P or Z)"},
      {{"-S:A", "-P:OUT", "-A:1:250/7", "-C:N.CTL", "-L:"},
       "250/7",
       18,
       false,
       "netbaler: Bad Command Line: -U: is missing"},
      // A word led by "-" that is no option is named as typed.
      {{"-X"}, "", 20, true, "netbaler: Bad Command Line: error 5 at 190: unknown option \"-X\""},
      {{"-S", "A", "-P:OUT", "-A:1:250/7", "-C:N.CTL", "-U:P"},
       "",
       20,
       true,
       "netbaler: Bad Command Line: error 5 at 190: unknown option \"-S\""},
      {{"--check", "-S:A", "-P:OUT", "-A:1:250/7", "-C:N.CTL", "-U:P"},
       "",
       20,
       true,
       "netbaler: Bad Command Line: error 5 at 190: unknown option \"--check\""},
      // Two characters, but no -S:.
      {{"XY"}, "", 20, true, "netbaler: Bad Command Line: error 5 at 200: -S: is missing"},
      {{"-s:a", "-p:out", "-a:1:100/5", "-u:p", "-L:"},
       "100/5",
       18,
       true,  // no -C:
       "netbaler: Bad Command Line: error 5 at 500: -C: is missing"},
  };
  const std::string kLineEnd = " (usage screen shown, no record in BALERERR.LOG)\n";
  for (const Case& c : kCases) {
    std::string traced;
    for (const std::string& arg : c.args) {
      traced += arg + " ";
    }
    SCOPED_TRACE(traced);
    TempTree fresh;
    RunResult result = runNetbaler(fresh, c.args, {.fakeTime = kTime});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("", result.out);
    const std::string screens = bannerText(c.bannerNetNode, c.bannerColumn) + usageBoxText();
    ASSERT_EQ(screens, result.err.substr(0, screens.size()));
    const std::string line = result.err.substr(screens.size());
    EXPECT_EQ(c.lineStart, line.substr(0, c.lineStart.size()));
    EXPECT_TRUE(line.size() >= kLineEnd.size() &&
                line.compare(line.size() - kLineEnd.size(), kLineEnd.size(), kLineEnd) == 0)
        << line;
    EXPECT_EQ(1, std::count(line.begin(), line.end(), '\n')) << line;
    EXPECT_FALSE(fresh.exists("NETBALER.LOG"));
    EXPECT_EQ(c.errorLogLeft, fresh.exists("BALERERR.LOG"));
    if (c.errorLogLeft) {
      EXPECT_EQ("", fresh.read("BALERERR.LOG"));
    }
  }
}

// A question alone on the command line is answered on standard output and is no run: no
// screen, no BALERERR.LOG, nothing at all left in the directory.
TEST(NetbalerQuestions, HelpAndVersionAnswerOnStandardOutputAndLeaveNothing) {
  for (const char* question : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(question);
    TempTree fresh;
    RunResult result = runNetbaler(fresh, {question});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(std::vector<std::string>{}, fresh.list());
    if (std::string(question) == "--version") {
      EXPECT_EQ("netbaler " NETBALER_VERSION "\n", result.out);
      continue;
    }
    EXPECT_EQ(0u, result.out.find("Usage: netbaler -S:tag -P:outbound"));
    for (const char* option : {"\n-A:", "\n-S:", "\n-P:", "\n-C:", "\n-U:", "\n-L:", "\n--dry-run",
                               "\n--fail-status", "\n--old-flag-hours="}) {
      EXPECT_NE(std::string::npos, result.out.find(option)) << option;
    }
  }
}

// The exit status is 0 however a run ends, as batch files expect; monitoring asks for more
// with --fail-status or NETBALER_FAIL_STATUS=1: 1 for a failed run, 2 for bad options.
TEST_F(NetbalerRun, ExitStatusTellsAFailedRunOnlyWhenAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // words added to the options
    const char* failStatus;          // NETBALER_FAIL_STATUS; nullptr: unset
    const char* control;             // nullptr: no control file, the run fails
    std::vector<std::string> options;
    int status;
  };
  const std::vector<std::string> kGood = options();
  const std::vector<std::string> kBad = {"-S:A", "-P:OUT", "-A:1:250/7", "-C:N.CTL", "-U:X"};
  const char* kSchedule = "SCHED A\r\nZ 1\r\nPOLL 250/9\r\n";
  const Case kCases[] = {
      {"good run", {}, nullptr, kSchedule, kGood, 0},
      {"good run, asked", {"--fail-status"}, nullptr, kSchedule, kGood, 0},
      {"failed run", {}, nullptr, nullptr, kGood, 0},
      {"failed run, asked", {"--fail-status"}, nullptr, nullptr, kGood, 1},
      {"failed run, asked in any case", {"--FAIL-STATUS"}, nullptr, nullptr, kGood, 1},
      {"failed run, asked by the environment", {}, "1", nullptr, kGood, 1},
      {"failed run, environment 0", {}, "0", nullptr, kGood, 0},
      {"failed dry run, asked", {"--dry-run", "--fail-status"}, nullptr, nullptr, kGood, 1},
      {"bad options", {}, nullptr, kSchedule, kBad, 0},
      {"bad options, asked", {"--fail-status"}, nullptr, kSchedule, kBad, 2},
      {"no options, asked", {"--fail-status"}, nullptr, kSchedule, {}, 2},
      {"a question, asked", {"--fail-status", "--help"}, nullptr, kSchedule, {}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempTree fresh;
    fresh.makeDir("OUT");
    if (c.control != nullptr) {
      fresh.write("NETBALER.CTL", c.control);
    }
    RunOptions runOptions{.fakeTime = kTime};
    if (c.failStatus != nullptr) {
      runOptions.env["NETBALER_FAIL_STATUS"] = c.failStatus;
    } else {
      runOptions.unsetEnv.push_back("NETBALER_FAIL_STATUS");
    }
    std::vector<std::string> args = c.extra;
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult result = runNetbaler(fresh, args, runOptions);
    EXPECT_EQ(c.status, result.exitCode);
    // A dry run keeps its record in memory.
    const bool dry = !c.extra.empty() && c.extra.front() == "--dry-run";
    EXPECT_EQ(c.control == nullptr && !dry, fresh.exists("BALERERR.LOG"));
  }
}

// --dry-run alone is a bad command line like any other: the usage screen and its line, and
// no summary of a run that never was.
TEST_F(NetbalerRun, DryRunAloneShowsOnlyTheUsageScreen) {
  TempTree fresh;
  RunResult result = runNetbaler(fresh, {"--dry-run"}, {.fakeTime = kTime});
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("", result.out);
  const std::string screens = bannerText("", 20) + usageBoxText();
  EXPECT_EQ(screens +
                "netbaler: Bad Command Line: no options given (usage screen shown, no record in "
                "BALERERR.LOG)\n",
            result.err);
  EXPECT_EQ(std::vector<std::string>{}, fresh.list());
}

TEST_F(NetbalerRun, OptionFailureLeavesAnExistingErrorLogAsItWas) {
  const std::string old =
      "12-22-2026 09:00:00\r\nUntrapped Critical Error\r\n 61  ON  7000 \r\n\x1A";
  tree.write("BALERERR.LOG", old);
  run({"-P:OUT"});
  EXPECT_EQ(old, tree.read("BALERERR.LOG"));
}

TEST_F(NetbalerRun, CompletedRunsAppendTheirBlocksToTheLog) {
  tree.write("NETBALER.CTL", "SCHED A\r\nZONE 1\r\nSCHED B\r\nZONE 2\r\n");
  RunResult first = run(options());
  EXPECT_EQ(0, first.exitCode);
  // With no terminal the banner goes with the lines to standard output; standard error,
  // which cron mails, has only the note that the schedule holds nothing to do.
  EXPECT_EQ("netbaler: control file NETBALER.CTL: schedule A holds no command line: nothing done\n",
            first.err);
  EXPECT_EQ(bannerText("250/7", 18) + kStartShown +
                "\nUsing Control File NETBALER.CTL\nProcessing Schedule A\nFor Zone 1\n"
                "Using OUT\\ as OUTBOUND Directory\n" +
                kIdleShown + "\n" + kCompletedShown + "\n",
            first.out);
  const std::string body =
      "Using Control File NETBALER.CTL\r\nProcessing Schedule A\r\nFor Zone 1\r\n"
      "Using OUT\\ as OUTBOUND Directory\r\nSchedule A Holds No Command Line, Nothing To Do\r\n";
  run(options());
  EXPECT_EQ(kStart + body + kCompleted + kStart + body + kCompleted, tree.read("NETBALER.LOG"));
  EXPECT_FALSE(tree.exists("BALERERR.LOG"));
}

TEST_F(NetbalerRun, WithoutLogOptionNoLogFileIsMade) {
  tree.write("NETBALER.CTL", "SCHED A\r\n");
  RunResult result = run({"-S:A", "-P:OUT", "-A:1:250/7", "-C:NETBALER.CTL", "-U:A"});
  EXPECT_EQ(bannerText("250/7", 18) + kStartShown +
                "\nUsing Control File NETBALER.CTL\nProcessing Schedule A\n" + kIdleShown + "\n" +
                kCompletedShown + "\n",
            result.out);
  EXPECT_FALSE(tree.exists("NETBALER.LOG"));
}

TEST_F(NetbalerRun, SelectsTheScheduleOfTheTag) {
  struct Case {
    const char* control;
    const char* tag;
    std::string body;  // what the run logs after "Using Control File"
  };
  const Case kCases[] = {
      {"SCHED A\r\nZ 1\r\nSCHED B\r\nZ 2\r\n", "-S:B",
       "Processing Schedule B\nFor Zone 2\nUsing OUT.002\\ as OUTBOUND Directory\n"
       "Schedule B Holds No Command Line, Nothing To Do\n"},
      // Written on Linux: LF alone ends the lines.
      {"sched a\nz 1\nsched b\nz 2\n", "-S:a",
       "Processing Schedule A\nFor Zone 1\nUsing OUT\\ as OUTBOUND Directory\n" + kIdleShown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tag);
    TempTree fresh;
    fresh.makeDir("OUT");
    fresh.write("NETBALER.CTL", c.control);
    RunResult result = runNetbaler(
        fresh, {c.tag, "-P:OUT", "-A:1:250/7", "-C:NETBALER.CTL", "-U:P"}, {.fakeTime = kTime});
    EXPECT_EQ(bannerText("250/7", 18) + kStartShown + "\nUsing Control File NETBALER.CTL\n" +
                  c.body + "\n" + kCompletedShown + "\n",
              result.out);
  }
}

// The commented sample control file that is installed with the program: its comments must
// not pass for a header, so each of its schedules starts at its own header line.
TEST_F(NetbalerRun, TheSampleControlFileRunsEachScheduleFromItsHeader) {
  const std::string sample = sourceDirectory() + "/doc/NETBALER.CTL";
  for (const char* tag : {"A", "B"}) {
    SCOPED_TRACE(tag);
    TempTree fresh;
    fresh.makeDir("OUT");
    RunResult result = runNetbaler(
        fresh, {std::string("-S:") + tag, "-P:OUT", "-A:1:250/7", "-C:" + sample, "-U:P"},
        {.fakeTime = kTime});
    EXPECT_NE(std::string::npos,
              result.out.find(std::string("Processing Schedule ") + tag + "\nFor Zone 1\n"));
    EXPECT_NE(std::string::npos, result.out.find(kCompletedShown));
    EXPECT_FALSE(fresh.exists("BALERERR.LOG"));
  }
}

TEST_F(NetbalerRun, FailuresLeaveAnErrorRecord) {
  struct Case {
    const char* controlName;
    const char* control;  // nullptr: no such file
    const char* lastLogLine;
    const char* record;
  };
  const Case kCases[] = {
      {"MISSING.CTL", nullptr, "Using Control File MISSING.CTL\r\n",
       "12-23-2026 10:30:45\r\nError Processing Control File\r\n 53  ON  820 \r\n"},
      {"NOSUCHDIR/N.CTL", nullptr, "Using Control File NOSUCHDIR/N.CTL\r\n",
       "12-23-2026 10:30:45\r\nError Processing Control File\r\n 76  ON  820 \r\n"},
      // A command line without a blank has no verb word.
      {"N.CTL", "SCHED A\r\nPOLL\r\n", "Processing Schedule A\r\n",
       "12-23-2026 10:30:45\r\nError Processing Control File\r\n 5  ON  1400 \r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.controlName);
    TempTree fresh;
    fresh.makeDir("OUT");
    if (c.control != nullptr) {
      fresh.write(c.controlName, c.control);
    }
    // An older record ended by Ctrl-Z: the new one starts over the Ctrl-Z.
    const std::string older =
        "12-22-2026 09:00:00\r\nUntrapped Critical Error\r\n 61  ON  7000 \r\n";
    fresh.write("BALERERR.LOG", older + "\x1A");
    RunResult result = runNetbaler(fresh, options(c.controlName), {.fakeTime = kTime});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(older + c.record, fresh.read("BALERERR.LOG"));
    // The log stops at the failure; the trap itself writes nothing on the console.
    std::string log = fresh.read("NETBALER.LOG");
    EXPECT_EQ(c.lastLogLine, log.substr(log.rfind("\r\n", log.size() - 3) + 2));
    EXPECT_EQ(std::string::npos, result.out.find("Completed"));
    // Under cron (>/dev/null) standard error is what gets mailed: no banner, no screen, at
    // most the one line that reports the failure.
    EXPECT_GE(1, std::count(result.err.begin(), result.err.end(), '\n')) << result.err;
    EXPECT_EQ(std::string::npos, result.err.find("NETBALER Version"));
  }
}

}  // namespace
}  // namespace netbaler::test
