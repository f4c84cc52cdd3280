// Bleep: passages of an audio file covered with a 1 kHz tone or silence.
// The source is decoded once to raw PCM, the passages are rewritten while
// the samples stream into a private staging file, and FFmpeg re-encodes
// that file with the source's metadata into the source's format.
//
// The rewriter is a plain value driven on the job's thread; its output
// depends only on the bytes, never on how they were cut into pieces.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "engines/media/audio_track.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

inline constexpr double kBleepToneAmplitude = 0.1778279410038923;  // -15 dBFS
inline constexpr std::uint64_t kBleepStagingCeiling = 4294967296;  // 4 GiB
inline constexpr std::uint64_t kBleepSpaceMargin = 536870912;      // 512 MiB

// The staging representation of a source sample format (planar or packed).
PcmSampleFormat bleep_staging_format(const std::optional<std::string>& sample_format);

// The 80-byte RF64 header of `frames` 64-bit integer frames.
std::array<std::uint8_t, 80> bleep_rf64_header(std::uint64_t frames, std::uint32_t channels, std::uint32_t rate);

// Half-open [start, end) in frames.
struct BleepPassage {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// max(2, round(0.005 * rate)).
std::uint32_t bleep_fade_length(std::uint32_t rate);

// Rewrites the frames of the passages as the decoded PCM arrives. `write`
// receives the bytes to store, in order.
class BleepRewriter {
 public:
  using Writer = std::function<core::Result<void>(std::string_view bytes)>;

  BleepRewriter(PcmSampleFormat format, std::uint32_t channels, std::uint32_t rate,
                std::vector<BleepPassage> passages, bool tone, Writer write);

  // Appends a piece of decoded PCM; whole frames are rewritten and written,
  // an incomplete frame waits for the next piece.
  core::Result<void> consume(std::string_view bytes);

  std::uint64_t frames() const { return frame_; }
  std::size_t pending() const { return pending_.size(); }
  std::uint32_t block() const { return block_; }

 private:
  void rewrite_frame(char* frame, std::uint64_t m, const BleepPassage& passage) const;

  PcmSampleFormat format_;
  std::uint32_t channels_;
  std::uint32_t rate_;
  std::uint32_t block_;
  std::uint32_t fade_;
  std::vector<BleepPassage> passages_;
  bool tone_;
  Writer write_;
  std::string pending_;
  std::uint64_t frame_ = 0;
  std::size_t current_ = 0;
};

// "Not enough free space to bleep this audio: it needs …, … is available."
// when `available` is below PCM bytes + estimate + 512 MiB.
core::Result<void> check_bleep_free_space(std::uint64_t pcm_bytes, const std::filesystem::path& input,
                                          std::uint64_t estimated_output, std::uint64_t available);

// The free bytes of the file system holding `folder` (statfs).
core::Result<std::uint64_t> statfs_free_space(const std::filesystem::path& folder);

struct BleepCheck {
  MediaInput input;
  std::string encoder;
  std::optional<std::string> title;
  std::optional<std::string> layout;
  std::optional<std::string> sample_format;
  std::optional<std::uint32_t> channels;
  std::optional<std::uint32_t> bits_per_sample;
  const AudioFormatProfile* output = nullptr;
  core::CancelFlag cancel;
  std::uint64_t output_bound = 0;
  std::uint64_t entry_bound = 0;
  std::uint64_t pcm_bytes = 0;
  std::uint32_t block = 0;
  std::uint64_t frames_written = 0;
  std::uint32_t sample_rate = 0;
  bool check_title = false;
  PcmSampleFormat staging = PcmSampleFormat::S32;
};

core::Result<void> verify_bleep_output(const BleepCheck& check, const std::filesystem::path& output);

}  // namespace quorvanta::engines::media
