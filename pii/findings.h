// Recording personal-data findings: the one way every detector pass records
// what it found, merging detections of the same tokens into one finding, and
// the order in which a page's findings are returned.
//
// A FindingsStore belongs to one scan on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pii/canonical.h"
#include "pii/model.h"

namespace quorvanta::pii {

// A look-alike character a detector read as a digit: where it stands in the
// canonical text of the block, what was recognised and what it stands for.
struct RepairCandidate {
  std::uint64_t canonical_position = 0;
  char32_t recognised = 0;
  char32_t replacement = 0;
};

// The findings of one scan under construction. Detections of the same token
// set on the same page merge through `merge_index`, which holds only the
// current page's findings.
struct FindingsStore {
  PersonalDataScanResult result;
  std::uint64_t page_index = 0;
  std::size_t page_first_finding = 0;
  std::map<std::pair<std::vector<std::uint64_t>, std::uint64_t>, std::size_t> merge_index;
};

// Starts recording the findings of page `page_index`.
void begin_findings_page(FindingsStore& store, std::uint64_t page_index);

// Records a finding of `category` over the canonical byte range [start, end)
// of `block` (of the current page), or merges it into the finding that
// covers the same tokens. Appends ocr_repair to the explanations when a
// repair candidate maps to a word. A span that covers no word records
// nothing.
void add_finding(FindingsStore& store, const CanonicalBlock& block, std::uint64_t start, std::uint64_t end,
                 PersonalDataCategory category, std::vector<FindingExplanation> explanations,
                 std::span<const RepairCandidate> repairs);

// The position of every token when the page's blocks are read in order,
// each block in its canonical token order.
using ReadingRanks = std::unordered_map<std::uint64_t, std::size_t>;
ReadingRanks reading_ranks(std::span<const CanonicalBlock> blocks);

// Reading order of findings: the rank of the first token, the start of the
// first piece, the page, then the token ids.
bool finding_order_less(const PersonalDataFinding& a, const PersonalDataFinding& b, const ReadingRanks& ranks);

// Sorts the current page's findings into reading order (stably) and forgets
// them for merging.
void finish_findings_page(FindingsStore& store, std::span<const CanonicalBlock> blocks);

}  // namespace quorvanta::pii
