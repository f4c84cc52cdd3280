/*
 * Builds page text by one of two routes, picked by the variant that page.backend holds. On the
 * vision route, boxes sorted by top and then left pass once through VisionLayout, which grows
 * paragraphs; these are dealt to columns from narrowest to widest and then read out column by
 * column, with spanning paragraphs in between. Other pages give one text per non-empty block in
 * stored order. The working structures hold pointers into the page and indices into the sorted
 * lines or the paragraph vector, so none of these may be reordered or resized once indexed, except
 * by appending.
 */
#include "ocr/ocr_text.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <deque>
#include <limits>
#include <optional>
#include <variant>

namespace quorvanta::ocr {

namespace {

constexpr std::size_t kWindow = 128;      // neighbours looked at on each side of a line
constexpr std::size_t kRecentLimit = 128;  // paragraphs still open for joining
constexpr std::size_t kColumnLimit = 64;

// A total order even with NaN, which plain < does not give the sorts; it also puts -0.0 before
// 0.0.
bool less_total(double a, double b) { return std::strong_order(a, b) < 0; }

struct Box {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  // Clamped at zero, so an inverted box counts as having no extent instead of a negative one.
  double height() const { return std::max(y_max - y_min, 0.0); }
  double width() const { return std::max(x_max - x_min, 0.0); }
  void grow(const Box& other) {
    x_min = std::min(x_min, other.x_min);
    y_min = std::min(y_min, other.y_min);
    x_max = std::max(x_max, other.x_max);
    y_max = std::max(y_max, other.y_max);
  }
};

// The bounding box of a quad, NaN coordinates left out.
Box quad_box(const Quad& quad) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Starts inverted so that the first real coordinate sets both ends.
  Box box{inf, inf, -inf, -inf};
  for (const Point& corner : quad) {
    if (!std::isnan(corner.x)) {
      box.x_min = std::min(box.x_min, corner.x);
      box.x_max = std::max(box.x_max, corner.x);
    }
    if (!std::isnan(corner.y)) {
      box.y_min = std::min(box.y_min, corner.y);
      box.y_max = std::max(box.y_max, corner.y);
    }
  }
  return box;
}

// Strict on both sides: boxes that only touch, such as 0 to 10 and 10 to 20, do not overlap.
bool overlaps_x(const Box& a, const Box& b) { return a.x_max > b.x_min && b.x_max > a.x_min; }

// Besides finite corners, corner 1 must lie right of corner 0 and corner 3 below it. Text lying
// upside down therefore fails and ends up in the set-aside text; accepted quads have a box with
// positive width and height.
bool usable_quad(const Quad& quad) {
  for (const Point& corner : quad) {
    if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return false;
  }
  return quad[0].x < quad[1].x && quad[0].y < quad[3].y;
}

std::string join_lines(const std::vector<const Line*>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i]->text;
  }
  return text;
}

struct SortedLine {
  const Line* line = nullptr;
  Box box;
};

// The box covers all lines so far and serves the column step; joining looks only at the box of the
// last line.
struct Paragraph {
  std::vector<const Line*> lines;
  Box box;
  std::size_t last = 0;  // sorted position of the last line
  bool spanning = false;
};

// Holds indices into the paragraph vector. The box grows with each member, so later paragraphs are
// tested against the widened column.
struct Column {
  Box box;
  std::vector<std::size_t> paragraphs;
};

// Needs its lines sorted by top: predecessor() searches earlier positions only, and place_line()
// closes paragraphs for good once a line starts too far below them. paragraphs() moves the result
// out, so it is called once.
class VisionLayout {
 public:
  explicit VisionLayout(std::vector<SortedLine> lines) : lines_(std::move(lines)) {}

  std::vector<Paragraph> paragraphs() {
    for (std::size_t i = 0; i < lines_.size(); ++i) place_line(i);
    return std::move(paragraphs_);
  }

 private:
  std::size_t window_begin(std::size_t i) const { return i > kWindow ? i - kWindow : 0; }
  std::size_t window_end(std::size_t i) const { return std::min(lines_.size(), i + kWindow + 1); }

