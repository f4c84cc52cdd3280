// Audio integrity: the duration an audio file declares in its own header
// (FLAC STREAMINFO, MP3 tags and frames, M4A, WAV), read without FFmpeg, and
// its comparison with what FFmpeg decodes. Audio that decodes shorter than
// declared by more than an allowance is "This audio file looks damaged or
// incomplete.".
//
// Every call opens its own reader and closes it on every path; nothing is
// cached. Safe on any thread; the cancellation flag is only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "engines/media/container_walk.h"

namespace quorvanta::engines::media {

// Where the MP3 audio lies between a leading ID3v2 tag and the trailing
// ID3v1, extended ID3v1, APE and Lyrics3 tags.
struct Mp3TagSpan {
  std::uint64_t audio_start = 0;
  std::uint64_t audio_end = 0;
  // A trailing APE tag without header block, or a Lyrics3 tag, was removed.
  bool cut = false;
};

struct Mp3TagCut {
  bool cut = false;
  std::uint64_t audio_end = 0;
};

// The declared duration of "flac", "mp3", "m4a" and "wav" inputs; none for
// every other format (after opening it and reading its size).
core::Result<DeclaredDuration> inspect_audio_header(const ContainerWalkContext& context,
                                                    std::string_view format_id);

core::Result<Mp3TagSpan> inspect_mp3_tags(const ContainerWalkContext& context, int fd,
                                          std::uint64_t file_size);

// Opens the input and walks its tags: the cut flag and the audio end, which
// callers pin as the size FFmpeg may read when the flag is set.
core::Result<Mp3TagCut> open_and_inspect_mp3_tags(const ContainerWalkContext& context);

// The codec's allowance for encoder delay and padding, in microseconds: three
// MP3 frames, two AAC frames, 0 for other formats. Rate 0 counts as 1.
std::uint32_t audio_duration_tolerance_us(std::string_view format_id, std::uint32_t sample_rate);

// Fails with audio_damaged_error when the decoded audio is shorter than the
// declared duration by more than the allowance: 0.1 % of the declared length
// clamped to 0.1 s .. 1 s, or the codec tolerance (at most 1 s) when larger.
core::Result<void> check_audio_integrity(const std::filesystem::path& path,
                                         DeclaredDuration declared, std::uint64_t decoded_us,
                                         std::uint32_t codec_tolerance_us);

// A decoder failure (DecodeFailed) becomes audio_damaged_error; every other
// error is returned unchanged.
core::Error audio_decode_failure_as_damaged(const std::filesystem::path& path, core::Error error);

}  // namespace quorvanta::engines::media
