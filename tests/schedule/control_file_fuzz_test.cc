// The control-file fuzz target replayed over a fixed corpus: its seeds and a fixed set of
// mutations of each, the same on every run, so CI runs it in bounded time (the sanitizer
// build included). tests/fuzz holds the same target for libFuzzer.

#include "support/control_file_fuzz.h"

#include <gtest/gtest.h>

namespace netbaler::test {
namespace {

constexpr std::uint32_t kMutationsPerSeed = 200;

TEST(ControlFileFuzz, SeedsAndTheirMutationsKeepEveryPacketAndStayInTheOutbound) {
  for (const std::string& seed : controlFileSeeds()) {
    for (std::uint32_t round = 0; round <= kMutationsPerSeed; ++round) {
      const std::string input = round == 0 ? seed : mutatedSeed(seed, round);
      const std::string fault = fuzzControlFileOnce(input);
      ASSERT_EQ("", fault) << "input: " << ::testing::PrintToString(input);
    }
  }
}

}  // namespace
}  // namespace netbaler::test
