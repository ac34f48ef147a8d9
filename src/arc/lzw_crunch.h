#pragma once

#include <string>
#include <string_view>

namespace netbaler {

/// The code stream of a crunched ARC member (method 8) for the bytes of the run-length
/// stage: LZW with codes of 9 growing to 12 bits, least-significant bit first, clear code
/// 256, first free code 257, written in groups of 8 codes at the current width. A width
/// change or a clear ends the group; the table is cleared only when it is full and the
/// ratio has stopped improving. No end code, and no padding after the last code. The same
/// bits as a `compress -b12` block-mode stream without its 3-byte header.
std::string lzwCrunch(std::string_view packed);

/// The stored data of a method-8 member: the maximum code width (12) as one byte, then the
/// code stream of the run-length stage of `original`.
std::string crunchMember(std::string_view original);

}  // namespace netbaler
