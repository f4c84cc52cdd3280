// Number fields of TAR headers and PAX records: decimal and octal text with
// the integer parser's messages ("cannot parse integer from empty string",
// "invalid digit found in string", "number too large to fit in target
// type"), the header's octal-or-base-256 fields, and PAX times. Pure
// functions; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::engines::archive {

// An unsigned 64-bit number in `radix` (8 or 10); one leading "+" is allowed.
// The error is the parser's message.
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, unsigned radix);

// A numeric header field: base-256 when the first byte has its high bit set,
// else octal text cut at its first NUL with surrounding white space removed;
// a field that starts with a NUL ends there and reads as 0, as bsdtar reads
// it. `what` names the field in the error text.
std::expected<std::uint64_t, std::string> tar_numeric_field(std::string_view field,
                                                            std::string_view what);

struct TarTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
};

struct PaxTime {
  TarTime time;
  std::string_view rest;  // what followed the number, empty for most times
};

// A PAX "mtime" value: the number up to the first byte that is not part of
// it, as bsdtar reads it (some writers leave a stray letter after the
// fraction), and that rest. A negative time becomes the epoch; one other
// than zero also sets the budget's clamped-time flag.
core::Result<PaxTime> parse_pax_mtime(std::string_view value, const ArchiveBudget& budget,
                                      const std::filesystem::path& display_path);

// The 12-byte mtime field of a header, with pre-1970 times clamped as above.
core::Result<TarTime> tar_header_mtime(std::string_view field, const ArchiveBudget& budget,
                                       const std::filesystem::path& display_path);

}  // namespace quorvanta::engines::archive
