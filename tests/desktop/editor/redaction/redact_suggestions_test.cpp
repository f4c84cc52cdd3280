/*
 * Merges hand-made scan answers into the redaction state and checks what becomes of them, with no
 * picture read and no detector run. found() and answer() build a result, scan() puts the state
 * into a running scan and merges it, and the tests then add, hide or restore regions. A plain
 * RedactState keeps suggestions that are added by hand, while one from redact_state_new turns them
 * into regions during the merge. There, regions and clean->region_categories run in parallel, one
 * category per region.
 */
#include <gtest/gtest.h>

#include "desktop/editor/redaction/redact.h"
#include "desktop/jobs/editor_output.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using K = RedactSuggestionKind;
using C = RedactCategory;
// The initialisers must keep pace with kCategoryCount: too many fail to compile, but too few leave
// the remaining categories silently off.
constexpr std::array<bool, kCategoryCount> kAllOn{true, true, true, true, true, true};

engines::vision::RedactionSuggestion found(K kind, double x, std::string label = "x") {
  // The box is 20 wide and 10 high with its top at y = 10, so x alone tells suggestions apart; the
  // area and hit checks below depend on this size.
  return {std::move(label), 99, x, 10, 20, 10, static_cast<std::uint8_t>(kind)};
}

RedactScanResult answer(std::vector<engines::vision::RedactionSuggestion> suggestions) {
  RedactScanResult r;
  r.suggestions = std::move(suggestions);
  return r;
}

// Runs a scan of `kind` as the host starts it and merges the answer.
void scan(RedactState& s, RedactScanKind kind, const RedactScanResult& result) {
  // The merge call is not given the kind, so it has to be in the state beforehand; it decides
  // which group of suggestions is replaced.
  s.scan_running = kind;
  s.scan_restart = kind;
  s.scanning = true;
  redact_apply_scan(s, result, false);
}

std::vector<K> kinds(const RedactState& s) {
  std::vector<K> out;
  for (const auto& sug : s.suggestions) out.push_back(sug.kind);
  return out;
}

std::vector<double> xs(const std::vector<RedactRegion>& regions) {
  std::vector<double> out;
  for (const auto& r : regions) out.push_back(r.rect.x);
  return out;
}

TEST(RedactSuggestions, EachScanReplacesOnlyItsOwnGroup) {
  RedactState s;
  scan(s, kScanText, answer({found(K::Email, 0), found(K::Face, 30), found(K::Phone, 60)}));
  EXPECT_EQ(kinds(s), (std::vector<K>{K::Email, K::Phone}));  // a face from a text scan is dropped
  EXPECT_TRUE(s.text_scanned);
  EXPECT_FALSE(s.faces_scanned);
  EXPECT_FALSE(s.scanning);
  EXPECT_EQ(s.scan_restart, kScanNone);

  // The card and the failed text outcome belong to the other group, so this faces and codes scan
  // must drop both and leave the earlier text results alone.
  RedactScanResult faces = answer({found(K::Face, 100), found(K::Qr, 130), found(K::Card, 160)});
  faces.faces = DetectorOutcome{engines::vision::DetectionKind::unavailable, "no faces here"};
  faces.text = DetectorOutcome{engines::vision::DetectionKind::failed, "must stay"};
  scan(s, kScanFacesAndCodes, faces);
  EXPECT_EQ(kinds(s), (std::vector<K>{K::Email, K::Phone, K::Face, K::Qr}));
  EXPECT_EQ(s.faces_outcome.message, "no faces here");
  EXPECT_EQ(s.text_outcome.kind, engines::vision::DetectionKind::none);

  scan(s, kScanFacesAndCodes, answer({found(K::Barcode, 10)}));
  EXPECT_EQ(kinds(s), (std::vector<K>{K::Email, K::Phone, K::Barcode}));
  std::vector<std::uint64_t> ids;
  for (const auto& sug : s.suggestions) ids.push_back(sug.id);
  // Ids keep counting across scans and a dropped suggestion uses none: Email 0, Phone 1, Face 2,
  // Qr 3, Barcode 4. Replaced ids are not handed out again, so an id held in accepted cannot come
  // to mean a newer suggestion.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1, 4}));

  scan(s, kScanEverything, answer({found(K::Address, 0)}));
  EXPECT_EQ(kinds(s), (std::vector<K>{K::Address}));
  EXPECT_EQ(s.suggestions[0].id, 5u);
}

