#include "arc/rle90.h"

namespace netbaler {

namespace {

constexpr char kMarker = '\x90';
constexpr int kLongestRun = 255;

}  // namespace

std::string rle90Encode(std::string_view original) {
  // Written through a pointer, a packet's bytes pass here one by one. The room is what text
  // needs; it doubles when a step could pass its end (a step writes four bytes at most).
  std::string packed(original.size() + original.size() / 16 + 16, '\0');
  char* out = packed.data();
  char* end = out + packed.size();
  auto makeRoom = [&] {
    if (end - out < 4) {
      const std::size_t used = static_cast<std::size_t>(out - packed.data());
      packed.resize(packed.size() * 2);
      out = packed.data() + used;
      end = packed.data() + packed.size();
    }
  };
  int last = -1;  // the byte a run may repeat; none after an escaped 0x90
  int count = 0;  // how many times `last` has been seen in a row
  auto endRun = [&] {
    if (count == 2) {
      *out++ = static_cast<char>(last);
    } else if (count > 2) {
      *out++ = kMarker;
      *out++ = static_cast<char>(count);
    }
  };
  for (unsigned char byte : original) {
    if (byte == last && count < kLongestRun) {
      ++count;
      continue;
    }
    makeRoom();
    endRun();
    if (byte == 0x90) {
      *out++ = kMarker;
      *out++ = '\0';
      last = -1;
      count = 0;
    } else {
      *out++ = static_cast<char>(byte);
      last = byte;
      count = 1;
    }
  }
  makeRoom();
  endRun();
  packed.resize(static_cast<std::size_t>(out - packed.data()));
  return packed;
}

}  // namespace netbaler
