/*
 * Builds short display texts from plain values: sizes, counts, field names, paths and lists of
 * file names. Most functions fill one fixed sentence, with small shared helpers for plurals, digit
 * grouping and quoted names, so the same value reads alike wherever it appears. Nothing is stored
 * between calls.
 */
#include "core/texts/labels.h"

#include <array>

#include <fmt/format.h>

#include "core/texts/operation_titles.h"
#include "core/texts/path_name.h"

namespace quorvanta::core {
namespace {

struct LabelRow {
  std::string_view key;
  std::string_view label;
};

constexpr std::array<LabelRow, 22> kMetadataLabels{{
    {"title", "Title"},
    {"author", "Author"},
    {"subject", "Subject"},
    {"creator", "Creator"},
    {"creation_date", "Created"},
    {"modification_date", "Modified"},
    {"artist", "Artist"},
    {"album", "Album"},
    {"album_artist", "Album artist"},
    {"genre", "Genre"},
    {"date", "Date"},
    {"date_taken", "Date taken"},
    {"camera", "Camera"},
    {"track", "Track"},
    {"disc", "Disc"},
    {"comment", "Comment"},
    {"copyright", "Copyright"},
    {"description", "Description"},
    {"producer", "Producer"},
    {"composer", "Composer"},
    {"keywords", "Keywords"},
    {"location", "Location"},
}};

// The first entry is KB because the value has already been divided by 1000 once before the index
// is used.
constexpr std::array<std::string_view, 6> kByteUnits{"KB", "MB", "GB", "TB", "PB", "EB"};

// The summary line and the completion line both take their counts from these two helpers, which
// keeps the singular and plural forms the same in both.
std::string paths_label(std::uint64_t paths) { return count_label(paths, "path", "paths"); }
std::string colors_label(std::uint64_t colors) { return count_label(colors, "color", "colors"); }

}  // namespace

std::string format_byte_size(std::uint64_t n) {
  if (n < 1000) return fmt::format("{} B", n);
  double x = static_cast<double>(n) / 1000.0;
  std::size_t unit = 0;
  // The unit steps only when the quotient itself reaches 1000; rounding to
  // one decimal comes afterwards, so 999,999 bytes read "1000.0 KB".
  while (x >= 1000.0 && unit + 1 < kByteUnits.size()) {
    x /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", x, kByteUnits[unit]);
}

std::string_view metadata_field_label(std::string_view key) {
  for (const LabelRow& row : kMetadataLabels) {
    if (row.key == key) return row.label;
  }
  // Here the result is the caller's own view, so it lives only as long as the key's text, unlike
  // the labels above.
  return key;
}

std::string vector_summary_label(std::uint64_t paths, std::uint64_t colors,
                                 std::uint64_t svg_bytes, std::chrono::nanoseconds elapsed) {
  // The cast drops the fraction: 1,999,999 ns is shown as 1 ms, and anything under a millisecond
  // as 0 ms.
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
  return fmt::format("{} · {} · ~{:.1f} KB SVG · {} ms", paths_label(paths), colors_label(colors),
                     static_cast<double>(svg_bytes) / 1000.0, milliseconds.count());
}

std::string grouped_digits(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the number of digits left, including that one, is a
    // multiple of three. For 1234567 that happens at i = 1 (6 left) and i = 4 (3 left), giving
    // "1,234,567". The i != 0 test prevents a leading comma in "123".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string vector_counts_label(std::uint64_t paths, std::uint64_t colors) {
  return fmt::format("Trace complete: {}, {}", paths_label(paths), colors_label(colors));
}

std::string output_folder_unavailable_text(const std::filesystem::path& folder) {
  return fmt::format(
      "Couldn’t save to “{}”: the folder isn’t available. Choose another folder in Settings.",
      path_display_name_or_path(folder));
}

std::string picture_past_side_limit_text(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
  return fmt::format("This image is larger than Quorvanta handles ({} \u00d7 {} px; a side may be at most {} px).",
                     width, height, max_side);
}

std::string folder_past_count_limit_text(std::uint64_t limit) {
  return fmt::format("More than {} files", grouped_digits(limit));
}

std::string_view beside_originals_text(bool several) {
  return several ? "beside the originals" : "beside the original";
}

namespace {

std::string quoted_names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    // Testing the text works as the test for the first name, because even an empty name adds its
    // quotation marks.
    if (!text.empty()) text += ", ";
    text += fmt::format("“{}”", name);
  }
  return text;
}

}  // namespace

// At least one of the two lists must hold a name, or the sentence has no subject. others_convert
// matters only when there are folders and no files; the other two forms end with their own advice.
std::string convert_outlier_notice(const std::vector<std::string>& folders, const std::vector<std::string>& files,
                                   std::optional<std::string_view> target, bool others_convert) {
  // The leading space belongs to this piece, so without a target the sentence closes up with no
  // double space.
  const std::string to = target ? fmt::format(" to {}", *target) : std::string();
  if (folders.empty()) {
    return fmt::format("{} can’t convert{} with these files. Remove the marked files or convert them separately.",
                       quoted_names(files), to);
  }
  std::string text = fmt::format("{} {}, and folders can’t be converted.", quoted_names(folders),
                                 folders.size() == 1 ? "is a folder" : "are folders");
  if (!files.empty()) {
    return fmt::format("{} {} can’t convert{} with these files. Remove the marked items or convert the files separately.",
                       text, quoted_names(files), to);
  }
  // For folders "a" and "b" with other files that convert, the text ends "are folders, and folders
  // can’t be converted. Remove them to convert the other files."
  if (others_convert) text += fmt::format(" Remove {} to convert the other files.", folders.size() == 1 ? "it" : "them");
  return text;
}

}  // namespace quorvanta::core
