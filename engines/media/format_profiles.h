// The two static format tables of the media code: for each audio or video
// format, how FFmpeg reads it, which muxers write it, which encoders make
// its streams and which decoders read them back. Immutable; shared by every
// job. Rows are found by exact, case-sensitive id.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace quorvanta::engines::media {

// A short constant list of names (FFmpeg codecs, muxers, arguments).
class NameList {
 public:
  static constexpr std::size_t kCapacity = 10;
  constexpr NameList(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) names_[size_++] = name;
  }
  constexpr const std::string_view* begin() const { return names_.data(); }
  constexpr const std::string_view* end() const { return names_.data() + size_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr std::string_view operator[](std::size_t i) const { return names_[i]; }
  constexpr bool contains(std::string_view name) const {
    for (const std::string_view n : *this) {
      if (n == name) return true;
    }
    return false;
  }

 private:
  std::array<std::string_view, kCapacity> names_{};
  std::size_t size_ = 0;
};

// Of either table: the format id and the demuxer given with "-f" when a file
// of that format is read.
struct FormatDescription {
  std::string_view id;
  std::string_view demuxer;
};

struct AudioFormatProfile {
  std::string_view id;       // also the output extension
  std::string_view demuxer;  // reads the source and the output back
  NameList codecs;           // one must be decodable to read a source
  std::string_view encoder;  // when this format is the target
  NameList decoders;         // one must exist to validate an output
  NameList muxers;           // the first available one is used
  NameList encoder_args;     // placed after the encoder

  constexpr FormatDescription description() const { return {id, demuxer}; }
};

struct VideoFormatProfile {
  std::string_view extension;  // format id and file extension
  std::string_view demuxer;
  NameList muxers;          // tried in order
  NameList video_codecs;    // the format's video codecs
  NameList video_encoders;  // in order of preference; empty: no video
  NameList audio_encoders;  // in order of preference; empty: no audio

  constexpr FormatDescription description() const { return {extension, demuxer}; }
};

inline constexpr std::array<AudioFormatProfile, 8> audio_format_profiles = {{
    {"aiff", "aiff",
     {"pcm_s16be", "pcm_s8", "pcm_s24be", "pcm_s32be", "pcm_f32be", "pcm_f64be", "adpcm_ima_qt"},
     "pcm_s16be", {"pcm_s16be"}, {"aiff"}, {}},
    {"flac", "flac", {"flac"}, "flac", {"flac"}, {"flac"}, {"-compression_level", "5"}},
    {"m4a", "mov", {"aac", "aac_fixed", "alac"}, "aac", {"aac", "aac_fixed"}, {"ipod", "mp4"},
     {"-b:a", "192k"}},
    {"mp3", "mp3", {"mp3", "mp3float"}, "libmp3lame", {"mp3", "mp3float"}, {"mp3"},
     {"-q:a", "2"}},
    {"ogg", "ogg", {"vorbis", "libvorbis", "flac", "opus", "libopus"}, "libvorbis",
     {"vorbis", "libvorbis"}, {"ogg"}, {"-q:a", "5"}},
    {"opus", "ogg", {"opus", "libopus"}, "libopus", {"opus", "libopus"}, {"opus"},
     {"-b:a", "128k"}},
    {"wav", "wav",
     {"pcm_s16le", "pcm_u8", "pcm_s24le", "pcm_s32le", "pcm_f32le", "pcm_f64le", "pcm_alaw",
      "pcm_mulaw", "adpcm_ms", "adpcm_ima_wav"},
     "pcm_s16le", {"pcm_s16le"}, {"wav"}, {}},
    {"wma", "asf", {"wmav1", "wmav2", "wmapro", "wmalossless", "wmavoice"}, "wmav2", {"wmav2"},
     {"asf"}, {"-b:a", "192k"}},
}};

inline constexpr std::array<VideoFormatProfile, 9> video_format_profiles = {{
    {"mp4", "mov", {"mp4"}, {"h264"},
     {"libx264", "h264_videotoolbox", "h264_mf", "libopenh264", "mpeg4"}, {"aac"}},
    {"mov", "mov", {"mov"}, {"h264"},
     {"libx264", "h264_videotoolbox", "h264_mf", "libopenh264", "mpeg4"}, {"aac"}},
    {"mkv", "matroska", {"matroska"}, {"h264"},
     {"libx264", "h264_videotoolbox", "h264_mf", "libopenh264", "mpeg4"}, {"aac"}},
    {"webm", "matroska", {"webm"}, {"vp8", "vp9"}, {"libvpx-vp9", "libvpx", "libsvtav1"},
     {"libopus", "libvorbis"}},
    {"avi", "avi", {"avi"}, {"mpeg4"}, {"mpeg4"}, {"libmp3lame", "pcm_s16le"}},
    {"wmv", "asf", {"asf"}, {"wmv2", "wmv3"}, {"wmv2"}, {"wmav2"}},
    {"gif", "gif", {"gif"}, {"gif"}, {"gif"}, {}},
    {"mp3", "mp3", {"mp3"}, {}, {}, {"libmp3lame"}},
    {"m4a", "mov", {"ipod", "mp4"}, {}, {}, {"aac"}},
}};

constexpr const AudioFormatProfile* find_audio_format_profile(std::string_view id) {
  for (const AudioFormatProfile& row : audio_format_profiles) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

constexpr const VideoFormatProfile* find_video_format_profile(std::string_view extension) {
  for (const VideoFormatProfile& row : video_format_profiles) {
    if (row.extension == extension) return &row;
  }
  return nullptr;
}

}  // namespace quorvanta::engines::media
