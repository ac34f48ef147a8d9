/*
 * Reads decimal numbers in two ways: exactNumber refuses a text that is not wholly a number in
 * range and says why, while addressNumber takes the digits it finds and ignores what follows.
 */
#include "core/decimal_number.h"

#include <algorithm>

namespace netbaler {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int> exactNumber(std::string_view text, int lowest, int highest,
                               std::string_view what, std::string& reason) {
  std::size_t digits = 0;
  long value = 0;
  for (; digits < text.size() && isDigit(text[digits]); ++digits) {
    // Held at highest + 1, so a long text cannot overflow and is still out of range: with highest
    // 4095, "99999" goes 9, 99, 999, 4096, 4096.
    value = std::min<long>(value * 10 + (text[digits] - '0'), highest + 1L);
  }
  if (digits == 0) {
    reason = std::string(what) + (text.empty() ? " number missing" : " number not decimal");
  } else if (digits < text.size()) {
    reason = "text after the " + std::string(what) + " number";
  } else if (value < lowest || value > highest) {
    reason = std::string(what) + " number out of range";
  } else {
    return static_cast<int>(value);
  }
  return std::nullopt;
}

std::int16_t addressNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  at = at == std::string_view::npos ? text.size() : at;
  bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    ++at;
  }
  std::uint16_t whole = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    // Wraps at 65536: "65786" gives 250.
    whole = static_cast<std::uint16_t>(whole * 10 + (text[at] - '0'));
  }
  // Rounding comes before the sign, so "-1.5" gives -2 and "1.49" gives 1.
  if (at + 1 < text.size() && text[at] == '.' && text[at + 1] >= '5' && text[at + 1] <= '9') {
    ++whole;
  }
  return static_cast<std::int16_t>(negative ? -whole : whole);
}

}  // namespace netbaler
