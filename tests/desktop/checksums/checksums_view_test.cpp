// The checksums window's view as a tree, by widget id: summary, progress,
// the cards with their chips and copy buttons, the compare section, the
// footer's buttons and when they send, and names fitted to the card.
#include <gtest/gtest.h>

#include "core/texts/labels.h"
#include "core/texts/text_fitting.h"
#include "desktop/checksums/checksums_update.h"
#include "desktop/checksums/checksums_view.h"
#include "desktop/checksums/checksums_work.h"
#include "desktop/look/builders.h"

namespace quorvanta::desktop::checksums {
namespace {

using E = ui::Element<Message>;

// Shared by all the tests here, so an expected colour is looked up in the palette of the same
// theme that the view was drawn with.
const look::Theme kLight = look::app_palette(1, 0);

Digest digest_of(std::uint8_t byte) {
  Digest d{};
  d.fill(byte);
  return d;
}

// The size is given explicitly because the summary and the progress are reckoned in bytes.
ChecksumEntry entry(std::string name, std::uint64_t size, EntryStatus status, std::optional<Digest> digest = {}) {
  ChecksumEntry e;
  // Built from the name before the name is moved into the entry.
  e.path = "/a/" + name;
  e.name = std::move(name);
  e.size = size;
  e.status = status;
  e.digest = digest;
  return e;
}

ChecksumsWindow hashed_window() {
  ChecksumsWindow w = checksums_window_new({"/a/1.txt", "/a/2.txt"});
  // 1000 + 24 bytes make 1024. Both that sum and the first file alone read "1.0 KB".
  w.entries = {entry("1.txt", 1000, EntryStatus::Hashed, digest_of(1)),
               entry("2.txt", 24, EntryStatus::Hashed, digest_of(2))};
  w.reading = false;
  return w;
}

std::string text_of(const E& tree, std::string_view id) {
  const E* e = tree.find(id);
  // A missing widget gives a telling text, so a comparison fails with the id in its message and no
  // null pointer is followed.
  return e ? e->props.text : std::string("<missing ") + std::string(id) + ">";
}

// The row the list builds for entry i.
E row_of(const E& tree, std::size_t i) {
  const E* list = tree.find("checksums-list");
  EXPECT_NE(list, nullptr);
  // Rows are built on request and are not part of the tree, so entry widgets have to be looked up
  // in the row. The check above does not stop the test, hence the empty element when there is no
  // list.
  return list ? list->row(i) : E{};
}

std::string icon_named(std::string_view name) {
  for (std::size_t i = 0; i < look::kIconCount; ++i) {
    // Finds a glyph by its name, so the tests need no code points. An unknown name gives an empty
    // string.
    if (look::icon_glyph(i).name == name) return look::icon_text(i);
  }
  return {};
}

TEST(ChecksumsView, BeforeTheListArrivesItCountsNothing) {
  // Two paths are selected, but the view counts entries, and there are none until the worker has
  // listed them.
  const ChecksumsWindow w = checksums_window_new({"/a/1.txt", "/a/2.txt"});
  const E tree = checksums_view(w, 560, kLight);
  EXPECT_EQ(text_of(tree, "checksums-summary"), "0 files · 0 B");
  EXPECT_EQ(text_of(tree, "checksums-progress-text"), "Reading 0 of 0 · 0%");
  ASSERT_NE(tree.find("checksums-progress"), nullptr);
  // With no entries there are no bytes to divide by, so the fraction has to be a plain 0.
  EXPECT_EQ(tree.find("checksums-progress")->props.progress, 0.0);
  EXPECT_EQ(tree.find("checksums-list")->props.row_count, 0u);
  EXPECT_EQ(text_of(tree, "checksums-status"), "Reading files…");
  EXPECT_FALSE(tree.find("checksums-save")->props.enabled);
  EXPECT_FALSE(tree.find("checksums-copy-all")->props.enabled);
}

// The line counts files; the bar and the percent follow the bytes of the
// whole selection, so a folder of many files never reads "0%" near its end.
TEST(ChecksumsView, ProgressFollowsTheBytesOfTheWholeSelection) {
  ChecksumsWindow w = checksums_window_new({"/a"});
  w.entries = {entry("1.txt", 10, EntryStatus::Hashed, digest_of(1)), entry("2.txt", 10, EntryStatus::Pending),
               entry("3.txt", 10, EntryStatus::Pending)};
  w.entries[1].percent = 40;
  const E tree = checksums_view(w, 560, kLight);
  // 10 bytes of the first file and 40 % of the second make 14 of 30, which is 46.67 % and is cut
  // to 46. The position is the file being read, the second one.
  EXPECT_EQ(text_of(tree, "checksums-progress-text"), "Reading 2 of 3 · 46%");
  EXPECT_DOUBLE_EQ(*tree.find("checksums-progress")->props.progress, 14.0 / 30.0);
  EXPECT_EQ(text_of(row_of(tree, 1), "checksums-entry-1-state"), "Reading… 40%");
  // While an entry is pending, "Copy all" and "Save checksum file" send nothing.
  EXPECT_FALSE(tree.find("checksums-save")->on_press);
  EXPECT_FALSE(tree.find("checksums-copy-all")->on_press);

  w.entries[1].status = w.entries[2].status = EntryStatus::Hashed;
  w.entries[1].percent = w.entries[2].percent = 100;
  // The reading flag is still set here, so the progress line stays even though every file is done.
  // The position stops at the count, 3 of 3.
  EXPECT_EQ(text_of(checksums_view(w, 560, kLight), "checksums-progress-text"), "Reading 3 of 3 · 100%");
}

TEST(ChecksumsView, ReadingProgressWeighsEachFileByItsSize) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint8_t>> files;  // size, percent read (255: done)
    ReadingProgress want;
  };
  const Case cases[] = {
      // 144 of 150 small files read while the last big one has begun.
      {{{1000, 255}, {1000, 255}, {1000, 255}, {7000, 0}}, {4, 4, 0.3, 30}},
      {{{1000, 255}, {1000, 255}, {1000, 255}, {7000, 50}}, {4, 4, 0.65, 65}},
      // Empty files count one byte each.
      {{{0, 255}, {0, 0}}, {2, 2, 0.5, 50}},
      // Nearly done is 99 %, never 100 % before the end.
      {{{100000, 255}, {1, 0}}, {2, 2, 100000.0 / 100001.0, 99}},
      {{{5, 255}, {5, 255}}, {2, 2, 1.0, 100}},
  };
  // In the first case 3000 of 10000 bytes are read, which gives 0.3. With half of the 7000 byte
  // file added it is 6500, so 0.65. The position is the file being read, the fourth, and in the
  // last case, with none left, it equals the count.
  for (const Case& c : cases) {
    ChecksumsWindow w = checksums_window_new({"/a"});
    for (const auto& [size, percent] : c.files) {
      // 255 lies outside the 0 to 100 range, so it can mark a finished file without clashing with
      // a real percentage.
      ChecksumEntry e = entry("f", size, percent == 255 ? EntryStatus::Hashed : EntryStatus::Pending);
      e.percent = percent == 255 ? 100 : percent;
      w.entries.push_back(e);
    }
    const ReadingProgress got = checksums_reading_progress(w);
    EXPECT_EQ(got.position, c.want.position);
    EXPECT_EQ(got.count, c.want.count);
    EXPECT_NEAR(got.fraction, c.want.fraction, 1e-9);
    EXPECT_EQ(got.percent, c.want.percent);
  }
}

