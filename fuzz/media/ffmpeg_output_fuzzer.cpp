// What the media engine reads from FFmpeg, over arbitrary bytes (the first
// byte picks the reader): FFMETADATA exports (both readers), the banner in the
// strict mode with its tail and as audio stream facts, the loudnorm report,
// showinfo and progress lines, and the capability listings (split at NUL
// bytes into version, encoders, decoders, muxers, demuxers, protocols and
// filters). Each answers or fails with an Error, never a crash or a hang.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ffmpeg/capabilities.h"
#include "engines/media/audio_tools.h"
#include "engines/media/audio_track.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/loudness.h"
#include "engines/media/media_header.h"
#include "engines/media/media_metadata.h"
#include "engines/media/video_tools.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::engines::media;

constexpr std::uint64_t kEntryBound = 64;

void read_lines(std::string_view text, bool from_stderr) {
  ShowinfoState state;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    (void)parse_progress_out_time(line);
    parse_showinfo_line(state, from_stderr, line);
  }
  (void)showinfo_measurement(state);
}

core::FfmpegListings split_listings(std::string_view text) {
  core::FfmpegListings listings;
  const std::array<std::string*, 7> parts = {&listings.version,  &listings.encoders,  &listings.decoders,
                                             &listings.muxers,   &listings.demuxers, &listings.protocols,
                                             &listings.filters};
  for (std::string* part : parts) {
    const std::size_t end = text.find('\0');
    part->assign(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return listings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::filesystem::path path = "/in/fuzzed";
  switch (data[0] % 7) {
    case 0: {
      const auto exported = parse_ffmetadata(path, text, kEntryBound);
      if (exported && exported->stream_sections.size() > kEntryBound) __builtin_trap();
      break;
    }
    case 1:
      (void)parse_track_metadata_export(text, kEntryBound, path);
      break;
    case 2: {
      const auto header = parse_media_header_with_tail(path, text, 16);
      if (header && (header->streams.empty() || header->streams.size() > 16)) __builtin_trap();
      break;
    }
    case 3:
      (void)read_audio_stream_facts(path, text, 16);
      break;
    case 4:
      (void)parse_loudnorm_report(path, text);
      break;
    case 5:
      read_lines(text, (data[0] & 0x80) != 0);
      break;
    default:
      (void)core::parse_ffmpeg_probe(split_listings(text));
      break;
  }
  return 0;
}
