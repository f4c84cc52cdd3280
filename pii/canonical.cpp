#include "pii/canonical.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <compare>
#include <optional>
#include <span>
#include <utility>

#include "core/crash/panic.h"
#include "core/error/utf8.h"
#include "platform/memory/large_buffer.h"

namespace quorvanta::pii {
namespace {

// First code points of the decimal digit ranges (ten each) of other scripts.
constexpr std::array<char32_t, 63> kDigitRangeStarts{
    0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66,  0x0CE6,
    0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,
    0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,
    0xAA50,  0xABF0,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0,
    0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50,
    0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950,
};
static_assert(std::is_sorted(kDigitRangeStarts.begin(), kDigitRangeStarts.end()));

constexpr double kMaxCoordinate = 1e9;
constexpr char32_t kReplacement = 0xFFFD;

double quad_min_x(const ocr::Quad& q) { return std::min({q[0].x, q[1].x, q[2].x, q[3].x}); }
double quad_max_x(const ocr::Quad& q) { return std::max({q[0].x, q[1].x, q[2].x, q[3].x}); }
double quad_height(const ocr::Quad& q) {
  return std::max({q[0].y, q[1].y, q[2].y, q[3].y}) - std::min({q[0].y, q[1].y, q[2].y, q[3].y});
}

double cross(const ocr::Point& o, const ocr::Point& a, const ocr::Point& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The IEEE 754 total order, which std::strong_order gives for doubles, as
// one integer comparison: negative values have their magnitude bits turned
// round.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// Andrew's monotone chain over `points` (reordered in place) into `hull`,
// which holds at least twice as many points; answers the hull's size.
std::size_t hull_into(std::span<ocr::Point> points, std::span<ocr::Point> hull) {
  // A total order, so that coordinates that are not numbers cannot break the
  // sort. Points it calls equal have the same bits, so every sort gives the
  // same sequence: four points (a word's quad) go through a sorting network.
  const auto less = [](const ocr::Point& a, const ocr::Point& b) {
    const std::int64_t ax = total_order_key(a.x), bx = total_order_key(b.x);
    return ax != bx ? ax < bx : total_order_key(a.y) < total_order_key(b.y);
  };
  if (points.size() == 4) {
    const auto order = [&](std::size_t i, std::size_t j) {
      if (less(points[j], points[i])) std::swap(points[i], points[j]);
    };
    order(0, 1);
    order(2, 3);
    order(0, 2);
    order(1, 3);
    order(1, 2);
  } else {
    std::sort(points.begin(), points.end(), less);
  }
  const std::size_t n = static_cast<std::size_t>(std::unique(points.begin(), points.end()) - points.begin());
  if (n <= 2) {
    std::copy_n(points.begin(), n, hull.begin());
    return n;
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  const std::size_t lower = k + 1;
  for (std::size_t i = n - 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  return k - 1;
}

bool usable_quad(const ocr::Quad& quad) {
  for (const ocr::Point& p : quad) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    if (std::fabs(p.x) > kMaxCoordinate || std::fabs(p.y) > kMaxCoordinate) return false;
  }
  // The same chain as convex_hull, on the stack: every word passes here.
  std::array<ocr::Point, 4> points{quad[0], quad[1], quad[2], quad[3]};
  std::array<ocr::Point, 8> hull{};
  return hull_into(points, hull) > 2;
}

// The UTF-8 sequence at text[i]: its length (at least 1) and its code point,
// or none for a byte sequence that is not UTF-8.
struct Character {
  std::size_t length;
  std::optional<char32_t> code_point;
};
Character character_at(std::string_view text, std::size_t i) {
  const core::Utf8Step step = core::utf8_step(text, i);
  if (!step.valid) return {std::max<std::size_t>(step.length, 1), std::nullopt};
  return {step.length, core::utf8_decode(text, i, step.length)};
}

// True when the word's characters and the separator after it fit in `room`;
// counting stops as soon as they cannot.
std::optional<std::uint64_t> characters_if_fits(std::string_view text, std::uint64_t room) {
  std::uint64_t count = 0;
  if (room < 1) return std::nullopt;
  for (std::size_t i = 0; i < text.size();) {
    if (++count + 1 > room) return std::nullopt;
    i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : character_at(text, i).length;
  }
  return count;
}

// Appends the folded word to the block, with one map entry per character.
// A byte sequence that is not UTF-8 becomes U+FFFD, so the canonical text is
// always UTF-8.
void append_word(CanonicalBlock& block, const PersonalDataToken& token) {
  const std::string_view source = token.text;
  for (std::size_t i = 0; i < source.size();) {
    // An ASCII byte is one valid character and folds to ASCII: written
    // without the encoder, its fold read from a table the fold itself filled.
    static const std::array<char32_t, 0x80> kAsciiFolds = [] {
      std::array<char32_t, 0x80> folds{};
      for (char32_t c = 0; c < 0x80; ++c) folds[c] = fold_canonical_character(c);
      return folds;
    }();
    if (const auto byte = static_cast<unsigned char>(source[i]); byte < 0x80) {
      const char32_t folded = kAsciiFolds[byte];
      if (folded < 0x80) {
        const std::uint64_t canonical_start = block.text.size();
        block.text.push_back(static_cast<char>(folded));
        block.char_map.push_back(CharMapEntry{canonical_start, canonical_start + 1, i, i + 1, token.token_id});
        ++i;
        continue;
      }
    }
    const Character c = character_at(source, i);
    const char32_t folded = c.code_point ? fold_canonical_character(*c.code_point) : kReplacement;
    const std::uint64_t canonical_start = block.text.size();
    char bytes[4];
    const std::size_t written = core::utf8_encode(folded, bytes);
    block.text.append(bytes, written);
    block.char_map.push_back(CharMapEntry{canonical_start, block.text.size(), i, i + c.length, token.token_id});
    i += c.length;
  }
}

bool on_boundary(const std::string& text, std::uint64_t position) {
  return position == 0 || position == text.size() || core::utf8_step(text, position).valid;
}

void check_span(const CanonicalBlock& block, std::uint64_t start, std::uint64_t end) {
  QV_DEFECT_UNLESS(start <= end && end <= block.text.size(), "canonical span outside the block text");
  QV_DEFECT_UNLESS(on_boundary(block.text, start) && on_boundary(block.text, end),
                   "canonical span off a character boundary");
}

}  // namespace

char32_t fold_canonical_character(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  if (c >= 0x0660) {
    const auto it = std::upper_bound(kDigitRangeStarts.begin(), kDigitRangeStarts.end(), c);
    if (it != kDigitRangeStarts.begin() && c - *(it - 1) < 10) return U'0' + (c - *(it - 1));
  }
  if (core::is_unicode_white_space(c)) return U' ';
  if (c == 0x2010 || c == 0x2011 || c == 0x2212) return U'-';
  return c;
}

CanonicalText build_canonical_text(const PersonalDataPage& page, std::uint64_t character_budget) {
  CanonicalText out;
  // The words that fit, with their character counts; then in (block, line)
  // order, recognition order kept within a line.
  struct Placed {
    const PersonalDataToken* token;
    std::uint64_t characters;
  };
  std::vector<Placed> placed;
  placed.reserve(page.tokens.size());
  std::uint64_t consumed = 0;
  bool truncated = false;
  bool bad_geometry = false;
  for (const PersonalDataToken& token : page.tokens) {
    const auto count = characters_if_fits(token.text, character_budget - consumed);
    if (!count) {
      truncated = true;
      break;
    }
    placed.push_back({&token, *count});
    if (!usable_quad(token.quad)) {
      bad_geometry = true;
      break;
    }
    consumed += *count + 1;
  }
  // A word's id is checked before its geometry, so a repeat among the words
  // taken (the one with unusable geometry included) is what the page reports.
  // Ids that rise in recognition order repeat none; others are sorted.
  const auto id_less = [](const Placed& a, const Placed& b) { return a.token->token_id < b.token->token_id; };
  const auto id_not_less = [&](const Placed& a, const Placed& b) { return !id_less(a, b); };
  if (std::adjacent_find(placed.begin(), placed.end(), id_not_less) != placed.end()) {
    std::vector<std::uint64_t> ids;
    ids.reserve(placed.size());
    for (const Placed& p : placed) ids.push_back(p.token->token_id);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
      return CanonicalText{{}, {{ScanWarningTag::duplicate_token, page.page_index}}};
    }
  }
  if (bad_geometry) return CanonicalText{{}, {{ScanWarningTag::invalid_geometry, page.page_index}}};
  if (truncated) out.warnings.push_back({ScanWarningTag::text_truncated, page.page_index});
  // Words usually come line by line already; then the stable sort is the identity.
  const auto line_less = [](const Placed& a, const Placed& b) {
    return std::pair(a.token->block_key, a.token->line_key) < std::pair(b.token->block_key, b.token->line_key);
  };
  if (!std::is_sorted(placed.begin(), placed.end(), line_less)) std::stable_sort(placed.begin(), placed.end(), line_less);

  for (std::size_t first = 0; first < placed.size();) {
    // One block: its words, characters and bytes are known before it is written.
    const std::int64_t block_key = placed[first].token->block_key;
    std::size_t last = first;
    std::uint64_t characters = 0;
    std::uint64_t bytes = 0;
    for (; last < placed.size() && placed[last].token->block_key == block_key; ++last) {
      characters += placed[last].characters;
      bytes += placed[last].token->text.size() + 1;
    }
    CanonicalBlock& block = out.blocks.emplace_back();
    block.block_key = block_key;
    block.text.reserve(bytes);
    block.char_map.reserve(characters);
    // One entry per character: tens of megabytes for a full page.
    platform::advise_huge_pages(block.char_map.data(), characters * sizeof(CharMapEntry));
    block.tokens.reserve(last - first);
    block.token_spans.reserve(last - first);
    block.tokens_by_id.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
      const PersonalDataToken& token = *placed[i].token;
      if (i > first) block.text += token.line_key == placed[i - 1].token->line_key ? ' ' : '\n';
      const std::uint64_t start = block.text.size();
      append_word(block, token);
      block.token_spans.push_back(TokenSpan{start, block.text.size()});
      block.tokens.push_back(&token);
      block.tokens_by_id.emplace(token.token_id, &token);
    }
    first = last;
  }
  return out;
}

std::vector<SpanPiece> canonical_span_pieces(const CanonicalBlock& block, std::uint64_t start, std::uint64_t end) {
  check_span(block, start, end);
  std::vector<SpanPiece> pieces;
  auto it = std::partition_point(block.char_map.begin(), block.char_map.end(),
                                 [&](const CharMapEntry& e) { return e.canonical_end <= start; });
  for (; it != block.char_map.end() && it->canonical_start < end; ++it) {
    if (!pieces.empty() && pieces.back().token_id == it->token_id && pieces.back().source_end == it->source_start) {
      pieces.back().source_end = it->source_end;
    } else {
      pieces.push_back(SpanPiece{it->source_start, it->source_end, it->token_id});
    }
  }
  return pieces;
}

std::pair<std::size_t, std::size_t> canonical_span_tokens(const CanonicalBlock& block, std::uint64_t start,
                                                          std::uint64_t end) {
  check_span(block, start, end);
  // Each word's characters fill its span, and spans rise: a word with a
  // character inside a range that is not empty is one whose span overlaps it.
  if (start == end) return {0, 0};
  const auto& spans = block.token_spans;
  const auto first = std::partition_point(spans.begin(), spans.end(), [&](const TokenSpan& s) { return s.end <= start; });
  const auto last = std::partition_point(first, spans.end(), [&](const TokenSpan& s) { return s.start < end; });
  return {static_cast<std::size_t>(first - spans.begin()), static_cast<std::size_t>(last - spans.begin())};
}

bool span_wraps_cleanly(const CanonicalBlock& block, std::uint64_t start, std::uint64_t end) {
  check_span(block, start, end);
  if (block.tokens.empty()) return true;
  double left = quad_min_x(block.tokens.front()->quad);
  double right = quad_max_x(block.tokens.front()->quad);
  for (const PersonalDataToken* token : block.tokens) {
    left = std::min(left, quad_min_x(token->quad));
    right = std::max(right, quad_max_x(token->quad));
  }
  for (std::uint64_t at = start; at < end; ++at) {
    if (block.text[at] != '\n') continue;
    const std::vector<SpanPiece> before = canonical_span_pieces(block, start, at);
    const std::vector<SpanPiece> after = canonical_span_pieces(block, at + 1, end);
    if (before.empty() || after.empty()) return false;
    const PersonalDataToken& last = *block.tokens_by_id.at(before.back().token_id);
    const PersonalDataToken& first = *block.tokens_by_id.at(after.front().token_id);
    const double h = std::max(quad_height(last.quad), quad_height(first.quad));
    if (right - quad_max_x(last.quad) > 1.5 * h || quad_min_x(first.quad) - left > 1.5 * h) return false;
  }
  return true;
}

std::vector<Polygon> padded_token_polygons(std::span<const PersonalDataToken* const> tokens) {
  std::vector<Polygon> polygons;
  if (tokens.empty()) return polygons;
  std::vector<double> heights;
  heights.reserve(tokens.size());
  for (const PersonalDataToken* token : tokens) heights.push_back(quad_height(token->quad));
  std::sort(heights.begin(), heights.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  const std::size_t mid = heights.size() / 2;
  const double median = heights.size() % 2 == 1 ? heights[mid] : (heights[mid - 1] + heights[mid]) / 2;
  const double t = 0.15 * median;
  polygons.reserve(tokens.size());
  for (const PersonalDataToken* token : tokens) {
    std::vector<ocr::Point> points;
    points.reserve(16);
    for (const ocr::Point& p : token->quad) {
      const double x0 = std::floor(p.x - t), x1 = std::ceil(p.x + t);
      const double y0 = std::floor(p.y - t), y1 = std::ceil(p.y + t);
      points.insert(points.end(), {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}});
    }
    polygons.push_back(convex_hull(std::move(points)));
  }
  return polygons;
}

Polygon convex_hull(std::vector<ocr::Point> points) {
  Polygon hull(2 * points.size());
  hull.resize(hull_into(points, hull));
  return hull;
}

std::size_t piece_lower_bound(std::span<const SpanPiece> pieces, const SpanPiece& piece,
                              std::span<const std::uint64_t> span_token_ids) {
  const auto position = [&](std::uint64_t token_id) -> std::optional<std::size_t> {
    const auto it = std::lower_bound(span_token_ids.begin(), span_token_ids.end(), token_id);
    if (it == span_token_ids.end() || *it != token_id) return std::nullopt;
    return static_cast<std::size_t>(it - span_token_ids.begin());
  };
  const std::optional<std::size_t> new_position = position(piece.token_id);
  const auto lies_before = [&](const SpanPiece& listed) {
    const std::optional<std::size_t> listed_position = position(listed.token_id);
    if (!listed_position && new_position) return true;
    if (listed_position && new_position && *listed_position != *new_position) {
      return *listed_position < *new_position;
    }
    if (listed_position != new_position) return false;
    return listed.source_end < piece.source_start;
  };
  return static_cast<std::size_t>(std::partition_point(pieces.begin(), pieces.end(), lies_before) - pieces.begin());
}

}  // namespace quorvanta::pii
