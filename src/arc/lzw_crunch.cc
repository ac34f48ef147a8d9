#include "arc/lzw_crunch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "arc/rle90.h"

namespace netbaler {

namespace {

constexpr int kInitialWidth = 9;
constexpr int kMaxWidth = 12;
constexpr int kClearCode = 256;
constexpr int kFirstFree = 257;
constexpr int kTableEnd = 1 << kMaxWidth;
// How many input bytes pass between two looks at the ratio once the table is full.
constexpr long kCheckGap = 2048;

/// Packs codes least-significant bit first into groups of 8 codes (`width` bytes).
class CodeWriter {
 public:
  explicit CodeWriter(std::string& out) : out_(out) {}

  int width() const { return width_; }

  void put(int code) {
    int byte = bitOffset_ >> 3;
    std::uint32_t shifted = static_cast<std::uint32_t>(code) << (bitOffset_ & 7);
    group_[byte] |= static_cast<unsigned char>(shifted);
    group_[byte + 1] |= static_cast<unsigned char>(shifted >> 8);
    group_[byte + 2] |= static_cast<unsigned char>(shifted >> 16);
    bitOffset_ += width_;
    if (bitOffset_ == width_ * 8) {
      emit(width_);
    }
  }

  /// Ends the group (the rest padded, as the readers skip it) and changes the width.
  void setWidth(int width) {
    if (bitOffset_ > 0) {
      emit(width_);
    }
    width_ = width;
  }

  /// Writes the last partial group up to the byte holding its last bit.
  void finish() { emit((bitOffset_ + 7) / 8); }

  long bytesOut() const { return bytesOut_; }

 private:
  void emit(int count) {
    out_.append(reinterpret_cast<const char*>(group_), static_cast<std::size_t>(count));
    bytesOut_ += count;
    std::memset(group_, 0, sizeof group_);
    bitOffset_ = 0;
  }

  std::string& out_;
  int width_ = kInitialWidth;
  int bitOffset_ = 0;
  long bytesOut_ = 1;  // the width byte in front of the stream counts for the ratio
  unsigned char group_[kMaxWidth + 4] = {};
};

/// The string table: (prefix code, next byte) -> code, open addressing. A slot holds the
/// 20-bit key above the 12-bit code, so one probe reads one word.
class StringTable {
 public:
  StringTable() : slots_(kSlots, kEmpty) {}

  /// The code of `prefix` + `byte`, or -1; `slot` is where it would go.
  int find(int prefix, unsigned char byte, std::uint32_t& slot) const {
    std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | byte;
    slot = (key * 2654435761u) >> (32 - kSlotBits);
    for (;;) {
      std::uint32_t held = slots_[slot];
      if (held == kEmpty) {
        return -1;
      }
      if (held >> kCodeBits == key) {
        return static_cast<int>(held & kCodeMask);
      }
      slot = (slot + 1) & (kSlots - 1);
    }
  }

  void insert(std::uint32_t slot, int prefix, unsigned char byte, int code) {
    std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | byte;
    slots_[slot] = key << kCodeBits | static_cast<std::uint32_t>(code);
  }

  void clear() { std::fill(slots_.begin(), slots_.end(), kEmpty); }

 private:
  static constexpr int kSlotBits = 13;
  static constexpr std::uint32_t kSlots = 1u << kSlotBits;
  static constexpr int kCodeBits = 12;
  static constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;
  // No slot holds all ones: that would be code 4095 after prefix 4095, but a code is always
  // newer than its prefix.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  std::vector<std::uint32_t> slots_;
};

/// The ratio of input to output in 1/256ths, as the clear decision compares it.
long ratioOf(long inCount, long bytesOut) {
  if (inCount > 0x007FFFFF) {
    long scaled = bytesOut >> 8;
    return scaled == 0 ? 0x7FFFFFFF : inCount / scaled;
  }
  return (inCount << 8) / bytesOut;
}

/// When a full table is cleared: at most every kCheckGap input bytes, once the ratio of
/// input to output has stopped improving since the last look.
class ClearWatch {
 public:
  bool ratioStoppedImproving(long inCount, long bytesOut) {
    if (inCount < checkpoint_) {
      return false;
    }
    checkpoint_ = inCount + kCheckGap;
    long current = ratioOf(inCount, bytesOut);
    if (current > ratio_) {
      ratio_ = current;
      return false;
    }
    ratio_ = 0;
    return true;
  }

 private:
  long checkpoint_ = kCheckGap;
  long ratio_ = 0;
};

}  // namespace

std::string lzwCrunch(std::string_view packed) {
  std::string out;
  if (packed.empty()) {
    return out;
  }
  out.reserve(packed.size() / 2 + 16);
  CodeWriter writer(out);
  StringTable table;
  ClearWatch watch;
  int freeEntry = kFirstFree;
  long inCount = 1;
  int prefix = static_cast<unsigned char>(packed[0]);

  // A code widens the next ones once the table has outgrown the current width.
  auto putCode = [&](int code) {
    writer.put(code);
    if (freeEntry > (1 << writer.width()) - 1 && writer.width() < kMaxWidth) {
      writer.setWidth(writer.width() + 1);
    }
  };

  for (std::size_t i = 1; i < packed.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(packed[i]);
    ++inCount;
    std::uint32_t slot;
    int code = table.find(prefix, byte, slot);
    if (code >= 0) {
      prefix = code;
      continue;
    }
    putCode(prefix);
    if (freeEntry < kTableEnd) {
      table.insert(slot, prefix, byte, freeEntry++);
    } else if (watch.ratioStoppedImproving(inCount, writer.bytesOut())) {
      table.clear();
      freeEntry = kFirstFree;
      writer.put(kClearCode);
      writer.setWidth(kInitialWidth);
    }
    prefix = byte;
  }
  putCode(prefix);
  writer.finish();
  return out;
}

std::string crunchMember(std::string_view original) {
  return static_cast<char>(kMaxWidth) + lzwCrunch(rle90Encode(original));
}

}  // namespace netbaler
