// libFuzzer entry of the control-file fuzz target (built with NETBALER_FUZZ=ON and clang).
// The same target runs over a fixed corpus in the schedule tests.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/control_file_fuzz.h"

// With NETBALER_FUZZ_SEEDS naming a directory, the seed corpus is written there first, so
// that the fuzzer starts from the shapes that mattered.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* directory = std::getenv("NETBALER_FUZZ_SEEDS");
  if (directory == nullptr) {
    return 0;
  }
  int number = 0;
  for (const std::string& seed : netbaler::test::controlFileSeeds()) {
    std::string path = std::string(directory) + "/seed-" + std::to_string(++number);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
      std::fwrite(seed.data(), 1, seed.size(), file);
      std::fclose(file);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = netbaler::test::fuzzControlFileOnce(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "control-file fuzz: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
