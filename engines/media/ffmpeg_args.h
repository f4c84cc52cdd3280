// FFmpeg command lines of media jobs: the two argument prefixes (no
// interaction, a protocol whitelist, memory and picture limits, decoding
// errors as failures), input URLs, and the "-progress" line parser.
//
// Pure functions over a MediaInput's values; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/subprocess/command_spec.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

using ArgumentList = std::vector<core::CommandArg>;

// How an audio job's input is read: its detected format id and the demuxer
// forced with "-f".
struct AudioInputDescription {
  std::string format_id;
  std::string demuxer;
};

// The pinned byte length when `path` is the input's pinned source (equal as
// bytes or component by component), else nothing.
std::optional<std::uint64_t> pinned_source_size(const MediaInput& input,
                                                const std::filesystem::path& path);

// min(side * side, allocation / 8), at least 1, at most 2^31 - 1.
std::uint64_t media_pixel_limit(std::uint64_t allocation_budget, std::uint32_t max_side);

// "file:<path>", or "subfile,,start,0,end,<size>,,:file:<path>". The path
// must be absolute.
core::Result<std::string> ffmpeg_path_arg(const std::filesystem::path& path, bool subfile,
                                          std::uint64_t pinned_size);

// The prefix of audio jobs, up to and including "-map 0:a:0 -vn".
core::Result<ArgumentList> ffmpeg_base_args(const MediaInput& input,
                                            const std::filesystem::path& path,
                                            const AudioInputDescription& audio,
                                            std::string_view level);

// The prefix of video, preview and metadata jobs.
core::Result<ArgumentList> ffmpeg_job_args(const MediaInput& input,
                                           const std::filesystem::path& path,
                                           std::string_view demuxer, std::optional<double> seek,
                                           std::string_view level);

// The input part of a prefix: whitelist, pixel limit, seek, mov options,
// "-f" and "-i".
core::Result<ArgumentList> ffmpeg_input_args(std::uint64_t allocation_budget,
                                             std::uint32_t max_side,
                                             const std::filesystem::path& path,
                                             std::string_view demuxer, std::optional<double> seek,
                                             bool subfile, std::uint64_t pinned_size);

// True for a Text argument equal to `text`.
bool is_text_arg(const core::CommandArg& arg, std::string_view text);

// The positions of the "-i" arguments, in order.
std::vector<std::size_t> input_positions(const ArgumentList& arguments);

// The microseconds of one "out_time_us=<digits>" progress line.
std::optional<std::uint64_t> parse_progress_out_time(std::string_view line);

}  // namespace quorvanta::engines::media
