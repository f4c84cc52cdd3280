/*
 * Checks a date text by its length and fixed character positions, then rebuilds it in one
 * canonical spelling. canonical_date_taken does the work: it accepts four lengths, splits the text
 * into base and offset, and has base_is_valid and offset_is_valid judge the parts.
 * validate_date_taken only turns an empty result into an error, so both accept exactly the same
 * texts. The two judges index without bounds checks and rely on the length test having run first.
 */
#include "core/params/date_taken.h"

#include <optional>

#include "core/params/param_error.h"

namespace quorvanta::core {

namespace {

constexpr std::size_t kShortBase = 16;  // YYYY-MM-DD HH:MM
constexpr std::size_t kLongBase = 19;   // YYYY-MM-DD HH:MM:SS
constexpr std::size_t kOffset = 6;      // +HH:MM

std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
  return date_taken_digits(text, at, at + count);
}

// Century years need the 400 rule: 1900 is not a leap year, 2000 is.
bool is_leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Needs month in 1 to 12, as it indexes the table; base_is_valid tests the month earlier in the
// same condition, and short-circuiting keeps a bad one out.
unsigned days_in_month(unsigned year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool base_is_valid(std::string_view base) {
  if (base[4] != '-' || base[7] != '-' || (base[10] != 'T' && base[10] != ' ') || base[13] != ':') {
    return false;
  }
  const auto year = digits(base, 0, 4), month = digits(base, 5, 2), day = digits(base, 8, 2);
  const auto hour = digits(base, 11, 2), minute = digits(base, 14, 2);
  if (!year || !month || !day || !hour || !minute) return false;
  if (*year == 0 || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) ||
      *hour >= 24 || *minute >= 60) {
    return false;
  }
  if (base.size() == kLongBase) {
    const auto second = digits(base, 17, 2);
    if (base[16] != ':' || !second || *second >= 60) return false;
  }
  return true;
}

bool offset_is_valid(std::string_view offset) {
  if (offset.empty()) return true;
  if ((offset[0] != '+' && offset[0] != '-') || offset[3] != ':') return false;
  const auto hours = digits(offset, 1, 2), minutes = digits(offset, 4, 2);
  return hours && minutes && *hours <= 23 && *minutes < 60;
}

}  // namespace

std::optional<unsigned> date_taken_digits(std::string_view text, std::size_t begin,
                                          std::size_t end) {
  // Nine digits at most, since 999999999 fits a 32-bit unsigned and ten digits may not. An empty
  // range inside the text yields 0.
  if (begin > end || end > text.size() || end - begin > 9) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

std::optional<std::string> canonical_date_taken(std::string_view text) {
  const std::size_t size = text.size();
  bool valid = size == kShortBase || size == kLongBase || size == kShortBase + kOffset ||
               size == kLongBase + kOffset;
  for (char c : text) {
    valid = valid && static_cast<unsigned char>(c) < 0x80;
  }
  if (valid) {
    // Length alone tells the forms apart: 16 and 22 have no seconds, 19 and 25 have them.
    const std::size_t base_size =
        (size == kShortBase || size == kShortBase + kOffset) ? kShortBase : kLongBase;
    valid = base_is_valid(text.substr(0, base_size)) && offset_is_valid(text.substr(base_size));
    if (valid) {
      std::string canonical;
      canonical.reserve(kLongBase + kOffset);
      canonical.append(text.substr(0, 10));
      canonical.push_back('T');
      canonical.append(text.substr(11, 5));
      // For "2024-05-01 09:30+02:00" the size is 22 and the base 16, so ":00" goes in before the
      // offset: "2024-05-01T09:30:00+02:00".
      canonical.append(base_size == kLongBase ? text.substr(16, 3) : std::string_view(":00"));
      canonical.append(text.substr(base_size));
      return canonical;
    }
  }
  return std::nullopt;
}

Result<void> validate_date_taken(std::string_view text) {
  if (!canonical_date_taken(text)) {
    return std::unexpected(
        param_error("date_taken", "use YYYY-MM-DD HH:MM[:SS] with an optional ±HH:MM offset"));
  }
  return {};
}

}  // namespace quorvanta::core
