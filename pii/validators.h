// Checks of structured identifiers and dates of birth: whether one candidate
// string, already found by a pattern and compacted by the detector, is a
// plausible payment card, IBAN, national number or date of birth.
//
// Pure functions on ASCII bytes: any byte outside the expected class
// (including every byte of a multi-byte character) fails a check. They never
// fail, never log and allocate nothing. Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvanta::pii {

// A day of the Gregorian calendar. Dates compare by year, month, day.
struct CalendarDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;  // 1-12
  std::uint8_t day = 0;    // 1-31
  auto operator<=>(const CalendarDate&) const = default;
};

// The packed form: year in bits 0-15, month in bits 16-23, day in bits 24-31.
std::uint32_t pack_calendar_date(CalendarDate date);
CalendarDate unpack_calendar_date(std::uint32_t packed);

// True when the date exists: year 1-9999, month 1-12, day within the month.
bool is_valid_calendar_date(std::uint32_t packed);
bool is_valid_calendar_date(CalendarDate date);

// Luhn, no single repeated digit, and the prefix and length of a card brand.
bool is_valid_payment_card(std::string_view digits);

// Known country, that country's length, check digits 02-98 and mod 97-10.
// Takes the compact, upper-cased form.
bool is_valid_iban(std::string_view iban);

// The total IBAN length of a two-letter country code (exact case), or none.
std::optional<std::uint8_t> iban_length_for_country(std::string_view country);

// Nine digits that are not of a never-issued form.
bool is_valid_us_ssn(std::string_view digits);

// Two prefix letters, six digits and a suffix letter A-D, without blanks.
bool is_valid_uk_nino(std::string_view text);

// Five letters (the fourth a holder type), four digits and a letter.
bool is_valid_india_pan(std::string_view text);

// A numeric or month-name date that exists and does not lie after
// `reference`. `month_first` orders numeric dates as month/day/year.
bool is_plausible_birth_date(std::string_view text, CalendarDate reference, bool month_first);

// 1-12 for a full English month name, its first three letters (one trailing
// dot allowed) or "sept", in any ASCII case; none otherwise.
std::optional<std::uint8_t> month_from_name(std::string_view word);

// The number formed by the first n bytes (a leading '+' counts among them and
// is skipped), or 0 when one of them is not a digit or the text is shorter.
std::uint64_t leading_digits_value(std::string_view text, std::size_t n);

}  // namespace quorvanta::pii
