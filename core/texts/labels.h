// The plain texts the desktop's windows share: human byte sizes, grouped
// digits, labels of metadata field keys, the vectorize editor's summary
// lines, the message for an unavailable output folder, the one for a picture
// past the side limit and the one for a folder too large to count.
//
// Pure functions; safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvanta::core {

// How a window writes byte sizes. Decimal: "999 B", "1.0 KB", "1.5 MB" …
// "18.4 EB" (powers of 1000). MainWindow, the main window's file rows:
// "1023 B", "1.0 KB" at 1024, "1024.0 KB" at 1,048,575, then MB of
// 1,048,576 bytes ("2.5 MB" for 2,621,440), however large. One decimal.
enum class ByteUnits { Decimal, MainWindow };
std::string format_byte_size(std::uint64_t n, ByteUnits units = ByteUnits::Decimal);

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

}  // namespace quorvanta::core
