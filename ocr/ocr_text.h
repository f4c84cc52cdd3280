// Page text: a recognised page as plain text in reading order, one text per
// paragraph or one text with the paragraphs separated by blank lines.
//
// Pages recognised by tesseract keep tesseract's block order: a block's lines
// make one text. Pages of the vision kind carry lines without a block order
// worth keeping, so their order is rebuilt from the line boxes: lines group
// into paragraphs, paragraphs into at most 64 columns, and paragraphs that
// span several columns interleave with the columns by height. Every
// neighbour search looks at a bounded window, so a page costs a near-linear
// number of comparisons after the sorts.
//
// Pure functions of the page; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "ocr/ocr_page.h"

namespace quorvanta::ocr {

// One text per paragraph, in reading order. Never fails.
std::vector<std::string> ocr_page_to_text(const OcrPage& page);

// The paragraphs joined with a blank line; an empty page gives "".
std::string ocr_page_plain_text(const OcrPage& page);

}  // namespace quorvanta::ocr
