/*
 * Pins the short labels and notices put together from numbers, names and paths: byte sizes,
 * metadata field names, tracing summaries, folder and limit messages, and the desktop's failure
 * lines. The tests pass plain values and compare the whole string, so punctuation, plural forms
 * and rounding are part of what is fixed. Paths go in whole and are expected to come out as a
 * short name in curly quotes.
 */
#include "core/texts/labels.h"

#include <gtest/gtest.h>

#include "core/texts/error_kind_text.h"
#include "core/texts/operation_titles.h"

#include <limits>
#include <utility>

namespace quorvanta::core {
namespace {

struct SizeCase {
  std::uint64_t bytes;
  std::string_view text;
};

TEST(FormatByteSize, StepsAtEachPowerOfThousand) {
  // Below 1000 the count is exact and has no decimal; from there each unit is 1000 times the last,
  // with one decimal. 1049 is 1.049 and rounds down to 1.0, while 1051 is 1.051 and rounds up to
  // 1.1. The largest 64-bit value still fits the last unit, at 18.4 EB.
  const SizeCase cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 KB"},
      {1049, "1.0 KB"},
      {1051, "1.1 KB"},
      {726'605, "726.6 KB"},
      {999'999, "1000.0 KB"},  // the quotient is below 1000 before rounding
      {1'000'000, "1.0 MB"},
      {1'500'000, "1.5 MB"},
      {999'999'999, "1000.0 MB"},
      {1'000'000'000, "1.0 GB"},
      {1'000'000'000'000, "1.0 TB"},
      {1'000'000'000'000'000, "1.0 PB"},
      {1'000'000'000'000'000'000, "1.0 EB"},
      {std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
}

TEST(MetadataFieldLabel, ExactKeysOnly) {
  EXPECT_EQ(metadata_field_label("creation_date"), "Created");
  EXPECT_EQ(metadata_field_label("modification_date"), "Modified");
  EXPECT_EQ(metadata_field_label("album_artist"), "Album artist");
  EXPECT_EQ(metadata_field_label("date_taken"), "Date taken");
  EXPECT_EQ(metadata_field_label("location"), "Location");
  // Keys match by exact case, so this one isn't recognized: it comes back as it was given and
  // merely looks like a label.
  EXPECT_EQ(metadata_field_label("Title"), "Title");
  EXPECT_EQ(metadata_field_label("TITLE"), "TITLE");
  // A field without a label of its own shows its key unchanged, and an empty key stays empty.
  EXPECT_EQ(metadata_field_label("x_custom"), "x_custom");
  EXPECT_EQ(metadata_field_label(""), "");
}

TEST(VectorLabels, CountsAndSizes) {
  using std::chrono::nanoseconds;
  // The time is cut to whole milliseconds and not rounded: 1,999,999 ns is shown as 1 ms. The size
  // goes through the same one-decimal form as format_byte_size.
  EXPECT_EQ(vector_summary_label(1, 1, 1000, nanoseconds(1'999'999)),
            "1 path · 1 color · ~1.0 KB SVG · 1 ms");
  // Zero takes the plural, and 2.5 seconds stay in milliseconds because the label has no larger
  // unit.
  EXPECT_EQ(vector_summary_label(12, 0, 123'456, nanoseconds(2'500'000'000)),
            "12 paths · 0 colors · ~123.5 KB SVG · 2500 ms");
  // Paths and colors choose their singular or plural independently of each other.
  EXPECT_EQ(vector_counts_label(1, 3), "Trace complete: 1 path, 3 colors");
  EXPECT_EQ(vector_counts_label(0, 1), "Trace complete: 0 paths, 1 color");
}

TEST(OutputFolderUnavailableText, NamesTheFolder) {
  EXPECT_EQ(output_folder_unavailable_text("/home/u/Exports"),
            "Couldn’t save to “Exports”: the folder isn’t available. Choose another folder in "
            "Settings.");
  EXPECT_EQ(output_folder_unavailable_text("/home/u/Exports/"),
            "Couldn’t save to “Exports”: the folder isn’t available. Choose another folder in "
            "Settings.");
  // With no last component to name, the whole path is shown, as in panel_failure_line.
  EXPECT_EQ(output_folder_unavailable_text("/"),
            "Couldn’t save to “/”: the folder isn’t available. Choose another folder in "
            "Settings.");
  // A last component of two dots names no folder a user would recognize, so here too the whole
  // path is shown.
  EXPECT_EQ(output_folder_unavailable_text("/media/.."),
            "Couldn’t save to “/media/..”: the folder isn’t available. Choose another folder in "
            "Settings.");
  // 0xC3 opens a two-byte character, but the parenthesis can't continue it. Just the broken byte
  // is replaced, and the parenthesis survives.
  EXPECT_EQ(output_folder_unavailable_text("/media/\xc3(x"),
            "Couldn’t save to “\uFFFD(x”: the folder isn’t available. Choose another folder in "
            "Settings.");
}

TEST(PicturePastSideLimitText, GivesThePictureAndTheLimit) {
  struct Case {
    std::uint32_t width, height, max_side;
    std::string_view text;
  };
  // The first picture is too wide, the second too tall, and the third passes a lower limit, which
  // shows that the limit in the text comes from the argument. These numbers are written without
  // grouping commas.
  const Case cases[] = {
      {17600, 11760, 16384, "This image is larger than Quorvanta handles (17600 \u00d7 11760 px; a side may be at most 16384 px)."},
      {800, 20000, 16384, "This image is larger than Quorvanta handles (800 \u00d7 20000 px; a side may be at most 16384 px)."},
      {5000, 3000, 4096, "This image is larger than Quorvanta handles (5000 \u00d7 3000 px; a side may be at most 4096 px)."},
  };
  for (const Case& c : cases) EXPECT_EQ(picture_past_side_limit_text(c.width, c.height, c.max_side), c.text) << c.width;
}

TEST(GroupedDigits, ACommaEveryThreeDigitsFromTheRight) {
  // The leading group may be shorter than three digits and never starts with a comma: 999 has none
  // and 1000 has one. The last value is the largest 64-bit one, and its 20 digits leave a first
  // group of two.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0"},         {999, "999"},           {1000, "1,000"},
      {50'000, "50,000"}, {1'234'567, "1,234,567"}, {18446744073709551615u, "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(grouped_digits(n), text) << n;
}

TEST(FolderPastCountLimitText, GroupsTheLimit) {
  EXPECT_EQ(folder_past_count_limit_text(50'000), "More than 50,000 files");
  EXPECT_EQ(folder_past_count_limit_text(1'000'000), "More than 1,000,000 files");
}

// The words the windows show where they used to be wrong: a folder said to
// be one, a job named by the user's file and not by the program's working
// entry, the settings' own failure title, counts and places in the plural
// they need.
TEST(DesktopWords, SayWhatIsWrongAndCountRight) {
  // No target format is given: the notice then leaves out the words naming one.
  const auto quiet = std::optional<std::string_view>();
  // The rows for convert_outlier_notice take folders first and files second. When both are
  // present, each gets its sentence and a shared closing advice follows. With folders alone and no
  // target, the advice to remove them is dropped. In the rows for job_failure_line the last
  // argument is the name to use when the path is empty or runs through a working entry; an
  // ordinary path keeps its own file name, which is why “File” doesn't appear.
  const std::pair<std::string, std::string_view> cases[] = {
      {convert_outlier_notice({}, {"notes.xyz"}, "WEBP", true),
       "“notes.xyz” can’t convert to WEBP with these files. Remove the marked files or convert them separately."},
      {convert_outlier_notice({}, {"a.heic", "b.xyz"}, quiet, false),
       "“a.heic”, “b.xyz” can’t convert with these files. Remove the marked files or convert them separately."},
      {convert_outlier_notice({"folder1"}, {}, "WEBP", true),
       "“folder1” is a folder, and folders can’t be converted. Remove it to convert the other files."},
      {convert_outlier_notice({"a", "b"}, {}, "WEBP", true),
       "“a”, “b” are folders, and folders can’t be converted. Remove them to convert the other files."},
      {convert_outlier_notice({"a", "b"}, {}, quiet, false), "“a”, “b” are folders, and folders can’t be converted."},
      {convert_outlier_notice({"folder1"}, {"notes.xyz"}, "WEBP", true),
       "“folder1” is a folder, and folders can’t be converted. “notes.xyz” can’t convert to WEBP with these files. "
       "Remove the marked items or convert the files separately."},
      {job_failure_line("/home/u/Pictures/.quorvanta-Nfdxij-4120-77", ErrorKind::ValidationFailed, "scan.pdf"),
       "Couldn’t process “scan.pdf”. The operation couldn’t finish. Check the file and destination, then retry."},
      {job_failure_line("/home/u/Pictures/.quorvanta-Nfdxij-4120-77/page 1.png", ErrorKind::StorageFull, "scan.pdf"),
       "Couldn’t process “scan.pdf”. There isn’t enough disk space. Free some space and retry."},
      {job_failure_line("/home/u/Pictures/scan.pdf", ErrorKind::DecodeFailed, "File"),
       "Couldn’t process “scan.pdf”. The file is incomplete or damaged. Try exporting it again."},
      {job_failure_line("", ErrorKind::QueueFull, "scan.pdf"),
       "Couldn’t process “scan.pdf”. The queue is full. Wait for a job to finish and retry."},
      {std::string(kSettingsNotSavedTitle), "Couldn’t save settings"},
      {std::string(beside_originals_text(false)), "beside the original"},
      {std::string(beside_originals_text(true)), "beside the originals"},
      {std::string(count_word(1, "bleep", "bleeps")), "bleep"},  // "1 bleep"
      {std::string(count_word(0, "bleep", "bleeps")), "bleeps"},
      {std::string(count_word(3, "bleep", "bleeps")), "bleeps"},
  };
  for (const auto& [shown, expected] : cases) EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace quorvanta::core
