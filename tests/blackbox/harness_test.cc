/*
 * Checks that runProgram captures standard output and standard error apart, returns the exit code
 * and gives the child no terminal as input.
 */
#include <gtest/gtest.h>

#include "support/blackbox.h"

namespace netbaler::test {
namespace {

TEST(BlackBoxHarness, RunsProgramsDetachedFromTheTerminal) {
  TempTree tree;
  RunResult result =
      runProgram("sh", {"-c", "printf out; printf err >&2; tty; exit 3"}, {.cwd = tree.root()});
  EXPECT_EQ("outnot a tty\n", result.out);
  EXPECT_EQ("err", result.err);
  EXPECT_EQ(3, result.exitCode);
}

}  // namespace
}  // namespace netbaler::test
