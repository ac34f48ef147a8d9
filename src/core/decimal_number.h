#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The two ways the system reads a decimal number, side by side so that neither is written
// a second time.

namespace netbaler {

/// A number that must be all of `text`: decimal digits only, `lowest` to `highest`. Used
/// where a mistake must be refused (addresses of command lines and -A:, zones). Nothing
/// with `reason` set to why the text is none, in a few words naming `what`:
/// "net number missing", "zone number not decimal", "text after the node number",
/// "node number out of range".
std::optional<int> exactNumber(std::string_view text, int lowest, int highest,
                               std::string_view what, std::string& reason);

/// A number of our address as the archive names reckon with it: leading blanks skipped, an
/// optional sign, decimal digits and a fraction, rounded to the nearest integer (only the
/// first digit of the fraction decides); 0 without digits; held in 16 bits, wrapping.
std::int16_t addressNumber(std::string_view text);

}  // namespace netbaler
