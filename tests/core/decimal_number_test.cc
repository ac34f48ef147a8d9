#include "core/decimal_number.h"

#include <gtest/gtest.h>

#include <string>

namespace netbaler {
namespace {

// The same texts through both rules: the exact one refuses what the lenient one of our
// address makes a number of.
TEST(DecimalNumber, ExactAndLenientRulesSideBySide) {
  struct Case {
    const char* text;
    int exact;           // -1: refused
    const char* reason;  // why, as "net" numbers
    std::int16_t lenient;
  };
  const Case kCases[] = {
      {"250", 250, "", 250},
      {"0", 0, "", 0},
      {"32767", 32767, "", 32767},
      {"32768", -1, "net number out of range", -32768},  // 16 bits wrap in the lenient rule
      {"65786", -1, "net number out of range", 250},
      {"  7", -1, "net number not decimal", 7},  // blanks skipped
      {"-3", -1, "net number not decimal", -3},
      {"+3", -1, "net number not decimal", 3},
      {"6.5", -1, "text after the net number", 7},  // rounded by the first fraction digit
      {"6.4", -1, "text after the net number", 6},
      {"6.49", -1, "text after the net number", 6},
      {"5/", -1, "text after the net number", 5},
      {"", -1, "net number missing", 0},
      {"X", -1, "net number not decimal", 0},
      {"99999999999", -1, "net number out of range", -6145},  // no overflow in either
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    std::string reason;
    std::optional<int> exact = exactNumber(c.text, 0, 32767, "net", reason);
    EXPECT_EQ(c.exact, exact.value_or(-1));
    EXPECT_EQ(c.reason, exact ? std::string() : reason);
    EXPECT_EQ(c.lenient, addressNumber(c.text));
  }
}

}  // namespace
}  // namespace netbaler
