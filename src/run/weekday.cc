#include "run/weekday.h"

namespace netbaler {

namespace {

// Days of a common year before the first of each month, less 28 for every month gone by.
constexpr const char kMonthTable[] = "000303060811131619212426";
constexpr const char kWeekdayTable[] = "SASUMOTUWETHFR";

long floorDivide(long value, long divisor) {
  long quotient = value / divisor;
  if (value % divisor != 0 && (value < 0) != (divisor < 0)) {
    --quotient;
  }
  return quotient;
}

long monthTableValue(int month) {
  const char* digits = kMonthTable + 2 * (month - 1);
  return (digits[0] - '0') * 10 + (digits[1] - '0');
}

}  // namespace

long dayNumber(std::int16_t year, std::int16_t month, std::int16_t day) {
  // The first term is kept in 16 bits, as it always was; the weekday table is aligned to
  // the wrapped value, which holds for every date from 1900-03-01 to 2064-12-31.
  long yearDays = static_cast<std::int16_t>(365 * year);
  long leapDay = (month > 2 && year % 4 == 0) ? 1 : 0;
  return yearDays + floorDivide(year - 1, 4) + 28L * (month - 1) + monthTableValue(month) +
         leapDay + day;
}

std::string weekdayCodeOf(long dayNumber) {
  long index = dayNumber - 7 * floorDivide(dayNumber, 7);
  return std::string(kWeekdayTable + 2 * index, 2);
}

}  // namespace netbaler
