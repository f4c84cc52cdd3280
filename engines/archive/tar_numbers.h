// Number fields of TAR headers and PAX records: decimal and octal text, the
// header's octal-or-base-256 fields, PAX sizes and times read as bsdtar reads
// them. The refusals name the member they are about. Pure functions; safe on
// any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::engines::archive {

// An unsigned 64-bit number in `radix` (8 or 10); one leading "+" is allowed.
// The error is the integer parser's message, for callers to put in words.
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, unsigned radix);

// A numeric header field: base-256 when the first byte has its high bit set,
// else octal text cut at its first NUL with surrounding white space removed;
// a field that starts with a NUL ends there and reads as 0, as bsdtar reads
// it. The error says what is wrong with the field `what` names ("its size is
// not a number"), to follow "The header of ... is damaged: ".
std::expected<std::uint64_t, std::string> tar_numeric_field(std::string_view field,
                                                            std::string_view what);

struct PaxSize {
  std::uint64_t size = 0;
  std::string_view rest;  // what followed the number
};

// A PAX "size" value as bsdtar reads it: blanks before it passed over, the
// number up to the first byte that is not a digit (none reads as 0), and
// that rest. Refused, in a sentence naming `member` (a member_phrase or
// member_after_phrase), when it is negative, too large or not UTF-8.
core::Result<PaxSize> parse_pax_size(std::string_view value, std::string_view member,
                                     const std::filesystem::path& display_path);

struct TarTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
};

// A PAX "mtime" value: the number up to the first byte that is not part of
// it, as bsdtar reads it (some writers leave a stray letter after the
// fraction), and that rest; a value with no number at all reads as the
// epoch, and `missing` is set. A negative time becomes the epoch; one other
// than zero also sets the budget's clamped-time flag. Text that is not UTF-8
// is refused in a sentence naming `member`.
struct PaxTime {
  TarTime time;
  std::string_view rest;  // what followed the number, empty for most times
  bool missing = false;   // no number at all
};
core::Result<PaxTime> parse_pax_mtime(std::string_view value, std::string_view member, const ArchiveBudget& budget,
                                      const std::filesystem::path& display_path);

// The 12-byte mtime field of a header, with pre-1970 times clamped as above;
// a field that is no number is refused in a sentence naming `member`.
core::Result<TarTime> tar_header_mtime(std::string_view field, std::string_view member, const ArchiveBudget& budget,
                                       const std::filesystem::path& display_path);

}  // namespace quorvanta::engines::archive
