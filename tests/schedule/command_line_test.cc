#include "schedule/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure/locations.h"
#include "failure/run_failure.h"
#include "support/expect_failure.h"
#include "support/fake_platform.h"

namespace netbaler {
namespace {

// What one destination call could rely on.
struct Seen {
  std::string destNetNode;
  std::string routeVerb;
  int routeOrdinal;
  bool others;
  std::string hubNetNode;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.destNetNode << " " << seen.routeVerb << " " << seen.routeOrdinal << " "
             << seen.others << " hub " << seen.hubNetNode;
}

class CommandLine : public ::testing::Test {
 protected:
  // Runs the lines one after the other, as the schedule reader does.
  void execute(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      run.line.routeOrdinal = 0;
      run.line.text = line;
      executeCommandLine(run, [this](RunState& state) {
        seen.push_back({state.dest.netNode, std::string(verbText(state.line.verb)),
                        state.line.routeOrdinal, state.line.othersPos > 0, state.line.hubNetNode});
      });
    }
  }
  test::FakePlatform platform;
  RunState run{platform};
  std::vector<Seen> seen;
};

TEST_F(CommandLine, VerbsAndDestinationTokens) {
  struct Case {
    const char* line;
    const char* logged;
    std::vector<Seen> calls;
  };
  const Case kCases[] = {
      {"SEND 250/5 250/7",
       "SENDING\n",
       {{"250/5", "SEND", 0, false, ""}, {"250/7", "SEND", 0, false, ""}}},
      {"ROUTE 250/1 250/2 250/3",
       "ROUTEING\n",
       {{"250/1", "ROUTE", 1, false, "250/1"},
        {"250/2", "ROUTE", 2, false, "250/1"},
        {"250/3", "ROUTE", 3, false, "250/1"}}},
      {"ROUTE 250/1 OTHERS",
       "ROUTEING\n",
       {{"250/1", "ROUTE", 1, true, "250/1"}, {"OTHERS", "ROUTE", 2, true, "250/1"}}},
      {"HOLD    250/5    ", "HOLDING\n", {{"250/5", "HOLD", 0, false, ""}}},
      {"DSEND 250/5", "DSENDING\n", {{"250/5", "DSEND", 0, false, ""}}},
      {"POLL 250/5.1", "POLLING\n", {{"250/5.1", "POLL", 0, false, ""}}},  // "." is no end
      {"RR 250/5 BROTHER",
       "RRING\n",
       {{"250/5", "RR", 0, true, ""}, {"BROTHER", "RR", 0, true, ""}}},
      // The verb's own length is cut, not the first word's.
      {"SENDING 250/5",
       "SENDING\n",
       {{"ING", "SEND", 0, false, ""}, {"250/5", "SEND", 0, false, ""}}},
      {"SEND   ", "SENDING\n", {}},  // an empty list logs the verb and calls nothing
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    test::FakePlatform fresh;
    RunState state(fresh);
    std::vector<Seen> calls;
    state.line.text = c.line;
    executeCommandLine(state, [&calls](RunState& s) {
      calls.push_back({s.dest.netNode, std::string(verbText(s.line.verb)), s.line.routeOrdinal,
                       s.line.othersPos > 0, s.line.hubNetNode});
    });
    EXPECT_EQ(c.logged, fresh.stdoutBytes());
    EXPECT_EQ(c.calls, calls);
  }
}

TEST_F(CommandLine, VerbAndHubCarryOverToLaterLines) {
  // SNED is no verb: the line runs as HOLD, cut by HOLD's four characters.
  execute({"ROUTE 250/1 250/2", "HOLD 250/9", "SNED 250/5"});
  EXPECT_EQ("ROUTEING\nHOLDING\nHOLDING\n", platform.stdoutBytes());
  const std::vector<Seen> kExpected = {
      {"250/1", "ROUTE", 1, false, "250/1"},
      {"250/2", "ROUTE", 2, false, "250/1"},
      {"250/9", "HOLD", 0, false, "250/1"},
      {"250/5", "HOLD", 0, false, "250/1"},
  };
  EXPECT_EQ(kExpected, seen);
}

TEST_F(CommandLine, LineThatCannotBeSplitFailsInTheControlFilePhase) {
  struct Case {
    std::vector<std::string> lines;
    unsigned location;
  };
  const Case kCases[] = {
      {{"POLL"}, loc::kCommandLineNoBlank},          // no blank: no verb word
      {{"ROUTE 1/1", "X 1"}, loc::kCommandLineCut},  // shorter than the verb it keeps
      {{"250/5 250/9"}, loc::kCommandLineNoVerb},    // a first line has no verb to keep
      {{"SNED 250/5"}, loc::kCommandLineNoVerb},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines.back());
    test::FakePlatform fresh;
    RunState state(fresh);
    test::expectFailure(
        [&] {
          for (const std::string& line : c.lines) {
            state.line.text = line;
            executeCommandLine(state, [](RunState&) {});
          }
        },
        dos::kIllegalFunctionCall, c.location);
    // Refused before the verb is logged: nothing of the line has been done.
    if (c.location == loc::kCommandLineNoVerb) {
      EXPECT_EQ("", fresh.stdoutBytes());
    }
    EXPECT_EQ(FailurePhase::controlFile, phaseOf(c.location));
  }
}

TEST_F(CommandLine, AFirstLineWithoutAVerbNamesItsFirstWord) {
  run.line.text = "250/5 250/9";
  run.line.number = 2;
  EXPECT_EQ(
      "control file line 2: \"250/5 250/9\": \"250/5\" is no verb (SEND, DSEND, HOLD, ROUTE, "
      "POLL)",
      test::failureOf([&] { executeCommandLine(run, [](RunState&) {}); }).detail);
}

}  // namespace
}  // namespace netbaler