// With hide_names set before the merge, names are dropped for good; set afterwards, the flag only
// filters what is already stored.
TEST(RedactSuggestions, HiddenNamesAreNotStored) {
  RedactState s;
  s.hide_names = true;
  scan(s, kScanText, answer({found(K::Name, 0), found(K::Email, 30), found(K::Name, 60)}));
  EXPECT_EQ(kinds(s), (std::vector<K>{K::Email}));
}

TEST(RedactSuggestions, OfferedUnlessAcceptedFilteredOrCoveredByABox) {
  RedactState s;
  scan(s, kScanEverything,
       answer({found(K::Face, 0), found(K::Email, 50), found(K::Text, 100), found(K::Name, 150)}));
  // A 20 × 10 face at (0, 10): a box over 95 % of it covers it, a stroke does not.
  RedactRegion stroke;
  stroke.stroke = RedactStroke{{{1, 15}, {19, 15}}, 40};
  // This rectangle contains the whole face, so only the presence of a stroke keeps the region from
  // counting as cover.
  stroke.rect = core::ParamRect{0, 0, 40, 40};
  s.regions = {stroke};
  EXPECT_TRUE(redact_suggestion_pending(s, s.suggestions[0]));
  RedactRegion box;
  // The box spans x 1 to 20 of the face's 0 to 20: 190 of 200 square units, exactly 95 %, so the
  // threshold itself already counts as covered.
  box.rect = core::ParamRect{1, 10, 19, 10};
  s.regions.push_back(box);
  EXPECT_FALSE(redact_suggestion_pending(s, s.suggestions[0]));
  s.regions.back().rect.width = 17;  // 85 %
  EXPECT_TRUE(redact_suggestion_pending(s, s.suggestions[0]));

  EXPECT_FALSE(redact_suggestion_pending(s, s.suggestions[2]));  // plain text only on request
  s.suggest_all_text = true;
  EXPECT_TRUE(redact_suggestion_pending(s, s.suggestions[2]));
  s.hide_names = true;
  EXPECT_FALSE(redact_suggestion_pending(s, s.suggestions[3]));
  s.accepted.insert(s.suggestions[1].id);
  EXPECT_FALSE(redact_suggestion_pending(s, s.suggestions[1]));
  // The face is pending again at 85 % cover and the text is on request; the accepted e-mail and
  // the hidden name are left out of the counts.
  EXPECT_EQ(redact_suggestion_groups(s), (std::vector<SuggestionGroup>{{K::Face, 1}, {K::Text, 1}}));
  EXPECT_EQ(redact_suggestion_at(s, {110, 15}), s.suggestions[2].id);
  // The point lies inside the e-mail box, x 50 to 70, but an accepted suggestion can no longer be
  // hit.
  EXPECT_EQ(redact_suggestion_at(s, {60, 15}), std::nullopt);
}

