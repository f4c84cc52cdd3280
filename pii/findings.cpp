/*
 * Turns a byte range of a block's canonical text into pieces of source tokens and stores them as
 * one finding per distinct set of tokens on a page. For each page, begin_findings_page must run
 * first, then any number of add_finding calls, then finish_findings_page. In between, merge_index
 * maps a sorted token set to a position in result.findings, so that vector may only grow at its
 * end until the page is finished. Sorting moves the findings, which is why the index is dropped at
 * that point.
 */
#include "pii/findings.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/error/utf8.h"
#include "pii/detector_settings.h"

namespace quorvanta::pii {
namespace {

// Inserts `piece` where piece_lower_bound places it and folds into it the
// following pieces of its token that overlap or touch it.
void insert_piece(std::vector<SpanPiece>& pieces, SpanPiece piece, std::span<const std::uint64_t> token_ids) {
  const std::size_t at = piece_lower_bound(pieces, piece, token_ids);
  std::size_t last = at;
  // source_end grows as pieces are absorbed, so one insertion can close a chain: [2,5) before
  // [4,8) and [8,9) of the same token becomes [2,9). The <= is what joins pieces that merely
  // touch.
  while (last < pieces.size() && pieces[last].token_id == piece.token_id &&
         pieces[last].source_start <= piece.source_end) {
    piece.source_start = std::min(piece.source_start, pieces[last].source_start);
    piece.source_end = std::max(piece.source_end, pieces[last].source_end);
    ++last;
  }
  // Erasing from `at` onwards leaves `at` valid as the insertion point; with nothing absorbed the
  // erased range is empty.
  pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at), pieces.begin() + static_cast<std::ptrdiff_t>(last));
  pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), piece);
}

// Maps the whole UTF-8 character at the candidate's position, not one byte, back to its source
// token. Gives nullopt when the position is past the text, the bytes there are not valid UTF-8, or
// no token lies under the character.
std::optional<OcrRepair> map_repair(const CanonicalBlock& block, const RepairCandidate& candidate) {
  if (candidate.canonical_position >= block.text.size()) return std::nullopt;
  const core::Utf8Step step = core::utf8_step(block.text, candidate.canonical_position);
  if (!step.valid) return std::nullopt;
  const std::vector<SpanPiece> pieces =
      canonical_span_pieces(block, candidate.canonical_position, candidate.canonical_position + step.length);
  if (pieces.empty()) return std::nullopt;
  return OcrRepair{pieces.front().source_start, pieces.front().source_end, pieces.front().token_id,
                   candidate.recognised, candidate.replacement};
}