TEST(ChecksumsView, CardsShowSizeDigestAndACopyButtonThatChecksOnceCopied) {
  ChecksumsWindow w = hashed_window();
  // Any time will do: the view only looks at whether the mark is set, and taking it away later is
  // the clock's task.
  w.entries[1].copied_at = Instant{};
  const E tree = checksums_view(w, 560, kLight);
  EXPECT_EQ(text_of(tree, "checksums-summary"), "2 files · 1.0 KB");
  EXPECT_EQ(tree.find("checksums-progress"), nullptr);
  EXPECT_EQ(tree.find("checksums-list")->props.row_count, 2u);

  const E first = row_of(tree, 0);
  EXPECT_EQ(text_of(first, "checksums-entry-0-name"), "1.txt");
  EXPECT_EQ(text_of(first, "checksums-entry-0-size"), "1.0 KB");
  std::string digits = text_of(first, "checksums-entry-0-digest");
  // The card breaks the digest into lines, so the breaks are removed before it is compared with
  // the unbroken hex text.
  std::erase(digits, '\n');
  EXPECT_EQ(digits, checksum_hex_text(digest_of(1)));
  const E* copy = first.find("checksums-entry-0-copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->on_press, Message(message::CopyChecksum{0}));
  EXPECT_EQ(copy->props.tooltip, "Copy SHA-256");
  // The icon is the first child of the button's first child. A change to how the button is nested
  // breaks this lookup and not the behaviour.
  EXPECT_EQ(copy->children.front().children.front().props.text, icon_named("copy"));
  EXPECT_EQ(first.find("checksums-entry-0-label"), nullptr);  // nothing to compare with

  const E second = row_of(tree, 1);
  EXPECT_EQ(second.find("checksums-entry-1-copy")->children.front().children.front().props.text, icon_named("check"));
}

TEST(ChecksumsView, ComputingOffersCompareAndSaveOnceAllowed) {
  ChecksumsWindow w = hashed_window();
  // The digest of the second entry, so both the compare line and the label have to point at 2.txt
  // and not at the first file.
  w.pasted = checksum_hex_text(digest_of(2));
  const E tree = checksums_view(w, 560, kLight);
  EXPECT_EQ(text_of(tree, "checksums-files-label"), "FILES");
  EXPECT_EQ(text_of(tree, "checksums-compare-label"), "COMPARE");
  EXPECT_EQ(tree.find("checksums-paste")->props.placeholder, "Paste a checksum to compare");
  EXPECT_EQ(tree.find("checksums-paste")->on_input("x"), Message(message::PasteChanged{"x"}));
  EXPECT_EQ(text_of(tree, "checksums-compare-line"), "Matches 2.txt.");
  EXPECT_EQ(tree.find("checksums-compare-line")->props.text_color, look::app_theme_palette(kLight).success);
  // The pasted checksum labels its entry.
  const E second = row_of(tree, 1);
  const E* chip = second.find("checksums-entry-1-label");
  ASSERT_NE(chip, nullptr);
  // Inside the chip the icon comes first and the text last.
  EXPECT_EQ(chip->children.front().children.back().props.text, "Matches");
  EXPECT_EQ(chip->children.front().children.front().props.text, icon_named("circle-check"));

  EXPECT_EQ(text_of(tree, "checksums-saves-as"), "SAVES AS checksums.sha256");
  EXPECT_EQ(tree.find("checksums-save")->on_press, Message(message::SaveChecksumFile{}));
  EXPECT_EQ(tree.find("checksums-copy-all")->on_press, Message(message::CopyAll{}));
  EXPECT_EQ(text_of(tree, "checksums-status"), "Paste a checksum from a website to check a download.");
  // While checksums are computed without a failure, the footer holds Save and Copy all and no
  // Close.
  EXPECT_EQ(tree.find("checksums-close"), nullptr);

  // 40 digits, where a SHA-256 has 64, so this text cannot match any entry.
  w.pasted = std::string(40, 'a');
  const E other = checksums_view(w, 560, kLight);
  EXPECT_EQ(other.find("checksums-compare-line")->props.text_color, look::app_theme_palette(kLight).danger);
  w.saving = true;
  EXPECT_EQ(text_of(checksums_view(w, 560, kLight), "checksums-status"), "Saving checksum file…");
  // The button remains during a save but sends nothing, so a second click cannot submit the same
  // file twice.
  EXPECT_FALSE(checksums_view(w, 560, kLight).find("checksums-save")->on_press);
}

TEST(ChecksumsView, VerifyingShowsLabelsAndOnlyClose) {
  // The first name is that of a checksum file, which turns the window from computing to verifying.
  ChecksumsWindow w = checksums_window_new({"/a/SHA256SUMS", "/a/new.txt"});
  w.entries = {entry("ok.txt", 1, EntryStatus::Hashed, digest_of(1)), entry("bad.txt", 1, EntryStatus::Hashed, digest_of(2)),
               entry("gone.txt", 0, EntryStatus::Missing), entry("new.txt", 1, EntryStatus::Hashed, digest_of(3)),
               entry("locked.txt", 1, EntryStatus::Unreadable)};
  // Every listed entry expects digest_of(1): the first file has it, the second has digest_of(2),
  // and the third has no digest because it is missing.
  w.entries[0].expected = digest_of(1);
  w.entries[1].expected = digest_of(1);
  w.entries[2].expected = digest_of(1);
  w.entries[3].not_in_list = true;
  w.reading = false;
  w.skipped_hidden = 2;
  const E tree = checksums_view(w, 560, kLight);
  // Only listed files with a result are counted. The unlisted new.txt and the unreadable
  // locked.txt are left out.
  EXPECT_EQ(text_of(tree, "checksums-summary"), "1 match · 1 different · 1 missing");
  const char* labels[] = {"Matches", "Different", "Missing", "Not in the list"};
  // Stops before the fifth entry, which could not be read and shows a state line in place of a
  // verdict.
  for (std::size_t i = 0; i < 4; ++i) {
    const E row = row_of(tree, i);
    const E* chip = row.find("checksums-entry-" + std::to_string(i) + "-label");
    ASSERT_NE(chip, nullptr) << i;
    EXPECT_EQ(chip->children.front().children.back().props.text, labels[i]);
  }
  EXPECT_EQ(text_of(row_of(tree, 4), "checksums-entry-4-state"), "Couldn't read this file.");
  EXPECT_EQ(row_of(tree, 2).find("checksums-entry-2-state"), nullptr);  // nothing for a missing file
  EXPECT_EQ(text_of(tree, "checksums-skipped"), "Skipped 2 hidden files and links.");
  EXPECT_EQ(tree.find("checksums-paste"), nullptr);
  EXPECT_EQ(tree.find("checksums-save"), nullptr);
  EXPECT_EQ(tree.find("checksums-close")->on_press, Message(message::Close{}));
}

TEST(ChecksumsView, AFailureReplacesTheListAndLeavesClose) {
  ChecksumsWindow w = checksums_window_new({"/a/SHA256SUMS"});
  w.failure = "This isn't a checksum file Quorvanta can read (line 7).";
  w.reading = false;
  const E tree = checksums_view(w, 560, kLight);
  EXPECT_EQ(text_of(tree, "checksums-failure-text"), "This isn't a checksum file Quorvanta can read (line 7).");
  EXPECT_EQ(tree.find("checksums-list"), nullptr);
  EXPECT_EQ(tree.find("checksums-paste"), nullptr);
  EXPECT_NE(tree.find("checksums-close"), nullptr);
  EXPECT_EQ(tree.find("checksums-save"), nullptr);

  // The same holds when computing: a failure takes away Copy all and brings in the Close button
  // that this window normally lacks.
  ChecksumsWindow computing = checksums_window_new({"/a/1.txt"});
  computing.failure = "This selection has more than 10,000 files.";
  computing.reading = false;
  const E failed = checksums_view(computing, 560, kLight);
  EXPECT_NE(failed.find("checksums-close"), nullptr);
  EXPECT_EQ(failed.find("checksums-copy-all"), nullptr);
}

TEST(ChecksumsView, LongNamesAreShortenedToTheCardsRoomButNotBelowFortyPixels) {
  ChecksumsWindow w = hashed_window();
  w.entries[0].name = "a very long folder name/with a much longer file name inside it than fits.txt";
  // Equal to the entry's own digest, so the card carries a "Matches" chip, which takes room from
  // the name.
  w.entries[0].expected = digest_of(1);
  w.checksum_file = Path("/a/SHA256SUMS");
  const std::string size = core::format_byte_size(w.entries[0].size);
  // The width the window opens with and the smallest width it allows.
  for (const float width : {560.0f, 480.0f}) {
    const float available = width - 48;
    // At 560 the list has 512 pixels. Taking off 24, 28, 8 and 8 leaves 444, from which the widths
    // of the size text and the label are subtracted. At 480 the same sum starts from 432 and
    // leaves 364.
    const float room = checksums_name_width(available, size, "Matches");
    EXPECT_FLOAT_EQ(room, available - 24 - core::embedded_text_width(size, 12, assets::FontFace::InterRegular) -
                              (core::embedded_text_width("Matches", 12, assets::FontFace::InterMedium) + 28 + 8) - 8);
    const std::string shown = text_of(row_of(checksums_view(w, width, kLight), 0), "checksums-entry-0-name");
    EXPECT_NE(shown.find("…"), std::string::npos) << shown;
    // The cut falls before the extension, so the kind of file stays readable.
    EXPECT_TRUE(shown.ends_with(".txt")) << shown;
    // Measured with the name's own font and size. A text that is too wide would run into the size
    // and the chip.
    EXPECT_LE(core::embedded_text_width(shown, 13, assets::FontFace::InterMedium), room);
  }
  // 60 less the fixed 68 is already negative before any text is measured, so the lower limit of 40
  // applies.
  EXPECT_EQ(checksums_name_width(60, size, "Not in the list"), 40.0f);
}

TEST(ChecksumsView, ARowBuiltAfterTheWindowsStateIsGoneIsEmpty) {
  // On the heap, so that the state can go while the tree built from it stays.
  auto w = std::make_unique<ChecksumsWindow>(hashed_window());
  const E tree = checksums_view(*w, 560, kLight);
  EXPECT_EQ(tree.find("checksums-list")->row(0).props.kind, ui::Kind::Container);
  w.reset();
  // The list keeps a way to build rows after the view was made, so it has to notice that the state
  // is gone. It gives an empty space then and does not read freed memory.
  EXPECT_EQ(tree.find("checksums-list")->row(0).props.kind, ui::Kind::Space);
}

TEST(ChecksumsTitle, NamesTheCheckedFileOrCountsTheSelection) {
  // A single file is named and several are counted. A checksum file among them takes over the
  // title, whatever else is selected.
  EXPECT_EQ(checksums_title(checksums_window_new({"/a/photo.png"})), "Checksums · photo.png");
  EXPECT_EQ(checksums_title(checksums_window_new({"/a/1.png", "/a/2.png"})), "Checksums · 2 files");
  EXPECT_EQ(checksums_title(checksums_window_new({"/a/SHA256SUMS", "/a/2.png"})), "Verify · SHA256SUMS");
}

}  // namespace
}  // namespace quorvanta::desktop::checksums
