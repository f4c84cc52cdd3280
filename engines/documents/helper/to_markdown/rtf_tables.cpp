#include "engines/documents/helper/to_markdown/rtf_tables.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace quorvanta::engines::documents {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kNestedRowProperties = "{\\*\\nesttableprops";
// The width of a cell whose row gives it none, in twips.
constexpr std::int64_t kCellTwips = 1440;

enum class Kind : std::uint8_t { Itap, NestCell, NestRow, Cell, Row, RowDefinition, Boundary };

// A control word that tables are made of: where it starts, where its number
// stands, where it ends (past a space that delimits it), and the group of
// nested row properties it lies in, if any.
struct Word {
  Kind kind = Kind::Itap;
  std::size_t begin = 0;
  std::size_t number_begin = 0;
  std::size_t number_end = 0;
  std::size_t end = 0;
  std::optional<std::size_t> properties;  // index into Scan::properties
};

struct Properties {
  std::size_t begin = 0;
  std::size_t end = std::string_view::npos;  // past its closing brace; npos when never closed
};

struct Scan {
  std::vector<Word> words;
  std::vector<Properties> properties;
};

std::optional<Kind> kind_of(std::string_view name) {
  if (name == "itap") return Kind::Itap;
  if (name == "nestcell") return Kind::NestCell;
  if (name == "nestrow") return Kind::NestRow;
  if (name == "cell") return Kind::Cell;
  if (name == "row") return Kind::Row;
  if (name == "trowd") return Kind::RowDefinition;
  if (name == "cellx") return Kind::Boundary;
  return std::nullopt;
}

// The table words of the text in order, and the groups of nested row
// properties; escaped symbols are text.
Scan scan_tables(std::string_view rtf) {
  Scan scan;
  std::size_t depth = 0;
  std::optional<std::size_t> open_properties;  // the group we are in
  std::size_t properties_depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '{') {
      ++depth;
      const std::size_t after = i + kNestedRowProperties.size();
      if (!open_properties && rtf.substr(i).starts_with(kNestedRowProperties) &&
          (after == rtf.size() || !is_letter(rtf[after]))) {
        open_properties = scan.properties.size();
        properties_depth = depth;
        scan.properties.push_back({i});
      }
      continue;
    }
    if (c == '}') {
      if (open_properties && depth == properties_depth) {
        scan.properties[*open_properties].end = i + 1;
        open_properties.reset();
      }
      if (depth > 0) --depth;
      continue;
    }
    if (c != '\\' || i + 1 == rtf.size()) continue;
    if (!is_letter(rtf[i + 1])) {
      ++i;  // an escaped symbol
      continue;
    }
    std::size_t end = i + 1;
    while (end < rtf.size() && is_letter(rtf[end])) ++end;
    const std::string_view name = rtf.substr(i + 1, end - i - 1);
    Word word{Kind::Itap, i, end, end, end, open_properties};
    if (word.number_end < rtf.size() && rtf[word.number_end] == '-') ++word.number_end;
    while (word.number_end < rtf.size() && is_digit(rtf[word.number_end])) ++word.number_end;
    word.end = word.number_end < rtf.size() && rtf[word.number_end] == ' ' ? word.number_end + 1
                                                                           : word.number_end;
    if (const auto kind = kind_of(name)) {
      word.kind = *kind;
      scan.words.push_back(word);
    }
    i = word.number_end - 1;
  }
  return scan;
}

std::string_view number_of(std::string_view rtf, const Word& word) {
  return rtf.substr(word.number_begin, word.number_end - word.number_begin);
}

// The table depth an \itap word gives (1 for none or 0), saturated; nothing
// for a negative one.
std::optional<std::uint64_t> itap_depth(std::string_view rtf, const Word& word) {
  const std::string_view number = number_of(rtf, word);
  if (number.starts_with('-')) return std::nullopt;
  std::uint64_t depth = 0;
  const std::errc error = std::from_chars(number.data(), number.data() + number.size(), depth).ec;
  if (error == std::errc::result_out_of_range) return UINT64_MAX;
  return std::max<std::uint64_t>(depth, 1);
}

