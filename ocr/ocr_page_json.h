// Reading an OcrPage from its JSON form, the answer of an OCR helper program.
//
// Records are objects (members in any order, unknown members skipped,
// repeats refused) or arrays of their field values in declaration order.
// Words are strings or single-member objects with a null value. Pure
// function; thread-safe.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ocr/ocr_page.h"

namespace quorvanta::ocr {

// The page, or a description of the broken rule and where it was broken.
std::expected<OcrPage, std::string> parse_ocr_page_json(std::string_view bytes);

}  // namespace quorvanta::ocr
