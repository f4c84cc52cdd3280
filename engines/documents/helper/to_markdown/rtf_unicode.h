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

// True when the RTF holds a table row (\trowd). pandoc's RTF reader loses
// cells with several paragraphs or nested tables; such documents are read
// through LibreOffice instead.
bool rtf_holds_tables(std::string_view rtf);

// `rtf` with every table depth (\itapN) above 1 brought down to 1 when no
// nested cell (\nestcell) closes a nested table anywhere: such a paragraph
// is a cell of the table its \cell closes. LibreOffice drops the rows of a
// depth no nesting backs, words and all; flattened, they keep their text.
// An RTF that nests for real comes back unchanged.
std::string rtf_with_backed_table_depth(std::string_view rtf);

}  // namespace quorvanta::engines::documents