// A boundary's position in twips, kept far from overflow.
std::int64_t boundary_of(std::string_view rtf, const Word& word) {
  constexpr std::int64_t kFar = INT64_MAX / 4;
  const std::string_view number = number_of(rtf, word);
  std::int64_t value = 0;
  const std::errc error = std::from_chars(number.data(), number.data() + number.size(), value).ec;
  if (error == std::errc::result_out_of_range) return number.starts_with('-') ? -kFar : kFar;
  return std::clamp<std::int64_t>(value, -kFar, kFar);
}

// Where a nested table stands at one depth.
enum class Place : std::uint8_t { InCell, AfterCell, AfterRow };
struct Level {
  Place place = Place::InCell;
  std::uint64_t cells = 0;  // of the row being read
};

// A nested row that ended, and the cells it had.
struct NestedRow {
  std::size_t properties = 0;
  std::uint64_t cells = 0;
};

// Follows one row's depths and cell ends; `nests` stays true only while they
// nest as the header describes.
class NestingCheck {
 public:
  bool nests = true;
  std::vector<NestedRow> nested_rows;

  void paragraph_at(std::optional<std::uint64_t> depth) {
    if (!nests) return;
    if (!depth) return fail();
    const std::uint64_t open = 1 + levels_.size();
    if (*depth > open + 1) return fail();
    // The tables of the levels above the depth must be over.
    while (1 + levels_.size() > *depth) {
      if (levels_.back().place != Place::AfterRow) return fail();
      levels_.pop_back();
    }
    // A paragraph of a level starts its next cell or row, or goes on with
    // the cell it is in; one a level deeper starts a table in that cell.
    if (!levels_.empty()) levels_.back().place = Place::InCell;
    if (*depth == open + 1) levels_.push_back(Level{});
  }

  void nested_cell_end() {
    if (!nests) return;
    if (levels_.empty() || levels_.back().place == Place::AfterRow) return fail();
    levels_.back().place = Place::AfterCell;
    ++levels_.back().cells;
  }

  void nested_row_end(const std::optional<std::size_t>& properties) {
    if (!nests) return;
    if (levels_.empty() || levels_.back().place != Place::AfterCell) return fail();
    if (properties) nested_rows.push_back({*properties, levels_.back().cells});
    levels_.back().place = Place::AfterRow;
    levels_.back().cells = 0;
  }

  // A cell of the outer row ends, or the row itself: every table nested in
  // it is over.
  void outer_end() {
    if (!nests) return;
    for (const Level& level : levels_) {
      if (level.place != Place::AfterRow) return fail();
    }
    levels_.clear();
  }

 private:
  void fail() {
    nests = false;
    levels_.clear();
    nested_rows.clear();
  }

  std::vector<Level> levels_;
};

struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string with;
};

// The edit that gives a row definition `cells` boundaries when `boundaries`
// (its own, in order) are fewer; nothing when they are enough. `definition`
// is its \trowd, after which boundaries go when it has none.
std::optional<Edit> boundaries_for(std::string_view rtf, const Word& definition,
                                   const std::vector<Word>& boundaries, std::uint64_t cells) {
  if (cells <= boundaries.size()) return std::nullopt;
  std::string more;
  if (boundaries.empty()) {
    for (std::uint64_t i = 1; i <= cells; ++i) {
      more += "\\cellx" + std::to_string(kCellTwips * static_cast<std::int64_t>(
                                                          std::min<std::uint64_t>(i, 1u << 20)));
    }
    return Edit{definition.number_end, definition.number_end, std::move(more)};
  }
  // The last boundary's cell shares its width with the cells that have none.
  const std::int64_t last = boundary_of(rtf, boundaries.back());
  const std::int64_t start =
      boundaries.size() >= 2 ? boundary_of(rtf, boundaries[boundaries.size() - 2]) : 0;
  const auto sharing =
      static_cast<std::int64_t>(std::min<std::uint64_t>(cells - boundaries.size() + 1, 1u << 20));
  const bool room = last - start >= sharing;
  for (std::int64_t i = 1; i <= sharing; ++i) {
    const std::int64_t position =
        !room ? last + kCellTwips * (i - 1)
              : (i == sharing ? last : start + (last - start) / sharing * i);
    if (i > 1) more += "\\cellx";
    more += std::to_string(position);
  }
  const Word& edited = boundaries.back();
  return Edit{edited.number_begin, edited.number_end, std::move(more)};
}

