// Moving copies found by a real scan to the Trash (a private XDG_DATA_HOME,
// read back with trash-list) and into folders (/dev/shm as another volume),
// and putting them back.
#include <gtest/gtest.h>

#include <unistd.h>

#include "desktop/duplicates/duplicates_moves.h"
#include "desktop/duplicates/duplicates_texts.h"
#include "tests/desktop/duplicates/duplicates_harness.h"
#include "tests/duplicates/duplicates_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::duplicates {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::make_photo;
using quorvanta::testing::PhotoDir;

// Two exact groups, each a photo in Pictures and its copy in Downloads.
struct Library {
  // Must stay the first member: the paths below are built from it in declaration order, and it is
  // destroyed after them.
  PhotoDir dir;
  // Points the Trash into this library's own folder, the same one that trash_list() hands to
  // trash-list.
  testing::DataHome data{dir / "data"};
  fs::path a = dir / "Pictures" / "a.jpg";
  fs::path a_copy = dir / "Downloads" / "a.jpg";
  fs::path b = dir / "Pictures" / "b.jpg";
  fs::path b_copy = dir / "Downloads" / "b.jpg";
  dl::DuplicateScanResult scan;

  Library() {
    // The two photos differ only in the last argument. Their contents have to differ, or the scan
    // could not report two separate groups.
    make_photo(a, 64, 48, 11);
    make_photo(b, 64, 48, 12);
    fs::create_directories(dir / "Downloads");
    // Byte-for-byte copies, which is what makes the groups exact.
    fs::copy_file(a, a_copy);
    fs::copy_file(b, b_copy);
    // Comes last because moves compare the files with what this scan recorded. A file edited after
    // this line counts as changed.
    scan = testing::scan_paths({dir / "Pictures", dir / "Downloads"});
  }
  std::vector<MoveWorkItem> items(const std::set<Path>& selected) const {
    auto collected = duplicates_collect_moves(scan, selected);
    // A refused plan marks the test as failed but does not stop it. The empty list returned then
    // makes the move do nothing, instead of reading a result that is not there.
    EXPECT_TRUE(collected);
    return collected ? *collected : std::vector<MoveWorkItem>{};
  }
  MoveResult move(const std::set<Path>& selected, std::optional<Path> folder = std::nullopt,
                  const MoveProgressSink& progress = nullptr, core::CancelFlag cancel = core::new_cancel_flag()) const {
    // Plans and applies in one call on the test's own thread. No folder means the Trash, and the
    // default argument makes a new cancel flag for each call, so a cancelled move cannot affect a
    // later one.
    return duplicates_apply_moves(items(selected), folder, progress, cancel);
  }
  std::string trash_list() const {
    // The paths are quoted because the text runs as a command line. If the command fails, the
    // replacement text contains no photo path, so a search for a trashed copy fails visibly.
    return quorvanta::testing::run_output("XDG_DATA_HOME=" + quorvanta::testing::quoted(dir / "data") +
                                          " trash-list")
        .value_or("(trash-list failed)");
  }
};

std::vector<std::string> lines_of(const MoveResult& result) {
  std::vector<std::string> out;
  // A moved photo has no outcome line, so the word "moved" stands in for it. The order of the
  // outcomes is kept, which lets a test compare a whole batch at once.
  for (const MoveOutcome& o : result.outcomes) out.push_back(duplicates_outcome_line(o).value_or("moved"));
  return out;
}

