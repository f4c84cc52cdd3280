// The waveform video: one audio file drawn as a moving waveform over a dark
// background or a still picture, H.264 and AAC in MP4, in one FFmpeg run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/imaging/source_decoders.h"
#include "core/job/cancel_flag.h"
#include "core/params/param_spec.h"
#include "engines/media/media_header.h"
#include "engines/media/media_input.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::media {

struct WaveformLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t band_height = 0;
  std::uint32_t band_top = 0;
};

// The frame from "aspect" and the waveform band for the background.
WaveformLayout waveform_layout(const core::ParamMap& params, bool image_background);

// The filter graph; `duration` is the shortest decimal of the seconds.
std::string waveform_filter_graph(const WaveformLayout& layout, bool image_background, std::string_view duration);

// A new ".tmpXXXXXX" file in `folder`, created exclusively (mode 0600).
struct MediaTempFile {
  std::filesystem::path path;
  platform::UniqueFd fd;
};
core::Result<MediaTempFile> media_create_temp_file(const std::filesystem::path& folder);

// The picture read through the media input and decoded within the bounds.
core::Result<core::DecodedImage> identify_visualization_image(const MediaInput& input,
                                                              const std::filesystem::path& image,
                                                              std::uint64_t byte_bound, std::uint64_t allocation_bound,
                                                              std::uint32_t dimension_bound);

// EncodeFailed, "run audio tool", the picture's path and the library's text.
core::Error visualization_image_error(const std::filesystem::path& path, std::string_view library_error);

struct WaveformCheck {
  MediaInput input;
  core::CancelFlag cancel;
  std::uint64_t output_bound = 0;
  std::uint64_t expected_us = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

core::Result<void> verify_waveform_video(const WaveformCheck& check, const std::filesystem::path& output);

// Whether a header with these values passes the stream, size and duration
// checks of the waveform validator.
bool waveform_header_matches(const WaveformCheck& check, const MediaHeader& header);

}  // namespace quorvanta::engines::media
