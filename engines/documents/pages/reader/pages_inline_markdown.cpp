/*
 * Renders a range of a Pages text storage as inline Markdown with emphasis, code spans and links.
 * PagesInlineSource::open reads the storage's character and paragraph style tables and the bounds
 * of its fields; markdown cuts the requested range at character entries and field bounds, turns
 * each run into a Piece and joins the pieces again by link and emphasis. Positions are UTF-16 code
 * units, which Utf16Positions maps to byte offsets in the UTF-8 text. A run's look comes from its
 * character style, then its paragraph style, each followed by its parents, and is cached per pair
 * of styles.
 */
#include "engines/documents/pages/reader/pages_inline_markdown.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "core/error/result.h"
#include "core/error/utf8.h"
#include "pages-codec/iwa/field_paths.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/text/attribute_tables.h"

namespace quorvanta::engines::documents {

namespace {

using core::dochelper::doc_helper_failure;

constexpr std::uint64_t kCheckpointUnits = 64;
constexpr std::string_view kEscaped = "!#*+-.<>[\\]_`{|}";
// Searched for inside lowercased font names, so these words must be lowercase themselves.
constexpr std::array<std::string_view, 5> kMonospaceWords = {"courier", "menlo", "monaco", "mono",
                                                             "consolas"};
// Paths into a style's fields: the font name is field 5 inside field 11, bold and italic are
// fields 1 and 2 inside it.
constexpr std::array<std::uint32_t, 2> kFontPath = {11, 5};
constexpr std::array<std::uint32_t, 2> kBoldPath = {11, 1};
constexpr std::array<std::uint32_t, 2> kItalicPath = {11, 2};
constexpr std::string_view kObjectCharacter = "\xEF\xBF\xBC";  // U+FFFC

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The longest row of backticks in `text`.
std::size_t longest_backtick_row(std::string_view text) {
  std::size_t longest = 0;
  std::size_t row = 0;
  for (const char c : text) {
    row = c == '`' ? row + 1 : 0;
    longest = std::max(longest, row);
  }
  return longest;
}

std::string without_object_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kObjectCharacter.size()) == kObjectCharacter) {
      i += kObjectCharacter.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// One pass from left to right, so inserted text is not searched again. `from` must not be empty,
// or the search would not advance.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found = text.find(from); found != std::string::npos;
       found = text.find(from, at)) {
    out.append(text, at, found - at);
    out += to;
    at = found + from.size();
  }
  out.append(text, at);
  return out;
}

}  // namespace

std::string pages_escape_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    if (length == 0) {  // not UTF-8: one replacement character per byte
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const char32_t c = core::utf8_decode(text, i, length);
    // Object placeholders and control characters vanish, a carriage return included; tab and line
    // feed stay.
    if (c == 0xFFFC || (is_control(c) && c != '\t' && c != '\n')) {
      i += length;
      continue;
    }
    if (length == 1 && kEscaped.find(text[i]) != std::string_view::npos) out += '\\';
    out.append(text, i, length);
    i += length;
  }
  return out;
}

bool is_linkable_url(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://") && !url.starts_with("mailto:"))
    return false;
  for (std::size_t i = 0; i < url.size();) {
    const std::size_t length = core::utf8_sequence_length(url, i);
    if (length == 0) {
      ++i;
      continue;
    }
    if (is_control(core::utf8_decode(url, i, length))) return false;
    i += length;
  }
  return true;
}

Utf16Positions::Utf16Positions(std::string_view text) : text_(text) {
  std::uint64_t unit = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = core::utf8_sequence_length(text, i);
    if (length == 0) length = 1;
    const std::uint64_t units = lead >= 0xF0 && length == 4 ? 2 : 1;
    // Checkpoint k marks the character that contains unit 64k. When a surrogate pair takes units
    // 63 and 64, checkpoint 1 records unit 63, so a walk starts at or before its target and never
    // after it.
    while (checkpoints_.size() * kCheckpointUnits < unit + units)
      checkpoints_.emplace_back(i, unit);
    unit += units;
    i += length;
  }
  length_ = unit;
}

std::optional<std::size_t> Utf16Positions::byte_offset(std::uint64_t units) const {
  if (units > length_) return std::nullopt;
  // The end is answered before the checkpoints are indexed: a text of exactly 64 units has only
  // checkpoint 0, while 64 / 64 would ask for checkpoint 1.
  if (units == length_) return text_.size();
  auto [byte, unit] = checkpoints_[units / kCheckpointUnits];
  while (unit < units) {
    const auto lead = static_cast<unsigned char>(text_[byte]);
    std::size_t length = core::utf8_sequence_length(text_, byte);
    if (length == 0) length = 1;
    unit += lead >= 0xF0 && length == 4 ? 2 : 1;
    byte += length;
  }
  // Overshooting means the position lies between the halves of a surrogate pair, where no byte
  // offset exists.
  if (unit != units) return std::nullopt;
  return byte;
}

