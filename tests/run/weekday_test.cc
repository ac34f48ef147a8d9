#include "run/weekday.h"

#include <gtest/gtest.h>

namespace netbaler {
namespace {

TEST(Weekday, CodeOfTheRunDate) {
  struct Case {
    std::int16_t year, month, day;
    const char* code;
  };
  const Case kCases[] = {
      {1980, 1, 1, "TU"},    // the first date the system clock can hold
      {1988, 1, 1, "FR"},    //
      {2000, 2, 29, "TU"},   // leap day: the extra day counts from March on
      {2000, 3, 1, "WE"},    //
      {1900, 3, 1, "TH"},    // a year divisible by 100 is a leap year too
      {2026, 12, 23, "WE"},  //
      {2064, 12, 31, "WE"},  // the last date the 16-bit first term keeps aligned
      {2065, 1, 1, "TU"},    // a Thursday: the first term wraps once more
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(c.code, weekdayCodeOf(dayNumber(c.year, c.month, c.day)));
  }
}

TEST(Weekday, DayNumberKeepsOnlyTheFirstTermInSixteenBits) {
  // Late 2064 the sum passes 32767: only 365 x year wraps, the sum itself does not.
  EXPECT_GT(dayNumber(2064, 12, 31), 32767);
  EXPECT_EQ(dayNumber(2064, 12, 31) - 65536 + 365, dayNumber(2065, 12, 31));
}

TEST(Weekday, NegativeDayNumbersStillGiveACode) {
  EXPECT_EQ("FR", weekdayCodeOf(-1));
  EXPECT_EQ("SA", weekdayCodeOf(-7));
}

}  // namespace
}  // namespace netbaler