// Linear search that keeps first-seen order, which the piece_token_ids and repair lists rely on.
template <typename T>
void append_new(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

void begin_findings_page(FindingsStore& store, std::uint64_t page_index) {
  store.page_index = page_index;
  store.page_first_finding = store.result.findings.size();
  store.merge_index.clear();
}

void add_finding(FindingsStore& store, const CanonicalBlock& block, std::uint64_t start, std::uint64_t end,
                 PersonalDataCategory category, std::vector<FindingExplanation> explanations,
                 std::span<const RepairCandidate> repairs) {
  const std::vector<SpanPiece> span_pieces = canonical_span_pieces(block, start, end);
  if (span_pieces.empty()) return;

  std::vector<std::uint64_t> piece_token_ids;
  for (const SpanPiece& piece : span_pieces) append_new(piece_token_ids, piece.token_id);
  // Two orders are kept: pieces over tokens 7, 3, 7 give piece_token_ids 7, 3, whose front later
  // ranks the finding, and token_ids 3, 7, which makes the merge key independent of order.
  std::vector<std::uint64_t> token_ids = piece_token_ids;
  std::sort(token_ids.begin(), token_ids.end());

  std::vector<OcrRepair> ocr_repairs;
  for (const RepairCandidate& candidate : repairs) {
    if (const auto repair = map_repair(block, candidate)) append_new(ocr_repairs, *repair);
  }
  if (!ocr_repairs.empty() && !explanations_contain(explanations, FindingExplanation::ocr_repair())) {
    explanations.push_back(FindingExplanation::ocr_repair());
  }

  // The key copies token_ids, which is still needed below and is moved into the finding only at
  // the end.
  auto key = std::make_pair(token_ids, store.page_index);
  if (const auto found = store.merge_index.find(key); found != store.merge_index.end()) {
    // The token set is equal, so polygons and piece_token_ids stay as the first detection set
    // them; only categories, explanations, pieces and repairs can grow.
    PersonalDataFinding& finding = store.result.findings[found->second];
    finding.categories.insert(category);
    for (const FindingExplanation& explanation : explanations) {
      if (!explanations_contain(finding.explanations, explanation)) finding.explanations.push_back(explanation);
    }
    for (const SpanPiece& piece : span_pieces) insert_piece(finding.pieces, piece, finding.token_ids);
    for (const OcrRepair& repair : ocr_repairs) append_new(finding.ocr_repairs, repair);
    return;
  }

  PersonalDataFinding finding;
  finding.page_index = store.page_index;
  for (const SpanPiece& piece : span_pieces) insert_piece(finding.pieces, piece, token_ids);
  std::vector<const PersonalDataToken*> tokens;
  tokens.reserve(piece_token_ids.size());
  for (const std::uint64_t id : piece_token_ids) tokens.push_back(block.tokens_by_id.at(id));
  finding.polygons = padded_token_polygons(tokens);
  for (const FindingExplanation& explanation : explanations) {
    if (!explanations_contain(finding.explanations, explanation)) finding.explanations.push_back(explanation);
  }
  finding.ocr_repairs = std::move(ocr_repairs);
  finding.categories = {category};
  finding.token_ids = std::move(token_ids);
  finding.piece_token_ids = std::move(piece_token_ids);
  store.result.findings.push_back(std::move(finding));
  store.merge_index.emplace(std::move(key), store.result.findings.size() - 1);
}

ReadingRanks reading_ranks(std::span<const CanonicalBlock> blocks) {
  ReadingRanks ranks;
  for (const CanonicalBlock& block : blocks) {
    // ranks.size() is read before the insertion, so the first token gets 0; a repeated id keeps
    // its first rank and uses up no number.
    for (const PersonalDataToken* token : block.tokens) ranks.emplace(token->token_id, ranks.size());
  }
  return ranks;
}

bool finding_order_less(const PersonalDataFinding& a, const PersonalDataFinding& b, const ReadingRanks& ranks) {
  const auto rank = [&](const PersonalDataFinding& f) -> std::optional<std::size_t> {
    if (f.piece_token_ids.empty()) return std::nullopt;
    const auto it = ranks.find(f.piece_token_ids.front());
    return it == ranks.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  };
  const auto first_start = [](const PersonalDataFinding& f) -> std::optional<std::uint64_t> {
    return f.pieces.empty() ? std::nullopt : std::optional<std::uint64_t>(f.pieces.front().source_start);
  };
  // An absent value sorts first: std::optional orders nullopt below any value.
  if (const auto ra = rank(a), rb = rank(b); ra != rb) return ra < rb;
  if (const auto sa = first_start(a), sb = first_start(b); sa != sb) return sa < sb;
  if (a.page_index != b.page_index) return a.page_index < b.page_index;
  return a.token_ids < b.token_ids;
}

void finish_findings_page(FindingsStore& store, std::span<const CanonicalBlock> blocks) {
  // Only the first tokens of the page's findings are ever ranked; a page's
  // token ids are unique, so a token's rank is its position in reading order,
  // as reading_ranks gives it.
  std::unordered_set<std::uint64_t> wanted;
  for (std::size_t i = store.page_first_finding; i < store.result.findings.size(); ++i) {
    const PersonalDataFinding& finding = store.result.findings[i];
    if (!finding.piece_token_ids.empty()) wanted.insert(finding.piece_token_ids.front());
  }
  ReadingRanks ranks;
  std::size_t position = 0;
  for (const CanonicalBlock& block : blocks) {
    // Stops once every wanted token is ranked, at once if none is wanted. Until then position
    // counts unwanted tokens too: with blocks {5, 9} and {2} and only 2 wanted, its rank is 2.
    if (ranks.size() == wanted.size()) break;
    for (const PersonalDataToken* token : block.tokens) {
      if (wanted.contains(token->token_id)) ranks.emplace(token->token_id, position);
      ++position;
    }
  }
  auto first = store.result.findings.begin() + static_cast<std::ptrdiff_t>(store.page_first_finding);
  std::stable_sort(first, store.result.findings.end(), [&](const PersonalDataFinding& a, const PersonalDataFinding& b) {
    return finding_order_less(a, b, ranks);
  });
  store.merge_index.clear();
  // Moves the start past the sorted findings, so a later sort leaves them in place.
  store.page_first_finding = store.result.findings.size();
}

}  // namespace quorvanta::pii
