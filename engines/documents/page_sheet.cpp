/*
 * Turns the positioned text items of one PDF page into worksheet cells. Items are grouped into
 * lines by their vertical centres, neighbours in a line are joined into cell pieces, and runs of
 * lines with several pieces become table blocks whose merged horizontal extents act as columns.
 * build_page_sheet drives these steps in that order, then walks the lines once, gives each a row,
 * maps its pieces to columns and tries each cell text as a number. Distances are judged against
 * medians from the page itself, so thresholds scale with it. The caller's running cell estimate is
 * carried from page to page.
 */
#include "engines/documents/page_sheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <numeric>

#include "core/document/document_model.h"
#include "core/pdf/pdf_budget.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;
using pdf::TextItem;

// The largest row index counted from 0, while the column limit is a count: Excel's 1048576 rows
// end at index 1048575, its 16384 columns at 16383. Hence one test uses > and the other >=.
constexpr std::uint64_t kMaxSheetRow = 1048575;
constexpr std::uint64_t kMaxSheetColumns = 16384;
constexpr std::uint64_t kMaxCellUnits = 32767;
constexpr std::uint64_t kAllocationPerCell = 1024;

// IEEE total order: -0 before +0, NaN values at the ends.
bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }

// The smaller or larger value; a NaN operand yields the other one.
double lower(double a, double b) { return std::fmin(a, b); }
double higher(double a, double b) { return std::fmax(a, b); }

// ASCII white space only; an item holding just a no-break space counts as text.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// True for an empty text too, so recognize_number tests for emptiness beside each call.
bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t code_points(std::string_view text) {
  std::uint64_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

core::Error page_limit(std::uint64_t page, std::string_view message, const std::filesystem::path& path) {
  return core::document_error(ErrorKind::LimitsExceeded, path, fmt::format("Page {}: {}", page, message));
}

struct Line {
  double centre = 0;
  std::vector<TextItem> pieces;
};

// Lines [first, end) that share columns; `first` may be a title line above the tabular run.
struct TableBlock {
  std::size_t first = 0;
  std::size_t end = 0;
  std::vector<std::pair<double, double>> columns;  // [start, end], by start
};

struct Candidate {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::string text;
  bool from_ocr = false;
};

double centre_y(const TextItem& item) { return (item.top + item.bottom) * 0.5; }

// Steps 1 and 2: lines of non-blank items, and the cell pieces of each line.
core::Result<std::vector<Line>> page_lines(std::span<const TextItem> items, const core::JobContext& context) {
  std::vector<double> heights;
  heights.reserve(items.size());
  for (const TextItem& item : items) heights.push_back(item.bottom - item.top);
  // Items share a line when their centres differ by at most half the median item height, 6 for a
  // median of 12.
  const double tolerance = 0.5 * median_positive(heights);

  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The total order keeps the sort consistent even for NaN coordinates, which a plain < would not.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    const double ca = centre_y(items[a]);
    const double cb = centre_y(items[b]);
    if (std::strong_order(ca, cb) != 0) return total_less(ca, cb);
    return total_less(items[a].left, items[b].left);
  });

  std::vector<Line> lines;
  for (const std::size_t index : order) {
    QV_TRY(core::check_job_deadline(context));
    const TextItem& item = items[index];
    if (trimmed(item.text).empty()) continue;
    const double centre = centre_y(item);
    // Compared with the line's first item, not its latest, so slanted text cannot chain lines
    // together. With a tolerance of 6, centres 100, 105 and 109 give one line at 100 and a new one
    // at 109.
    if (!lines.empty() && std::fabs(lines.back().centre - centre) <= tolerance) {
      lines.back().pieces.push_back(item);
    } else {
      lines.push_back(Line{centre, {item}});
    }
  }

  for (Line& line : lines) {
    std::ranges::stable_sort(line.pieces, [](const TextItem& a, const TextItem& b) { return total_less(a.left, b.left); });
    std::vector<TextItem> pieces;
    for (TextItem& item : line.pieces) {
      QV_TRY(core::check_job_deadline(context));
      if (!pieces.empty()) {
        TextItem& piece = pieces.back();
        // A gap of up to 0.8 of the piece's size is a word space, a wider one starts a new cell
        // piece: at size 10, a word 8 away joins and one 9 away does not. Overlapping items have a
        // negative gap and join. `left` needs no update because items come in order of left edge.
        if (0.8 * piece.size >= item.left - piece.right) {
          piece.text += ' ';
          piece.text += item.text;
          piece.top = lower(piece.top, item.top);
          piece.right = higher(piece.right, item.right);
          piece.bottom = higher(piece.bottom, item.bottom);
          piece.from_ocr = piece.from_ocr || item.from_ocr;
          continue;
        }
      }
      pieces.push_back(std::move(item));
    }
    line.pieces = std::move(pieces);
  }
  return lines;
}

