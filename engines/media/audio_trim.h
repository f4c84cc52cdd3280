// The audio trim's own pieces: the codec frame that bounds its range check,
// the silence search over silencedetect's diagnostics, the cut filter and
// the validator of the trimmed file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "engines/media/audio_tools.h"
#include "engines/media/format_profiles.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

// Samples per codec frame: 1152 or 576 for MP3, 1024 for AAC in M4A, 1
// for ALAC, WAV and FLAC.
std::uint32_t trim_frame_length(std::string_view format_id, const AudioStreamFacts& facts);

// Where the sound of a range of `length` seconds starts and ends, from the
// diagnostics of a silencedetect pass over it (split at CR and LF); nothing
// when the whole range is silent.
struct SoundSpan {
  double start = 0;
  double end = 0;
};
std::optional<SoundSpan> find_sound_span(std::string_view diagnostics, double length, std::uint32_t rate);

// "atrim=start_sample=72000:end_sample=144000,asetpts=PTS-STARTPTS" when
// sample-exact, else "atrim=start=1.5:end=3,asetpts=PTS-STARTPTS".
std::string trim_cut_filter(bool sample_exact, double start, double end, std::uint32_t rate);

// round(seconds * rate), saturated to 0..2^64-1.
std::uint64_t seconds_to_samples(double seconds, std::uint32_t rate);

struct TrimCheck {
  MediaInput input;
  std::string encoder;
  std::optional<std::string> expected_title;
  std::optional<std::string> expected_sample_format;
  std::optional<std::uint32_t> expected_channels;
  std::optional<std::uint32_t> expected_bits;
  const AudioFormatProfile* output = nullptr;
  core::CancelFlag cancel;
  std::uint64_t output_bound = 0;
  std::uint64_t entry_bound = 0;
  std::uint64_t expected_frames = 0;
  std::uint64_t expected_us = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t count_channels = 0;
  bool check_title = false;
  bool lossless = false;
  // Added to the 10 ms duration tolerance: a lossy cut ends on a whole codec
  // frame (AAC decoders give back the padding of the last one).
  std::uint64_t frame_us = 0;
};

core::Result<void> verify_lossless_trim(const TrimCheck& check, const std::filesystem::path& staged);

}  // namespace quorvanta::engines::media
