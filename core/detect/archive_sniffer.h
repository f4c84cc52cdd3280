// Archives whose first bytes carry no signature the signature table knows:
// a Zstandard stream that opens with skippable frames (as pzstd and some
// packers write) and a Unix V7 TAR, whose header has no magic and is known
// by its checksum. Pure functions over the detection prefix.
#pragma once

#include <optional>
#include <string_view>

#include "core/format/signature_sniffer.h"

namespace quorvanta::core {

std::optional<SniffAnswer> sniff_archive_without_magic(std::string_view prefix);

}  // namespace quorvanta::core
