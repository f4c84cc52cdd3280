// The plain texts the desktop's windows share: human byte sizes, grouped
// digits, labels of metadata field keys, the vectorize editor's summary
// lines, the message for an unavailable output folder, the one for a picture
// past the side limit, the one for a folder too large to count, where finished
// outputs went, and the Convert card's notice for inputs left out.
//
// Pure functions; safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::core {

// A byte size as every window writes it: "999 B", "1.0 KB", "1.5 MB" …
// "18.4 EB" (powers of 1000, one decimal).
std::string format_byte_size(std::uint64_t n);

// "1,234,567": a comma every three digits from the right.
std::string grouped_digits(std::uint64_t n);

// "Created" for creation_date …; a key that has no label is returned as is.
std::string_view metadata_field_label(std::string_view key);

// "{n} paths · {n} colors · ~{kB} KB SVG · {ms} ms".
std::string vector_summary_label(std::uint64_t paths, std::uint64_t colors,
                                 std::uint64_t svg_bytes, std::chrono::nanoseconds elapsed);

// "Trace complete: {n} paths, {n} colors".
std::string vector_counts_label(std::uint64_t paths, std::uint64_t colors);

// "Couldn’t save to “{name}”: the folder isn’t available. Choose another
// folder in Settings." with the folder's last name (or the whole path).
std::string output_folder_unavailable_text(const std::filesystem::path& folder);

// "This image is larger than Quorvanta handles ({width} × {height} px; a side
// may be at most {max_side} px)." for a picture with a side past the limit.
std::string picture_past_side_limit_text(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// "More than 50,000 files" for a folder whose walk stopped at `limit` entries.
std::string folder_past_count_limit_text(std::uint64_t limit);

// Where finished outputs went when they lie beside their inputs: "beside the
// original", or "beside the originals" for several files.
std::string_view beside_originals_text(bool several);

// The title of the notice for settings that could not be written (the
// wheel's failures keep "Couldn’t complete wheel action").
inline constexpr std::string_view kSettingsNotSavedTitle = "Couldn’t save settings";

// The Convert card's notice for inputs that cannot join the conversion the
// others share, each name written as “{}” and joined by ", ". Files: "{}
// can’t convert{} with these files. Remove the marked files or convert them
// separately." with " to {target}" when there is a target. A folder is never
// converted and is said to be one: "“a” is a folder, and folders can’t be
// converted.", then "Remove it to convert the other files." (them, for
// several) when other inputs could convert; beside files that cannot convert
// either, their sentence follows with "Remove the marked items or convert
// the files separately.".
std::string convert_outlier_notice(const std::vector<std::string>& folders, const std::vector<std::string>& files,
                                   std::optional<std::string_view> target, bool others_convert);

}  // namespace quorvanta::core