// None at the end of the text, inside a surrogate pair or on a malformed byte.
std::optional<char32_t> Utf16Positions::character_at(std::uint64_t units) const {
  const auto byte = byte_offset(units);
  if (!byte || *byte >= text_.size()) return std::nullopt;
  const std::size_t length = core::utf8_sequence_length(text_, *byte);
  if (length == 0) return std::nullopt;
  return core::utf8_decode(text_, *byte, length);
}

std::optional<std::pair<std::size_t, std::size_t>> utf16_range_slice(
    const Utf16Positions& positions, std::uint64_t start, std::uint64_t end) {
  const auto first = positions.byte_offset(start);
  const auto second = positions.byte_offset(end);
  if (!first || !second) return std::nullopt;
  // Reversed bounds give an empty slice at `start`; only bounds past the end or inside a surrogate
  // pair give none.
  if (*second < *first) return std::pair{*first, *first};
  return std::pair{*first, *second};
}

std::optional<std::pair<std::size_t, std::size_t>> utf16_range_slice(std::string_view text,
                                                                     std::uint64_t start,
                                                                     std::uint64_t end) {
  // Builds the position index for this one call; for several ranges of one text, keep a
  // Utf16Positions and use the overload above.
  return utf16_range_slice(Utf16Positions(text), start, end);
}

PagesStyleIndex pages_style_index(const pages_codec::IworkDocument& document) {
  PagesStyleIndex index;
  index.styles = pages_codec::iwork_style_catalogue(document);
  index.by_id.reserve(index.styles.size());
  // The map points at elements of index.styles, so that list must be complete before this loop and
  // stay unchanged afterwards. The first style wins when an identifier repeats.
  for (const auto& style : index.styles) index.by_id.try_emplace(style.identifier, &style);
  return index;
}

