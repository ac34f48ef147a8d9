#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Header-only: the archive subsystem names archives with these too, and sits beneath
// the packets library.

namespace netbaler {

/// A 16-bit value as upper-case hexadecimal digits without leading zeros ("0" for zero); a
/// negative value as the digits of its 16-bit two's complement (-1 gives FFFF).
inline std::string hexText(std::int16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto bits = static_cast<std::uint16_t>(value);
  std::string text;
  do {
    text.insert(text.begin(), kDigits[bits % 16]);
    bits = static_cast<std::uint16_t>(bits / 16);
  } while (bits != 0);
  return text;
}

/// `text` filled on the left with "0" up to `width`; a text already that long is unchanged.
inline std::string zeroPad(std::string_view text, std::size_t width) {
  std::string padded(text.size() < width ? width - text.size() : 0, '0');
  padded += text;
  return padded;
}

/// Four zero-filled digits of `value`: the net or node half of a node's hex name.
inline std::string hexQuad(std::int16_t value) {
  return zeroPad(hexText(value), 4);
}

}  // namespace netbaler
