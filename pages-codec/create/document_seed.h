// The random seed of a new Keynote or Numbers document: the first 16 hex
// digits of a fresh UUID text, read as an unsigned 64-bit number. Safe on any
// thread as long as the random source is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pages-codec/package/metadata_files.h"

namespace quorvanta::pages_codec {

// `text` without its dashes.
std::string iwork_strip_dashes(std::string_view text);

// Draws one UUID text from `source` and answers its seed.
std::uint64_t iwork_document_seed(const IworkRandomSource& source = iwork_system_random);

}  // namespace quorvanta::pages_codec
