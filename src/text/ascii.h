#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

/// ASCII case, the only case this system knows: names on disk, options, control-file lines
/// and archive member names are code-page 437 bytes, of which only a-z and A-Z have a case.
namespace netbaler::ascii {

constexpr bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool isHexLetter(char c) {
  return c >= 'A' && c <= 'F';
}

constexpr char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string upperCased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), upper);
  return result;
}

inline std::string lowerCased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lower);
  return result;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

/// The value of a hexadecimal digit in either case, or -1 for another character.
constexpr int hexDigitValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : isHexLetter(upper(c)) ? upper(c) - 'A' + 10 : -1;
}

/// As the DOS upcase service does it: a-z become A-Z, a NUL and everything after it become
/// blanks; the length never changes.
inline void upcaseInPlace(std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      text.replace(i, std::string::npos, text.size() - i, ' ');
      return;
    }
    text[i] = upper(text[i]);
  }
}

}  // namespace netbaler::ascii
