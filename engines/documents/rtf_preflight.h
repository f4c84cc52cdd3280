// One pass over an RTF document before any conversion reads it: the header
// and balanced groups at most 128 deep are checked, control words that carry
// raw data or pull in outside files refuse the document, and destinations
// holding pictures, objects, field instructions, file tables or HTML are cut
// out group and all. Only braces, the three escapes and control words are
// understood; every other byte is copied as it is.
//
// A pure function; calls may run at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::engines::documents {

// A cleaned copy of a source and whether anything was left out of it.
struct CleanedSource {
  std::string bytes;
  bool removed = false;
};

// The filtered text is never longer than the input.
core::Result<CleanedSource> preflight_rtf(std::string_view input, const std::filesystem::path& path);

}  // namespace quorvanta::engines::documents