TEST(RedactSuggestions, AddingByIdGroupOrAllStopsAtTheLimit) {
  RedactState s;
  scan(s, kScanEverything, answer({found(K::Face, 0), found(K::Email, 30), found(K::Face, 60)}));
  redact_add_suggestion(s, s.suggestions[1].id);
  EXPECT_EQ(xs(s.regions), (std::vector<double>{30}));
  EXPECT_FALSE(s.regions[0].style);
  EXPECT_EQ(s.selected, 0u);
  redact_add_suggestion(s, s.suggestions[1].id);  // no longer pending
  EXPECT_EQ(s.regions.size(), 1u);
  redact_add_suggestion_group(s, K::Face);
  // A group is appended in suggestion order behind the existing regions, and the selection moves
  // to the last one added.
  EXPECT_EQ(xs(s.regions), (std::vector<double>{30, 0, 60}));
  EXPECT_EQ(s.selected, 2u);
  EXPECT_EQ(s.accepted, (std::set<std::uint64_t>{0, 1, 2}));

  RedactState full;
  scan(full, kScanEverything, answer({found(K::Face, 0), found(K::Email, 30), found(K::Face, 60)}));
  RedactRegion far;
  // The filler sits away from the suggestions, so it uses up room without covering any of them.
  far.rect = core::ParamRect{150, 80, 1, 1};
  full.regions.assign(1022, far);
  redact_add_all_suggestions(full);
  EXPECT_EQ(full.regions.size(), 1024u);
  // 1022 regions leave room for two of the three suggestions. The third is not marked accepted, so
  // it is not lost without a region.
  EXPECT_EQ(full.accepted, (std::set<std::uint64_t>{0, 1}));
}

TEST(RedactSuggestions, CleanAnswerBuildsCategoriesAndEmptiesTheHistory) {
  RedactState s = redact_state_new(kAllOn, RedactStyle::Pixelate);
  s.undo.resize(3);
  s.redo.resize(2);
  // Switched off before the merge, so the card must go to the hidden list instead of the regions.
  s.clean->enabled[static_cast<int>(C::Cards)] = false;
  scan(s, kScanEverything,
       answer({found(K::Face, 0), found(K::Text, 20), found(K::Card, 40), found(K::Email, 60), found(K::Qr, 80)}));
  EXPECT_TRUE(s.undo.empty());
  EXPECT_TRUE(s.redo.empty());
  ASSERT_EQ(s.clean->items.size(), 4u);  // plain text never becomes a region
  EXPECT_EQ(xs(s.regions), (std::vector<double>{0, 60, 80}));
  EXPECT_EQ(s.clean->region_categories, (std::vector<std::uint8_t>{0, 3, 5}));
  // The chosen style applies to the face only; the e-mail region is solid.
  EXPECT_EQ(s.regions[0].style, RedactStyle::Pixelate);
  EXPECT_EQ(s.regions[1].style, RedactStyle::Solid);
  EXPECT_EQ(xs(s.clean->hidden[static_cast<int>(C::Cards)]), (std::vector<double>{40}));
  // The state was created with this category on, so false here shows that the merge records the
  // switches as they stand at that moment.
  EXPECT_EQ(s.clean->saved_enabled[static_cast<int>(C::Cards)], false);
  EXPECT_EQ(s.clean->saved_face_style, RedactStyle::Pixelate);
  // The clean variant offers nothing to add by hand.
  EXPECT_FALSE(redact_suggestion_pending(s, s.suggestions[0]));
  EXPECT_EQ(redact_suggestion_at(s, {5, 15}), std::nullopt);
}

