// Pages of known words drawn with cairo in the embedded Inter, with the ink
// box of every word, for recognition tests and benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ocr/ocr_request.h"

namespace quorvanta::ocr::testing {

struct DrawnWord {
  std::string text;
  double left = 0, top = 0, right = 0, bottom = 0;  // ink box in pixels
};

struct DrawnPage {
  OcrPageImage image;
  std::vector<DrawnWord> words;
};

// Draws `lines` of words in black Inter (or the face of `font_file`) on
// white at 300 dpi, one line every `size` * `spacing` pixels from 120 pixels
// down, each line from 100 pixels in.
DrawnPage draw_page(std::uint32_t width, std::uint32_t height, const std::vector<std::vector<std::string>>& lines,
                    double size, const std::filesystem::path& font_file = {}, double spacing = 1.6);

}  // namespace quorvanta::ocr::testing
