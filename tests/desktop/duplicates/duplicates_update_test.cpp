// The duplicates window's update, on windows made by hand: navigation,
// selection, comparison, guards, stale replies and the events of the work.
#include <gtest/gtest.h>

#include "desktop/duplicates/duplicates_texts.h"
#include "tests/desktop/duplicates/duplicates_harness.h"

namespace quorvanta::desktop::duplicates {
namespace {

using testing::group;
using testing::window_with;

// Sends messages to duplicates_update one at a time, then checks the window state they leave and
// whether the returned task carries work. The tasks are inspected but not run: the tests play the
// worker themselves by sending events with results made by hand. Window holds a map with one
// window under this id, together with the services that the update needs. Generation numbers in
// that window decide whether a reply still counts, and its busy and confirmation flags decide
// whether a request is taken.
const ui::WindowId kId{7};

struct Window {
  Windows windows;
  testing::Inbox inbox;
  // Made from the inbox, so it has to be declared after it.
  Services services = inbox.services();

  explicit Window(DuplicatesWindow w) { windows.insert_or_assign(kId, std::move(w)); }
  // at() throws once the window has left the map, so this works only while the window is open.
  DuplicatesWindow& w() { return windows.at(kId); }
  Task send(Message m) { return duplicates_update(windows, kId, std::move(m), services); }
};

std::vector<Path> numbered(std::string_view folder, int n) {
  // Numbering from 100 gives names of equal length, so their text order is also their number
  // order. Thirteen photos run from p100 to p112.
  std::vector<Path> paths;
  for (int i = 0; i < n; ++i) paths.push_back(Path(folder) / ("p" + std::to_string(100 + i) + ".jpg"));
  return paths;
}

DuplicatesWindow three_groups() {
  // Groups are numbered through both lists: 0 and 1 are the exact groups and 2 is the look-alike
  // group. There are seven photos, three of them keepers, which leaves four copies.
  return window_with({group({"/a/Pictures/1.jpg", "/a/Downloads/1.jpg"}),
                      group({"/a/Pictures/2.jpg", "/a/Downloads/2.jpg", "/a/Other/2.jpg"})},
                     {group({"/a/Pictures/3.jpg", "/a/Pictures/3 small.jpg"}, true)});
}

TEST(DuplicatesUpdate, StepGroupClampsToTheGroups) {
  struct Case {
    std::size_t from;
    int delta;
    std::size_t to;
  };
  // With three groups the last index is 2, so 1 + 5 stops there, and 0 - 1 stays at 0 instead of
  // wrapping around as an unsigned number.
  for (const Case c : {Case{0, -1, 0}, Case{1, 5, 2}, Case{2, -1, 1}, Case{0, 1, 1}}) {
    Window win(three_groups());
    win.w().group_index = c.from;
    // A page and a comparison are set first so that their reset can be seen. The first case resets
    // them even though the group stays the same.
    win.w().page = 1;
    win.w().compare = "/a/Downloads/1.jpg";
    win.send(msg::StepGroup{c.delta});
    EXPECT_EQ(win.w().group_index, c.to) << c.from << " " << c.delta;
    EXPECT_EQ(win.w().page, 0U);
    EXPECT_FALSE(win.w().compare);
  }
}

TEST(DuplicatesUpdate, TurnPageStopsAtTheLastPageOfTwelve) {
  struct Case {
    int members;
    int delta;
    std::size_t page;
  };
  // Pages count from 0. Twelve photos fill page 0, the thirteenth opens page 1, and 25 photos
  // reach page 2. Steps past either end stop at that end.
  for (const Case c : {Case{12, 1, 0}, Case{13, 1, 1}, Case{13, 5, 1}, Case{13, -1, 0}, Case{25, 2, 2}}) {
    Window win(window_with({group(numbered("/g", c.members))}));
    win.send(msg::TurnPage{c.delta});
    EXPECT_EQ(win.w().page, c.page) << c.members << " " << c.delta;
  }
  // Photos moved away do not count.
  Window win(window_with({group(numbered("/g", 13))}));
  // Leaves 12 of the 13 photos, which fit on one page, so there is no page to turn to.
  win.w().gone.insert("/g/p112.jpg");
  win.send(msg::TurnPage{1});
  EXPECT_EQ(win.w().page, 0U);
}

TEST(DuplicatesUpdate, KeeperAndMovedPhotosCannotBeChosen) {
  Window win(three_groups());
  // Together with the next line this is the state a finished move leaves: the photo is gone and no
  // longer selected.
  win.w().gone.insert("/a/Downloads/1.jpg");
  win.w().selected.erase("/a/Downloads/1.jpg");
  const auto before = win.w().selected;
  // A photo that was moved away cannot be kept, so the keeper stays and no work starts.
  EXPECT_FALSE(testing::has_work(win.send(msg::KeepPhoto{"/a/Downloads/1.jpg"})));
  EXPECT_EQ(win.w().scan.exact_groups[0].keeper, "/a/Pictures/1.jpg");
  win.send(msg::SetCopySelected{"/a/Pictures/2.jpg", true});  // a keeper
  win.send(msg::SetCopySelected{"/a/Downloads/1.jpg", true});  // moved away
  win.send(msg::SetCopySelected{"/elsewhere.jpg", true});      // in no group
  EXPECT_EQ(win.w().selected, before);

  // A copy of the current group becomes the keeper and leaves the selection.
  const Task task = win.send(msg::KeepPhoto{"/a/Pictures/1.jpg"});
  EXPECT_EQ(win.w().scan.exact_groups[0].suggestion, "You chose to keep this photo.");
  // The current group is still group 0, while this copy belongs to group 1: selecting is not tied
  // to the group on show.
  win.send(msg::SetCopySelected{"/a/Downloads/2.jpg", false});
  EXPECT_FALSE(win.w().selected.contains("/a/Downloads/2.jpg"));
  // A newly chosen path needs its own answer on whether the Trash takes it, so selecting returns
  // work.
  EXPECT_TRUE(testing::has_work(win.send(msg::SetCopySelected{"/a/Downloads/2.jpg", true})));  // Trash recheck
  EXPECT_TRUE(win.w().selected.contains("/a/Downloads/2.jpg"));
}

TEST(DuplicatesUpdate, SelectCopiesRules) {
  struct Case {
    std::uint8_t rule;
    std::set<Path> selected;
  };
  const std::set<Path> all{"/a/Downloads/1.jpg", "/a/Downloads/2.jpg", "/a/Other/2.jpg", "/a/Pictures/3 small.jpg"};
  // Rule 0 takes the copies in Downloads and rule 1 takes all copies. Rule 2 takes none, and
  // neither does the unknown number 9. The keepers are left out under all of them.
  for (const Case& c : {Case{0, {"/a/Downloads/1.jpg", "/a/Downloads/2.jpg"}}, Case{1, all}, Case{2, {}}, Case{9, {}}}) {
    Window win(three_groups());
    // Starts from nothing, so the result is exactly what the rule itself selects.
    win.w().selected.clear();
    win.send(msg::SelectCopies{c.rule});
    EXPECT_EQ(win.w().selected, c.selected) << int(c.rule);
  }
  // A chosen keeper in Downloads and a moved copy stay out.
  Window win(three_groups());
  win.w().scan.exact_groups[0].keeper = "/a/Downloads/1.jpg";
  win.w().gone.insert("/a/Downloads/2.jpg");
  // Rule 0 would otherwise choose exactly these two photos, so an empty selection shows that both
  // were left out.
  win.send(msg::SelectCopies{0});
  EXPECT_TRUE(win.w().selected.empty());
}

TEST(DuplicatesUpdate, ZoomAndPanStayInTheirRanges) {
  Window win(three_groups());
  // The message carries a factor, not a level: 1 times 0.5 is 0.5, which is raised to the lower
  // limit of 1.
  win.send(msg::Zoom{0.5F});
  EXPECT_EQ(win.w().zoom, 1.0F);
  win.send(msg::Zoom{1.25F});
  EXPECT_FLOAT_EQ(win.w().zoom, 1.25F);
  // Nine further steps would give about 9.3, so the limit of 8 is reached early and has to hold
  // for the rest.
  for (int i = 0; i < 20; ++i) win.send(msg::Zoom{1.25F});
  EXPECT_EQ(win.w().zoom, 8.0F);
  // Movements add up: 1500 and 1500 make 3000, which is cut to 2000, and likewise on the negative
  // side.
  win.send(msg::Pan{1500, -1500});
  win.send(msg::Pan{1500, -1500});
  EXPECT_EQ(win.w().pan, (std::pair{2000.0F, -2000.0F}));
  // Starts from the limited value of 2000 and not from 3000, so moving back takes effect at once.
  win.send(msg::Pan{-100, 10});
  EXPECT_EQ(win.w().pan, (std::pair{1900.0F, -1990.0F}));
  win.send(msg::ResetZoom{});
  EXPECT_EQ(win.w().zoom, 1.0F);
  EXPECT_EQ(win.w().pan, (std::pair{0.0F, 0.0F}));
}

TEST(DuplicatesUpdate, CompareOnlyAnotherMemberOfTheCurrentGroup) {
  Window win(three_groups());
  win.w().group_index = 2;
  // Set so that the return to 1 can be seen when a comparison opens.
  win.w().zoom = 3;
  win.send(msg::Compare{"/a/Pictures/3.jpg"});  // the keeper
  EXPECT_FALSE(win.w().compare);
  win.send(msg::Compare{"/a/Downloads/1.jpg"});  // another group
  EXPECT_FALSE(win.w().compare);
  win.send(msg::Compare{"/a/Pictures/3 small.jpg"});
  EXPECT_EQ(win.w().compare, Path("/a/Pictures/3 small.jpg"));
  EXPECT_EQ(win.w().zoom, 1.0F);
  win.send(msg::Escape{});
  EXPECT_FALSE(win.w().compare);
}

TEST(DuplicatesUpdate, NotSimilarOnlyInLookAlikeGroups) {
  Window win(three_groups());
  // The current group is 0, an exact one. Its photos are identical, so the request is ignored.
  win.send(msg::NotSimilar{"/a/Downloads/1.jpg"});  // an exact group
  EXPECT_EQ(win.w().scan.exact_groups[0].members.size(), 2U);
  win.w().group_index = 2;
  win.send(msg::NotSimilar{"/a/Pictures/3.jpg"});  // its keeper
  EXPECT_EQ(win.w().scan.similar_groups[0].members.size(), 2U);
  // The photo leaves both the group and the selection, so a later move cannot take it. The group
  // stays in the list with only its keeper.
  win.send(msg::NotSimilar{"/a/Pictures/3 small.jpg"});
  EXPECT_EQ(win.w().scan.similar_groups[0].members.size(), 1U);
  EXPECT_FALSE(win.w().selected.contains("/a/Pictures/3 small.jpg"));
}

TEST(DuplicatesUpdate, AStoppedScanIgnoresItsLateEvents) {
  // A new window counts as scanning, so it takes progress right away.
  DuplicatesWindow start;
  Window win(std::move(start));
  win.send(msg::TaskEvent{event::ScanProgress{ScanProgress{10, 2, 0, 1}}});
  EXPECT_EQ(win.w().scan_progress, (ScanProgress{10, 2, 0, 1}));
  // Stopping settles the window at once and only asks the worker to end. Events already on their
  // way can still arrive, which is why the next ones must change nothing.
  win.send(msg::StopScan{});
  EXPECT_TRUE(win.w().scan_stopped);
  EXPECT_FALSE(win.w().scanning);
  EXPECT_EQ(win.w().notice, "Stopped.");
  EXPECT_TRUE(dl::cancel_requested(win.w().cancel));
  win.send(msg::TaskEvent{event::ScanProgress{ScanProgress{10, 9, 0, 2}}});
  EXPECT_EQ(win.w().scan_progress, (ScanProgress{10, 2, 0, 1}));
  auto result = std::make_shared<dl::DuplicateScanResult>();
  // A count that would show up in the window if the late result were taken over.
  result->photo_count = 5;
  win.send(msg::TaskEvent{event::ScanFinished{result, std::nullopt}});
  EXPECT_EQ(win.w().scan.photo_count, 0U);
  EXPECT_EQ(duplicates_progress_text(win.w()).title, "Scan stopped.");
}

TEST(DuplicatesUpdate, AFinishedScanSelectsEveryCopy) {
  Window win(DuplicatesWindow{});
  // Carries the number of folders, which the title shows.
  win.send(msg::TaskEvent{event::ScanStarted{2}});
  EXPECT_EQ(duplicates_title(win.w()), "Duplicates · 2 folders");
  auto result = std::make_shared<dl::DuplicateScanResult>(three_groups().scan);
  const Task task = win.send(msg::TaskEvent{event::ScanFinished{result, std::nullopt}});
  EXPECT_FALSE(win.w().scanning);
  // Seven photos in three groups, less one keeper each, leaves four copies.
  EXPECT_EQ(win.w().selected.size(), 4U);
  EXPECT_TRUE(testing::has_work(task));  // thumbnails and the Trash check
  // Goes up with the new result, so Trash checks asked for earlier no longer match.
  EXPECT_EQ(win.w().details_generation, 1U);

  Window failed(DuplicatesWindow{});
  // No result together with a text means the scan failed. The text becomes the window's error as
  // it stands.
  failed.send(msg::TaskEvent{event::ScanFinished{nullptr, "This selection has more than 50,000 photos."}});
  EXPECT_EQ(failed.w().error, "This selection has more than 50,000 photos.");
  Window refused(DuplicatesWindow{});
  // A text here means the worker could not start. No finishing event would follow, so this message
  // itself has to end the scanning state.
  refused.send(msg::WorkerStarted{"Start duplicates worker: no threads"});
  EXPECT_EQ(refused.w().error, "Start duplicates worker: no threads");
  EXPECT_FALSE(refused.w().scanning);
}

TEST(DuplicatesUpdate, StaleRepliesAreDropped) {
  Window win(three_groups());
  // Two separate counters: thumbnails are matched against this one and Trash checks against
  // details_generation.
  win.w().thumbnail_generation = 4;
  win.w().details_generation = 2;
  auto reply = std::make_shared<ThumbnailReply>();
  reply->generation = 3;
  reply->path = "/a/Pictures/1.jpg";
  // The preview is an error on purpose. The current reply below is stored all the same, so a
  // failed load also counts as answered.
  reply->preview = std::unexpected(std::string("old"));
  win.send(msg::ThumbnailLoaded{reply});
  EXPECT_TRUE(win.w().thumbnails.empty());
  // Generation 1 is behind the window's 2, so the whole batch is dropped.
  win.send(msg::TrashChecked{1, {{"/a/Downloads/1.jpg", std::nullopt}}});
  EXPECT_TRUE(win.w().trash_checks.empty());

  // Only the generation differs from the dropped reply, so nothing else can explain why this one
  // is taken.
  auto current = std::make_shared<ThumbnailReply>(*reply);
  current->generation = 4;
  win.send(msg::ThumbnailLoaded{current});
  EXPECT_EQ(win.w().thumbnails.size(), 1U);
  // Refusals are stored as well as permissions: no text means the Trash takes the path, and a text
  // says why it does not.
  win.send(msg::TrashChecked{2, {{"/a/Downloads/1.jpg", std::nullopt}, {"/a/Other/2.jpg", "no Trash"}}});
  EXPECT_EQ(win.w().trash_checks.size(), 2U);
}

TEST(DuplicatesUpdate, TheSmallThumbnailCacheKeepsTheNewest128) {
  Window win(three_groups());
  // 130 different paths are two more than the cache holds, so p0 and p1 must go. The oldest
  // remaining entry stands at the front and the newest at the back.
  for (int i = 0; i < 130; ++i) {
    auto reply = std::make_shared<ThumbnailReply>();
    reply->generation = win.w().thumbnail_generation;
    reply->path = "/p" + std::to_string(i);
    reply->preview = jobs::ImageHandle{};
    reply->small = jobs::ImageHandle{};
    win.send(msg::ThumbnailLoaded{reply});
  }
  ASSERT_EQ(win.w().image_cache.size(), 128U);
  EXPECT_EQ(win.w().image_cache.front().first, Path("/p2"));
  EXPECT_EQ(win.w().image_cache.back().first, Path("/p129"));
}

TEST(DuplicatesUpdate, BusyAndConfirmationGuardsHold) {
  Window win(three_groups());
  // The confirmation opens only if the Trash is known to take a selected path, so this answer has
  // to be there first.
  win.w().trash_checks = {{"/a/Downloads/1.jpg", std::nullopt}};
  win.send(msg::AskMoveToTrash{});
  ASSERT_TRUE(win.w().confirm_trash);
  const auto selected = win.w().selected;
  // While the question is open, the group, the selection and the comparison must not change, or
  // the answer would apply to other photos than the ones asked about.
  win.send(msg::SelectGroup{1});
  win.send(msg::StepGroup{1});
  win.send(msg::SetCopySelected{"/a/Downloads/1.jpg", false});
  win.send(msg::SelectCopies{2});
  win.send(msg::Compare{"/a/Downloads/1.jpg"});
  EXPECT_EQ(win.w().group_index, 0U);
  EXPECT_EQ(win.w().selected, selected);
  EXPECT_FALSE(win.w().compare);
  // The first Escape closes the question and leaves the selection alone.
  win.send(msg::Escape{});
  EXPECT_FALSE(win.w().confirm_trash);

  // A move runs: nothing new starts and the groups stay.
  win.w().busy = true;
  // A second task during a move could work on photos that are just being moved, so all three
  // requests return no work.
  EXPECT_FALSE(testing::has_work(win.send(msg::SaveList{})));
  EXPECT_FALSE(testing::has_work(win.send(msg::PutBack{})));
  EXPECT_FALSE(testing::has_work(win.send(msg::ChooseFolder{})));
  win.send(msg::AskMoveToTrash{});
  win.send(msg::SelectGroup{1});
  EXPECT_FALSE(win.w().confirm_trash);
  EXPECT_EQ(win.w().group_index, 0U);
  EXPECT_FALSE(win.w().saving_list);

  // Without a Trash check that allows a path, no confirmation opens.
  win.w().busy = false;
  // A text is a refusal, so no selected path is known to be allowed.
  win.w().trash_checks = {{"/a/Downloads/1.jpg", "no Trash"}};
  win.send(msg::AskMoveToTrash{});
  EXPECT_FALSE(win.w().confirm_trash);
  // A confirmation that is not shown starts nothing.
  EXPECT_FALSE(testing::has_work(win.send(msg::ConfirmMoveToTrash{})));
}

TEST(DuplicatesUpdate, ChoosingAFolderHoldsTheWindowBusy) {
  Window win(three_groups());
  EXPECT_TRUE(testing::has_work(win.send(msg::ChooseFolder{})));
  // Busy already while the dialog is open, so no other move can begin before the folder is known.
  EXPECT_TRUE(win.w().busy);
  // A dismissed dialog has to release the window, or it would stay blocked, and it leaves no
  // destination behind.
  win.send(msg::FolderChosen{std::nullopt});
  EXPECT_FALSE(win.w().busy);
  EXPECT_EQ(win.w().last_destination.kind, LastDestination::Kind::None);
  // The chosen folder starts the move itself, so the window is busy again and remembers where the
  // photos went.
  const Task task = win.send(msg::FolderChosen{Path("/a/elsewhere")});
  EXPECT_TRUE(testing::has_work(task));
  EXPECT_TRUE(win.w().busy);
  EXPECT_EQ(win.w().last_destination.kind, LastDestination::Kind::Folder);
}

TEST(DuplicatesUpdate, AMoveAndAPutBackKeepTheBooks) {
  Window win(three_groups());
  win.w().busy = true;
  win.send(msg::TaskEvent{event::MoveProgress{1, 2, 1}});
  EXPECT_EQ(win.w().move_progress.done, 1U);
  auto result = std::make_shared<MoveResult>();
  MoveOutcome moved;
  moved.path = "/a/Downloads/1.jpg";
  moved.size = 100;
  moved.moved = true;
  // The receipt is what a put back works from. Its contents do not matter here, as nothing is
  // really restored.
  moved.trash = platform::TrashReceipt{};
  MoveOutcome skipped;
  skipped.path = "/a/Downloads/2.jpg";
  skipped.skip = MoveSkip::Changed;
  result->outcomes = {moved, skipped};
  result->moved = 1;
  result->skipped = 1;
  // Frees the window and enters both outcomes: the moved photo leaves the selection and adds its
  // 100 bytes, while the skipped one counts as failed.
  win.send(msg::TaskEvent{event::MoveFinished{result}});
  EXPECT_FALSE(win.w().busy);
  EXPECT_TRUE(win.w().gone.contains("/a/Downloads/1.jpg"));
  EXPECT_FALSE(win.w().selected.contains("/a/Downloads/1.jpg"));
  EXPECT_EQ(win.w().moved_count, 1U);
  EXPECT_EQ(win.w().failed_count, 1U);
  EXPECT_EQ(win.w().freed_bytes, 100U);
  EXPECT_EQ(duplicates_result_text(win.w()), "Moved 1 photo to the Trash. 1 was skipped.");

  const Task put_back = win.send(msg::PutBack{});
  EXPECT_TRUE(testing::has_work(put_back));
  EXPECT_TRUE(win.w().putting_back);
  auto batch = std::make_shared<PutBackBatch>();
  // The update has to match this to the earlier outcome by path; code 0 says that the photo is
  // back.
  batch->results = {PutBackResult{"/a/Downloads/1.jpg", std::nullopt, 0}};
  win.send(msg::TaskEvent{event::PutBackFinished{batch}});
  EXPECT_FALSE(win.w().busy);
  EXPECT_FALSE(win.w().gone.contains("/a/Downloads/1.jpg"));
  // The mark on the outcome is what keeps the same photo from being put back twice.
  EXPECT_TRUE(win.w().outcomes[0].put_back);
  // The 100 bytes counted by the move are taken off again.
  EXPECT_EQ(win.w().freed_bytes, 0U);
  EXPECT_EQ(duplicates_put_back_line(win.w().put_back_results[0]), "1.jpg · Put back");
  // The result says what happened last, and the photo is chosen again as
  // before the move, so the sidebar counts it again.
  EXPECT_EQ(duplicates_result_text(win.w()), "Put back 1 photo.");
  EXPECT_TRUE(win.w().selected.contains("/a/Downloads/1.jpg"));
  // Nothing is left to put back.
  EXPECT_FALSE(testing::has_work(win.send(msg::PutBack{})));
}

TEST(DuplicatesUpdate, ListSavedSetsAndClearsTheNotice) {
  Window win(three_groups());
  EXPECT_TRUE(testing::has_work(win.send(msg::SaveList{})));
  EXPECT_TRUE(win.w().saving_list);
  win.send(msg::ListSaved{std::optional<Path>{Path("/home/u/Duplicates.csv")}});
  EXPECT_FALSE(win.w().saving_list);
  EXPECT_EQ(win.w().notice, "Saved /home/u/Duplicates.csv");
  // A dismissed dialog clears the notice, so the path of an earlier save does not look like the
  // result of this one.
  win.send(msg::ListSaved{std::optional<Path>{}});
  EXPECT_EQ(win.w().notice, "");
  // The error text is shown unchanged, in the same place as a success.
  win.send(msg::ListSaved{std::unexpected(std::string("Save list: choose a filename"))});
  EXPECT_EQ(win.w().notice, "Save list: choose a filename");
}

TEST(DuplicatesUpdate, ClosingDropsTheWindowAndStopsItsScan) {
  Windows windows;
  testing::Inbox inbox;
  inbox.open->store(false);  // the scan thread's messages find no window
  const Services services = inbox.services();
  // The photo need not exist for the window to open, since its path is looked at only by the scan.
  auto opened = duplicates_open_window(windows, {"/nonexistent/photo.jpg"}, services);
  ASSERT_TRUE(opened.id);
  EXPECT_TRUE(testing::has_action<ui::Action<Message>::OpenWindow>(opened.task));
  // Taken before closing, because the window's entry is gone afterwards and at() would throw.
  const core::CancelFlag scan = windows.at(*opened.id).cancel;
  const auto closed = duplicates_update(windows, *opened.id, msg::CloseWindow{}, services);
  EXPECT_TRUE(testing::has_action<ui::Action<Message>::CloseWindow>(closed));
  EXPECT_TRUE(windows.empty());
  // Closing must request the cancel, or the scan would go on working for a window that no longer
  // exists.
  EXPECT_TRUE(dl::cancel_requested(scan));
  // Messages for a window that is gone change nothing.
  EXPECT_TRUE(duplicates_update(windows, *opened.id, msg::StopScan{}, services).actions().empty());
  // With no paths there is nothing to scan, so no window is opened.
  EXPECT_FALSE(duplicates_open_window(windows, {}, services).id);
}

TEST(DuplicatesUpdate, TheWindowOpensAtItsSize) {
  const ui::WindowSettings s = duplicates_window_settings();
  EXPECT_EQ(s.width, 1000);
  EXPECT_EQ(s.height, 700);
  // Smaller than the opening size, so the window can be shrunk by 200 in width and 140 in height.
  EXPECT_EQ(s.min_size, (std::pair{800, 560}));
}

}  // namespace
}  // namespace quorvanta::desktop::duplicates
