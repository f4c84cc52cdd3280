// What a media file really holds: its banner parsed from the run that
// decodes its first video frame, with the stream's size replaced by what the
// decoder produced (sample aspect ratio and display rotation applied); files
// without decodable video fall back to a plain header run. And the re-read of
// a written video output before it is published.
//
// Every FFmpeg run takes the MediaInput's invocation lock; nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "engines/media/encoder_choice.h"
#include "engines/media/format_profiles.h"
#include "engines/media/media_header.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

// What happens to one stream kind of a conversion.
struct StreamCopy {
  std::string codec;
  bool operator==(const StreamCopy&) const = default;
};
struct StreamEncode {
  EncoderProfile profile;
  bool operator==(const StreamEncode&) const = default;
};
struct StreamOmit {
  bool operator==(const StreamOmit&) const = default;
};
using StreamChoice = std::variant<StreamCopy, StreamEncode, StreamOmit>;

struct StreamSelection {
  StreamChoice video = StreamOmit{};
  StreamChoice audio = StreamOmit{};
};

core::Result<MediaHeader> run_ffmpeg_header_probe(const MediaInput& input, const std::filesystem::path& path,
                                                  std::string_view demuxer, std::uint64_t bound,
                                                  const core::CancelFlag& cancel);

// The pinned open and container walk, then the header probe.
core::Result<MediaHeader> probe_media_file(const MediaInput& input, const std::filesystem::path& path,
                                           const FormatDescription& format, std::uint64_t bound,
                                           const core::CancelFlag& cancel);

// Re-reads a written output: its streams against the selection, its duration
// against the run's final out_time_us, and a full read-through.
core::Result<void> validate_media_duration_and_streams(const MediaInput& input, const std::filesystem::path& output,
                                                       const FormatDescription& format,
                                                       const StreamSelection& selection,
                                                       std::uint64_t final_out_time_us, std::uint64_t bound,
                                                       const core::CancelFlag& cancel);

// The first stream of `kind` that is not an attached picture, or null.
const MediaStream* first_stream(const MediaHeader& header, MediaStreamKind kind);

}  // namespace quorvanta::engines::media
