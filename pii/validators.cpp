/*
 * Decides whether a candidate string is a plausible card number, IBAN, national number or birth
 * date, using arithmetic and small constant tables. The identifier checks test length and byte
 * classes first, because their later steps index, shift and convert without checks of their own.
 * Birth dates take one of two routes; both split the text into three parts, parse the numbers and
 * end in check_birth_date, which applies the calendar rules and the reference date. Nothing is
 * kept between calls, so a result depends on the arguments alone.
 */
#include "pii/validators.h"

#include <algorithm>
#include <array>

#include "core/error/utf8.h"

namespace quorvanta::pii {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_letter(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// True for an empty text, so callers fix the length before they rely on it.
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

bool is_leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to be 1-12: month 0 would wrap round to a huge index. February
// has 28 days in 1900 but 29 in 2000, by the century rule.
unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (month == 2 && is_leap_year(year)) ? 29 : kDays[month - 1];
}

struct IbanCountry {
  std::string_view code;
  std::uint8_t length;
};

// Sorted by code for the binary search.
constexpr std::array<IbanCountry, 89> kIbanLengths{{
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22}, {"BH", 22},
    {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DJ", 27},
    {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FK", 18}, {"FO", 18}, {"FR", 27},
    {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HN", 28}, {"HR", 21}, {"HU", 28},
    {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28},
    {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22},
    {"MK", 19}, {"MN", 20}, {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23},
    {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24},
    {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25}, {"SV", 28},
    {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30},
}};

// A card brand: digits of the prefix, the prefix range, and the allowed
// lengths as a bit set (bit n = n digits).
struct CardBrand {
  // Must equal the number of digits in low and high, since that many leading digits of the card
  // are compared with them.
  std::uint8_t prefix_digits;
  std::uint16_t low;
  std::uint16_t high;
  std::uint32_t lengths;
};

// Both ends are included: 16 and 19 set bits 16 to 19, or 0xF0000. The upper end must stay below
// 32.
constexpr std::uint32_t lengths_between(unsigned low, unsigned high) {
  std::uint32_t bits = 0;
  for (unsigned n = low; n <= high; ++n) bits |= 1u << n;
  return bits;
}

// Rows may overlap and their order has no effect: one row whose prefix and length both match is
// enough. A number starting with 6011 falls in the 6011 row and also in the 56-69 row.
constexpr std::array<CardBrand, 14> kCardBrands{{
    {1, 4, 4, (1u << 13) | (1u << 16) | (1u << 19)},
    {2, 51, 55, 1u << 16},
    {4, 2221, 2720, 1u << 16},
    {2, 34, 34, 1u << 15},
    {2, 37, 37, 1u << 15},
    {4, 6011, 6011, lengths_between(16, 19)},
    {2, 65, 65, lengths_between(16, 19)},
    {3, 644, 649, lengths_between(16, 19)},
    {4, 3528, 3589, lengths_between(16, 19)},
    {3, 300, 305, lengths_between(14, 19)},
    {2, 36, 36, lengths_between(14, 19)},
    {2, 38, 39, lengths_between(14, 19)},
    {2, 50, 50, lengths_between(12, 19)},
    {2, 56, 69, lengths_between(12, 19)},
}};

// Walks leftwards from the last digit and doubles every second one. A doubled value above 9 counts
// as its digit sum, which equals taking off 9: 7 becomes 14, then 5. For 18 the sum is 8 + 2 = 10,
// so it passes.
bool passes_luhn(std::string_view digits) {
  unsigned sum = 0;
  bool doubled = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    unsigned d = static_cast<unsigned>(*it - '0');
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

// An unsigned number with an optional leading '+'; none for an empty text,
// a lone sign, any other byte, or a value above `limit`.
std::optional<unsigned> parse_unsigned(std::string_view text, unsigned limit) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so a long run of digits stops before value can overflow: with a
    // limit of 65535 it never exceeds 655359.
    if (value > limit) return std::nullopt;
  }
  return value;
}

bool not_after(CalendarDate date, CalendarDate reference) {
  // Validity comes first because a date that does not exist still compares: 30 February 1990 would
  // count as before a later reference. The reference day itself is accepted.
  return is_valid_calendar_date(date) && date <= reference;
}

bool check_birth_date(unsigned year, unsigned month, unsigned day, CalendarDate reference) {
  // The casts below drop the high bits, so larger numbers must fail here: month 257 would
  // otherwise turn into 1 and pass as January.
  if (year > 0xFFFF || month > 0xFF || day > 0xFF) return false;
  return not_after(CalendarDate{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                                static_cast<std::uint8_t>(day)},
                   reference);
}

bool numeric_birth_date(std::string_view text, CalendarDate reference, bool month_first) {
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t begin = 0;
  // Runs one step past the end so that the last part is closed like the others. An empty part, as
  // between two adjacent separators, is stored here and refused later by parse_unsigned.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '-' && text[i] != '/' && text[i] != '.') continue;
    if (count == parts.size()) return false;
    parts[count++] = core::trim_unicode_white_space(text.substr(begin, i - begin));
    begin = i + 1;
  }
  if (count != 3) return false;
  std::array<unsigned, 3> values{};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto value = parse_unsigned(parts[k], 0xFFFF);
    if (!value) return false;
    values[k] = *value;
  }
  // A first part of four characters is the year, and month_first then has no effect. Otherwise the
  // year must come last: 4/7/1990 is 7 April with month_first and 4 July without it.
  if (parts[0].size() == 4) return check_birth_date(values[0], values[1], values[2], reference);
  if (parts[2].size() != 4) return false;
  return month_first ? check_birth_date(values[2], values[0], values[1], reference)
                     : check_birth_date(values[2], values[1], values[0], reference);
}

