// A hand-built FFmpeg capability snapshot with everything the media
// conversions use, for tests that take names away from it.
#pragma once

#include <initializer_list>
#include <string>

#include "core/ffmpeg/capabilities.h"

namespace quorvanta::engines::media::testing {

// Fills the capability maps and sets from fixed lists of names, so no ffmpeg process is needed and
// the result is the same on each machine. It returns by value: a test can take a name away from
// its own copy without affecting another test, and tool_snapshot() starts from such a copy and
// adds to it.
inline core::FfmpegCapabilities full_snapshot() {
  core::FfmpegCapabilities caps;
  caps.version = "ffmpeg version test";
  // The map type is generic so that one lambda serves both encoders and decoders. Writing through
  // operator[] means a repeated name keeps the last kind given.
  const auto add = [](auto& map, std::initializer_list<const char*> names, core::CodecKind kind) {
    for (const char* name : names) map[name] = core::CodecEntry{"", "", kind};
  };
  add(caps.encoders, {"libx264", "libx265", "mpeg4", "libvpx-vp9", "libvpx", "libsvtav1", "wmv2", "gif", "rawvideo",
                      "wrapped_avframe", "png"},
      core::CodecKind::Video);
  add(caps.encoders, {"aac", "libopus", "libvorbis", "libmp3lame", "pcm_s16le", "pcm_s16be", "flac", "wmav2"},
      core::CodecKind::Audio);
  add(caps.decoders, {"h264", "hevc", "mpeg4", "vp8", "vp9", "libdav1d", "wmv2", "wmv3", "gif"}, core::CodecKind::Video);
  add(caps.decoders, {"aac", "mp3float", "opus", "vorbis", "flac", "pcm_s16le", "pcm_s16be", "wmav2", "alac"},
      core::CodecKind::Audio);
  for (const char* name : {"mp4", "mov", "matroska", "webm", "avi", "asf", "gif", "mp3", "ipod", "null", "framehash",
                           "flac", "ogg", "opus", "wav", "aiff"}) {
    caps.muxers[name] = name;
  }
  // FFmpeg reads MP4 and M4A through its mov demuxer and WebM through matroska, so "mp4", "ipod"
  // and "webm" are listed as muxers only.
  for (const char* name : {"mov", "matroska", "avi", "asf", "gif", "mp3", "flac", "ogg", "wav", "aiff"}) {
    caps.demuxers[name] = name;
  }
  for (const char* name : {"crop", "format", "split", "drawbox", "overlay", "fps", "scale", "palettegen", "paletteuse"}) {
    caps.filters.insert(name);
  }
  caps.input_protocols = {"file", "pipe"};
  caps.output_protocols = {"file", "pipe"};
  return caps;
}

// The full snapshot plus everything the audio and video tools ask for.
inline core::FfmpegCapabilities tool_snapshot() {
  core::FfmpegCapabilities caps = full_snapshot();
  for (const char* name :
       {"loudnorm", "pan", "showwaves", "color", "setsar", "atrim", "asetpts", "silencedetect", "trim", "settb",
        "setpts", "apad", "transpose", "hflip", "vflip", "gblur", "atempo", "pad", "aresample", "aformat", "anullsrc",
        "concat", "select", "showinfo", "addroi", "nullsink", "asplit", "aselect", "ashowinfo", "anullsink"}) {
    caps.filters.insert(name);
  }
  for (const char* name : {"ffmetadata", "s16le", "s32le", "data", "f32le", "f64le", "framecrc", "segment", "image2"}) {
    caps.muxers[name] = name;
  }
  for (const char* name : {"s16le", "s32le", "f32le", "f64le"}) caps.demuxers[name] = name;
  // These sample formats go into both maps, so a test that takes one away must choose the encoding
  // or the decoding side.
  for (const char* name : {"pcm_s32le", "pcm_s64le", "pcm_f32le", "pcm_f64le"}) {
    caps.encoders[name] = core::CodecEntry{"", "", core::CodecKind::Audio};
    caps.decoders[name] = core::CodecEntry{"", "", core::CodecKind::Audio};
  }
  // Stands beside the "mp3float" entry from full_snapshot(): taking away one of the two names
  // leaves the other in place.
  caps.decoders["mp3"] = core::CodecEntry{"", "", core::CodecKind::Audio};
  return caps;
}

}  // namespace quorvanta::engines::media::testing
