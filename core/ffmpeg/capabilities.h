// FfmpegCapabilities: what one FFmpeg build says it can do, parsed from the
// listings it prints about itself (-version, -encoders, -decoders, -muxers,
// -demuxers, -protocols, -filters).
//
// The media engine and the preview service look names up here by exact,
// case-sensitive comparison. Plain values; the parsers are pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::core {

enum class CodecKind : std::uint8_t { Video, Audio, Subtitle };

struct CodecEntry {
  std::string flags;        // the six-character capability column as listed
  std::string description;  // the rest of the line, words joined by single spaces
  CodecKind kind = CodecKind::Video;

  bool operator==(const CodecEntry&) const = default;
};

struct FfmpegCapabilities {
  std::string version;  // the "ffmpeg version ..." line, trimmed
  std::map<std::string, CodecEntry> encoders;
  std::map<std::string, CodecEntry> decoders;
  std::map<std::string, std::string> muxers;    // name -> description
  std::map<std::string, std::string> demuxers;  // name -> description
  std::set<std::string> filters;
  std::set<std::string> input_protocols;
  std::set<std::string> output_protocols;
};

// The standard output of the seven listing runs, in the order they are run.
struct FfmpegListings {
  std::string version;
  std::string encoders;
  std::string decoders;
  std::string muxers;
  std::string demuxers;
  std::string protocols;
  std::string filters;
};

// Parses version, protocols, encoders, decoders, muxers, demuxers and filters,
// in this order, and stops at the first failure: ValidationFailed, operation
// "parse FFmpeg probe", an empty path.
Result<FfmpegCapabilities> parse_ffmpeg_probe(const FfmpegListings& listings);

// Index (in listing_lines) of the first line that, trimmed, equals `header`.
Result<std::size_t> find_listing_section(std::string_view listing, std::string_view header);

Result<std::map<std::string, CodecEntry>> parse_codec_listing(std::string_view listing,
                                                              std::string_view header);

// `flag` is 'E' for muxers, 'D' for demuxers.
Result<std::map<std::string, std::string>> parse_format_listing(std::string_view listing,
                                                                std::string_view header, char flag);

Result<std::set<std::string>> parse_filter_listing(std::string_view listing);

}  // namespace quorvanta::core
