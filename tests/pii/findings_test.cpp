// Recording, merging and ordering personal-data findings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pii/findings.h"

namespace quorvanta::pii {
namespace {

using enum PersonalDataCategory;

PersonalDataToken word(std::string text, std::uint64_t id, double left, std::int64_t line = 0,
                       std::int64_t block = 0) {
  return PersonalDataToken{std::move(text), id, ocr::quad_from_box(left, 10.0 * static_cast<double>(line), 40, 10),
                           line, block};
}

// One scanned page: the page, its canonical text and a store on that page.
struct Scan {
  PersonalDataPage page;
  CanonicalText canonical;
  FindingsStore store;

  // The store has to be opened for the page before the first finding is added, so the constructor
  // does it with the same index the page carries.
  explicit Scan(std::vector<PersonalDataToken> tokens, std::uint64_t index = 0) : page{std::move(tokens), index} {
    canonical = build_canonical_text(page, 1000);
    begin_findings_page(store, index);
  }
  // A missing block throws through at() and fails the test, instead of reading past the end.
  const CanonicalBlock& block(std::size_t i = 0) const { return canonical.blocks.at(i); }
  // Gives the first occurrence as an offset into the block text. The needle must occur, since a
  // failed find would turn into a huge offset.
  std::uint64_t at(std::string_view needle, std::size_t b = 0) const { return block(b).text.find(needle); }
  void add(std::size_t b, std::uint64_t start, std::uint64_t end, PersonalDataCategory category,
           std::vector<FindingExplanation> explanations, std::vector<RepairCandidate> repairs = {}) {
    add_finding(store, block(b), start, end, category, std::move(explanations), repairs);
  }
  // The reference follows the live list. Another add() may move its elements, so read
  // findings()[0] again afterwards rather than keeping a reference to it.
  const std::vector<PersonalDataFinding>& findings() const { return store.result.findings; }
};

TEST(Findings, OneTokenReachedByTwoPassesIsOneFinding) {
  Scan scan({word("mail", 1, 0), word("ann@example.org", 2, 50)});
  const CanonicalBlock& block = scan.block();
  // The text pass records every token span, the e-mail pass the address.
  for (std::size_t i = 0; i < block.tokens.size(); ++i) {
    scan.add(0, block.token_spans[i].start, block.token_spans[i].end, text,
             {FindingExplanation::format_match(labels::kOcrText)});
  }
  // The address covers token 2 exactly, the same token set as the text finding recorded for it, so
  // both become one finding. "mail" keeps its own, which makes two in all.
  scan.add(0, scan.at("ann"), block.text.size(), email, {FindingExplanation::format_match(labels::kEmail)});
  finish_findings_page(scan.store, scan.canonical.blocks);

  ASSERT_EQ(scan.findings().size(), 2u);
  const PersonalDataFinding& address = scan.findings()[1];
  EXPECT_EQ(address.token_ids, std::vector<std::uint64_t>{2});
  EXPECT_EQ(address.categories, (CategorySet{text, email}));
  EXPECT_EQ(address.explanations, (std::vector<FindingExplanation>{FindingExplanation::format_match(labels::kOcrText),
                                                                   FindingExplanation::format_match(labels::kEmail)}));
  // Pieces count from the start of their token, not of the block: the address begins at 5 in the
  // block text but is stored as 0 to 15.
  EXPECT_EQ(address.pieces, (std::vector<SpanPiece>{{0, 15, 2}}));
  EXPECT_EQ(address.polygons.size(), 1u);
  EXPECT_TRUE(address.ocr_repairs.empty());
}

TEST(Findings, SpanOverSeparatorsOnlyRecordsNothing) {
  Scan scan({word("a", 1, 0), word("b", 2, 50), word("c", 3, 0, 1)});
  // Offset 1 is the space and offset 3 the line break, which belong to no token. The third span
  // below, from 2 to 2, is empty.
  ASSERT_EQ(scan.block().text, "a b\nc");
  scan.add(0, 1, 2, text, {FindingExplanation::format_match(labels::kOcrText)});
  scan.add(0, 3, 4, text, {FindingExplanation::format_match(labels::kOcrText)});
  scan.add(0, 2, 2, text, {FindingExplanation::format_match(labels::kOcrText)});
  EXPECT_TRUE(scan.findings().empty());
  // The merge index must stay empty as well, or a later finding could be matched to an entry that
  // was never recorded.
  EXPECT_TRUE(scan.store.merge_index.empty());
}

TEST(Findings, RepairedCardCarriesItsRepairAndExplanationsInOrder) {
  // Ids run against the reading order so that sorted and first-seen orders differ.
  Scan scan({word("4111", 40, 0), word("1111", 30, 50), word("1111", 20, 100), word("11l1", 10, 150)});
  // The block text is "4111 1111 1111 11l1", so the l is at 17. Its token starts at 15, which
  // makes the stored repair run from 2 to 3 in token 10.
  const std::uint64_t repaired = scan.at("l");
  scan.add(0, 0, scan.block().text.size(), financial,
           {FindingExplanation::format_match(labels::kPaymentCard), FindingExplanation::checksum()},
           {{repaired, U'l', U'1'}, {scan.at(" "), U'O', U'0'}});  // the second stands on a space
  ASSERT_EQ(scan.findings().size(), 1u);
  const PersonalDataFinding& card = scan.findings()[0];
  // The caller passes two explanations; the third is added because a repair fell on a token.
  EXPECT_EQ(card.explanations,
            (std::vector<FindingExplanation>{FindingExplanation::format_match(labels::kPaymentCard),
                                             FindingExplanation::checksum(), FindingExplanation::ocr_repair()}));
  // The repair on the space at offset 4 is dropped, as no token holds that character.
  EXPECT_EQ(card.ocr_repairs, (std::vector<OcrRepair>{{2, 3, 10, U'l', U'1'}}));
  // token_ids and pieces are sorted by id, while piece_token_ids keeps the reading order. Code
  // that needs the first word on the page must use the latter.
  EXPECT_EQ(card.token_ids, (std::vector<std::uint64_t>{10, 20, 30, 40}));
  EXPECT_EQ(card.piece_token_ids, (std::vector<std::uint64_t>{40, 30, 20, 10}));
  EXPECT_EQ(card.pieces, (std::vector<SpanPiece>{{0, 4, 10}, {0, 4, 20}, {0, 4, 30}, {0, 4, 40}}));
  ASSERT_EQ(card.polygons.size(), 4u);
  EXPECT_LT(card.polygons[0].front().x, card.polygons[3].front().x);  // polygons follow piece_token_ids

  // The same card found again adds no second repair or explanation.
  scan.add(0, 0, scan.block().text.size(), financial,
           {FindingExplanation::format_match(labels::kPaymentCard), FindingExplanation::checksum()},
           {{repaired, U'l', U'1'}});
  EXPECT_EQ(scan.findings()[0].explanations.size(), 3u);
  EXPECT_EQ(scan.findings()[0].ocr_repairs.size(), 1u);
}

TEST(Findings, PiecesOfOneTokenMergeWhenTheyOverlapOrTouch) {
  Scan scan({word("abcdefghij", 1, 0)});
  const std::vector<FindingExplanation> why{FindingExplanation::format_match(labels::kOcrText)};
  scan.add(0, 0, 2, text, why);
  scan.add(0, 6, 8, text, why);
  // The spans share no characters, but both lie in token 1, so one finding keeps two separate
  // pieces.
  ASSERT_EQ(scan.findings().size(), 1u);
  EXPECT_EQ(scan.findings()[0].pieces, (std::vector<SpanPiece>{{0, 2, 1}, {6, 8, 1}}));
  scan.add(0, 1, 4, address, why);  // overlaps the first
  EXPECT_EQ(scan.findings()[0].pieces, (std::vector<SpanPiece>{{0, 4, 1}, {6, 8, 1}}));
  scan.add(0, 4, 6, address, why);  // touches both
  EXPECT_EQ(scan.findings()[0].pieces, (std::vector<SpanPiece>{{0, 8, 1}}));
  // The category is not part of what identifies a finding: address spans join the text finding and
  // add their category to it.
  EXPECT_EQ(scan.findings()[0].categories, (CategorySet{text, address}));
  EXPECT_EQ(scan.findings()[0].explanations, why);  // an explanation already present is not added again
}

TEST(Findings, PartlySharedTokensStaySeparate) {
  Scan scan({word("a", 1, 0), word("b", 2, 50), word("c", 3, 100)});
  // In "a b c" this span covers tokens 1 and 2, and the next covers 2 and 3. Sharing token 2 is
  // not enough, because findings merge only when their token sets are equal.
  scan.add(0, 0, 3, phone, {FindingExplanation::format_match(labels::kInternationalPhone)});
  scan.add(0, 2, 5, phone, {FindingExplanation::format_match(labels::kInternationalPhone)});
  EXPECT_EQ(scan.findings().size(), 2u);
}

TEST(Findings, PageFindingsComeBackInReadingOrder) {
  // "later" is listed first but has block number 2, so it ends up in the second canonical block.
  // Ids also differ from the reading order, so sorting by id would give a wrong result.
  Scan scan({word("later", 5, 0, 0, 2), word("x@y.z", 1, 0, 1, 1), word("DE89", 2, 0, 0, 1),
             word("one", 3, 50, 0, 1)});
  ASSERT_EQ(scan.canonical.blocks.size(), 2u);
  ASSERT_EQ(scan.block(0).text, "DE89 one\nx@y.z");
  // Passes run by category: e-mail (2), then financial (4), then address (6).
  scan.add(0, scan.at("x@"), scan.at("x@") + 5, email, {FindingExplanation::format_match(labels::kEmail)});
  scan.add(1, 0, 5, financial, {FindingExplanation::format_match(labels::kIban)});
  scan.add(0, 2, 8, financial, {FindingExplanation::format_match(labels::kIban)});  // tokens 2 and 3
  scan.add(0, 0, 4, address, {FindingExplanation::format_match(labels::kPostalCode)});
  // Until this call findings stand in the order they were added; it sorts those of the page and
  // clears the merge index.
  finish_findings_page(scan.store, scan.canonical.blocks);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> order;  // first token, first piece start
  for (const PersonalDataFinding& f : scan.findings()) order.emplace_back(f.piece_token_ids[0], f.pieces[0].source_start);
  // The postal code and the IBAN both begin in token 2, so their starts, 0 and 2, decide. The
  // e-mail on the next line follows, then the other block, although the e-mail was recorded first.
  EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 0}, {2, 2}, {1, 0}, {5, 0}}));
  EXPECT_TRUE(scan.store.merge_index.empty());
}

