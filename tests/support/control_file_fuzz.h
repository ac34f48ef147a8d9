#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netbaler::test {

/// One input of the control-file fuzz target: every blank-separated word goes through the
/// destination parser, and the input, as the body of schedule A, drives a whole run on the
/// fake platform over an outbound with packets and flow files. Returns what went wrong ("" when
/// nothing did): a packet lost or doubled, a file outside the outbound and the current
/// directory, a run that completed with a record, an address accepted that is not exact.
std::string fuzzControlFileOnce(std::string_view input);

/// The seed corpus: control-file bodies of the shapes that mattered.
const std::vector<std::string>& controlFileSeeds();

/// A deterministic mutation of `seed` (`round` picks it): bytes changed, words of the
/// control file's language inserted, ranges dropped or doubled.
std::string mutatedSeed(const std::string& seed, std::uint32_t round);

}  // namespace netbaler::test