// The edits of one row's words (up to and with its \row).
void edit_row(std::string_view rtf, std::span<const Word> row, const Scan& scan,
              std::vector<Edit>& edits) {
  NestingCheck check;
  std::uint64_t cells = 0;
  for (const Word& word : row) {
    switch (word.kind) {
      case Kind::Itap:
        check.paragraph_at(itap_depth(rtf, word));
        break;
      case Kind::NestCell:
        check.nested_cell_end();
        break;
      case Kind::NestRow:
        check.nested_row_end(word.properties);
        break;
      case Kind::Cell:
        ++cells;
        check.outer_end();
        break;
      case Kind::Row:
      case Kind::RowDefinition:
      case Kind::Boundary:
        break;
    }
  }
  check.outer_end();
  if (!check.nests) {
    std::optional<std::size_t> removed;
    for (const Word& word : row) {
      if (word.properties) {
        // A nested row's properties and end: the row is a cell's text now.
        if (word.properties == removed) continue;
        removed = word.properties;
        const Properties& group = scan.properties[*word.properties];
        if (group.end != std::string_view::npos) edits.push_back({group.begin, group.end, {}});
      } else if (word.kind == Kind::Itap && itap_depth(rtf, word).value_or(2) >= 2) {
        edits.push_back({word.number_begin, word.number_end, "1"});
      } else if (word.kind == Kind::NestCell) {
        // The nested cell's text stays a paragraph of the cell around it.
        edits.push_back({word.begin, word.number_end, "\\par"});
      } else if (word.kind == Kind::NestRow) {
        edits.push_back({word.begin, word.end, {}});
      }
    }
  }
  // The outer row's definitions, each with the boundaries that follow it.
  const auto outer_definition = [](const Word& word) {
    return word.kind == Kind::RowDefinition && !word.properties;
  };
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (!outer_definition(row[i])) continue;
    std::vector<Word> boundaries;
    for (std::size_t j = i + 1; j < row.size() && !outer_definition(row[j]); ++j) {
      if (row[j].kind == Kind::Boundary && !row[j].properties) boundaries.push_back(row[j]);
    }
    if (auto edit = boundaries_for(rtf, row[i], boundaries, cells))
      edits.push_back(std::move(*edit));
  }
  // Each nested row's definition, in its properties: the last \trowd there
  // and the boundaries after it.
  struct Definition {
    const Word* row = nullptr;
    std::vector<Word> boundaries;
  };
  std::unordered_map<std::size_t, Definition> definitions;
  for (const Word& word : row) {
    if (!word.properties) continue;
    Definition& definition = definitions[*word.properties];
    if (word.kind == Kind::RowDefinition) {
      definition = Definition{&word, {}};
    } else if (word.kind == Kind::Boundary && definition.row != nullptr) {
      definition.boundaries.push_back(word);
    }
  }
  for (const NestedRow& nested : check.nested_rows) {
    const auto found = definitions.find(nested.properties);
    if (found == definitions.end() || found->second.row == nullptr) continue;
    if (auto edit =
            boundaries_for(rtf, *found->second.row, found->second.boundaries, nested.cells)) {
      edits.push_back(std::move(*edit));
    }
  }
}

}  // namespace

bool rtf_holds_tables(std::string_view rtf) {
  constexpr std::string_view kRow = "\\trowd";
  for (std::size_t at = rtf.find(kRow); at != std::string_view::npos; at = rtf.find(kRow, at + 1)) {
    const std::size_t end = at + kRow.size();
    if (end == rtf.size() || !is_letter(rtf[end])) return true;
  }
  return false;
}

std::string rtf_with_readable_tables(std::string_view rtf) {
  const Scan scan = scan_tables(rtf);
  std::vector<Edit> edits;
  for (std::size_t first = 0; first < scan.words.size();) {
    std::size_t last = first;
    while (last < scan.words.size() && scan.words[last].kind != Kind::Row) ++last;
    const std::size_t past = std::min(last + 1, scan.words.size());
    edit_row(rtf, std::span<const Word>(scan.words.data() + first, past - first), scan, edits);
    first = past;
  }
  if (edits.empty()) return std::string(rtf);
  std::ranges::stable_sort(edits, {}, &Edit::begin);
  std::string out;
  out.reserve(rtf.size() + rtf.size() / 16);
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    if (edit.begin < copied) continue;  // within a group already left out
    out.append(rtf.substr(copied, edit.begin - copied));
    out.append(edit.with);
    copied = edit.end;
  }
  out.append(rtf.substr(copied));
  return out;
}

}  // namespace quorvanta::engines::documents
