#include "arc/rle90.h"

namespace netbaler {

namespace {

constexpr char kMarker = '\x90';
constexpr int kLongestRun = 255;

}  // namespace

std::string rle90Encode(std::string_view original) {
  std::string packed;
  packed.reserve(original.size() + original.size() / 16 + 16);
  int last = -1;  // the byte a run may repeat; none after an escaped 0x90
  int count = 0;  // how many times `last` has been seen in a row
  auto endRun = [&] {
    if (count == 2) {
      packed += static_cast<char>(last);
    } else if (count > 2) {
      packed += kMarker;
      packed += static_cast<char>(count);
    }
  };
  for (unsigned char byte : original) {
    if (byte == last && count < kLongestRun) {
      ++count;
      continue;
    }
    endRun();
    if (byte == 0x90) {
      packed += kMarker;
      packed += '\0';
      last = -1;
      count = 0;
    } else {
      packed += static_cast<char>(byte);
      last = byte;
      count = 1;
    }
  }
  endRun();
  return packed;
}

}  // namespace netbaler