bool month_name_birth_date(std::string_view text, CalendarDate reference) {
  std::array<std::string_view, 3> pieces;
  std::size_t count = 0;
  std::size_t begin = 0;
  std::size_t i = 0;
  const auto close_piece = [&](std::size_t end) {
    // Drops empty pieces, so a comma followed by a space separates once: "4 July, 1990" gives 4,
    // July and 1990.
    if (end > begin) {
      if (count == pieces.size()) return false;
      pieces[count++] = text.substr(begin, end - begin);
    }
    return true;
  };
  while (i < text.size()) {
    const core::Utf8Step step = core::utf8_step(text, i);
    // At least one byte, so that the loop moves on even for a reported length of 0. Malformed
    // bytes stay in their piece and make it fail later.
    const std::size_t length = std::max<std::size_t>(step.length, 1);
    bool separator = text[i] == ',' || text[i] == '-';
    if (!separator && step.valid) separator = core::is_unicode_white_space(core::utf8_decode(text, i, length));
    if (separator) {
      if (!close_piece(i)) return false;
      begin = i + length;
    }
    i += length;
  }
  if (!close_piece(text.size()) || count != 3) return false;

  std::uint8_t month = 0;
  std::string_view day_piece;
  std::string_view year_piece;
  // The month may come first or second. In the second case a first piece of four characters is the
  // year, so 1990-Jul-04 and 04-Jul-1990 both work.
  if (const auto m = month_from_name(pieces[0])) {
    month = *m;
    day_piece = pieces[1];
    year_piece = pieces[2];
  } else if (const auto m2 = month_from_name(pieces[1])) {
    month = *m2;
    const bool year_first = pieces[0].size() == 4;
    day_piece = year_first ? pieces[2] : pieces[0];
    year_piece = year_first ? pieces[0] : pieces[2];
  } else {
    return false;
  }
  if (year_piece.size() != 4 || day_piece.empty() || day_piece.size() > 2) return false;
  const auto year = parse_unsigned(year_piece, 9999);
  const auto day = parse_unsigned(day_piece, 99);
  if (!year || !day) return false;
  return check_birth_date(*year, month, *day, reference);
}

}  // namespace

