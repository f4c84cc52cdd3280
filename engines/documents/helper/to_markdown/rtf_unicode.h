// RTF Unicode escapes made plain for pandoc's RTF reader, which drops the
// character after a `\uN?` fallback and does not join surrogate pairs.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::engines::documents {

// `rtf` with every `\uN` and the fallback characters `\ucN` says follow it
// replaced by the character's UTF-8 bytes (surrogate pairs joined, an unpaired
// surrogate as U+FFFD). Braces, backslashes and every other control word are
// kept; ASCII results are written as RTF text.
std::string rtf_unicode_as_utf8(std::string_view rtf);

}  // namespace quorvanta::engines::documents