// The source keeps pointers to elements of `fields` and uses `styles` in later calls, so both must
// outlive it.
std::expected<PagesInlineSource, Failure> PagesInlineSource::open(
    pages_codec::IworkDocument& document, const PagesStyleIndex& styles, std::uint64_t storage,
    std::string_view text, const std::vector<pages_codec::IworkSmartFieldRun>& fields,
    const DocHelperRequest& request) {
  PagesInlineSource source(styles, text);
  const auto table_runs = [&](std::uint32_t number) -> std::expected<PagesStyleRuns, Failure> {
    auto parts = pages_codec::iwork_storage_parts(document, storage, number, false);
    if (!parts) {
      return std::unexpected(
          doc_helper_failure(request, "decode", pages_codec::iwork_error_message(parts.error())));
    }
    PagesStyleRuns runs;
    // A storage without this table simply has no runs; only a failed read is an error.
    if (!parts->table) return runs;
    for (const auto& [object, position] : pages_codec::iwork_table_references(*parts->table)) {
      runs.emplace_back(position, object);
    }
    return runs;
  };
  source.character_runs_ = QV_TRY(table_runs(8));
  source.paragraph_runs_ = QV_TRY(table_runs(5));
  // Tables are written in ascending order; one that is not is read as if it were.
  for (PagesStyleRuns* runs : {&source.character_runs_, &source.paragraph_runs_}) {
    // Stable, so entries at equal positions keep their table order and style_in_force takes the
    // last of them.
    std::stable_sort(runs->begin(), runs->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  for (const auto& field : fields) {
    if (field.storage != storage) continue;
    // Bounds of all the storage's fields are collected, links or not, so that no run straddles
    // one.
    source.field_bounds_.push_back(field.start);
    source.field_bounds_.push_back(field.end);
    if (field.type == kPagesHyperlinkFieldType) source.hyperlinks_.push_back(&field);
  }
  std::sort(source.field_bounds_.begin(), source.field_bounds_.end());
  source.field_bounds_.erase(std::unique(source.field_bounds_.begin(), source.field_bounds_.end()),
                             source.field_bounds_.end());
  return source;
}

std::optional<std::uint64_t> PagesInlineSource::style_in_force(const PagesStyleRuns& runs,
                                                               std::uint64_t position) const {
  // The last entry at or before the position.
  const auto after =
      std::upper_bound(runs.begin(), runs.end(), position,
                       [](std::uint64_t p, const auto& run) { return p < run.first; });
  // The search found the first entry beyond the position, so begin() means that none applies yet.
  // With entries at 0 and 12, position 11 takes the one at 0 and position 12 the other.
  if (after == runs.begin()) return std::nullopt;
  return std::prev(after)->second;
}

// Null both when no entry applies and when the style is not in the catalogue.
const pages_codec::IworkTextStyle* PagesInlineSource::paragraph_style_at(
    std::uint64_t position) const {
  const auto style = style_in_force(paragraph_runs_, position);
  if (!style) return nullptr;
  const auto found = styles_->by_id.find(*style);
  return found == styles_->by_id.end() ? nullptr : found->second;
}

const PagesRunLook& PagesInlineSource::look(std::optional<std::uint64_t> character,
                                            std::optional<std::uint64_t> paragraph) {
  const auto key = std::pair{character, paragraph};
  if (const auto found = looks_.find(key); found != looks_.end()) return found->second;
  const auto property =
      [&](std::span<const std::uint32_t> path) -> std::optional<pages_codec::PbValue> {
    // The first value found decides, even a 0: a character style that sets bold to 0 hides the
    // paragraph style's 1. An unknown identifier ends just its own chain, and the step limit stops
    // parents that form a loop.
    for (const auto start : {character, paragraph}) {
      std::optional<std::uint64_t> id = start;
      for (std::size_t step = 0; step < kPagesStyleChainLength && id; ++step) {
        const auto style = styles_->by_id.find(*id);
        if (style == styles_->by_id.end()) break;
        if (auto value = pages_codec::iwa_get_field_value(style->second->fields, path))
          return value;
        id = style->second->parent;
      }
    }
    return std::nullopt;
  };
  const auto is_one = [](const std::optional<pages_codec::PbValue>& value) {
    return value && pages_codec::pb_varint(*value) == std::optional<std::uint64_t>(1);
  };
  PagesRunLook look;
  if (const auto font = property(kFontPath)) {
    if (const std::string* bytes = pages_codec::pb_bytes(*font)) look.font = lowered(*bytes);
  }
  // The font name can add emphasis the property lacks: "helvetica-bold" is bold even when the
  // property is 0 or absent.
  look.bold = is_one(property(kBoldPath)) || look.font.find("bold") != std::string::npos;
  look.italic = is_one(property(kItalicPath)) || look.font.find("italic") != std::string::npos ||
                look.font.find("oblique") != std::string::npos;
  return looks_.emplace(key, std::move(look)).first->second;
}

// Looking up the character style at `s` alone is enough because markdown cuts at each entry of
// that table. An empty run, or one whose bounds have no byte offset, gives no piece.
std::optional<PagesInlineSource::Piece> PagesInlineSource::run_piece(std::uint64_t s, std::uint64_t e) {
  const auto slice = utf16_range_slice(positions_, s, e);
  if (!slice || slice->first == slice->second) return std::nullopt;
  const std::string_view bytes =
      positions_.text().substr(slice->first, slice->second - slice->first);
  const PagesRunLook& style =
      look(style_in_force(character_runs_, s), style_in_force(paragraph_runs_, s));

  std::string text;
  const bool monospace = std::any_of(
      kMonospaceWords.begin(), kMonospaceWords.end(),
      [&](std::string_view word) { return style.font.find(word) != std::string::npos; });
  if (monospace && bytes.find('\n') == std::string_view::npos) {
    // A code span ends at a row of as many backticks as opened it, so the fence is one longer than
    // the longest row in the run: three where two stand together. Backslashes are literal there,
    // so the content is not escaped, and the spaces keep a backtick at either end apart from the
    // fence.
    const std::string fence(longest_backtick_row(bytes) + 1, '`');
    text = fence + ' ' + without_object_characters(bytes) + ' ' + fence;
  } else {
    text = pages_escape_markdown(bytes);
  }

  Piece piece{std::move(text), style.bold, style.italic, {}};
  const auto link = std::find_if(hyperlinks_.begin(), hyperlinks_.end(), [&](const auto* field) {
    return field->start <= s && s < field->end;
  });
  // A link whose target is missing or not linkable leaves its text in place, unlinked.
  if (link != hyperlinks_.end() && (*link)->target && is_linkable_url(*(*link)->target)) {
    // The destination is later written between angle brackets, so it must not contain any itself:
    // "a b>" ends up as "a%20b%3E".
    std::string url = replaced(*(*link)->target, " ", "%20");
    url = replaced(std::move(url), "<", "%3C");
    piece.url = replaced(std::move(url), ">", "%3E");
  }
  return piece;
}

namespace {

// The pieces of one link (or of text outside links) with their emphasis:
// runs that share a style share one pair of markers, so that a run inside
// emphasis (a code span, a bolder word) and the text after it read as the
// one emphasis they are. Markers stand next to text, never next to white
// space, and are closed in the order they were opened.
std::string emphasised(std::span<const PagesInlineSource::Piece> pieces) {
  // Bold "big ", bold italic "red" and plain " end" show the flow: "**" stays open across the
  // first two, the space after "big" waits in `pending` and is written before "*" opens, and both
  // markers close before the last space.
  std::string out;
  std::vector<std::string_view> open;  // "**", "*", innermost last
  std::string pending;                 // white space after the last text
  const auto wants = [](std::string_view marker, bool bold, bool italic) {
    return marker == "**" ? bold : italic;
  };
  const auto move_to = [&](bool bold, bool italic) {
    // Close from the innermost out until only wanted markers are open.
    std::size_t keep = 0;
    while (keep < open.size() && wants(open[keep], bold, italic)) ++keep;
    // Markers nest, so one no longer wanted closes those inside it too. With "*" outside "**" and
    // only bold wanted, both close and "**" opens again below.
    for (std::size_t i = open.size(); i-- > keep;) out += open[i];
    open.resize(keep);
    out += pending;
    pending.clear();
    const bool has_bold = std::find(open.begin(), open.end(), "**") != open.end();
    const bool has_italic = std::find(open.begin(), open.end(), "*") != open.end();
    if (bold && !has_bold) {
      out += "**";
      open.push_back("**");
    }
    if (italic && !has_italic) {
      out += "*";
      open.push_back("*");
    }
  };
  for (const PagesInlineSource::Piece& piece : pieces) {
    const std::string_view text = piece.text;
    const std::string_view trimmed = core::trim_unicode_white_space(text);
    if (trimmed.empty()) {
      pending += text;  // white space changes no emphasis
      continue;
    }
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - text.data());
    // As many open markers as the piece has styles, each of them wanted, means the same set in
    // whatever order they were opened.
    const bool same = open.size() == static_cast<std::size_t>(piece.bold) + static_cast<std::size_t>(piece.italic) &&
                      std::all_of(open.begin(), open.end(),
                                  [&](std::string_view marker) { return wants(marker, piece.bold, piece.italic); });
    if (same) {
      out += pending;
      pending.clear();
      out += text.substr(0, lead);
    } else {
      // The white space before the text goes outside markers that close
      // and inside none that open.
      pending += text.substr(0, lead);
      move_to(piece.bold, piece.italic);
    }
    out += trimmed;
    pending = text.substr(lead + trimmed.size());
  }
  for (std::size_t i = open.size(); i-- > 0;) out += open[i];
  out += pending;
  return out;
}

}  // namespace

std::string PagesInlineSource::markdown(std::uint64_t start, std::uint64_t end) {
  if (end < start) std::swap(start, end);
  // The cut points of the range. For 0 to 10 with character entries at 0, 4 and 12 and a field
  // from 4 to 7 they are 0, 4, 7 and 10, so three runs. An empty range leaves one point and no
  // run.
  std::vector<std::uint64_t> points{start, end};
  const auto add_within = [&](const auto& sorted, auto position_of) {
    // The binary search relies on the order that open gave both lists.
    auto it =
        std::lower_bound(sorted.begin(), sorted.end(), start,
                         [&](const auto& item, std::uint64_t p) { return position_of(item) < p; });
    for (; it != sorted.end() && position_of(*it) < end; ++it) points.push_back(position_of(*it));
  };
  add_within(character_runs_, [](const auto& run) { return run.first; });
  add_within(field_bounds_, [](std::uint64_t bound) { return bound; });
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (auto piece = run_piece(points[i], points[i + 1])) pieces.push_back(std::move(*piece));
  }
  // The pieces of one link together, and those between links.
  std::string out;
  // Neighbouring pieces with the same address form one link, even from two fields. Emphasis is
  // closed within each group, so its markers never cross the link's brackets.
  for (std::size_t first = 0; first < pieces.size();) {
    std::size_t last = first + 1;
    while (last < pieces.size() && pieces[last].url == pieces[first].url) ++last;
    const std::string text = emphasised(std::span<const Piece>(pieces).subspan(first, last - first));
    out += pieces[first].url ? "[" + text + "](<" + *pieces[first].url + ">)" : text;
    first = last;
  }
  return out;
}

std::expected<std::string, Failure> pages_inline_markdown(
    pages_codec::IworkDocument& document, const PagesStyleIndex& styles, std::uint64_t storage,
    std::string_view text, std::uint64_t start, std::uint64_t end,
    const std::vector<pages_codec::IworkSmartFieldRun>& fields, const DocHelperRequest& request) {
  // Reads the tables anew for this one range. For several ranges of a storage, open one source and
  // call markdown on it repeatedly, which reuses the tables and the cached looks.
  auto source = QV_TRY(PagesInlineSource::open(document, styles, storage, text, fields, request));
  return source.markdown(start, end);
}

}  // namespace quorvanta::engines::documents
