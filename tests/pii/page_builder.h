// Pages of recognised words laid out from text lines, for the personal-data
// tests: words split at single spaces, kCharWidth per character, each line
// kLineHeight tall.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pii/canonical.h"

namespace quorvanta::pii::testing {

constexpr double kCharWidth = 10;
constexpr double kLineHeight = 10;

// A page laid out from text lines: words split at single spaces, each line
// kLineHeight tall; `tops` and `lefts` place lines (default 20 apart, at 0).
struct PageBuilder {
  PersonalDataPage page;
  std::uint64_t next_id = 1;

  PageBuilder& line(std::string_view text, double top, double left = 0, std::int64_t block = 0) {
    const auto line_key = static_cast<std::int64_t>(page.tokens.size() + 1000 * static_cast<std::size_t>(top));
    double x = left;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t space = text.find(' ', start);
      std::string_view word = text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
      if (!word.empty()) {
        const double width = kCharWidth * static_cast<double>(word.size());
        page.tokens.push_back({std::string(word), next_id++, ocr::quad_from_box(x, top, width, kLineHeight), line_key, block});
        x += width + kCharWidth;
      }
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    return *this;
  }
};

inline PersonalDataPage page_of(std::vector<std::string_view> lines, std::uint64_t index = 0) {
  PageBuilder b;
  double top = 0;
  for (std::string_view l : lines) {
    b.line(l, top);
    top += 2 * kLineHeight;
  }
  b.page.page_index = index;
  return b.page;
}

}  // namespace quorvanta::pii::testing
