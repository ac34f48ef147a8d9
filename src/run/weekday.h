#pragma once

#include <cstdint>
#include <string>

namespace netbaler {

/// The day number of a date; the first term, 365 x year, wraps in 16 bits.
long dayNumber(std::int16_t year, std::int16_t month, std::int16_t day);
/// "SA", "SU", "MO", "TU", "WE", "TH" or "FR" for a day number.
std::string weekdayCodeOf(long dayNumber);

}  // namespace netbaler
