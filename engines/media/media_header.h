// MediaHeader: what FFmpeg's input banner (standard error at log level
// "info") says about a file: durations, streams, chapters and rotation.
//
// The parser is pure text work under byte, line and entry bounds: it starts
// no process and touches no file. The strict mode (the header probe) bounds
// lines and counts chapters; the lenient mode (banners of FFmpeg's own runs)
// does neither. Safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::engines::media {

inline constexpr std::size_t kBannerByteBound = 4194304;
inline constexpr std::size_t kBannerLineBytes = 8192;
inline constexpr std::size_t kBannerLineCount = 20000;

enum class MediaStreamKind : std::uint8_t { Video, Audio, Subtitle, Data, Attachment };

std::string_view media_stream_kind_name(MediaStreamKind kind);

struct MediaStream {
  std::uint64_t index = 0;
  MediaStreamKind kind = MediaStreamKind::Video;
  std::string codec;  // never empty
  std::optional<std::string> codec_tag;
  bool attached_pic = false;
  std::optional<std::uint64_t> bit_rate;      // bits per second
  std::optional<std::uint32_t> sample_rate;   // Hz, 1 to 768000
  std::optional<std::uint32_t> channels;
  std::optional<std::string> sample_format;   // "s16", "fltp", ...
  std::optional<std::uint32_t> bits_per_sample;
  std::optional<std::string> pixel_format;    // video only
  std::optional<std::uint32_t> width;         // video only, set with height
  std::optional<std::uint32_t> height;
  std::optional<double> frame_rate;           // video only, 0 < x <= 1000
  double sample_aspect_ratio = 1.0;           // video only
  double rotation = 0.0;                      // degrees, as printed
  std::optional<std::string> hdr_transfer;    // "smpte2084" or "arib-std-b67"
  // Size of a decoded frame; never set by the parser (the header probe does).
  std::optional<std::pair<std::uint32_t, std::uint32_t>> decoded_size;

  bool operator==(const MediaStream&) const = default;
};

struct MediaHeader {
  std::optional<std::uint64_t> duration_us;  // absent for "N/A"
  std::int64_t start_us = 0;
  std::vector<MediaStream> streams;  // in line order, unique indices
  std::uint64_t chapter_count = 0;   // always 0 in the lenient mode
  std::string banner;                // the whole banner, invalid UTF-8 replaced
};

// Parses `banner` (the standard error of an FFmpeg run on `path`, which only
// names the file in errors). Streams, and chapters in the strict mode, are
// bounded by `max_entries`. Fails with DecodeFailed "parse media header" or
// LimitsExceeded "check media resource limits"; no partial header.
core::Result<MediaHeader> parse_media_header(const std::filesystem::path& path,
                                             std::string_view banner, std::uint64_t max_entries,
                                             bool lenient);

// The strict parse; a failure carries the banner's tail in its detail.
core::Result<MediaHeader> parse_media_header_with_tail(const std::filesystem::path& path,
                                                       std::string_view banner,
                                                       std::uint64_t max_entries);

// An optional '-', ASCII digits, '.', and exactly six ASCII digits.
bool is_chapter_time(std::string_view text);

}  // namespace quorvanta::engines::media