std::uint32_t pack_calendar_date(CalendarDate date) {
  // 1990-07-04 becomes 0x040707C6. The day sits in the highest bits, so packed values do not sort
  // by date; unpack them before comparing.
  return std::uint32_t{date.year} | (std::uint32_t{date.month} << 16) | (std::uint32_t{date.day} << 24);
}

CalendarDate unpack_calendar_date(std::uint32_t packed) {
  return CalendarDate{static_cast<std::uint16_t>(packed & 0xFFFF), static_cast<std::uint8_t>((packed >> 16) & 0xFF),
                      static_cast<std::uint8_t>(packed >> 24)};
}

bool is_valid_calendar_date(CalendarDate date) {
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1) return false;
  return date.day <= days_in_month(date.year, date.month);
}

bool is_valid_calendar_date(std::uint32_t packed) { return is_valid_calendar_date(unpack_calendar_date(packed)); }

bool is_valid_payment_card(std::string_view digits) {
  if (digits.size() < 12 || digits.size() > 19 || !all_digits(digits)) return false;
  if (!passes_luhn(digits)) return false;
  // Luhn and the brand table do not exclude repeated digits by themselves: thirteen sixes add up
  // to 42 + 18 = 60 and match the 56-69 row.
  if (digits.find_first_not_of(digits.front()) == std::string_view::npos) return false;
  const std::uint32_t length_bit = 1u << digits.size();
  return std::any_of(kCardBrands.begin(), kCardBrands.end(), [&](const CardBrand& brand) {
    const std::uint64_t prefix = leading_digits_value(digits, brand.prefix_digits);
    return prefix >= brand.low && prefix <= brand.high && (brand.lengths & length_bit) != 0;
  });
}

std::optional<std::uint8_t> iban_length_for_country(std::string_view country) {
  // Finds the first entry not below the key, which for an unknown code is a neighbour: AC lands on
  // AD. Hence the comparison afterwards. A new entry must go in its sorted place or lookups can
  // miss.
  const auto it = std::lower_bound(kIbanLengths.begin(), kIbanLengths.end(), country,
                                   [](const IbanCountry& entry, std::string_view key) { return entry.code < key; });
  if (it == kIbanLengths.end() || it->code != country) return std::nullopt;
  return it->length;
}

bool is_valid_iban(std::string_view iban) {
  if (iban.size() < 4 || !is_upper(iban[0]) || !is_upper(iban[1]) || !is_digit(iban[2]) || !is_digit(iban[3])) {
    return false;
  }
  const auto length = iban_length_for_country(iban.substr(0, 2));
  if (!length || *length != iban.size()) return false;
  if (!std::all_of(iban.begin(), iban.end(), [](char c) { return is_digit(c) || is_ascii_letter(c); })) return false;
  const unsigned check = static_cast<unsigned>((iban[2] - '0') * 10 + (iban[3] - '0'));
  // 00, 01 and 99 leave the same remainder modulo 97 as 97, 98 and 02, so the final test alone
  // could not tell them apart.
  if (check < 2 || check > 98) return false;
  // The IBAN is read as one long decimal number, with the first four characters moved to the end,
  // and just its remainder is kept, so no big integer is needed. A letter stands for two digits,
  // hence the factor 100: remainder 5 followed by B gives 511, which leaves 26.
  unsigned remainder = 0;
  const auto feed = [&](char c) {
    if (is_digit(c)) {
      remainder = (remainder * 10 + static_cast<unsigned>(c - '0')) % 97;
    } else {
      // A = 10 … Z = 35: the letter's code minus 55.
      remainder = (remainder * 100 + static_cast<unsigned>(static_cast<unsigned char>(c) - 55)) % 97;
    }
  };
  for (std::size_t i = 4; i < iban.size(); ++i) feed(iban[i]);
  for (std::size_t i = 0; i < 4; ++i) feed(iban[i]);
  return remainder == 1;
}

