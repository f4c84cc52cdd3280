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

// `rtf` with the nesting of each table row that nothing backs flattened: a
// row (up to its \row) whose nested tables no nested cell (\nestcell)
// closes, or whose depths (\itapN) skip a level, has every depth above 1
// brought down to 1, its nested cells ended as paragraphs and its nested
// rows' properties left out, so that its paragraphs are the text of the cell
// its \cell closes. LibreOffice drops the rows of a depth no nesting backs,
// words and all, and reads nothing of a file whose depths skip a level;
// flattened, they keep their text. Rows that nest for real come back
// unchanged.
std::string rtf_with_backed_table_depth(std::string_view rtf);

}  // namespace quorvanta::engines::documents