TEST(Findings, FindingsOfDifferentPagesNeverMerge) {
  // Text, token id and position are equal on both pages, so nothing but the page keeps the two
  // findings apart. The first page has the higher number, to tell request order from numeric
  // order.
  const PersonalDataPage first{{word("secret", 1, 0)}, 4};
  const PersonalDataPage second{{word("secret", 1, 0)}, 2};
  FindingsStore store;
  for (const PersonalDataPage* page : {&first, &second}) {
    const CanonicalText canonical = build_canonical_text(*page, 100);
    begin_findings_page(store, page->page_index);
    add_finding(store, canonical.blocks[0], 0, 6, text, {FindingExplanation::format_match(labels::kOcrText)}, {});
    finish_findings_page(store, canonical.blocks);
  }
  ASSERT_EQ(store.result.findings.size(), 2u);
  EXPECT_EQ(store.result.findings[0].page_index, 4u);  // request order, not page-number order
  EXPECT_EQ(store.result.findings[1].page_index, 2u);
}

TEST(Findings, OrderComparesRankStartPageThenTokens) {
  // Maps a token id to its place in the reading order: token 7 comes first, token 8 second.
  const ReadingRanks ranks{{7, 0}, {8, 1}};
  PersonalDataFinding base;
  base.piece_token_ids = {8};
  base.token_ids = {8};
  base.pieces = {{3, 4, 8}};
  base.page_index = 1;
  // Each variant below differs from base in the one field it tests, so a single comparison step
  // decides. Token 99 has no rank and sorts ahead of ranked ones, and a finding without pieces
  // sorts ahead of one starting at 3.
  PersonalDataFinding unranked = base;
  unranked.piece_token_ids = {99};
  PersonalDataFinding earlier_rank = base;
  earlier_rank.piece_token_ids = {7};
  PersonalDataFinding no_pieces = base;
  no_pieces.pieces.clear();
  PersonalDataFinding lower_page = base;
  lower_page.page_index = 0;
  PersonalDataFinding prefix_tokens = base;
  PersonalDataFinding longer_tokens = base;
  // With the rest equal, token lists compare element by element, and {8} comes before {8, 9}.
  longer_tokens.token_ids = {8, 9};
  const std::pair<const PersonalDataFinding*, const PersonalDataFinding*> before[] = {
      {&unranked, &base}, {&earlier_rank, &base}, {&no_pieces, &base}, {&lower_page, &base},
      {&prefix_tokens, &longer_tokens}};
  // Both directions are checked, because a comparison that held both ways would be no valid order
  // for sorting.
  for (const auto& [a, b] : before) {
    EXPECT_TRUE(finding_order_less(*a, *b, ranks));
    EXPECT_FALSE(finding_order_less(*b, *a, ranks));
  }
  // A finding is never less than itself, which standard sorting requires of its comparison.
  EXPECT_FALSE(finding_order_less(base, base, ranks));
}

}  // namespace
}  // namespace quorvanta::pii
