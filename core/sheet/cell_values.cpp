/*
 * Turns the values a workbook reader yields into cells, and converts dates, times and numbers to
 * and from text. A serial date is rounded to whole milliseconds, split into day and time, turned
 * into a calendar date and written as ISO text, which then passes through the same parser as ISO
 * dates that come straight from a reader. Day counts run from 1970-01-01 in both directions. The
 * functions share only constant tables, and failures come back as values rather than exceptions.
 */
#include "core/sheet/cell_values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/sheet/sheet_budget.h"

namespace quorvanta::core::sheet {

namespace {

// Indexed by the numeric value of SheetErrorCode in both directions, so the order must match the
// enumerators.
constexpr std::array<std::string_view, 8> kErrorTexts = {
    "#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!", "#DATA!"};

constexpr double kLastSerial = 2'958'465.0;  // 9999-12-31 in the 1900 system
constexpr std::int64_t kMsPerDay = 86'400'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct Civil {
  std::int64_t year;
  std::uint32_t month;
  std::uint32_t day;
};

// Inverse of days_from_civil. Years are counted from 1 March, which puts the leap day last, in
// eras of 400 years or 146097 days. For z = 0 the shifted 719468 gives era 4, doe 135080, yoe 369,
// doy 306 and mp 10, hence 1 January 1970.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  // Rounds down for negative z too, which keeps doe between 0 and 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March, 0 to 11; five of them in a row span 153 days, which the integer division
  // reproduces.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  return {y + (m <= 2 ? 1 : 0), m, d};
}

// The month must be 1 to 12, as it indexes the table. 1900 has 28 days in February, 2000 has 29.
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
  static constexpr std::array<std::uint32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

std::unexpected<Error> unsupported(const std::filesystem::path& path, std::string_view detail) {
  return std::unexpected(sheet_error(ErrorKind::UnsupportedInput, path, std::string(detail)));
}

// The width is a minimum: 7 in width 2 gives 07, while 123 is written whole.
void put_padded(std::string& out, std::int64_t value, int width) {
  std::array<char, 24> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  const auto length = static_cast<int>(end - digits.data());
  for (int i = length; i < width; ++i) out.push_back('0');
  out.append(digits.data(), end);
}

std::string format_date_time(std::int64_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                             std::uint32_t minute, std::uint32_t second, std::uint32_t millisecond) {
  std::string out;
  out.reserve(23);
  put_padded(out, year, 4);
  out.push_back('-');
  put_padded(out, month, 2);
  out.push_back('-');
  put_padded(out, day, 2);
  out.push_back('T');
  put_padded(out, hour, 2);
  out.push_back(':');
  put_padded(out, minute, 2);
  out.push_back(':');
  put_padded(out, second, 2);
  out.push_back('.');
  put_padded(out, millisecond, 3);
  return out;
}

// Reads one to `max_digits` digits after optional white space.
bool read_field(std::string_view text, std::size_t& at, std::size_t max_digits, std::uint32_t& value) {
  while (at < text.size() && is_space(text[at])) ++at;
  // Taken after the white space, so only digits count towards the maximum. Surplus digits stay
  // unread, and a five-digit year then fails on the hyphen expected next.
  const std::size_t start = at;
  value = 0;
  while (at < text.size() && is_digit(text[at]) && at - start < max_digits) {
    value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
    ++at;
  }
  return at > start;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The milliseconds of an ISO duration PTnHnMn[.f]S (hours, minutes and
// seconds each optional, at least one present) when it is less than a day
// and a whole number of milliseconds: how ODS stores a time of day.
std::optional<std::int64_t> parse_iso_time_of_day(std::string_view text) {
  if (!text.starts_with("PT") || text.size() == 2) return std::nullopt;
  std::size_t at = 2;
  std::int64_t ms = 0;
  int last_unit = -1;
  while (at < text.size()) {
    std::int64_t whole = 0;
    std::size_t digits = 0;
    // Nine digits keep the later multiplication by 3'600'000 far inside 64 bits; a tenth is read
    // as the unit and refused.
    while (at < text.size() && is_digit(text[at]) && digits < 9) {
      whole = whole * 10 + (text[at++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    std::int64_t fraction_ms = 0;
    if (at < text.size() && text[at] == '.') {
      ++at;
      std::size_t places = 0;
      while (at < text.size() && is_digit(text[at])) {
        const int digit = text[at++] - '0';
        if (places < 3) {
          fraction_ms = fraction_ms * 10 + digit;
        } else if (digit != 0) {
          // Zeros past the third place are harmless: 1.5000S is 1500 ms, but 1.0005S is refused.
          return std::nullopt;
        }
        ++places;
      }
      if (places == 0) return std::nullopt;
      // Scales a short fraction to milliseconds: .5 goes from 5 to 500.
      for (; places < 3; ++places) fraction_ms *= 10;
      if (at >= text.size() || text[at] != 'S') return std::nullopt;
    }
    if (at >= text.size()) return std::nullopt;
    const char unit = text[at++];
    const int order = unit == 'H' ? 0 : unit == 'M' ? 1 : unit == 'S' ? 2 : -1;
    // Units must rise in rank, which refuses repeats and wrong order; an unknown letter ranks -1
    // and fails even as the first unit.
    if (order <= last_unit) return std::nullopt;
    last_unit = order;
    ms += whole * (order == 0 ? 3'600'000 : order == 1 ? 60'000 : 1000) + fraction_ms;
    // PT24H is refused here, while PT23H59M59.999S passes with 86'399'999.
    if (ms >= kMsPerDay) return std::nullopt;
  }
  return ms;
}

// A duration as a sheet shows it in the elapsed-time format [h]:mm:ss: the
// hours not reduced to a day, the milliseconds after a full stop when there
// are any.
std::string elapsed_time_text(std::int64_t ms) {
  // For example 131'400'000 ms gives 36:30:00.
  std::string out = std::to_string(ms / 3'600'000);
  out.push_back(':');
  put_padded(out, ms / 60'000 % 60, 2);
  out.push_back(':');
  put_padded(out, ms / 1000 % 60, 2);
  if (ms % 1000 != 0) {
    out.push_back('.');
    put_padded(out, ms % 1000, 3);
  }
  return out;
}

}  // namespace

std::string_view sheet_error_code_text(SheetErrorCode code) {
  return kErrorTexts[static_cast<std::size_t>(code)];
}

std::optional<SheetErrorCode> sheet_error_code_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kErrorTexts.size(); ++i) {
    if (kErrorTexts[i] == text) return static_cast<SheetErrorCode>(i);
  }
  return std::nullopt;
}

// Days from 1970-01-01, negative before it. For 1899-12-30 era is 4, yoe 299, doy 304 and doe
// 109511, which gives -25569.
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<std::uint64_t>(year - era * 400);
  const std::uint64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The error number tells which step failed: 1 to 6 for the fields from year to second, 7 for an
// empty fraction, 8 for leftover text, 9 for an impossible date and 10 for an impossible time. A
// signed year may have up to nine digits, an unsigned one up to four.
std::expected<ParsedDateTime, int> parse_date_time(std::string_view text) {
  ParsedDateTime out;
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const bool negative = text[at] == '-';
    ++at;
    const std::size_t start = at;
    std::int64_t year = 0;
    while (at < text.size() && is_digit(text[at])) {
      if (at - start >= 9) return std::unexpected(1);
      year = year * 10 + (text[at] - '0');
      ++at;
    }
    if (at == start) return std::unexpected(1);
    out.year = negative ? -year : year;
  } else {
    std::uint32_t year = 0;
    if (!read_field(text, at, 4, year)) return std::unexpected(1);
    out.year = year;
  }
  if (!expect(text, at, '-') || !read_field(text, at, 2, out.month)) return std::unexpected(2);
  if (!expect(text, at, '-') || !read_field(text, at, 2, out.day)) return std::unexpected(3);
  if (!expect(text, at, 'T') || !read_field(text, at, 2, out.hour)) return std::unexpected(4);
  if (!expect(text, at, ':') || !read_field(text, at, 2, out.minute)) return std::unexpected(5);
  if (!expect(text, at, ':') || !read_field(text, at, 2, out.second)) return std::unexpected(6);
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t start = at;
    std::uint32_t nanos = 0;
    while (at < text.size() && is_digit(text[at])) {
      // Digits past the ninth are read but dropped without rounding.
      if (at - start < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[at] - '0');
      ++at;
    }
    if (at == start) return std::unexpected(7);
    // Scales to nanoseconds: .25 reads as 25 and is multiplied by ten seven times, giving
    // 250'000'000.
    for (std::size_t n = std::min<std::size_t>(at - start, 9); n < 9; ++n) nanos *= 10;
    out.nanosecond = nanos;
  }
  if (at != text.size()) return std::unexpected(8);
  // The month is tested first, because days_in_month uses it as an index.
  if (out.month < 1 || out.month > 12 || out.day < 1 || out.day > days_in_month(out.year, out.month)) {
    return std::unexpected(9);
  }
  if (out.hour > 23 || out.minute > 59 || out.second > 59) return std::unexpected(10);
  return out;
}

// The result counts in the 1900 system, with the time of day as the fraction; anything finer than
// a millisecond is cut off.
double serial_from_date_time(const ParsedDateTime& value) {
  // 1 March 1900 gives 61 and stays; 28 February gives 60 and is lowered to 59, so no date yields
  // 60.
  std::int64_t days = days_from_civil(value.year, value.month, value.day) - days_from_civil(1899, 12, 30);
  // The 1900 system counts a 29 February 1900 that never was: dates before
  // March 1900 sit one day lower.
  if (days < 61) days -= 1;
  const std::int64_t ms = ((value.hour * 60 + value.minute) * 60 + value.second) * 1000LL + value.nanosecond / 1'000'000;
  return static_cast<double>(days) + static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

// Text that does not parse, needs more than millisecond precision or has a year outside 1900 to
// 9999 becomes a text cell, unchanged.
CellValue date_text_to_cell(std::string_view text) {
  std::string working(text);
  // Ten characters is the length of YYYY-MM-DD, read as midnight. The suffix goes on a copy, so a
  // refused text is kept without it.
  if (text.size() == 10) working += "T00:00:00";
  const auto parsed = parse_date_time(working);
  if (!parsed || parsed->nanosecond % 1'000'000 != 0 || parsed->year < 1900 || parsed->year > 9999) {
    return CellValue::text(std::string(text));
  }
  return CellValue::date_time(format_date_time(parsed->year, parsed->month, parsed->day, parsed->hour,
                                               parsed->minute, parsed->second, parsed->nanosecond / 1'000'000));
}

// An Error comes back only for a non-finite number or serial. An empty optional means there is no
// cell to store, as for empty text.
Result<std::optional<CellValue>> convert_reader_cell(ReaderCell cell, const std::filesystem::path& path) {
  using Out = std::optional<CellValue>;
  // Integers beyond 2^53 may be rounded, since a number cell is built from a double.
  if (auto* integer = std::get_if<std::int64_t>(&cell)) return Out(CellValue::number(static_cast<double>(*integer)));
  if (auto* number = std::get_if<double>(&cell)) {
    if (!std::isfinite(*number)) return unsupported(path, "non-finite workbook number is unsupported");
    return Out(CellValue::number(*number));
  }
  if (auto* text = std::get_if<std::string>(&cell)) {
    if (text->empty()) return Out();
    return Out(CellValue::text(std::move(*text)));
  }
  if (auto* boolean = std::get_if<bool>(&cell)) return Out(CellValue::boolean(*boolean));
  if (auto* date = std::get_if<ReaderSerialDate>(&cell)) {
    const double serial = date->serial;
    if (!std::isfinite(serial)) return unsupported(path, "Excel date is outside supported ISO-8601 range");
    // The same bounds as in serial_date_out_of_range, so a serial kept as a number here is one
    // that function reports.
    if (serial < 0 || serial > kLastSerial) return Out(CellValue::number(serial));
    // Handled before days are split off, so 1.5 shows as 36:00:00.
    if (date->duration) {
      return Out(CellValue::text(elapsed_time_text(std::llround(serial * static_cast<double>(kMsPerDay)))));
    }
    // Rounding the whole serial first lets it carry: 1.999999999999 becomes day 2 at midnight, not
    // a time with 1000 milliseconds.
    const auto total = static_cast<std::int64_t>(std::llround(serial * static_cast<double>(kMsPerDay)));
    // A time of day: what the format shows, or a serial below one day in
    // the 1900 system, whose day 0 is no date.
    if (total < kMsPerDay && (date->time_of_day || date->system == DateSystem::Base1900)) {
      return Out(CellValue::time(time_of_day_text(total)));
    }
    const std::int64_t days = total / kMsPerDay;
    std::int64_t ms = total % kMsPerDay;
    std::int64_t epoch = 0;
    if (date->system == DateSystem::Base1904) {
      epoch = days_from_civil(1904, 1, 1) + days;
    } else {
      // Two bases step over the invented leap day: 59 counts from 31 December and gives 28
      // February 1900, 61 counts from 30 December and gives 1 March. Serial 60 also lands on 28
      // February.
      epoch = days < 60 ? days_from_civil(1899, 12, 31) + days : days_from_civil(1899, 12, 30) + days;
    }
    const Civil civil = civil_from_days(epoch);
    const auto hour = static_cast<std::uint32_t>(ms / 3'600'000);
    ms %= 3'600'000;
    const auto minute = static_cast<std::uint32_t>(ms / 60'000);
    ms %= 60'000;
    const std::string text = format_date_time(civil.year, civil.month, civil.day, hour, minute,
                                              static_cast<std::uint32_t>(ms / 1000), static_cast<std::uint32_t>(ms % 1000));
    return Out(date_text_to_cell(text));
  }
  if (auto* iso = std::get_if<ReaderIsoDateTime>(&cell)) return Out(date_text_to_cell(iso->text));
  if (auto* duration = std::get_if<ReaderIsoDuration>(&cell)) {
    // A duration of a day or more, such as PT36H, or one in another form keeps its original text.
    if (const auto ms = parse_iso_time_of_day(duration->text)) return Out(CellValue::time(time_of_day_text(*ms)));
    return Out(CellValue::text(std::string(duration->text)));
  }
  if (auto* code = std::get_if<SheetErrorCode>(&cell)) return Out(CellValue::text(std::string(sheet_error_code_text(*code))));
  return Out();
}

// Takes a zero-based column: 0 is A, 25 is Z, 26 is AA. There is no zero digit, hence the c - 1 in
// each step, and letters come out last first. The 64-bit count keeps the + 1 from wrapping, and
// the largest column needs seven letters.
void append_column_name(std::string& out, std::uint32_t column) {
  std::array<char, 8> letters{};
  std::size_t n = 0;
  std::uint64_t c = std::uint64_t{column} + 1;
  while (c > 0) {
    letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    c = (c - 1) / 26;
  }
  while (n > 0) out.push_back(letters[--n]);
}

// Row and column are zero-based and shown as a sheet names them, so 0 and 0 read A1. The last
// argument counts further cells besides this one; zero leaves the bracket out.
std::string out_of_range_date_note(std::string_view sheet, std::uint32_t row, std::uint32_t column,
                                   double serial, std::uint64_t more) {
  std::string out = "Sheet \"" + std::string(sheet) + "\", cell ";
  append_column_name(out, column);
  out += std::to_string(std::uint64_t{row} + 1);
  out += ": the date " + shortest_number_text(serial) + " lies outside 1900-9999 and is kept as a number";
  if (more > 0) out += " (and " + std::to_string(more) + (more == 1 ? " more cell)" : " more cells)");
  out += ".";
  return out;
}

// Non-finite serials do not count, since convert_reader_cell answers them with an Error.
bool serial_date_out_of_range(const ReaderCell& cell) {
  const auto* date = std::get_if<ReaderSerialDate>(&cell);
  return date != nullptr && std::isfinite(date->serial) && (date->serial < 0 || date->serial > kLastSerial);
}

// Expects 0 to 86'399'999 and then gives the twelve characters parse_time_of_day reads back:
// 45'296'789 is 12:34:56.789.
std::string time_of_day_text(std::int64_t ms) {
  std::string out;
  out.reserve(12);
  put_padded(out, ms / 3'600'000, 2);
  out.push_back(':');
  put_padded(out, ms / 60'000 % 60, 2);
  out.push_back(':');
  put_padded(out, ms / 1000 % 60, 2);
  out.push_back('.');
  put_padded(out, ms % 1000, 3);
  return out;
}

// Takes only the fixed form HH:MM:SS.mmm. The milliseconds need no range check, as three digits
// cannot exceed 999.
std::optional<std::int64_t> parse_time_of_day(std::string_view text) {
  if (text.size() != 12 || text[2] != ':' || text[5] != ':' || text[8] != '.') return std::nullopt;
  std::int64_t fields[4] = {};
  const std::size_t starts[4] = {0, 3, 6, 9};
  const std::size_t widths[4] = {2, 2, 2, 3};
  for (std::size_t f = 0; f < 4; ++f) {
    for (std::size_t i = 0; i < widths[f]; ++i) {
      const char c = text[starts[f] + i];
      if (!is_digit(c)) return std::nullopt;
      fields[f] = fields[f] * 10 + (c - '0');
    }
  }
  if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
  return ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * 1000 + fields[3];
}

// Without a precision, to_chars writes the fewest digits that read back as the same double, and
// the fixed format rules out an exponent: 1e21 becomes a 1 with 21 zeros. The buffer is large
// because the largest doubles have 309 digits and tiny ones over 300 decimal places.
std::string shortest_number_text(double value) {
  std::array<char, 400> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buffer.data(), end);
}

std::string cell_value_text(const CellValue& value) {
  switch (value.kind()) {
    case CellKind::Number: return shortest_number_text(value.as_number());
    case CellKind::Bool: return value.as_bool() ? "TRUE" : "FALSE";
    case CellKind::DateTime:
    case CellKind::Text:
    case CellKind::Time: return value.as_text();
  }
  return {};
}

// The form is checked by hand before any conversion, so words such as inf or nan, white space and
// trailing text are refused. 5. and .5 are accepted, a lone point is not.
std::optional<double> parse_plain_number(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t number_start = at;
  const std::size_t integer_start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  const std::size_t integer_digits = at - integer_start;
  // 007 is refused, while 0 and 0.5 pass.
  if (integer_digits >= 2 && text[integer_start] == '0') return std::nullopt;
  std::size_t fraction_digits = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t fraction_start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    fraction_digits = at - fraction_start;
  }
  if (integer_digits == 0 && fraction_digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent_start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == exponent_start) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const bool negative = text.front() == '-';
  // from_chars takes no leading plus, so the sign is cut off here and a minus put back at the end.
  const std::string_view body = text.substr(number_start);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars leaves the value untouched for both overflow and underflow; strtod tells them
  // apart, with 1e999 becoming infinite and refused below and 1e-999 becoming 0. It needs the
  // terminated copy.
  if (ec == std::errc::result_out_of_range) {
    // Overflow is no number; underflow reads as the nearest tiny or zero value.
    const std::string copy(body);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// Counts from the first nonzero digit up to the exponent, trailing zeros included: 0.00120 has 3,
// 1.50e10 has 3 and 0 has none.
std::size_t significant_digit_count(std::string_view text) {
  std::size_t count = 0;
  bool started = false;
  for (const char c : text) {
    if (c == 'e' || c == 'E') break;
    if (!is_digit(c)) continue;
    if (c != '0') started = true;
    if (started) ++count;
  }
  return count;
}

}  // namespace quorvanta::core::sheet
