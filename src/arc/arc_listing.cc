/*
 * Formats a member list as a text table with a heading and one line per member. listingText builds
 * the cells with the helpers above it, which unpack the DOS date and time from their bit fields
 * and pad the results to fixed widths. It shows what the headers claim, without looking at the
 * members' data.
 */
#include <charconv>

#include "arc/arc_format.h"
#include "text/ascii.h"

namespace netbaler {

namespace {

std::string methodName(int method) {
  switch (method) {
    case 1:
    case 2:
      return "stored";
    case 3:
      return "packed";
    case 4:
      return "squeezed";
    case 5:
    case 6:
    case 7:
    case 8:
      return "crunched";
    case 9:
      return "squashed";
    default:
      break;
  }
  char digits[8];
  auto end = std::to_chars(digits, digits + sizeof digits, method).ptr;
  return "method " + std::string(digits, end);
}

/// `text` padded with blanks to `width`, on the right (`alignRight`) or the left.
std::string column(std::string_view text, std::size_t width, bool alignRight) {
  // Text wider than the column is kept whole, and the size test keeps the unsigned subtraction
  // from wrapping.
  std::string padding(text.size() < width ? width - text.size() : 0, ' ');
  return alignRight ? padding + std::string(text) : std::string(text) + padding;
}

// `digits` is a minimum: 7 with 2 digits gives "07", while a longer number is not cut.
std::string number(unsigned long value, int digits, int base = 10) {
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, value, base).ptr;
  std::string result(text, end);
  if (result.size() < static_cast<std::size_t>(digits)) {
    result.insert(0, static_cast<std::size_t>(digits) - result.size(), '0');
  }
  return result;
}

// 0x586F gives 2024-03-15. The fields are not checked, so a date of 0 shows as 1980-00-00.
std::string dateText(std::uint16_t date) {
  return number(1980 + (date >> 9), 4) + "-" + number((date >> 5) & 15, 2) + "-" +
         number(date & 31, 2);
}

// The low five bits count steps of two seconds: 0x6DAF gives 13:45:30.
std::string timeText(std::uint16_t time) {
  return number(time >> 11, 2) + ":" + number((time >> 5) & 63, 2) + ":" +
         number((time & 31) * 2, 2);
}

std::string crcText(std::uint16_t crc) {
  // to_chars writes hexadecimal digits in lower case.
  return ascii::upperCased(number(crc, 4, 16));
}

}  // namespace

std::string listingText(const std::vector<ArcMember>& members) {
  std::string text = "Name            Length    Stored  Method    Date        Time      CRC\n";
  for (const ArcMember& member : members) {
    text += column(member.name, 12, false) + column(number(member.originalSize, 1), 10, true) +
            column(number(member.storedSize, 1), 10, true) + "  " +
            column(methodName(member.method), 10, false) + dateText(member.dosDate) + "  " +
            timeText(member.dosTime) + "  " + crcText(member.crc) + "\n";
  }
  return text;
}

}  // namespace netbaler
