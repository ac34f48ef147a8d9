#include "arc/crc16.h"

#include <array>
#include <cstddef>

namespace netbaler {

namespace {

using Table = std::array<std::uint16_t, 256>;

constexpr Table makeTable() {
  Table table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint16_t value = static_cast<std::uint16_t>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 1) ? static_cast<std::uint16_t>((value >> 1) ^ 0xA001) : value >> 1;
    }
    table[byte] = value;
  }
  return table;
}

// Four tables: kTables[k][b] is the CRC of byte b followed by k zero bytes, so that four
// bytes are taken in one step (the CRC of a packet is computed as it is archived).
constexpr std::array<Table, 4> makeTables() {
  std::array<Table, 4> tables{};
  tables[0] = makeTable();
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      std::uint16_t before = tables[k - 1][byte];
      tables[k][byte] = static_cast<std::uint16_t>((before >> 8) ^ tables[0][before & 0xFF]);
    }
  }
  return tables;
}

constexpr std::array<Table, 4> kTables = makeTables();

}  // namespace

std::uint16_t arcCrc16(std::string_view bytes, std::uint16_t crc) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 4; left -= 4, at += 4) {
    unsigned low = (crc ^ at[0] ^ (at[1] << 8)) & 0xFFFF;
    crc = static_cast<std::uint16_t>(kTables[3][low & 0xFF] ^ kTables[2][low >> 8] ^
                                     kTables[1][at[2]] ^ kTables[0][at[3]]);
  }
  for (; left > 0; --left, ++at) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kTables[0][(crc ^ *at) & 0xFF]);
  }
  return crc;
}

}  // namespace netbaler
