// The duplicates window's view, read as element trees by widget id and text.
#include <gtest/gtest.h>

#include "desktop/duplicates_view/duplicates_view.h"
#include "tests/desktop/duplicates/duplicates_harness.h"

namespace quorvanta::desktop::duplicates {
namespace {

using testing::group;
using testing::window_with;

const look::Theme kLight = look::app_palette(1, 0);

// The first element whose own text is `text`, depth first.
const E* with_text(const E& e, std::string_view text) {
  // An element is tested before its children. The result points into the tree that was passed in,
  // so it is valid only as long as that tree lives.
  if (e.props.text == text) return &e;
  for (const E& child : e.children) {
    if (const E* hit = with_text(child, text)) return hit;
  }
  return nullptr;
}
// The button holding the text.
const E* button_with(const E& e, std::string_view text) {
  // The text may sit in a label deep inside the button. Parents are tested first, so with nested
  // buttons the outermost one is returned.
  if (e.props.kind == ui::Kind::Button && with_text(e, text)) return &e;
  for (const E& child : e.children) {
    if (const E* hit = button_with(child, text)) return hit;
  }
  return nullptr;
}
// A button counts as enabled only if it also has a message to send. A missing one counts as not
// enabled, so a test that needs the button to exist has to check that separately.
bool enabled(const E* e) { return e != nullptr && e->props.enabled && e->on_press.has_value(); }

DuplicatesWindow one_group() {
  // The helper makes the photo in Pictures the keeper and starts with the copy in Downloads
  // selected. Tests that need an empty selection clear it themselves.
  DuplicatesWindow w = window_with({group({"/p/Pictures/a.jpg", "/p/Downloads/a.jpg"})});
  w.scan.exact_groups[0].suggestion = std::string(dl::kExactSuggestion);
  return w;
}

TEST(DuplicatesView, AFailedScanShowsOnlyItsError) {
  DuplicatesWindow w;
  // A window made by default counts as scanning, so a failed scan has to switch that off as well
  // as set its error.
  w.scanning = false;
  w.error = "This selection has more than 50,000 photos.";
  const E tree = duplicates_view(w, kLight);
  const E* panel = tree.find("duplicates-header-panel");
  ASSERT_NE(panel, nullptr);
  // The search is limited to the header panel, so the sentence has to be there and not just
  // somewhere in the window.
  EXPECT_NE(with_text(*panel, "This selection has more than 50,000 photos."), nullptr);
  EXPECT_TRUE(enabled(panel->find("duplicates-close")));
  EXPECT_EQ(panel->find("duplicates-close")->on_press, Message(msg::CloseWindow{}));
  EXPECT_EQ(tree.find("duplicates-sidebar"), nullptr);
  EXPECT_EQ(tree.find("duplicates-save-list"), nullptr);
  // Without a result the title carries no photo count.
  EXPECT_EQ(tree.find("duplicates-title")->props.text, "Duplicates");
}

TEST(DuplicatesView, TheFirstScanShowsItsProgress) {
  DuplicatesWindow w;
  // The first number is the total and the second the photos done: 10 of 40 gives 25%.
  w.scan_progress = {40, 10, 0, 1};
  const E tree = duplicates_view(w, kLight);
  EXPECT_EQ(tree.find("duplicates-title")->props.text, "Scanning 10 of 40 photos · 25%");
  EXPECT_EQ(tree.find("duplicates-stop")->on_press, Message(msg::StopScan{}));
  EXPECT_NE(tree.find("duplicates-progress"), nullptr);
  // The header of the exact copies is there with zeros from the start, while the list of groups is
  // missing until there is something to put in it.
  EXPECT_EQ(tree.find("duplicates-exact-header")->props.text, "EXACT COPIES · 0 groups · 0 B");
  EXPECT_EQ(tree.find("duplicates-groups"), nullptr);
  EXPECT_NE(with_text(*tree.find("duplicates-header-panel"), "Finding duplicates…"), nullptr);
  EXPECT_FALSE(enabled(tree.find("duplicates-save-list")));
}

TEST(DuplicatesView, AGroupOfThirteenHasPages) {
  std::vector<Path> paths;
  // The names run from p10 to p22, all with two digits, so sorting them by text gives the same
  // order as sorting by number.
  for (int i = 0; i < 13; ++i) paths.push_back("/p/Downloads/p" + std::to_string(10 + i) + ".jpg");
  DuplicatesWindow w = window_with({group(paths)});
  const E tree = duplicates_view(w, kLight);
  EXPECT_FALSE(enabled(tree.find("duplicates-previous-page")));
  EXPECT_EQ(tree.find("duplicates-next-page")->on_press, Message(msg::TurnPage{1}));
  // A page holds 12 cards. Page 0 has the cards 0 to 11, shown to the user as 1–12, and the
  // thirteenth photo stands alone on page 1.
  EXPECT_EQ(tree.find("duplicates-page-range")->props.text, "1–12 of 13");
  EXPECT_NE(tree.find("duplicates-card-11"), nullptr);
  EXPECT_EQ(tree.find("duplicates-card-12"), nullptr);
  w.page = 1;
  const E second = duplicates_view(w, kLight);
  EXPECT_EQ(second.find("duplicates-page-range")->props.text, "13–13 of 13");
  EXPECT_FALSE(enabled(second.find("duplicates-next-page")));
  EXPECT_TRUE(enabled(second.find("duplicates-previous-page")));
}

TEST(DuplicatesView, TheGridFollowsTheWidth) {
  struct Case {
    float width;
    int columns;
    float card;
  };
  // 32 px go to the margins and 12 px to each gap. At 699 that leaves 667: four cards of 180 need
  // 756, so three share 667 - 24. At 200 only 168 remain, yet the card keeps its 180. At 1800,
  // nine cards would need 1716 of the 1768, but the count stops at 8.
  for (const Case c : {Case{200, 1, 180}, Case{699, 3, (667 - 24) / 3.0F}, Case{1800, 8, (1768 - 84) / 8.0F}}) {
    const GridGeometry g = duplicates_grid_geometry(c.width);
    EXPECT_EQ(g.columns, c.columns) << c.width;
    EXPECT_FLOAT_EQ(g.card_width, c.card) << c.width;
  }
  DuplicatesWindow w = one_group();
  const E narrow = duplicates_compare_view(w, kLight, 200);
  // The view is given the same width as the first case above and has to use the card width worked
  // out there.
  EXPECT_EQ(narrow.find("duplicates-card-0")->props.width, ui::Length::fixed(180));
}

TEST(DuplicatesView, CardsShowTheirPhoto) {
  DuplicatesWindow w = one_group();
  auto& keeper = w.scan.exact_groups[0].members[0];
  auto& copy = w.scan.exact_groups[0].members[1];
  // The cards are numbered in member order, so the checks on card 0 and card 1 hold only if the
  // keeper comes first.
  ASSERT_EQ(keeper.path, Path("/p/Pictures/a.jpg"));
  keeper.dimensions = dl::PhotoDimensions{4000, 3000};
  // Sizes are shown in decimal units, so 2500000 bytes read as 2.5 MB.
  keeper.size = 2500000;
  // The date has the form used in EXIF data, with colons between year, month and day. The card
  // drops the seconds and turns 15:05 into 3:05 PM.
  keeper.date_taken = "2023:07:04 15:05:09";
  // Selections and outcomes are matched to a photo by its path, so the new name has to be set
  // before the lines below copy it.
  copy.path = "/p/Downloads/a very long name of a photo that never fits in one card.jpg";
  w.selected = {copy.path};
  MoveOutcome failed;
  failed.path = copy.path;
  failed.skip = MoveSkip::Changed;
  w.outcomes = {failed};
  const E tree = duplicates_compare_view(w, kLight, 200);
  const E& first = *tree.find("duplicates-card-0");
  const E& second = *tree.find("duplicates-card-1");
  EXPECT_NE(with_text(first, "4000 × 3000 · jpg · 2.5 MB"), nullptr);
  EXPECT_NE(with_text(first, "Jul 4, 2023, 3:05 PM"), nullptr);
  EXPECT_NE(with_text(first, "Keep"), nullptr);
  EXPECT_NE(with_text(first, "Pictures"), nullptr);
  // The keeper gets no check box, since it is not one of the copies that can be chosen.
  EXPECT_EQ(first.find("duplicates-select-0"), nullptr);
  // This member has no dimensions, and the line leaves them out instead of showing a blank or
  // zero.
  EXPECT_NE(with_text(second, "jpg · 100 B"), nullptr);
  bool elided = false;
  // Only the direct children of the card's first child are searched for the shortened name.
  for (const E& child : second.children.front().children) elided |= child.props.text.find("…") != std::string::npos;
  EXPECT_TRUE(elided);
  ASSERT_NE(second.find("duplicates-outcome-1"), nullptr);
  // Wrapped into the card's width.
  EXPECT_EQ(second.find("duplicates-outcome-1")->props.text, "Changed since the scan;\nnot moved.");
  const E* box = second.find("duplicates-select-1");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->props.checked);
  ASSERT_TRUE(box->on_toggle);
  // The handler gets the new state of the box and turns it into a message. The view itself changes
  // nothing in the window.
  EXPECT_EQ(box->on_toggle(false), Message(msg::SetCopySelected{copy.path, false}));
  EXPECT_EQ(second.find("duplicates-keep-1")->on_press, Message(msg::KeepPhoto{copy.path}));
}

TEST(DuplicatesView, LookAlikesAreLabelledByTheirHashes) {
  struct Case {
    std::optional<std::string> keeper, other;
    std::uint8_t similarity;
    std::string label;
  };
  // Two readable hashes decide by the bits in which they differ, whatever the group's similarity
  // says: ff and 0f differ in 4 and are very similar, ff and 0e differ in 5 and are only similar.
  // A leading plus and capitals are accepted. With a missing hash or a bare plus the similarity
  // decides, 1 for very similar and 2 for similar. Seventeen digits need more than 64 bits, and
  // the label then agrees with the similarity of 2.
  for (const Case& c : {Case{"00000000000000ff", "000000000000000f", 2, "Very similar"},
                        Case{"00000000000000ff", "000000000000000e", 1, "Similar"},
                        Case{"+FF", "ff", 2, "Very similar"},
                        Case{std::nullopt, "ff", 1, "Very similar"},
                        Case{"ff", "xyz", 2, "Similar"},
                        Case{"+", "ff", 1, "Very similar"},
                        Case{"11111111111111111", "ff", 2, "Similar"}}) {
    dl::DuplicateGroup g = group({"/p/k.jpg", "/p/o.jpg"}, true);
    g.similarity = c.similarity;
    g.members[0].perceptual_hash = c.keeper;
    g.members[1].perceptual_hash = c.other;
    EXPECT_EQ(duplicates_similarity_label(g, g.members[1]), c.label) << c.keeper.value_or("-") << " " << c.other.value_or("-");
  }
  DuplicatesWindow w = window_with({}, {group({"/p/k.jpg", "/p/o.jpg"}, true)});
  const E tree = duplicates_compare_view(w, kLight, 699);
  EXPECT_NE(button_with(tree, "Not a match"), nullptr);
  // The message names the other photo and not the keeper, which the group already determines.
  EXPECT_EQ(button_with(tree, "Compare")->on_press, Message(msg::Compare{"/p/o.jpg"}));
}

TEST(DuplicatesView, TheBottomBarFollowsTheSelectionAndTheTrashCheck) {
  DuplicatesWindow w = one_group();
  w.selected.clear();
  E tree = duplicates_view(w, kLight);
  // Saving the list needs no selection, unlike the two moves.
  EXPECT_TRUE(enabled(tree.find("duplicates-save-list")));
  EXPECT_FALSE(enabled(tree.find("duplicates-move-folder")));
  EXPECT_FALSE(enabled(tree.find("duplicates-move-trash")));
  EXPECT_EQ(tree.find("duplicates-selection-total")->props.text, "0 selected · 0 B");

  w.selected = {"/p/Downloads/a.jpg"};
  // The view is a function of the window's state, so the tree is built anew after each change.
  // Elements found in the old tree must not be used after this assignment.
  tree = duplicates_view(w, kLight);
  EXPECT_EQ(tree.find("duplicates-selection-total")->props.text, "1 selected · 100 B");
  EXPECT_TRUE(enabled(tree.find("duplicates-move-folder")));
  EXPECT_FALSE(enabled(tree.find("duplicates-move-trash")));  // no Trash check yet
  EXPECT_EQ(tree.find("duplicates-no-trash"), nullptr);

  // A photo has three states here: no entry means not checked yet, a text is the reason it can't
  // go to the Trash, and an entry without text means that it can. Only the text brings up the
  // note, and only the last state enables the button.
  w.trash_checks = {{"/p/Downloads/a.jpg", "no Trash here"}};
  tree = duplicates_view(w, kLight);
  EXPECT_FALSE(enabled(tree.find("duplicates-move-trash")));
  EXPECT_NE(tree.find("duplicates-no-trash"), nullptr);

  w.trash_checks = {{"/p/Downloads/a.jpg", std::nullopt}};
  tree = duplicates_view(w, kLight);
  EXPECT_EQ(tree.find("duplicates-move-trash")->on_press, Message(msg::AskMoveToTrash{}));
  EXPECT_EQ(tree.find("duplicates-no-trash"), nullptr);

  // The selection and the passed Trash check are still in place, so it is the busy flag alone that
  // disables the buttons and the check box.
  w.busy = true;
  tree = duplicates_view(w, kLight);
  for (const char* id : {"duplicates-save-list", "duplicates-move-folder", "duplicates-move-trash"}) {
    EXPECT_FALSE(enabled(tree.find(id))) << id;
  }
  EXPECT_FALSE(tree.find("duplicates-select-1")->props.enabled);
  EXPECT_FALSE(tree.find("duplicates-select-1")->on_toggle);
}

TEST(DuplicatesView, TheConfirmationLiesOverTheWindow) {
  DuplicatesWindow w = one_group();
  w.trash_checks = {{"/p/Downloads/a.jpg", std::nullopt}};
  w.confirm_trash = true;
  const E tree = duplicates_view(w, kLight);
  // The root becomes a stack, which lays the question over the window's normal content.
  EXPECT_EQ(tree.props.kind, ui::Kind::Stack);
  EXPECT_EQ(tree.find("duplicates-trash-question")->props.text, "Move 1 photo to the Trash?");
  EXPECT_EQ(tree.find("duplicates-confirm-trash")->on_press, Message(msg::ConfirmMoveToTrash{}));
  EXPECT_EQ(tree.find("duplicates-cancel-trash")->on_press, Message(msg::CancelMoveToTrash{}));
  // The widget's name is also a constant for other code. It is compared as a string so that the
  // characters count and not the addresses.
  EXPECT_EQ(std::string(kConfirmTrashWidget), "duplicates-confirm-trash");
  EXPECT_EQ(tree.find("duplicates-trash-lookalikes"), nullptr);
  EXPECT_NE(with_text(tree, "You can put them back from the Trash."), nullptr);
}

// Look-alikes start chosen with the copies; the question says how many of
// the photos are not exact copies.
TEST(DuplicatesView, TheConfirmationNamesTheLookAlikesItWouldMove) {
  // The two photos to move are the copy in Downloads and the small picture. The keeper of each
  // group is not counted.
  DuplicatesWindow w = window_with({group({"/p/Pictures/a.jpg", "/p/Downloads/a.jpg"})},
                                   {group({"/p/Pictures/b.jpg", "/p/Pictures/b small.jpg"}, true)});
  w.confirm_trash = true;
  const E tree = duplicates_view(w, kLight);
  EXPECT_EQ(tree.find("duplicates-trash-question")->props.text, "Move 2 photos to the Trash?");
  const E* note = tree.find("duplicates-trash-lookalikes");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->props.text, "1 of them is a look-alike, not an exact copy.");
  EXPECT_NE(with_text(tree, "You can put them back from the Trash."), nullptr);
}