  // Whether the row of the nearest narrower, overlapping line above (or
  // below) this one is split by a gutter: a line over such a row spans
  // several columns.
  bool row_has_gutter(std::size_t i, bool above) const {
    const Box& self = lines_[i].box;
    const double reach = 4 * self.height();
    std::optional<std::size_t> reference;
    double best_gap = 0;
    for (std::size_t j = window_begin(i); j < window_end(i); ++j) {
      if (j == i) continue;
      const Box& other = lines_[j].box;
      // Strictly narrower, so two lines of equal width never serve as each other's reference.
      if (!(other.width() < self.width()) || !overlaps_x(other, self)) continue;
      const double gap = above ? self.y_min - other.y_max : other.y_min - self.y_max;
      if (!(gap >= 0 && gap <= reach)) continue;
      if (!reference || gap < best_gap) {
        reference = j;
        best_gap = gap;
      }
    }
    if (!reference) return false;
    const Box& ref = lines_[*reference].box;
    std::vector<Box> row;
    for (std::size_t j = window_begin(i); j < window_end(i); ++j) {
      const Box& other = lines_[j].box;
      // A row is every line whose top is within half the smaller height of the reference's top;
      // the reference itself qualifies, so the row is never empty.
      if (std::abs(other.y_min - ref.y_min) <= 0.5 * std::min(other.height(), ref.height())) row.push_back(other);
    }
    std::ranges::stable_sort(row, less_total, &Box::x_min);
    double smallest_end = std::numeric_limits<double>::infinity();
    for (const Box& box : row) {
      // A box starting at or after the smallest right end so far leaves two boxes side by side.
      // Boxes 0 to 40 and 50 to 90 have a gutter since 50 >= 40; 0 to 40 and 30 to 90 have none.
      if (box.x_min >= smallest_end) return true;
      smallest_end = std::min(smallest_end, box.x_max);
    }
    return false;
  }

  // Picks the lowest-starting line above that overlaps this one or has nearly the same left edge;
  // equal tops go to the one whose bottom is closer. Lines with the same top as this one are
  // neighbours in its row and are skipped.
  std::optional<std::size_t> predecessor(std::size_t i) const {
    const Box& self = lines_[i].box;
    std::optional<std::size_t> best;
    for (std::size_t j = window_begin(i); j < i; ++j) {
      const Box& other = lines_[j].box;
      if (!(other.y_min < self.y_min)) continue;
      const bool near_left = std::abs(other.x_min - self.x_min) <= 1.5 * std::min(other.height(), self.height());
      if (!overlaps_x(other, self) && !near_left) continue;
      if (!best) {
        best = j;
        continue;
      }
      const Box& held = lines_[*best].box;
      if (other.y_min > held.y_min ||
          (other.y_min == held.y_min &&
           std::abs(self.y_min - other.y_max) < std::abs(self.y_min - held.y_max))) {
        best = j;
      }
    }
    return best;
  }

  void place_line(std::size_t i) {
    const Box& self = lines_[i].box;
    const bool spanning = row_has_gutter(i, true) || row_has_gutter(i, false);
    // A spanning line closes the ordinary paragraphs, so column text below a heading cannot
    // continue text from above it.
    if (spanning) std::erase_if(recent_, [&](std::size_t p) { return !paragraphs_[p].spanning; });
    // Tops only increase from line to line, so a paragraph too far above this line is too far
    // above all later ones.
    std::erase_if(recent_, [&](std::size_t p) {
      const Box& last = lines_[paragraphs_[p].last].box;
      return !(1.2 * last.height() >= self.y_min - last.y_max);
    });
    if (const auto before = predecessor(i)) {
      std::optional<std::size_t> chosen;
      double chosen_gap = 0;
      for (const std::size_t p : recent_) {
        const Paragraph& paragraph = paragraphs_[p];
        if (paragraph.spanning != spanning || paragraph.last != *before) continue;
        const Box& last = lines_[paragraph.last].box;
        const double gap = self.y_min - last.y_max;
        const double m = std::min(last.height(), self.height());
        // With heights 20 and 24, m is 20: the gap may run from -10 (slight overlap) to 24, and
        // the taller line may reach 32.
        if (!(m > 0 && gap >= -0.5 * m && gap <= 1.2 * m && std::max(last.height(), self.height()) <= 1.6 * m)) {
          continue;
        }
        if (!chosen || std::abs(gap) < chosen_gap) {
          chosen = p;
          chosen_gap = std::abs(gap);
        }
      }
      if (chosen) {
        Paragraph& paragraph = paragraphs_[*chosen];
        paragraph.lines.push_back(lines_[i].line);
        paragraph.box.grow(self);
        paragraph.last = i;
        return;
      }
    }
    paragraphs_.push_back(Paragraph{{lines_[i].line}, self, i, spanning});
    // The oldest paragraph only stops being open for joining; it stays in the result.
    if (recent_.size() >= kRecentLimit) recent_.pop_front();
    recent_.push_back(paragraphs_.size() - 1);
  }

  std::vector<SortedLine> lines_;
  std::vector<Paragraph> paragraphs_;
  std::deque<std::size_t> recent_;
};

