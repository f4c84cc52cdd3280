/*
 * Turns the number texts and binary fields of TAR headers and PAX records into sizes and times.
 * parse_unsigned does the digit work for the others, which cut the text to the number first and
 * replace its messages with sentences about the member. Sizes that do not fit are refused, while
 * times are clamped: negative ones to the epoch, far future ones to the largest signed 64-bit
 * second. The budget's clamped-time flag is raised for negative times, not for future ones.
 */
#include "engines/archive/tar_numbers.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {

namespace {

// The integer parser's own messages; callers put them in words.
constexpr std::string_view kEmptyText = "cannot parse integer from empty string";
constexpr std::string_view kDigitText = "invalid digit found in string";
constexpr std::string_view kOverflowText = "number too large to fit in target type";

core::Error decode_failed(const std::filesystem::path& path, std::string detail) {
  return archive_error(core::ErrorKind::DecodeFailed, path, std::move(detail));
}

// The UTF-8 decoder's message for `bytes`, or nothing when they are valid.
std::optional<std::string> utf8_problem(std::string_view bytes) {
  if (const auto fault = core::find_utf8_fault(bytes)) return core::utf8_fault_text(*fault);
  return std::nullopt;
}

// The flag sits behind a pointer, so a const budget can still report the clamping; with a null
// pointer the report is simply dropped. Nothing here lowers it again.
void set_clamped(const ArchiveBudget& budget) {
  if (budget.clamped_time) budget.clamped_time->store(true);
}

// Header fields may be filled with NULs as well as spaces, so both are stripped when looking for a
// minus sign.
bool is_trimmed(char c) { return c == ' ' || c == '\0'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A time some writers give with an exponent ("1e+20", "-1.5e+15", as a
// floating-point number prints): read as a number and, far in the past or
// the future as such times are, clamped like the others.
std::optional<TarTime> scientific_pax_time(std::string_view value, const ArchiveBudget& budget) {
  // Returning nothing hands the value back to the plain parser. "12.5e" has an "e" but no exponent
  // digits, so it is read there as 12.5 with "e" left over.
  const std::size_t e = value.find_first_of("eE");
  if (e == std::string_view::npos) return std::nullopt;
  std::string_view mantissa = value.substr(0, e);
  std::string_view exponent = value.substr(e + 1);
  const bool negative = !mantissa.empty() && mantissa.front() == '-';
  if (!mantissa.empty() && (mantissa.front() == '-' || mantissa.front() == '+')) mantissa.remove_prefix(1);
  if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
  const std::size_t dot = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, dot);
  const std::string_view part = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  // strtold also takes leading blanks, hexadecimal and words such as "inf", and stops quietly at
  // stray text. Checking each part for digits beforehand makes sure that it converts the whole
  // value and nothing but a decimal number.
  if ((whole.empty() && part.empty()) || exponent.empty() || exponent.size() > 6 ||
      !std::all_of(whole.begin(), whole.end(), is_digit) || !std::all_of(part.begin(), part.end(), is_digit) ||
      !std::all_of(exponent.begin(), exponent.end(), is_digit)) {
    return std::nullopt;
  }
  // The copy supplies the terminating NUL that a string_view lacks. An exponent too large for the
  // type gives infinity, which the limit test below catches.
  const long double number = std::strtold(std::string(value).c_str(), nullptr);
  if (negative) {
    // "-1.5e+15" becomes the epoch and raises the flag; "-0e5" already is the epoch, so nothing
    // was clamped.
    if (number != 0) set_clamped(budget);
    return TarTime{};
  }
  constexpr long double kLatest = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
  // Must come before the cast, because converting a floating-point value outside the range of
  // int64 is undefined. "1e+20" ends here.
  if (!(number < kLatest)) return TarTime{std::numeric_limits<std::int64_t>::max(), 0};
  const auto seconds = static_cast<std::int64_t>(number);
  // "15e-1" gives 1 second and 500000000 nanoseconds. The cap keeps a fraction that rounds up from
  // reaching a full 1000000000.
  const auto nanos = static_cast<std::uint32_t>(
      std::min<long double>((number - static_cast<long double>(seconds)) * 1e9L, 999999999.0L));
  return TarTime{seconds, nanos};
}

}  // namespace

// Accumulates digit by digit and accepts nothing but digits after the optional plus: no blanks, no
// minus, no trailing text. Callers trim first. Empty text and a lone "+" are errors, not 0.
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, unsigned radix) {
  if (text.empty()) return std::unexpected(std::string(kEmptyText));
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected(std::string(kDigitText));
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    // A character that is no digit is given the value of the radix, so the one test below refuses
    // letters as well as an "8" in octal text.
    const unsigned digit = c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0') : radix;
    if (digit >= radix) return std::unexpected(std::string(kDigitText));
    // Both steps are checked: 18446744073709551615 is accepted, while one more overflows in the
    // addition.
    if (__builtin_mul_overflow(value, std::uint64_t{radix}, &value) ||
        __builtin_add_overflow(value, std::uint64_t{digit}, &value)) {
      return std::unexpected(std::string(kOverflowText));
    }
  }
  return value;
}

