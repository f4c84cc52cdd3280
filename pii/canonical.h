// Canonical text of one recognised page: one search-friendly string per
// block (characters folded, words of a line joined by spaces, lines by line
// feeds) with a character map that leads any byte range of it back to the
// words and to the bytes inside each word; and the geometry of spans: pieces
// of words, clean wrapping across line breaks, padded polygons around words.
//
// A CanonicalBlock refers to the tokens of the page it was built from: the
// page must outlive it. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ocr/ocr_page.h"
#include "pii/model.h"

namespace quorvanta::pii {

// One recognised word. Tokens with equal block key form a block; within it,
// tokens with equal line key form a line.
struct PersonalDataToken {
  std::string text;  // UTF-8
  std::uint64_t token_id = 0;  // unique within its page
  ocr::Quad quad{};
  std::int64_t line_key = 0;
  std::int64_t block_key = 0;
};

struct PersonalDataPage {
  std::vector<PersonalDataToken> tokens;  // in recognition order
  std::uint64_t page_index = 0;
};

// Canonical bytes [canonical_start, canonical_end) were written for source
// bytes [source_start, source_end) of token `token_id`'s own text.
struct CharMapEntry {
  std::uint64_t canonical_start = 0;
  std::uint64_t canonical_end = 0;
  std::uint64_t source_start = 0;
  std::uint64_t source_end = 0;
  std::uint64_t token_id = 0;
  bool operator==(const CharMapEntry&) const = default;
};

struct TokenSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct CanonicalBlock {
  std::int64_t block_key = 0;
  std::string text;
  std::vector<CharMapEntry> char_map;  // one per character of a word, in text order
  std::vector<const PersonalDataToken*> tokens;  // canonical order
  std::vector<TokenSpan> token_spans;            // per entry of `tokens`
  std::unordered_map<std::uint64_t, const PersonalDataToken*> tokens_by_id;
};

struct CanonicalText {
  std::vector<CanonicalBlock> blocks;  // ascending block key
  std::vector<ScanWarning> warnings;
};

// The canonical text of `page` within `character_budget` characters
// (separators included). Invalid geometry or a repeated token id leave the
// page without text; words beyond the budget are left out with a warning.
CanonicalText build_canonical_text(const PersonalDataPage& page, std::uint64_t character_budget);

// The folded form of one character.
char32_t fold_canonical_character(char32_t c);

// The pieces of words that the canonical byte range [start, end) covers.
// start and end must lie on character boundaries, start <= end <= size.
std::vector<SpanPiece> canonical_span_pieces(const CanonicalBlock& block, std::uint64_t start, std::uint64_t end);

// The words with a character inside the canonical byte range [start, end),
// as positions [first, last) in `block.tokens` (canonical order); words with
// empty text in between cover nothing. The same words, in the same order, as
// the token ids of canonical_span_pieces. Same contract on start and end.
std::pair<std::size_t, std::size_t> canonical_span_tokens(const CanonicalBlock& block, std::uint64_t start,
                                                          std::uint64_t end);

// True when every line break inside [start, end) wraps like running text:
// the line before reaches near the block's right edge and the line after
// starts near its left edge (1.5 word heights each). Same contract on
// start and end as canonical_span_pieces.
bool span_wraps_cleanly(const CanonicalBlock& block, std::uint64_t start, std::uint64_t end);

// One polygon per token, in the given order: the hull of its quad padded by
// 0.15 median word heights, on whole pixel coordinates.
std::vector<Polygon> padded_token_polygons(std::span<const PersonalDataToken* const> tokens);

// Andrew's monotone chain; collinear and repeated points are dropped.
Polygon convex_hull(std::vector<ocr::Point> points);

// Where a new piece goes in a finding's piece list, ordered by token group
// (the position of the piece's token in `span_token_ids`, sorted ascending;
// tokens absent from it first), then by byte range.
std::size_t piece_lower_bound(std::span<const SpanPiece> pieces, const SpanPiece& piece,
                              std::span<const std::uint64_t> span_token_ids);

}  // namespace quorvanta::pii
