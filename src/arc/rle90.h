#pragma once

#include <string>
#include <string_view>

namespace netbaler {

/// The run-length stage of a crunched ARC member. A run of 3 to 255 equal bytes becomes the
/// byte, 0x90 and the count; a literal 0x90 becomes 0x90 0x00. A count of 1 is never
/// written, nor a run right after an escaped 0x90: the ARC readers disagree on both.
std::string rle90Encode(std::string_view original);

}  // namespace netbaler