bool overlaps(const TextItem& piece, const std::pair<double, double>& column) {
  return piece.left < column.second && piece.right > column.first;
}

// Step 4: the table blocks, in line order and disjoint.
std::vector<TableBlock> table_blocks(const std::vector<Line>& lines, double block_gap) {
  std::vector<TableBlock> blocks;
  const std::size_t n = lines.size();
  const auto gap_above = [&](std::size_t i) { return lines[i].centre - lines[i - 1].centre; };
  std::size_t s = 0;
  while (s < n) {
    if (lines[s].pieces.size() < 2) {
      ++s;
      continue;
    }
    std::size_t e = s + 1;
    while (e < n) {
      if (gap_above(e) > block_gap) break;
      if (lines[e].pieces.size() >= 2) {
        ++e;
        continue;
      }
      // A single-piece line may sit inside a run only when the next line has several pieces and is
      // near enough. So a run never ends with a single-piece line, and two of them in a row end
      // it.
      if (e + 1 < n && lines[e + 1].pieces.size() >= 2 && gap_above(e + 1) <= block_gap) {
        ++e;
        continue;
      }
      break;
    }
    const auto multi = std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(s),
                                     lines.begin() + static_cast<std::ptrdiff_t>(e),
                                     [](const Line& line) { return line.pieces.size() >= 2; });
    if (multi >= 2) {
      std::vector<std::pair<double, double>> pairs;
      std::vector<double> sizes;
      for (std::size_t i = s; i < e; ++i) {
        for (const TextItem& piece : lines[i].pieces) {
          pairs.emplace_back(piece.left, piece.right);
          sizes.push_back(piece.size);
        }
      }
      std::ranges::stable_sort(pairs, [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
      // Extents less than 0.8 of the median size apart share a column. At size 10 the threshold is
      // 8: extents 50 to 90 and 95 to 120 merge into 50 to 120, and one starting at 130 opens a
      // new column.
      const double threshold = 0.8 * median_positive(sizes);
      TableBlock block{s, e, {}};
      for (const auto& [left, right] : pairs) {
        if (!block.columns.empty() && left - block.columns.back().second < threshold) {
          block.columns.back().second = higher(block.columns.back().second, right);
        } else {
          block.columns.emplace_back(left, right);
        }
      }
      // A single-piece line just above the run joins as its title when it lies over two or more
      // columns, and becomes one cell spanning them. It cannot belong to the block before, since
      // blocks end with a line of several pieces.
      if (s > 0 && lines[s - 1].pieces.size() == 1 && gap_above(s) <= block_gap) {
        const TextItem& title = lines[s - 1].pieces.front();
        const auto covered = std::ranges::count_if(block.columns, [&](const auto& c) { return overlaps(title, c); });
        if (covered >= 2) block.first = s - 1;
      }
      blocks.push_back(std::move(block));
    }
    s = e;
  }
  return blocks;
}

// Step 5.3: the cell candidates of one line.
std::vector<Candidate> line_candidates(const Line& line, const TableBlock* block) {
  std::vector<Candidate> out;
  if (block == nullptr) {
    Candidate all;
    for (std::size_t i = 0; i < line.pieces.size(); ++i) {
      const TextItem& piece = line.pieces[i];
      if (i > 0) all.text += ' ';
      all.text += piece.text;
      all.from_ocr = all.from_ocr || piece.from_ocr;
    }
    out.push_back(std::move(all));
    return out;
  }
  const auto& columns = block->columns;
  for (const TextItem& piece : line.pieces) {
    Candidate candidate{0, 0, piece.text, piece.from_ocr};
    bool found = false;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (!overlaps(piece, columns[c])) continue;
      // Columns ascend, so the first hit is the cell's left end and the last hit its right end.
      if (!found) candidate.first = c;
      candidate.last = c;
      found = true;
    }
    // A piece of zero width on a column's edge overlaps nothing under the strict comparison. It
    // goes to the first column ending at or after its middle, else to the last one.
    if (!found) {
      const double middle = (piece.left + piece.right) * 0.5;
      std::size_t c = 0;
      while (c < columns.size() && !(columns[c].second >= middle)) ++c;
      if (c == columns.size()) c = columns.empty() ? 0 : columns.size() - 1;
      candidate.first = candidate.last = c;
    }
    out.push_back(std::move(candidate));
  }
  return out;
}

