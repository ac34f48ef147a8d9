#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "failure/run_failure.h"

namespace netbaler::test {

/// The RunFailure `call` raises. A call that raises none fails the test (at the caller's
/// line) and gives an empty failure.
inline RunFailure failureOf(const std::function<void()>& call, const char* file = __builtin_FILE(),
                            int line = __builtin_LINE()) {
  try {
    call();
  } catch (const RunFailure& failure) {
    return failure;
  }
  ::testing::ScopedTrace trace(file, line, "failureOf");
  ADD_FAILURE() << "no failure raised";
  return {};
}

/// Expects `call` to raise the DOS code `code` at `location`, and gives the failure for
/// what else a test looks at (the call, the host path, the detail).
inline RunFailure expectFailure(const std::function<void()>& call, int code, unsigned location,
                                const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  RunFailure failure = failureOf(call, file, line);
  ::testing::ScopedTrace trace(file, line, "expectFailure");
  EXPECT_EQ(code, failure.errorCode);
  EXPECT_EQ(location, failure.location);
  return failure;
}

}  // namespace netbaler::test