TEST(RedactSuggestions, CategoryOffAndOnRestoresItsRegionsInOrderAtTheEnd) {
  RedactState s = redact_state_new(kAllOn, RedactStyle::Blur);
  scan(s, kScanEverything,
       answer({found(K::Email, 0), found(K::Face, 20), found(K::Phone, 40), found(K::Card, 60)}));
  // Draws a region by hand; its kDrawnRegion mark keeps it out of the category switches below.
  redact_press(s, {150, 80}, 0, HandleKind::None, {200, 100});
  redact_drag_to(s, {160, 90}, {200, 100});
  redact_finish_drag(s);
  ASSERT_EQ(xs(s.regions), (std::vector<double>{0, 20, 40, 60, 150}));

  redact_clean_set_category(s, C::Contacts, false);
  EXPECT_EQ(xs(s.regions), (std::vector<double>{20, 60, 150}));
  EXPECT_EQ(s.clean->region_categories, (std::vector<std::uint8_t>{0, 2, kDrawnRegion}));
  redact_clean_set_category(s, C::Contacts, false);  // already off: nothing
  EXPECT_EQ(s.regions.size(), 3u);
  redact_clean_set_category(s, C::Contacts, true);
  // Restored regions go to the end, behind the drawn one, but keep their own order: 0 before 40.
  EXPECT_EQ(xs(s.regions), (std::vector<double>{20, 60, 150, 0, 40}));
  EXPECT_EQ(s.clean->region_categories, (std::vector<std::uint8_t>{0, 2, kDrawnRegion, 3, 3}));
  EXPECT_TRUE(s.clean->hidden[static_cast<int>(C::Contacts)].empty());

  redact_clean_set_face_style(s, RedactStyle::Solid);
  EXPECT_EQ(s.regions[0].style, RedactStyle::Solid);
  EXPECT_EQ(s.clean->face_style, RedactStyle::Solid);

  // Switched on with nothing hidden (after a clear): collected from the items.
  redact_clean_set_category(s, C::Faces, false);
  s.clean->hidden[0].clear();
  redact_clean_set_category(s, C::Faces, true);
  EXPECT_EQ(s.regions.back().rect.x, 20);
  // The rebuilt face takes the current face style, not the Blur the state was created with.
  EXPECT_EQ(s.regions.back().style, RedactStyle::Solid);
}

TEST(RedactSuggestions, CategoryBeyondTheLimitStaysOff) {
  RedactState s = redact_state_new(kAllOn, RedactStyle::Blur);
  scan(s, kScanEverything, answer({found(K::Email, 0), found(K::Phone, 40)}));
  redact_clean_set_category(s, C::Contacts, false);
  RedactRegion far;
  far.rect = core::ParamRect{150, 80, 1, 1};
  s.regions.assign(1023, far);
  // Replacing the regions directly means resizing the categories to match, or the two lists would
  // no longer line up.
  s.clean->region_categories.assign(1023, kDrawnRegion);
  redact_clean_set_category(s, C::Contacts, true);
  // 1023 + 2 would pass the limit of 1024, so neither region returns although one would fit.
  // Unlike adding all suggestions, a category comes back whole or stays off with its hidden list
  // intact.
  EXPECT_EQ(s.regions.size(), 1023u);
  EXPECT_FALSE(s.clean->enabled[static_cast<int>(C::Contacts)]);
  EXPECT_EQ(s.clean->hidden[static_cast<int>(C::Contacts)].size(), 2u);
}

TEST(RedactSuggestions, AbandonedScanIsQueuedAgainAndItsAnswerGoesStale) {
  RedactState s;
  s.scan_running = kScanText;
  s.scan_restart = kScanText;
  s.scanning = true;
  s.scan_generation = 4;
  // Kept before the call because cancelling gives the state a fresh flag; the old one must read as
  // cancelled and the new one must not, or the queued scan would stop at once.
  const core::CancelFlag running = s.scan_cancel;
  redact_cancel_scan(s);
  EXPECT_FALSE(s.scanning);
  EXPECT_EQ(s.scan_request, kScanText);
  EXPECT_EQ(s.scan_restart, kScanNone);
  // The raised generation is what makes a late answer from the abandoned scan recognisable as
  // stale.
  EXPECT_EQ(s.scan_generation, 5u);
  EXPECT_TRUE(jobs::cancel_requested(running));
  EXPECT_FALSE(jobs::cancel_requested(s.scan_cancel));

  // With no scan running there is nothing to repeat, so cancelling must not queue one.
  RedactState idle;
  redact_cancel_scan(idle);
  EXPECT_EQ(idle.scan_request, kScanNone);
}

}  // namespace
}  // namespace quorvanta::desktop::editor::redact
