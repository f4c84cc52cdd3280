// PDF text strings: the bytes of a String object read as text (UTF-16BE
// after FE FF, UTF-8 after EF BB BF, PDFDocEncoding otherwise) and text
// written back as the shortest faithful String.
//
// PDFDocEncoding is the code table of ISO 32000 Annex D. Codes the standard
// leaves undefined (most controls, 7F, 9F and AD) decode to nothing and no
// character maps back to them.
//
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/pdf/pdf_object.h"

namespace quorvanta::core {

// The character PDFDocEncoding gives `code`, or 0 when the code is undefined.
char32_t pdf_doc_encoding_char(std::uint8_t code);

// The PDFDocEncoding code of `c`, or -1 when the table has none.
int pdf_doc_encoding_code(char32_t c);

// The text `bytes` hold, as UTF-8. Invalid UTF-16 (an odd length, a lone
// surrogate) or invalid UTF-8 fails.
PdfResult<std::string> pdf_decode_text_string(std::string_view bytes);

// `text` (UTF-8) as a String: PDFDocEncoding when that decodes back to the
// same text (hexadecimal when the text holds '/'), else the ASCII bytes as
// they are, else FE FF and UTF-16BE in hexadecimal. Invalid UTF-8 fails.
PdfResult<PdfString> pdf_encode_text_string(std::string_view text);

// The number of Unicode scalar values in valid UTF-8 text.
std::size_t utf8_scalar_count(std::string_view text);

}  // namespace quorvanta::core