bool is_valid_us_ssn(std::string_view digits) {
  if (digits.size() != 9 || !all_digits(digits)) return false;
  // Both numbers would pass the rules below, so they are refused by whole value.
  if (digits == "078051120" || digits == "219099999") return false;
  const std::string_view area = digits.substr(0, 3);
  if (area == "000" || area == "666" || area[0] == '9') return false;
  return digits.substr(3, 2) != "00" && digits.substr(5, 4) != "0000";
}

bool is_valid_uk_nino(std::string_view text) {
  if (text.size() != 9 || !is_upper(text[0]) || !is_upper(text[1])) return false;
  constexpr std::string_view kBarred = "DFIQUV";
  if (kBarred.find(text[0]) != std::string_view::npos || kBarred.find(text[1]) != std::string_view::npos) {
    return false;
  }
  if (text[1] == 'O') return false;
  constexpr std::array<std::string_view, 7> kBarredPrefixes{"BG", "GB", "KN", "NK", "NT", "TN", "ZZ"};
  if (std::find(kBarredPrefixes.begin(), kBarredPrefixes.end(), text.substr(0, 2)) != kBarredPrefixes.end()) {
    return false;
  }
  return all_digits(text.substr(2, 6)) && text[8] >= 'A' && text[8] <= 'D';
}

bool is_valid_india_pan(std::string_view text) {
  if (text.size() != 10) return false;
  if (!std::all_of(text.begin(), text.begin() + 5, is_upper)) return false;
  if (!all_digits(text.substr(5, 4)) || !is_upper(text[9])) return false;
  // The fourth letter decides here: ABCPE1234F passes with P, ABCDE1234F fails with D.
  return std::string_view("ABCFGHLJPT").find(text[3]) != std::string_view::npos;
}

bool is_plausible_birth_date(std::string_view text, CalendarDate reference, bool month_first) {
  // Only an ASCII letter can make a month name; a text whose only letters are
  // from other scripts fails both readings alike, so the ASCII test decides.
  const bool has_letter = std::any_of(text.begin(), text.end(), is_ascii_letter);
  return has_letter ? month_name_birth_date(text, reference) : numeric_birth_date(text, reference, month_first);
}

std::optional<std::uint8_t> month_from_name(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths{"january", "february", "march",     "april",
                                                            "may",     "june",     "july",      "august",
                                                            "september", "october", "november", "december"};
  bool dot_removed = false;
  if (!word.empty() && word.back() == '.') {
    word.remove_suffix(1);
    dot_removed = true;
  }
  const auto equals_lower = [](std::string_view a, std::string_view lower) {
    return a.size() == lower.size() &&
           std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) { return ascii_lower(x) == y; });
  };
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    const std::string_view name = kMonths[m];
    const bool full = !dot_removed && equals_lower(word, name);
    // Allowed with or without the dot, so "may." passes as a short form although a full name takes
    // no dot.
    const bool short_form = equals_lower(word, name.substr(0, 3));
    const bool sept = m == 8 && equals_lower(word, "sept");
    if (full || short_form || sept) return static_cast<std::uint8_t>(m + 1);
  }
  return std::nullopt;
}

// Zero is both the failure value and the value of a run of zeros, so a caller cannot tell them
// apart; the card rows start at 4 or higher and are not affected. Up to 19 digits fit in the
// result.
std::uint64_t leading_digits_value(std::string_view text, std::size_t n) {
  if (text.size() < n) return 0;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The sign uses up one of the n bytes: +4412 with n = 3 gives 44.
    if (i == 0 && text[i] == '+') continue;
    if (!is_digit(text[i])) return 0;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return value;
}

}  // namespace quorvanta::pii