TEST(DuplicatesView, TheComparisonSharesZoomAndPan) {
  DuplicatesWindow w = window_with({}, {group({"/p/k.jpg", "/p/o.jpg"}, true)});
  // Naming the other photo is enough to open the comparison. The keeper comes from the current
  // group.
  w.compare = Path("/p/o.jpg");
  E tree = duplicates_compare_view(w, kLight, 699);
  EXPECT_NE(tree.find("duplicates-compare-keeper"), nullptr);
  EXPECT_NE(tree.find("duplicates-compare-other"), nullptr);
  EXPECT_EQ(tree.find("duplicates-zoom-reset")->props.id, "duplicates-zoom-reset");
  EXPECT_NE(with_text(*tree.find("duplicates-zoom-reset"), "Fit"), nullptr);
  EXPECT_FALSE(enabled(tree.find("duplicates-zoom-in")));  // no previews yet
  EXPECT_EQ(tree.find("duplicates-zoom-in")->props.tooltip, "Zoom in");

  // Four by four pixels with four bytes each. Both panes need a picture before zooming is enabled,
  // and one handle can serve for both.
  const auto picture = *jobs::make_image_handle(std::vector<std::uint8_t>(4 * 4 * 4, 9), 4, 4);
  w.thumbnails.insert_or_assign("/p/k.jpg", picture);
  w.thumbnails.insert_or_assign("/p/o.jpg", picture);
  w.zoom = 1.25F;
  tree = duplicates_compare_view(w, kLight, 699);
  EXPECT_NE(with_text(*tree.find("duplicates-zoom-reset"), "125 %"), nullptr);
  // The message carries a factor and not the new zoom. Zooming out sends 0.8, which is 1 / 1.25,
  // so one step in and one step out cancel each other.
  EXPECT_EQ(tree.find("duplicates-zoom-in")->on_press, Message(msg::Zoom{1.25F}));
  EXPECT_EQ(tree.find("duplicates-zoom-out")->on_press, Message(msg::Zoom{0.8F}));
  EXPECT_NE(tree.find("duplicates-compare-keeper-picture"), nullptr);
  EXPECT_NE(tree.find("duplicates-compare-other-picture"), nullptr);
  EXPECT_EQ(duplicates_zoom_label(8.0F), "800 %");
  // A zoom of 1 is the picture fitted to its pane, so it is named that instead of 100 %.
  EXPECT_EQ(duplicates_zoom_label(1.0F), "Fit");
}

