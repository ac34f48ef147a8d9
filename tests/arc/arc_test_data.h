#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace netbaler::test {

/// Bytes of a small linear congruential generator, `alphabet` symbols wide: text-like for
/// small alphabets, incompressible for 256.
inline std::string pseudoRandom(std::size_t size, unsigned alphabet, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>((seed >> 16) % alphabet);
  }
  return bytes;
}

}  // namespace netbaler::test
