// libFuzzer entry: canonical text over arbitrary recognised words. Any token
// texts (UTF-8 or not), keys, ids and quads must give canonical text or a
// warning, never a crash; every character-map entry must lie on character
// boundaries of both the canonical text and the word's own text; spans,
// wrapping, polygons and findings over the result must hold up too.
//
// Input: two bytes of character budget, then per token a five-byte header
// (text length, line key, block key, token id, geometry) and the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "core/error/utf8.h"
#include "pii/canonical.h"
#include "pii/findings.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::pii;

// Where the characters of `text` start, walking as the canonical builder
// does (a byte sequence that is not UTF-8 counts as one character).
std::vector<bool> character_starts(std::string_view text) {
  std::vector<bool> starts(text.size() + 1, false);
  for (std::size_t i = 0; i < text.size();) {
    starts[i] = true;
    const core::Utf8Step step = core::utf8_step(text, i);
    i += step.length == 0 ? 1 : step.length;
  }
  starts[text.size()] = true;
  return starts;
}

double coordinate(const std::uint8_t*& data, std::size_t& size) {
  double value = 0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  return value;
}

ocr::Quad quad_for(std::uint8_t geometry, std::size_t index, const std::uint8_t*& data, std::size_t& size) {
  const double left = static_cast<double>(index % 7) * 30.0 + (geometry & 0x0F);
  const double top = static_cast<double>(index % 5) * 20.0;
  switch (geometry >> 4) {
    case 0: return ocr::quad_from_box(left, top, 25, 12);
    case 1: return {ocr::Point{left, top}, {left + 1, top + 1}, {left + 2, top + 2}, {left + 3, top + 3}};
    case 2: return ocr::quad_from_box(left, top, std::numeric_limits<double>::quiet_NaN(), 12);
    case 3: return ocr::quad_from_box(left, top, 2e9, 12);
    case 4: {
      ocr::Quad quad{};
      for (ocr::Point& p : quad) p = {coordinate(data, size), coordinate(data, size)};
      return quad;
    }
    default: return ocr::quad_from_box(left, top, 10.0 + (geometry >> 4), 8.0 + (geometry & 0x0F));
  }
}

void check_block(const CanonicalBlock& block) {
  if (!core::is_valid_utf8(block.text)) std::abort();
  const std::vector<bool> canonical_starts = character_starts(block.text);
  for (const CharMapEntry& entry : block.char_map) {
    if (entry.canonical_start >= entry.canonical_end || entry.canonical_end > block.text.size()) std::abort();
    if (!canonical_starts[entry.canonical_start] || !canonical_starts[entry.canonical_end]) std::abort();
    const auto token = block.tokens_by_id.find(entry.token_id);
    if (token == block.tokens_by_id.end()) std::abort();
    const std::string_view source = token->second->text;
    if (entry.source_start >= entry.source_end || entry.source_end > source.size()) std::abort();
    const std::vector<bool> source_starts = character_starts(source);
    if (!source_starts[entry.source_start] || !source_starts[entry.source_end]) std::abort();
  }
  // Spans between character starts: pieces stay inside their words.
  std::vector<std::uint64_t> boundaries;
  for (std::size_t i = 0; i < canonical_starts.size(); ++i) {
    if (canonical_starts[i]) boundaries.push_back(i);
  }
  for (std::size_t k = 0; k + 1 < boundaries.size() && k < 64; k += 3) {
    const std::uint64_t start = boundaries[k];
    const std::uint64_t end = boundaries[std::min(boundaries.size() - 1, k + 1 + (k % 11))];
    for (const SpanPiece& piece : canonical_span_pieces(block, start, end)) {
      if (piece.source_start >= piece.source_end) std::abort();
      if (piece.source_end > block.tokens_by_id.at(piece.token_id)->text.size()) std::abort();
    }
    (void)span_wraps_cleanly(block, start, end);
  }
  (void)padded_token_polygons(block.tokens);
  FindingsStore store;
  begin_findings_page(store, 0);
  const RepairCandidate repair{block.text.size() / 2, U'O', U'0'};
  add_finding(store, block, 0, block.text.size(), PersonalDataCategory::text, {}, {&repair, 1});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t budget = (std::uint64_t{data[0]} << 8 | data[1]) % 4096;
  data += 2;
  size -= 2;
  PersonalDataPage page;
  page.page_index = 3;
  while (size >= 5 && page.tokens.size() < 256) {
    const std::uint8_t length = data[0] % 32;
    PersonalDataToken token;
    token.line_key = static_cast<std::int8_t>(data[1]) % 4;
    token.block_key = static_cast<std::int8_t>(data[2]) % 3;
    token.token_id = data[3];
    const std::uint8_t geometry = data[4];
    data += 5;
    size -= 5;
    token.quad = quad_for(geometry, page.tokens.size(), data, size);
    const std::size_t take = std::min<std::size_t>(length, size);
    token.text.assign(reinterpret_cast<const char*>(data), take);
    data += take;
    size -= take;
    page.tokens.push_back(std::move(token));
  }
  const CanonicalText canonical = build_canonical_text(page, budget);
  if (!canonical.warnings.empty() && canonical.warnings.size() != 1) std::abort();
  for (const CanonicalBlock& block : canonical.blocks) check_block(block);
  return 0;
}