TEST(DuplicatesView, ADisabledCheckBoxSendsNothing) {
  EXPECT_EQ(duplicates_check_toggle_message("/p/a.jpg", true), Message(msg::SetCopySelected{"/p/a.jpg", true}));
  DuplicatesWindow w = one_group();
  // The open question is enough to lock the check boxes beneath it. The handler is removed too, so
  // a toggle has nothing to call.
  w.confirm_trash = true;
  const E tree = duplicates_compare_view(w, kLight, 699);
  const E* box = tree.find("duplicates-select-1");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->props.enabled);
  EXPECT_FALSE(box->on_toggle);
}

TEST(DuplicatesView, TilesShowPreviewsFailuresAndPlaceholders) {
  DuplicatesWindow w = one_group();
  const Path p = "/p/Downloads/a.jpg";
  // No thumbnail and no failure are known for this path yet, so the tile holds a single icon,
  // drawn as a character of the icon font.
  const E placeholder = duplicates_thumbnail_view(w, kLight, p, 180);
  ASSERT_EQ(placeholder.children.size(), 1U);
  EXPECT_EQ(placeholder.children[0].props.font.family, "lucide");
  // The map holds either a picture or the text of the failure. The large tile shows that text
  // below a general sentence.
  w.thumbnails.insert_or_assign(p, std::unexpected(std::string("Preview /p/Downloads/a.jpg: source changed")));
  const E failed = duplicates_thumbnail_view(w, kLight, p, 180);
  EXPECT_NE(with_text(failed, "Can't preview this photo"), nullptr);
  EXPECT_NE(with_text(failed, "Preview /p/Downloads/a.jpg: source changed"), nullptr);
  // A tile of 40 px shows the failure without the sentence.
  EXPECT_EQ(with_text(duplicates_thumbnail_view(w, kLight, p, 40), "Can't preview this photo"), nullptr);
  const auto picture = *jobs::make_image_handle(std::vector<std::uint8_t>(4 * 4 * 4, 9), 4, 4);
  // The failure is still stored for this path, so the picture in the small tile can only come from
  // the image cache.
  w.image_cache.emplace_back(p, picture);
  const E small = duplicates_thumbnail_view(w, kLight, p, 40);
  ASSERT_EQ(small.children.size(), 1U);
  EXPECT_EQ(small.children[0].props.kind, ui::Kind::Image);
  EXPECT_EQ(small.props.width, ui::Length::fixed(40));
}

