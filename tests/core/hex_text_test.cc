#include "core/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace netbaler {
namespace {

TEST(HexText, WritesSixteenBitValuesAsUpperCaseDigits) {
  struct Case {
    std::int16_t value;
    const char* text;
    const char* quad;
  };
  const Case kCases[] = {
      {0, "0", "0000"},     {5, "5", "0005"},         {250, "FA", "00FA"},    {-1, "FFFF", "FFFF"},
      {-2, "FFFE", "FFFE"}, {-32768, "8000", "8000"}, {4660, "1234", "1234"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.text, hexText(c.value));
    EXPECT_EQ(c.quad, hexQuad(c.value));
  }
  EXPECT_EQ("12345", zeroPad("12345", 4));  // already long enough: unchanged
}

}  // namespace
}  // namespace netbaler