// Step 5.4: candidates sharing a first column become one cell, and a cell
// stops before the next one's first column.
std::vector<Candidate> merge_candidates(std::vector<Candidate> candidates) {
  std::vector<Candidate> kept;
  for (Candidate& candidate : candidates) {
    if (!kept.empty() && candidate.first <= kept.back().first) {
      // Equal first columns join. A candidate left of the previous cell can
      // only come from degenerate boxes; it joins too, so that cells never
      // overlap.
      Candidate& previous = kept.back();
      previous.text += ' ';
      previous.text += candidate.text;
      previous.from_ocr = previous.from_ocr || candidate.from_ocr;
      previous.last = std::max(previous.last, candidate.last);
      continue;
    }
    // candidate.first is above the previous first here, so subtracting 1 cannot wrap and the
    // previous cell keeps at least one column. Spans 0 to 2 and 2 to 3 become 0 to 1 and 2 to 3.
    if (!kept.empty()) kept.back().last = std::min(kept.back().last, candidate.first - 1);
    kept.push_back(std::move(candidate));
  }
  return kept;
}

}  // namespace

// NaN must go before the sort, as a plain < gives it no valid order. The fallback of 12 gives a
// page with a single line a usable pitch.
double median_positive(std::span<const double> values) {
  std::vector<double> kept;
  for (const double value : values)
    if (std::isfinite(value) && value > 0) kept.push_back(value);
  if (kept.empty()) return 12.0;
  std::ranges::sort(kept);
  const std::size_t middle = kept.size() / 2;
  if (kept.size() % 2 == 1) return kept[middle];
  return (kept[middle - 1] + kept[middle]) / 2.0;
}

std::uint64_t utf16_units(std::string_view text) {
  std::uint64_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The lead byte alone decides, without validation: continuation bytes add nothing, and leads
    // from 0xF0 up add 2 for a surrogate pair.
    units += byte < 0x80 ? 1 : byte < 0xC0 ? 0 : byte < 0xF0 ? 1 : 2;
  }
  return units;
}

// Strips the text from the outside in (parentheses, sign, currency, percent) and builds the
// display format from what was removed. "(1,234.50)" gives -1234.5 with the format
// #,##0.00;(#,##0.00), and "12.5%" gives 0.125 with 0.0%.
std::optional<SheetNumber> recognize_number(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  bool parentheses = false;
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    parentheses = true;
    text = text.substr(1, text.size() - 2);
  }
  char sign = 0;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (parentheses) return std::nullopt;
    sign = text.front();
    text.remove_prefix(1);
  }
  std::string_view currency;
  // The symbol follows the sign and touches the digits: "-$5" is a number, "$-5" and "$ 5" stay
  // text.
  for (const std::string_view symbol : {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"}) {
    if (text.starts_with(symbol)) {
      currency = symbol;
      text.remove_prefix(symbol.size());
      break;
    }
  }
  bool percent = false;
  if (!text.empty() && text.back() == '%') {
    percent = true;
    text.remove_suffix(1);
  }
  if (percent && !currency.empty()) return std::nullopt;

  std::string_view integer = text;
  std::string_view fraction;
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    integer = text.substr(0, dot);
    fraction = text.substr(dot + 1);
    if (fraction.empty() || !all_digits(fraction)) return std::nullopt;
  }
  std::string digits;
  bool grouped = false;
  {
    std::size_t start = 0;
    std::size_t group = 0;
    // Once a comma is present, the first group has one to three digits and later ones exactly
    // three: "1,234" passes, "1234,567" and "1,23" stay text. So does ".5", whose integer part is
    // empty.
    for (;;) {
      const std::size_t comma = integer.find(',', start);
      const std::string_view part =
          integer.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (part.empty() || !all_digits(part)) return std::nullopt;
      if (group == 0 && comma != std::string_view::npos && part.size() > 3) return std::nullopt;
      if (group > 0 && part.size() != 3) return std::nullopt;
      digits += part;
      if (comma == std::string_view::npos) break;
      grouped = true;
      start = comma + 1;
      ++group;
    }
  }
  // As a number "007" would lose its zeros, so it stays text; "0" and "0.7" pass.
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  std::string all = digits + std::string(fraction);
  const std::size_t significant_start = all.find_first_not_of('0');
  const std::size_t significant = significant_start == std::string::npos ? 0 : all.size() - significant_start;
  // Excel keeps 15 significant digits, so a longer number would change and stays text. Leading
  // zeros do not count: 0.00120 has three.
  if (significant > 15) return std::nullopt;

  std::string number = digits;
  if (!fraction.empty()) {
    number += '.';
    number += fraction;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (parentheses || sign == '-') value = -value;
  if (percent) value /= 100.0;
  // A text with a nonzero digit must not become 0, as a tiny percentage could after the division
  // by 100.
  if (!std::isfinite(value) || (value == 0 && significant > 0)) return std::nullopt;

  std::string format = grouped ? "#,##0" : "0";
  if (!fraction.empty()) format += "." + std::string(fraction.size(), '0');
  if (percent) format += '%';
  if (!currency.empty()) format = fmt::format("\"{}\"{}", currency, format);
  if (parentheses) {
    // With two sections Excel shows zero by the first one, so "(0)" needs a third to keep its
    // parentheses.
    format = value != 0 ? fmt::format("{0};({0})", format) : fmt::format("{0};({0});({0})", format);
  } else if (sign == '-' && value == 0) {
    format = fmt::format("{0};-{0}", format);
  } else if (sign == '+') {
    format = fmt::format("+{0};-{0};+{0}", format);
  }
  return SheetNumber{value, std::move(format)};
}

