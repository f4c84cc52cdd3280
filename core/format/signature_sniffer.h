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

// sniff_signature on the first 64 KiB, without hint, confidence dropped.
std::optional<FormatId> sniff_bytes(std::string_view data);

}  // namespace quorvanta::core