// A folder on another volume, removed afterwards.
struct ShmFolder {
  // The process id keeps test programs running side by side apart, and the object's address keeps
  // folders alive at the same time in one program apart.
  fs::path path = fs::path("/dev/shm") / ("qv-dups-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  ShmFolder() { fs::create_directories(path); }
  // Runs even when an ASSERT ends the test early, so files left by a failed put back do not stay
  // on the volume.
  ~ShmFolder() { fs::remove_all(path); }
};

TEST(DuplicatesMoves, TheScanFindsTheTwoGroupsWithTheirKeepers) {
  Library lib;
  // Has to be an ASSERT, because the next lines index both groups.
  ASSERT_EQ(lib.scan.exact_groups.size(), 2U);
  EXPECT_EQ(lib.scan.exact_groups[0].keeper, lib.a);
  EXPECT_EQ(lib.scan.exact_groups[1].keeper, lib.b);
}

TEST(DuplicatesMoves, ToTheTrashWithItsInfoAndBackToTheExactPath) {
  Library lib;
  // The set orders the paths, so a's copy comes before b's in the outcomes too. The expectations
  // by index rely on that.
  const MoveResult result = lib.move({lib.a_copy, lib.b_copy});
  EXPECT_EQ(lines_of(result), (std::vector<std::string>{"moved", "moved"}));
  EXPECT_EQ(result.moved, 2U);
  // Measured on the keepers, since the copies have left their paths. Both have the same bytes and
  // so the same size.
  EXPECT_EQ(result.bytes, fs::file_size(lib.a) + fs::file_size(lib.b));
  EXPECT_FALSE(fs::exists(lib.a_copy));
  EXPECT_TRUE(fs::exists(lib.a));
  const std::string listed = lib.trash_list();
  EXPECT_NE(listed.find(lib.a_copy.string()), std::string::npos) << listed;
  EXPECT_NE(listed.find(lib.b_copy.string()), std::string::npos) << listed;

  // Something else now stands where b's copy was: it stays in the Trash.
  lib.dir.write("Downloads/b.jpg", "another file");
  // Items are settled one by one: the occupied path of b is reported and does not keep a from
  // going back.
  const PutBackBatch back = duplicates_put_back(duplicates_put_back_items(result.outcomes), nullptr,
                                                core::new_cancel_flag());
  ASSERT_EQ(back.results.size(), 2U);
  EXPECT_EQ(duplicates_put_back_line(back.results[0]), "a.jpg · Put back");
  EXPECT_EQ(duplicates_put_back_line(back.results[1]), "b.jpg · Something else is there now.");
  EXPECT_EQ(quorvanta::testing::read_file(lib.a_copy), quorvanta::testing::read_file(lib.a));
  EXPECT_EQ(quorvanta::testing::read_file(lib.b_copy), "another file");
  const std::string after = lib.trash_list();
  // A photo put back has to leave the Trash listing as well, while the refused one keeps its entry
  // and can still be restored.
  EXPECT_EQ(after.find(lib.a_copy.string()), std::string::npos) << after;
  EXPECT_NE(after.find(lib.b_copy.string()), std::string::npos) << after;
}

TEST(DuplicatesMoves, IntoAFolderOnAnotherVolumeAndBack) {
  Library lib;
  ShmFolder other;
  // Read before the move, because the source path is gone afterwards.
  const std::string bytes = quorvanta::testing::read_file(lib.a_copy);
  // A rename cannot cross file systems, so the bytes must be copied and the source removed. That
  // is why the contents and both paths are checked.
  const MoveResult result = lib.move({lib.a_copy}, other.path);
  ASSERT_EQ(lines_of(result), (std::vector<std::string>{"moved"}));
  EXPECT_TRUE(result.to_folder);
  ASSERT_TRUE(result.outcomes[0].folder);
  // The outcome records where the photo stands now, which is what the put back starts from.
  EXPECT_EQ(result.outcomes[0].folder->current_path, other.path / "a.jpg");
  EXPECT_EQ(quorvanta::testing::read_file(other.path / "a.jpg"), bytes);
  EXPECT_FALSE(fs::exists(lib.a_copy));

  const PutBackBatch back = duplicates_put_back(duplicates_put_back_items(result.outcomes), nullptr,
                                                core::new_cancel_flag());
  ASSERT_EQ(back.results.size(), 1U);
  // 0 is the code for a photo that was put back.
  EXPECT_EQ(back.results[0].result, 0) << back.results[0].error.value_or("");
  EXPECT_EQ(quorvanta::testing::read_file(lib.a_copy), bytes);
  EXPECT_FALSE(fs::exists(other.path / "a.jpg"));
}

TEST(DuplicatesMoves, CopiesThatMustStayReportWhy) {
  Library lib;
  // b's copy edited after the scan; a's keeper deleted.
  lib.dir.write("Downloads/b.jpg", quorvanta::testing::read_file(lib.b_copy) + "edited");
  // The copy of a is itself untouched, but it is now the last one left. Moving it would leave
  // nothing in place, so it must stay.
  fs::remove(lib.a);
  const MoveResult result = lib.move({lib.a_copy, lib.b_copy});
  EXPECT_EQ(lines_of(result), (std::vector<std::string>{std::string(kKeeperChangedText), std::string(kChangedText)}));
  EXPECT_EQ(result.skipped, 2U);
  EXPECT_TRUE(fs::exists(lib.a_copy));
  EXPECT_TRUE(fs::exists(lib.b_copy));

  // Into the folder that already holds the copy.
  Library again;
  // The destination is the copy's own path, so the photo is reported as already there and is not
  // given a second name.
  EXPECT_EQ(lines_of(again.move({again.a_copy}, again.dir / "Downloads")),
            (std::vector<std::string>{std::string(kAlreadyThereText)}));
  EXPECT_TRUE(fs::exists(again.a_copy));
  // Into a folder edited after the scan: the folder move checks too.
  again.dir.write("Downloads/a.jpg", "changed");
  EXPECT_EQ(lines_of(again.move({again.a_copy}, again.dir / "Pictures")),
            (std::vector<std::string>{std::string(kChangedText)}));
}

TEST(DuplicatesMoves, ADriveWithoutATrash) {
  Library lib;
  // The Trash folder cannot be made: a plain file holds its name.
  lib.dir.write("data/Trash", "not a folder");
  // The copy is skipped with a reason and stays where it was; it is not deleted for want of a
  // Trash.
  EXPECT_EQ(lines_of(lib.move({lib.a_copy})), (std::vector<std::string>{std::string(kNoTrashText)}));
  EXPECT_TRUE(fs::exists(lib.a_copy));
}

TEST(DuplicatesMoves, StoppingAfterTheFirstCopyCancelsTheRest) {
  Library lib;
  const core::CancelFlag cancel = core::new_cancel_flag();
  // The progress callback requests the cancel while the batch runs. The copy already moved keeps
  // its result, and the flag is seen before the next one starts.
  const MoveResult result = lib.move(
      {lib.a_copy, lib.b_copy}, std::nullopt, [&](const event::MoveProgress&) { core::request_cancel(cancel); }, cancel);
  EXPECT_EQ(lines_of(result), (std::vector<std::string>{"moved", std::string(kCanceledText)}));
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(fs::exists(lib.a_copy));
  EXPECT_TRUE(fs::exists(lib.b_copy));
  // The flag is still set from the move, so the put back stops before its first item. There is one
  // result because only a's copy was moved and could go back.
  const PutBackBatch back =
      duplicates_put_back(duplicates_put_back_items(result.outcomes), nullptr, cancel);
  ASSERT_EQ(back.results.size(), 1U);
  EXPECT_EQ(duplicates_put_back_line(back.results[0]), "a.jpg · Canceled");
}

TEST(DuplicatesMoves, PlanningRefusalsMoveNothing) {
  Library lib;
  struct Case {
    std::set<Path> selected;
    std::string text;
  };
  // Both selections also hold a copy that could be moved. One bad path refuses the whole plan, so
  // there is never a half-planned batch.
  for (const Case& c : {Case{{lib.a_copy, lib.a}, "plan duplicate moves " + lib.a.string() + ": the photo is a keeper"},
                        Case{{lib.a_copy, lib.dir / "nowhere.jpg"},
                             "plan duplicate moves " + (lib.dir / "nowhere.jpg").string() +
                                 ": not a scanned duplicate member"}}) {
    auto collected = duplicates_collect_moves(lib.scan, c.selected);
    ASSERT_FALSE(collected);
    EXPECT_EQ(jobs::collect_failure_text(collected.error()), c.text);
  }
  dl::DuplicateScanResult broken = lib.scan;
  // A keeper that is no member of its group has no recorded state to check before a move, so
  // planning stops. The message names the selected copy, not the missing keeper.
  broken.exact_groups[0].keeper = lib.dir / "gone.jpg";
  auto collected = duplicates_collect_moves(broken, {lib.a_copy});
  ASSERT_FALSE(collected);
  EXPECT_EQ(jobs::collect_failure_text(collected.error()),
            "plan duplicate moves " + lib.a_copy.string() + ": group keeper snapshot is missing or inconsistent");
  EXPECT_TRUE(fs::exists(lib.a_copy));
}

}  // namespace
}  // namespace quorvanta::desktop::duplicates