std::expected<std::uint64_t, std::string> tar_numeric_field(std::string_view field,
                                                            std::string_view what) {
  // Tested first, so a field of NULs reads as 0. A field of blanks gets past this, is trimmed to
  // nothing and is refused as not a number.
  if (field.starts_with('\0')) return 0;
  if (!field.empty() && (static_cast<unsigned char>(field.front()) & 0x80) != 0) {
    const auto first = static_cast<unsigned char>(field.front());
    // In base-256 the bit after the marker is the sign; the remaining six bits of the first byte
    // are the top of the value.
    if ((first & 0x40) != 0) return std::unexpected(fmt::format("its {} is negative", what));
    std::uint64_t value = first & 0x3F;
    for (const char c : field.substr(1)) {
      // Tests before the shift, as a value above 2^56 - 1 would lose its top byte. Leading zero
      // bytes cost nothing, so a 12-byte field can still carry a full 64-bit value.
      if (value > (UINT64_MAX >> 8)) {
        return std::unexpected(fmt::format("its {} is too large", what));
      }
      value = (value << 8) | static_cast<unsigned char>(c);
    }
    return value;
  }
  // Without a NUL the whole field is the text. "0000644" and a NUL read as 420.
  std::string_view text = field.substr(0, field.find('\0'));
  if (utf8_problem(text)) return std::unexpected(fmt::format("its {} is not text", what));
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  auto parsed = parse_unsigned(text, 8);
  if (!parsed) return std::unexpected(fmt::format("its {} is not a number", what));
  return *parsed;
}

// Splits the value into number and rest: " 1024kB" gives 1024 and "kB". The rest is a view into
// `value`, so the caller's text must outlive the result.
core::Result<PaxSize> parse_pax_size(std::string_view value, std::string_view member,
                                     const std::filesystem::path& display_path) {
  const std::string header = fmt::format("The extended header of {}", member);
  if (utf8_problem(value)) return std::unexpected(decode_failed(display_path, header + " is damaged: its size is not UTF-8 text."));
  std::string_view body = value;
  while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
  // Any leading minus is refused, "-0" included, because the sign is judged before the digits.
  if (body.starts_with('-')) return std::unexpected(decode_failed(display_path, header + " gives a negative size."));
  const std::size_t sign = body.starts_with('+') ? 1 : 0;
  std::size_t end = sign;
  while (end < body.size() && is_digit(body[end])) ++end;
  if (end == sign) return PaxSize{0, body.substr(sign)};
  // The text passed on is one or more digits, so overflow is the only failure left and the message
  // can name it.
  const auto size = parse_unsigned(body.substr(sign, end - sign), 10);
  if (!size) return std::unexpected(decode_failed(display_path, header + " gives a size too large to read."));
  return PaxSize{*size, body.substr(end)};
}

