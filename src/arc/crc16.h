#pragma once

#include <cstdint>
#include <string_view>

namespace netbaler {

/// CRC-16 of an ARC member's original bytes: polynomial 0x8005 reflected (0xA001), initial
/// value 0, no final xor ("123456789" gives 0xBB3D). `crc` carries the value over pieces.
std::uint16_t arcCrc16(std::string_view bytes, std::uint16_t crc = 0);

}  // namespace netbaler
