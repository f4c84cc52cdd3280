// The duplicates window's words.
#include <gtest/gtest.h>

#include "desktop/duplicates/duplicates_texts.h"

namespace quorvanta::desktop::duplicates {
namespace {

// Feeds windows, outcomes and scan reports made by hand to the functions that word the duplicates
// window, and compares the returned text exactly. Paths are plain text here and no file is
// touched. Several tests change one window step by step, so an expectation depends on the
// assignments before it and the order of those lines matters. Functions with nothing to say return
// an empty optional instead of an empty string.
TEST(DuplicatesTexts, PhotoCountsGroupTheirDigits) {
  EXPECT_EQ(duplicates_photo_count(0), "0 photos");
  EXPECT_EQ(duplicates_photo_count(1), "1 photo");
  EXPECT_EQ(duplicates_photo_count(999), "999 photos");
  EXPECT_EQ(duplicates_photo_count(1234), "1,234 photos");
  EXPECT_EQ(duplicates_photo_count(1234567), "1,234,567 photos");
}

TEST(DuplicatesTexts, ProgressTitlesInTheirOrder) {
  DuplicatesWindow w;
  // A new window is already scanning but has no total yet. It must show 0% and not divide by zero.
  EXPECT_EQ(duplicates_progress_text(w).title, "Scanning 0 of 0 photos · 0%");
  // The total comes first and the finished count second: 1,500 of 2,000 gives 75%.
  w.scan_progress = {2000, 1500, 0, 1};
  const ProgressText scanning = duplicates_progress_text(w);
  EXPECT_EQ(scanning.title, "Scanning 1,500 of 2,000 photos · 75%");
  EXPECT_EQ(scanning.percent, 75.0F);
  w.scan_progress = {3, 9, 0, 1};  // done never passes the total
  EXPECT_EQ(duplicates_progress_text(w).title, "Scanning 3 of 3 photos · 100%");
  w.scan_progress = {UINT64_MAX, UINT64_MAX / 2, 0, 1};  // the product saturates
  // The finished count times 100 stops at the largest 64-bit value. Divided by a total of that
  // same value it gives 1, where a wrapped product would give a meaningless number.
  EXPECT_EQ(duplicates_progress_text(w).percent, 1.0F);

  w.scanning = false;
  w.busy = true;
  // Here the finished count comes first and the total second, the reverse of scan_progress: 1 of 4
  // gives 25%.
  w.move_progress = {1, 4, 0};
  EXPECT_EQ(duplicates_progress_text(w).title, "Moving 1 of 4 photos");
  EXPECT_EQ(duplicates_progress_text(w).percent, 25.0F);
  // From here on the earlier flags stay set, so the checks show which one wins: an error beats a
  // stopped scan, which beats a put back, which beats a move.
  w.putting_back = true;
  EXPECT_EQ(duplicates_progress_text(w).title, "Putting back 1 of 4 photos");
  w.scan_stopped = true;
  EXPECT_EQ(duplicates_progress_text(w).title, "Scan stopped.");
  w.error = "boom";
  EXPECT_EQ(duplicates_progress_text(w).title, "Duplicates");
  EXPECT_EQ(duplicates_progress_text(w).percent, 0.0F);

  // A new window is needed because w still carries the error, which would hide the title of a
  // finished scan.
  DuplicatesWindow done;
  done.scanning = false;
  done.scan.photo_count = 1;
  done.scan.exact_groups.resize(1);
  EXPECT_EQ(duplicates_progress_text(done).title, "1 photo · 1 group");
  EXPECT_EQ(duplicates_progress_text(done).percent, 100.0F);
}

TEST(DuplicatesTexts, ResultSentence) {
  DuplicatesWindow w;
  w.result_moved = 3;
  EXPECT_EQ(duplicates_result_text(w), "Moved 3 photos to the Trash.");
  // Counts the photos that were not moved. The second sentence appears only when this is above
  // zero, and its verb follows this number and not the moved count.
  w.result_second = 1;
  EXPECT_EQ(duplicates_result_text(w), "Moved 3 photos to the Trash. 1 was skipped.");
  w.result_moved = 1;
  w.result_second = 2;
  w.result_to_folder = true;
  EXPECT_EQ(duplicates_result_text(w), "Moved 1 photo to the folder. 2 were skipped.");
  // After a put back the sentence tells that instead.
  w.result_put_back = std::pair<std::uint64_t, std::uint64_t>{90, 0};
  // The move's counts are still set but no longer shown. The zero as second number drops the
  // second sentence.
  EXPECT_EQ(duplicates_result_text(w), "Put back 90 photos.");
  w.result_put_back = std::pair<std::uint64_t, std::uint64_t>{1, 2};
  EXPECT_EQ(duplicates_result_text(w), "Put back 1 photo. 2 could not be put back.");
}

// The confirmation says how many of the chosen photos are look-alikes, not
// copies; a photo that is also an exact copy counts as a copy.
TEST(DuplicatesTexts, TheTrashQuestionNamesTheLookAlikes) {
  // The first path becomes the keeper, so the list must not be empty.
  auto group = [](std::vector<std::string> paths) {
    dl::DuplicateGroup g;
    for (const auto& p : paths) {
      dl::DuplicatePhoto m;
      m.path = p;
      g.members.push_back(m);
    }
    g.keeper = paths.front();
    return g;
  };
  DuplicatesWindow w;
  w.scan.exact_groups = {group({"/p/a.jpg", "/p/a copy.jpg"})};
  // "/p/a copy.jpg" stands in an exact group and in a look-alike group, to test which of the two
  // counts.
  w.scan.similar_groups = {group({"/p/b.jpg", "/p/b2.jpg", "/p/b3.jpg"}), group({"/p/a copy.jpg", "/p/c.jpg"})};
  struct Case {
    std::set<Path> selected;
    std::string question;
    std::optional<std::string> note;
  };
  // The note depends on how many of the chosen photos are look-alikes. None gives no note, some
  // give a count "of them", and all give "It is" or "They are". In the third case b2, b3 and c are
  // look-alikes while "a copy" is an exact copy, so the note says 3 of 4.
  const Case cases[] = {
      {{"/p/a copy.jpg"}, "Move 1 photo to the Trash?", std::nullopt},
      {{"/p/a copy.jpg", "/p/b2.jpg"}, "Move 2 photos to the Trash?", "1 of them is a look-alike, not an exact copy."},
      {{"/p/a copy.jpg", "/p/b2.jpg", "/p/b3.jpg", "/p/c.jpg"}, "Move 4 photos to the Trash?",
       "3 of them are look-alikes, not exact copies."},
      {{"/p/b2.jpg"}, "Move 1 photo to the Trash?", "It is a look-alike, not an exact copy."},
      {{"/p/b2.jpg", "/p/c.jpg"}, "Move 2 photos to the Trash?", "They are look-alikes, not exact copies."},
  };
  for (const Case& c : cases) {
    w.selected = c.selected;
    EXPECT_EQ(duplicates_trash_question(w), c.question);
    EXPECT_EQ(duplicates_lookalike_note(w), c.note) << c.question;
  }
}

TEST(DuplicatesTexts, SkipSentenceNamesTheReasonsInItsOwnOrder) {
  using R = dl::DuplicateSkipReason;
  const auto sentence = [](std::vector<R> reasons) {
    dl::DuplicateScanResult report;
    // Only the reason differs between the entries, as the sentence counts reasons and names no
    // file.
    for (R r : reasons) report.skipped.push_back(dl::SkippedFile{r, std::nullopt, "x", false});
    return duplicates_skip_reasons_text(report);
  };
  EXPECT_FALSE(sentence({}));
  EXPECT_EQ(sentence({R::Hidden}), "Skipped 1 file: 1 is hidden.");
  // The hidden file is handed over first, yet links are named first: the order is fixed and does
  // not follow the report.
  EXPECT_EQ(sentence({R::Hidden, R::Link, R::Link}), "Skipped 3 files: 2 are links, 1 is hidden.");
  // The parts must add up to the total: 1 + 1 + 2 + 1 + 1 = 6. The verb follows the count of its
  // own part, so two unsupported files "aren't" supported.
  EXPECT_EQ(sentence({R::NotDecoded, R::InputLimit, R::Unreadable, R::CloudPlaceholder, R::Unsupported,
                      R::Unsupported}),
            "Skipped 6 files: 1 isn't downloaded from iCloud, 1 couldn't be read, 2 aren't supported photos, "
            "1 exceeds the input limit, 1 couldn't be decoded.");
}

TEST(DuplicatesTexts, TrashQuestion) {
  DuplicatesWindow w;
  // The window has no groups at all, which shows that the question counts just the selection.
  w.selected = {"/a"};
  EXPECT_EQ(duplicates_trash_question(w), "Move 1 photo to the Trash?");
  w.selected.insert("/b");
  EXPECT_EQ(duplicates_trash_question(w), "Move 2 photos to the Trash?");
}

TEST(DuplicatesTexts, PhotoDates) {
  struct Case {
    std::string_view exif;
    std::optional<std::string> shown;
  };
  // Midnight is 12 AM and noon 12 PM. February 29 exists in 2024 and in 2000, which divides by
  // 400, but not in 2023 or 1900. Year 0, month 13, April 31, hour 24 and second 60 are out of
  // range. The last three have the wrong separators or a missing digit. All of these give no date,
  // never a corrected one.
  for (const Case& c : {
           Case{"2023:07:04 15:05:09", "Jul 4, 2023, 3:05 PM"},
           Case{"2024:02:29 00:00:00", "Feb 29, 2024, 12:00 AM"},
           Case{"2024:01:01 12:00:00", "Jan 1, 2024, 12:00 PM"},
           Case{"2000:02:29 23:59:59", "Feb 29, 2000, 11:59 PM"},
           Case{"2023:02:29 00:00:00", std::nullopt},
           Case{"1900:02:29 00:00:00", std::nullopt},
           Case{"0000:01:01 00:00:00", std::nullopt},
           Case{"2024:01:01 24:00:00", std::nullopt},
           Case{"2024:04:31 10:00:00", std::nullopt},
           Case{"2024:13:01 10:00:00", std::nullopt},
           Case{"2024:01:01 10:00:60", std::nullopt},
           Case{"2024-01-01 10:00:00", std::nullopt},
           Case{"2024:01:01 10:00:0", std::nullopt},
           Case{"2024:01:01T10:00:00", std::nullopt},
       }) {
    EXPECT_EQ(duplicates_photo_date(c.exif), c.shown) << c.exif;
  }
}

TEST(DuplicatesTexts, OutcomeAndPutBackLines) {
  struct Case {
    MoveSkip skip;
    std::string text;
    std::string line;
  };
  // The text field is used only for MoveSkip::Text, which passes it on unchanged. The other
  // reasons have fixed sentences.
  for (const Case& c : {Case{MoveSkip::Changed, "", "Changed since the scan; not moved."},
                        Case{MoveSkip::KeeperChanged, "",
                             "The photo you're keeping changed or is gone, so nothing in this group was moved."},
                        Case{MoveSkip::NoTrash, "", "This drive has no Trash. Use Move to folder instead."},
                        Case{MoveSkip::Cancelled, "", "Canceled; not moved."},
                        Case{MoveSkip::Text, "Io '/x': rename: busy", "Io '/x': rename: busy"}}) {
    MoveOutcome o;
    o.skip = c.skip;
    o.text = c.text;
    EXPECT_EQ(duplicates_outcome_line(o), c.line);
  }
  MoveOutcome moved;
  moved.moved = true;
  // A moved photo has nothing to explain, so it gets no line.
  EXPECT_FALSE(duplicates_outcome_line(moved));

  // The number selects the wording. Codes 0 to 4 have fixed sentences, 5 says "Canceled" whatever
  // the error text holds, and 6 shows the error text itself. The line starts with the file name
  // without its folder.
  const std::vector<std::pair<PutBackResult, std::string>> results = {
      {{"/p/a.jpg", std::nullopt, 0}, "a.jpg · Put back"},
      {{"/p/a.jpg", std::nullopt, 1}, "a.jpg · Something else is there now."},
      {{"/p/a.jpg", std::nullopt, 2}, "a.jpg · It's no longer in the Trash."},
      {{"/p/a.jpg", std::nullopt, 3}, "a.jpg · The folder it came from is gone."},
      {{"/p/a.jpg", std::nullopt, 4}, "a.jpg · Restore it from the Recycle Bin."},
      {{"/p/a.jpg", "Canceled; not put back.", 5}, "a.jpg · Canceled"},
      {{"/p/a.jpg", "disk on fire", 6}, "a.jpg · disk on fire"},
  };
  for (const auto& [result, line] : results) EXPECT_EQ(duplicates_put_back_line(result), line);
}

}  // namespace
}  // namespace quorvanta::desktop::duplicates