std::vector<std::string> vision_page_text(const OcrPage& page) {
  std::vector<const Line*> all;
  for (const Block& block : page.blocks) {
    for (const Line& line : block.lines) all.push_back(&line);
  }
  const auto rtl = std::ranges::count_if(all, [](const Line* line) {
    return line->direction == LineDirection::right_to_left;
  });
  // A strict majority is needed: 2 of 4 lines keep left-to-right column order, 3 of 4 reverse it.
  const bool right_to_left = static_cast<std::size_t>(rtl) * 2 > all.size();

  std::vector<const Line*> set_aside;
  std::vector<SortedLine> sorted;
  for (const Line* line : all) {
    if (usable_quad(line->quad)) {
      sorted.push_back({line, quad_box(line->quad)});
    } else {
      set_aside.push_back(line);
    }
  }
  std::ranges::stable_sort(sorted, [](const SortedLine& a, const SortedLine& b) {
    if (const auto by_y = std::strong_order(a.box.y_min, b.box.y_min); by_y != 0) return by_y < 0;
    return less_total(a.box.x_min, b.box.x_min);
  });

  std::vector<Paragraph> paragraphs = VisionLayout(std::move(sorted)).paragraphs();

  std::vector<std::size_t> by_width(paragraphs.size());
  for (std::size_t p = 0; p < by_width.size(); ++p) by_width[p] = p;
  // Narrow paragraphs must found the columns first. With A at 0 to 40, B at 50 to 90 and a heading
  // at 0 to 90, the heading comes last and hits both columns; placed first, it would be one column
  // swallowing A and B.
  std::ranges::stable_sort(by_width, less_total, [&](std::size_t p) { return paragraphs[p].box.width(); });

  std::vector<Column> columns;
  std::vector<std::size_t> spanning;
  for (const std::size_t p : by_width) {
    const Box& box = paragraphs[p].box;
    std::vector<std::size_t> hits;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (box.x_max > columns[c].box.x_min && columns[c].box.x_max > box.x_min) hits.push_back(c);
    }
    // Such a paragraph widens no column, which would otherwise merge neighbours. The flag from
    // VisionLayout is not consulted here.
    if (hits.size() >= 2) {
      spanning.push_back(p);
      continue;
    }
    std::size_t target = 0;
    if (hits.size() == 1) {
      target = hits.front();
    } else if (columns.size() < kColumnLimit) {
      columns.push_back(Column{box, {p}});
      continue;
    } else {
      // At the column limit, a paragraph that touches no column joins the one with the nearest
      // left edge.
      for (std::size_t c = 1; c < columns.size(); ++c) {
        if (std::abs(columns[c].box.x_min - box.x_min) < std::abs(columns[target].box.x_min - box.x_min)) target = c;
      }
    }
    columns[target].paragraphs.push_back(p);
    columns[target].box.grow(box);
  }

  std::ranges::stable_sort(columns, [&](const Column& a, const Column& b) {
    return right_to_left ? less_total(b.box.x_min, a.box.x_min) : less_total(a.box.x_min, b.box.x_min);
  });
  const auto y_min_of = [&](std::size_t p) { return paragraphs[p].box.y_min; };
  // Members were added by width; the partition_point below needs them ordered by top under the
  // same comparison.
  for (Column& column : columns) std::ranges::stable_sort(column.paragraphs, less_total, y_min_of);
  std::ranges::stable_sort(spanning, less_total, y_min_of);

  std::vector<std::string> texts;
  std::vector<std::size_t> cursor(columns.size(), 0);
  // Each spanning paragraph first releases what starts above it, column by column. With its top at
  // 100 and columns starting at 20, 150 and 30, 160, the order is 20, 30, the spanning one, then
  // 150, 160. A paragraph starting exactly at 100 comes after it.
  for (const std::size_t s : spanning) {
    const double top = paragraphs[s].box.y_min;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto& list = columns[c].paragraphs;
      const auto end = std::partition_point(list.begin() + static_cast<std::ptrdiff_t>(cursor[c]), list.end(),
                                            [&](std::size_t p) { return less_total(y_min_of(p), top); });
      for (auto it = list.begin() + static_cast<std::ptrdiff_t>(cursor[c]); it != end; ++it) {
        texts.push_back(join_lines(paragraphs[*it].lines));
      }
      cursor[c] = static_cast<std::size_t>(end - list.begin());
    }
    texts.push_back(join_lines(paragraphs[s].lines));
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const auto& list = columns[c].paragraphs;
    for (std::size_t k = cursor[c]; k < list.size(); ++k) texts.push_back(join_lines(paragraphs[list[k]].lines));
  }
  // Lines without a usable quad have no place in the layout, so they close the page as one text in
  // page order.
  if (!set_aside.empty()) texts.push_back(join_lines(set_aside));
  return texts;
}

}  // namespace

std::vector<std::string> ocr_page_to_text(const OcrPage& page) {
  if (std::holds_alternative<VisionBackend>(page.backend)) return vision_page_text(page);
  std::vector<std::string> texts;
  for (const Block& block : page.blocks) {
    // Skipped so that the result holds no empty paragraph.
    if (block.lines.empty()) continue;
    std::vector<const Line*> lines;
    for (const Line& line : block.lines) lines.push_back(&line);
    texts.push_back(join_lines(lines));
  }
  return texts;
}

std::string ocr_page_plain_text(const OcrPage& page) {
  std::string text;
  const std::vector<std::string> paragraphs = ocr_page_to_text(page);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += paragraphs[i];
  }
  return text;
}

}  // namespace quorvanta::ocr