TEST(DuplicatesView, TheSidebarNamesTheGroups) {
  DuplicatesWindow w = window_with({group({"/p/Pictures/a.jpg", "/p/Downloads/a.jpg"})},
                                   {group({"/p/k.jpg", "/p/o.jpg"}, true)});
  const E tree = duplicates_selection_summary(w, kLight);
  // The size counts what the copies take beyond the keeper: two files of 100 B give 100 B and not
  // 200.
  EXPECT_EQ(tree.find("duplicates-exact-header")->props.text, "EXACT COPIES · 1 group · 100 B");
  const E* list = tree.find("duplicates-groups");
  ASSERT_NE(list, nullptr);
  // The rows are the exact group, the header of the look-alikes and their group. The header of the
  // exact copies stands outside the list.
  ASSERT_EQ(list->props.row_count, 3U);
  const E first = list->row(0);
  EXPECT_NE(with_text(first, "2 copies · 100 B each"), nullptr);
  EXPECT_NE(with_text(first, "1 selected"), nullptr);
  EXPECT_EQ(list->row(1).find("duplicates-similar-header")->props.text, "LOOK-ALIKES · 1 group");
  const E look_alike = list->row(2);
  EXPECT_NE(with_text(look_alike, "2 look-alikes"), nullptr);
  // Group numbers run on from the exact groups into the look-alikes, so this is group 1 although
  // it is in row 2.
  EXPECT_EQ(look_alike.find("duplicates-group-1")->on_press, Message(msg::SelectGroup{1}));
  // With its only copy gone the group has nothing left to decide, and a newly built row says so.
  w.gone.insert("/p/Downloads/a.jpg");
  EXPECT_NE(with_text(duplicates_selection_summary(w, kLight).find("duplicates-groups")->row(0), "Done"), nullptr);
}

}  // namespace
}  // namespace quorvanta::desktop::duplicates