core::Result<PaxTime> parse_pax_mtime(std::string_view value, std::string_view member, const ArchiveBudget& budget,
                                      const std::filesystem::path& display_path) {
  if (utf8_problem(value)) {
    return std::unexpected(decode_failed(
        display_path,
        fmt::format("The extended header of {} is damaged: its modification time is not UTF-8 text.", member)));
  }
  // Has to be tried before the plain reading, which would stop at the "e" and take "1e+20" for 1
  // second.
  if (const auto scientific = scientific_pax_time(value, budget)) return PaxTime{*scientific, {}};
  std::string_view body = value;
  const bool negative = body.starts_with('-');
  if (negative) body.remove_prefix(1);
  const std::size_t sign = body.starts_with('+') ? 1 : 0;
  std::size_t end = sign;
  while (end < body.size() && is_digit(body[end])) ++end;
  const std::string_view integer = body.substr(sign, end - sign);
  std::string_view fraction;
  // Digits may be missing on one side of the dot: "5." is 5 seconds and ".5" is half a second.
  if (end < body.size() && body[end] == '.') {
    const std::size_t start = ++end;
    while (end < body.size() && is_digit(body[end])) ++end;
    fraction = body.substr(start, end - start);
  }
  // No number at all: the epoch, as bsdtar reads it.
  if (integer.empty() && fraction.empty()) return PaxTime{TarTime{}, value, true};
  // Taken before the fraction is shortened, so dropped digits do not show up as stray text.
  const std::string_view rest = body.substr(end);
  // Digits finer than a nanosecond are dropped, as bsdtar does.
  fraction = fraction.substr(0, 9);
  std::uint32_t nanos = 0;
  // Pads the fraction on the right to nine digits: "25" becomes 250000000. Nine digits at most
  // keep the result within 32 bits.
  for (std::size_t i = 0; i < 9; ++i) {
    nanos = nanos * 10 + (i < fraction.size() ? static_cast<std::uint32_t>(fraction[i] - '0') : 0);
  }
  // Only too many digits fail here.
  const auto seconds = integer.empty() ? std::expected<std::uint64_t, std::string>(0) : parse_unsigned(integer, 10);
  if (negative) {
    // "-0.0" is the epoch itself and leaves the flag alone. "-0.5" raises it, as does a negative
    // number with too many digits to parse.
    if (!seconds || *seconds != 0 || nanos != 0) set_clamped(budget);
    return PaxTime{TarTime{}, rest};
  }
  // Times beyond what a file can keep become the latest one; the file
  // system keeps its own latest time.
  constexpr auto kLatest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // 9223372036854775808 is one past the limit and becomes 9223372036854775807; the fraction is
  // dropped with it, so the result is not later than the latest time.
  if (!seconds || *seconds > kLatest) {
    return PaxTime{TarTime{std::numeric_limits<std::int64_t>::max(), 0}, rest};
  }
  return PaxTime{TarTime{static_cast<std::int64_t>(*seconds), nanos}, rest};
}

core::Result<TarTime> tar_header_mtime(std::string_view field, std::string_view member, const ArchiveBudget& budget,
                                       const std::filesystem::path& display_path) {
  const auto damaged = [&](std::string_view what) {
    return std::unexpected(decode_failed(display_path, fmt::format("The header of {} is damaged: {}.", member, what)));
  };
  // Both top bits set mean a negative base-256 number. tar_numeric_field would refuse it as
  // negative, so it is clamped before that call.
  if (!field.empty() && static_cast<unsigned char>(field.front()) >= 0xC0) {
    set_clamped(budget);
    return TarTime{};
  }
  // A base-256 field starts with a byte that cannot begin UTF-8 text, so it yields empty text here
  // and passes by the minus test.
  std::string_view text = core::is_valid_utf8(field) ? field : std::string_view();
  while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '-') {
    // The digits are still checked, so "-17" is clamped but a minus followed by anything other
    // than octal digits is refused.
    if (!parse_unsigned(text.substr(1), 8)) return damaged("its modification time is not a number");
    set_clamped(budget);
    return TarTime{};
  }
  constexpr auto kLatest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const bool base256 = !field.empty() && (static_cast<unsigned char>(field.front()) & 0x80) != 0;
  auto seconds = tar_numeric_field(field, "modification time");
  // A base-256 time beyond what a file can keep becomes the latest one.
  if (!seconds && base256) return TarTime{std::numeric_limits<std::int64_t>::max(), 0};
  if (!seconds) return damaged(seconds.error());
  // Values from 2^63 to 2^64 - 1 parse without error but do not fit the signed result, so they are
  // cut before the cast.
  return TarTime{static_cast<std::int64_t>(std::min(*seconds, kLatest)), 0};
}

}  // namespace quorvanta::engines::archive
