// The signature recogniser: which of the formats a byte prefix holds, by fixed
// signatures, container headers and text heuristics.
//
// It reads only the given bytes (callers pass at most a 64 KiB prefix) and
// allocates only while checking text. Pure; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/error/format_id.h"
#include "core/format/format_table.h"

namespace quorvanta::core {

inline constexpr std::size_t kDetectionPrefixBytes = 65536;

struct SniffAnswer {
  FormatId format;
  SniffClass confidence;

  bool operator==(const SniffAnswer&) const = default;
};

// `hint` is normally the format named by the file name's extension; it is
// consulted only for compound files (ppt, xls), ASF files (wma, wmv) and
// plain texts (md, txt, csv, tsv, srt, vtt, html, sha256).
std::optional<SniffAnswer> sniff_signature(std::string_view data,
                                           std::optional<FormatId> hint = std::nullopt);

// Whether `data` reads as text in a single-byte encoding (Latin-1,
// windows-1252): not UTF-8, no NUL and no control character other than tab,
// line feed, carriage return and form feed. A file named as a text that
// holds such bytes is refused with "<name> is not UTF-8 or UTF-16 text".
bool looks_like_single_byte_text(std::string_view data);

// The document's root element after what may stand before it (the caller
// has dropped a byte-order mark): white space,
// comments, processing instructions (the XML declaration among them) and a
// document type declaration with its internal subset. Empty when the prefix
// ends first or holds something else.
std::string_view xml_root_start(std::string_view text);

// sniff_signature on the first 64 KiB, without hint, confidence dropped.
std::optional<FormatId> sniff_bytes(std::string_view data);

}  // namespace quorvanta::core