core::Result<PageSheet> build_page_sheet(std::span<const TextItem> items, std::uint64_t page,
                                         std::uint64_t& cell_estimate, std::uint64_t allocation_limit,
                                         const std::filesystem::path& path, const core::JobContext& context) {
  const std::vector<Line> lines = QV_TRY(page_lines(items, context));
  std::vector<double> steps;
  for (std::size_t i = 1; i < lines.size(); ++i) steps.push_back(lines[i].centre - lines[i - 1].centre);
  const double pitch = median_positive(steps);
  // Blocks tolerate gaps of up to 2.5 pitches while a gap above 2 leaves a blank row, so a table
  // can hold a blank row without being split.
  const std::vector<TableBlock> blocks = table_blocks(lines, 2.5 * pitch);

  PageSheet sheet;
  std::uint64_t row = 0;
  std::uint64_t page_estimate = 0;
  std::size_t block = 0;
  for (std::size_t p = 0; p < lines.size(); ++p) {
    QV_TRY(core::check_job_deadline(context));
    if (p > 0 && lines[p].centre - lines[p - 1].centre > 2 * pitch) ++row;
    if (row > kMaxSheetRow) return std::unexpected(page_limit(page, "Excel row limit exceeded", path));
    while (block < blocks.size() && blocks[block].end <= p) ++block;
    const TableBlock* inside = block < blocks.size() && blocks[block].first <= p ? &blocks[block] : nullptr;

    for (Candidate& cell : merge_candidates(line_candidates(lines[p], inside))) {
      QV_TRY(core::check_job_deadline(context));
      if (cell.last >= kMaxSheetColumns) return std::unexpected(page_limit(page, "Excel column limit exceeded", path));
      // The estimate is the rectangle from A1 to this row and the widest column so far, not the
      // cells written. It never shrinks within a page, so the difference below cannot wrap: three
      // columns give 3 on the first row and 6 on the second, which adds 3 to the job's total.
      const std::uint64_t estimate =
          core::pdf_saturating_mul(std::max<std::uint64_t>(sheet.column_widths.size(), cell.last + 1), row + 1);
      cell_estimate = core::pdf_saturating_add(cell_estimate, estimate - page_estimate);
      page_estimate = estimate;
      if (cell_estimate > kMaxWorkbookCells || core::pdf_saturating_mul(kAllocationPerCell, cell_estimate) > allocation_limit) {
        return std::unexpected(page_limit(page, "workbook cell/allocation limit exceeded", path));
      }
      if (utf16_units(cell.text) > kMaxCellUnits) {
        return std::unexpected(page_limit(page, "Excel cell text limit exceeded", path));
      }
      SheetCell out;
      // The tests above bound the row to 1048575 and the columns to 16383, so these casts keep the
      // values.
      out.row = static_cast<std::uint32_t>(row);
      out.first_column = static_cast<std::uint16_t>(cell.first);
      out.last_column = static_cast<std::uint16_t>(cell.last);
      if (auto number = recognize_number(cell.text)) {
        out.content = std::move(*number);
        if (cell.from_ocr) sheet.recognized_numbers = true;
      } else {
        out.content = cell.text;
      }
      if (sheet.column_widths.size() <= cell.last) sheet.column_widths.resize(cell.last + 1, 8.0);
      const double span = static_cast<double>(cell.last - cell.first + 1);
      // The text's length is shared by the columns it spans, plus one, within 8 and 60: 30
      // characters over three columns ask for 11 each. A column keeps its widest request.
      const double wanted = std::clamp(static_cast<double>(code_points(cell.text)) / span + 1.0, 8.0, 60.0);
      for (std::uint64_t c = cell.first; c <= cell.last; ++c)
        sheet.column_widths[c] = std::max(sheet.column_widths[c], wanted);
      sheet.cells.push_back(std::move(out));
    }
    ++row;
  }
  return sheet;
}

}  // namespace quorvanta::engines::documents
