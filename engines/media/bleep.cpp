/*
 * Replaces chosen passages of an audio file with a tone or with silence, then re-encodes it in its
 * own format. run_bleep validates the times, converts them to frame ranges, checks disk room, and
 * streams the decoded samples through BleepRewriter into a private PCM file. A second FFmpeg run
 * takes the audio from that file and metadata and cover art from the source. The frame count
 * worked out at the start sizes the PCM file and its header, and the decode must deliver exactly
 * that many frames. The staged output carries a BleepValidator, whose verify_bleep_output decodes
 * the result again and compares it with the facts recorded during the run.
 */
#include "engines/media/bleep.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/format/format_table.h"
#include "core/output/staging.h"
#include "engines/media/audio_runs.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"
#include "engines/media/media_tools.h"
#include "engines/media/preview.h"
#include "engines/media/trim_range.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kRunAudioTool = "run audio tool";
// One nanosecond of slack for comparing decimal times held as doubles: 0.3 - 0.2 comes out just
// below 0.1 and would otherwise be refused as too short.
constexpr double kEpsilon = 0.000000001;
// Two pi times 1000, so the tone runs at 1000 Hz: at 48000 frames a second one cycle spans 48
// frames.
constexpr double kTwoPiThousand = 6283.185307179586;
constexpr std::size_t kWriteBuffer = 8192;

// __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ typedef unsigned __int128 U128;

core::Error tool_error(core::ErrorKind kind, const std::filesystem::path& path, Sv detail) {
  return media_error(kind, kRunAudioTool, path, detail);
}

core::Error io_error(Sv operation, const std::filesystem::path& path, int errnum, bool writing) {
  return core::error_from_io(operation, path, core::IoError::from_errno(errnum), writing);
}

void append(ArgumentList& args, std::initializer_list<Sv> texts) {
  for (const Sv text : texts) args.push_back(core::text_arg(text));
}

// Copies through memcpy because a sample may sit at any byte offset in the buffer, where a cast
// pointer could break alignment and aliasing rules.
template <class T>
T load(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <class T>
void store(char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// round(v * scale) clamped to the integer's range; NaN gives 0.
template <class T>
T to_integer(double v, double scale) {
  // With scale 32768 a full-scale 1.0 becomes 32768, one above the 16-bit maximum, so the clamp
  // below turns it into 32767.
  const double scaled = std::round(v * scale);
  // NaN must leave before the comparisons, which it would all fail, because casting it to an
  // integer is undefined.
  if (std::isnan(scaled)) return 0;
  if (scaled <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // The upper limit is written as -min because that is a power of two and exact as a double, while
  // the 64-bit maximum is not.
  if (scaled >= -static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::max();
  return static_cast<T>(scaled);
}

std::uint64_t round_to_u64(double value) {
  const double r = std::round(value);
  // The negated test catches NaN as well as zero and negative values.
  if (!(r > 0)) return 0;
  // As a double this literal rounds up to 2^64, so whatever passes on to the cast is below 2^64
  // and fits.
  if (r >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(r);
}

// The units are binary: 1048576 bytes print as "1.00 MB".
std::string size_text(std::uint64_t bytes, bool gigabytes) {
  return gigabytes ? fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1073741824.0)
                   : fmt::format("{:.2f} MB", static_cast<double>(bytes) / 1048576.0);
}

// A write-only file with an 8 KiB buffer.
class PcmFile {
 public:
  // Takes ownership of the descriptor; the path serves only for error messages. Nothing flushes on
  // destruction, so the owner must call flush before the file is read.
  PcmFile(platform::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  // Keeps byte order by emptying the buffer before anything that no longer fits. With 8000 bytes
  // held, a 500-byte write flushes the 8000 and then buffers the 500; a block of 8192 bytes or
  // more goes straight to the file after the flush.
  core::Result<void> write(Sv bytes, Sv operation) {
    if (buffer_.size() + bytes.size() <= kWriteBuffer) {
      buffer_.append(bytes);
      return {};
    }
    QV_TRY(flush(operation));
    if (bytes.size() < kWriteBuffer) {
      buffer_.append(bytes);
      return {};
    }
    return write_all(bytes, operation);
  }

  core::Result<void> flush(Sv operation) {
    QV_TRY(write_all(buffer_, operation));
    buffer_.clear();
    return {};
  }

 private:
  core::Result<void> write_all(Sv bytes, Sv operation) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      // A write that returns 0 sets no errno, so it is reported as EIO instead of looping forever.
      if (n <= 0) return std::unexpected(io_error(operation, path_, n < 0 ? errno : EIO, true));
      // A short write is normal; the loop goes on with the rest.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  platform::UniqueFd fd_;
  std::filesystem::path path_;
  std::string buffer_;
};

// Adapts verify_bleep_output to the staged file's validator interface. It owns its BleepCheck, so
// it does not depend on run_bleep's locals; the descriptor, intake limits and progress arguments
// are ignored.
class BleepValidator final : public core::FileValidator {
 public:
  explicit BleepValidator(BleepCheck check) : check_(std::move(check)) {}
  core::Result<void> validate(int, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return verify_bleep_output(check_, path);
  }

 private:
  BleepCheck check_;
};

}  // namespace

// Picks the PCM type that holds decoded samples between the two FFmpeg runs. 8-bit sources widen
// to S16, and float sources stay float so values beyond full scale are not clipped. A missing or
// unlisted format, s32 among them, falls to S32.
PcmSampleFormat bleep_staging_format(const std::optional<std::string>& sample_format) {
  const std::string stripped = sample_format ? strip_planar_suffix(*sample_format) : std::string();
  if (stripped == "u8" || stripped == "s16") return PcmSampleFormat::S16;
  if (stripped == "s64") return PcmSampleFormat::S64;
  if (stripped == "flt") return PcmSampleFormat::F32;
  if (stripped == "dbl") return PcmSampleFormat::F64;
  return PcmSampleFormat::S32;
}

// Builds the header for 64-bit integer PCM: 48 bytes up to the end of the ds64 chunk, 24 for "fmt
// " and 8 for the "data" header, 80 in all. The true sizes live in ds64, so they must be known
// before the first sample is written. One second of stereo at 48000 Hz has a block of 16 bytes and
// 768000 data bytes.
std::array<std::uint8_t, 80> bleep_rf64_header(std::uint64_t frames, std::uint32_t channels, std::uint32_t rate) {
  std::array<std::uint8_t, 80> header{};
  const std::uint32_t block = channels * 8;
  const std::uint64_t data = frames * block;
  std::size_t at = 0;
  const auto put = [&](std::uint64_t value, std::size_t size) {
    // Writes the lowest byte first, as the format requires, whatever the byte order of the host.
    for (std::size_t i = 0; i < size; ++i) header[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  const auto tag = [&](Sv text) {
    for (const char c : text) header[at++] = static_cast<std::uint8_t>(c);
  };
  tag("RF64");
  // All ones in a 32-bit size field tells the reader to take the size from ds64; the data chunk
  // below does the same.
  put(0xFFFFFFFF, 4);
  tag("WAVE");
  tag("ds64");
  put(28, 4);
  // The outer size leaves out its own 8-byte tag and size field: 80 - 8 = 72 header bytes plus the
  // data.
  put(data + 72, 8);
  put(data, 8);
  put(frames, 8);
  put(0, 4);
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(std::uint64_t{rate} * block, 4);
  put(block, 2);
  put(64, 2);
  tag("data");
  put(0xFFFFFFFF, 4);
  return header;
}

// Five milliseconds in frames, 240 at 48000 Hz. The minimum of 2 keeps fade_ - 1, the divisor in
// rewrite_frame, at 1 or more.
std::uint32_t bleep_fade_length(std::uint32_t rate) {
  return std::max<std::uint32_t>(2, static_cast<std::uint32_t>(std::round(0.005 * rate)));
}

BleepRewriter::BleepRewriter(PcmSampleFormat format, std::uint32_t channels, std::uint32_t rate,
                             std::vector<BleepPassage> passages, bool tone, Writer write)
    : format_(format),
      channels_(channels),
      rate_(rate),
      block_(pcm_format_info(format).bytes_per_sample * channels),
      fade_(bleep_fade_length(rate)),
      passages_(std::move(passages)),
      tone_(tone),
      write_(std::move(write)) {}

// Blends the replacement sound into one frame in place, with the same gain for each channel. The
// caller guarantees passage.start <= m < passage.end; outside that range the unsigned subtractions
// would wrap.
void BleepRewriter::rewrite_frame(char* frame, std::uint64_t m, const BleepPassage& passage) const {
  // Distance in frames to the nearer edge of the passage, so one formula shapes both the fade in
  // and the fade out.
  const std::uint64_t d = std::min(passage.end - 1 - m, m - passage.start);
  // A raised cosine: with a fade of 240 frames g is 0 at d = 0 and reaches 1 at d = 239. The
  // smooth ends avoid a click at the edges.
  const double g = d >= fade_ - 1 ? 1.0 : 0.5 - 0.5 * std::cos(static_cast<double>(d) * M_PI / (fade_ - 1));
  // The first and last frame of a passage have gain 0 and keep their exact bytes, without a round
  // trip through double.
  if (g <= 0) return;
  // The phase starts at zero with each passage. Taking the frame offset modulo the rate changes
  // nothing, since one second holds exactly 1000 cycles, and it keeps the sine's argument small
  // and precise in long passages.
  const double s = tone_ ? kBleepToneAmplitude *
                               std::sin(static_cast<double>((m - passage.start) % rate_) * kTwoPiThousand / rate_)
                         : 0.0;
  // At full gain the original is dropped instead of multiplied by 0, because a NaN or infinite
  // float sample times 0 would still give NaN.
  const auto blend = [&](double x) { return g == 1.0 ? s : x * (1 - g) + s * g; };
  for (std::uint32_t c = 0; c < channels_; ++c) {
    switch (format_) {
      case PcmSampleFormat::S16: {
        char* at = frame + c * 2;
        // Scales to the range -1 to 1. For silence at g = 0.5, a sample of 16384 reads as 0.5,
        // blends to 0.25 and is stored as 8192.
        const double x = load<std::int16_t>(at) * 0x1p-15;
        store(at, to_integer<std::int16_t>(blend(x), 32768.0));
        break;
      }
      case PcmSampleFormat::S32: {
        char* at = frame + c * 4;
        const double x = load<std::int32_t>(at) * 0x1p-31;
        store(at, to_integer<std::int32_t>(blend(x), 0x1p31));
        break;
      }
      case PcmSampleFormat::S64: {
        char* at = frame + c * 8;
        const double x = static_cast<double>(load<std::int64_t>(at)) * 0x1p-63;
        store(at, to_integer<std::int64_t>(blend(x), 0x1p63));
        break;
      }
      case PcmSampleFormat::F32: {
        char* at = frame + c * 4;
        // Blended in single precision and without clamping, unlike the integer cases.
        const float x = load<float>(at);
        const auto gf = static_cast<float>(g);
        const auto sf = static_cast<float>(s);
        store(at, g == 1.0 ? sf : x * (1.0F - gf) + sf * gf);
        break;
      }
      case PcmSampleFormat::F64: {
        char* at = frame + c * 8;
        store(at, blend(load<double>(at)));
        break;
      }
    }
  }
}

// Accepts chunks cut at any byte and passes on whole frames only; a partial frame waits in
// pending_ for the next call. The position in the stream is kept in frame_ and current_ across
// calls, so chunks must arrive in order.
core::Result<void> BleepRewriter::consume(Sv bytes) {
  pending_.append(bytes);
  const std::size_t whole = pending_.size() / block_ * block_;
  if (whole == 0) return {};
  const std::uint64_t n = whole / block_;
  std::uint64_t i = 0;
  std::uint64_t m = frame_;
  // Jumps from passage to passage instead of testing each frame. For 100 frames starting at 0 and
  // one passage from 40 to 70, it skips 40, rewrites 30, then finds no passage left and leaves the
  // last 30 as they are. current_ never moves back, so the passages must be in time order.
  while (i < n) {
    while (current_ < passages_.size() && passages_[current_].end <= m) ++current_;
    if (current_ == passages_.size()) break;
    const BleepPassage& passage = passages_[current_];
    if (m < passage.start) {
      const std::uint64_t skip = std::min(n - i, passage.start - m);
      i += skip;
      m += skip;
      continue;
    }
    const std::uint64_t inside = std::min(n - i, passage.end - m);
    for (std::uint64_t k = 0; k < inside; ++k) rewrite_frame(pending_.data() + (i + k) * block_, m + k, passage);
    i += inside;
    m += inside;
  }
  frame_ += n;
  // The view points into pending_, so the write has to finish before the erase.
  QV_TRY(write_(Sv(pending_.data(), whole)));
  pending_.erase(0, whole);
  return {};
}

// The PCM file and the output exist at the same time on the destination's file system, so the need
// is their sum plus a fixed margin. Having exactly the needed amount is enough.
core::Result<void> check_bleep_free_space(std::uint64_t pcm_bytes, const std::filesystem::path& input,
                                          std::uint64_t estimated_output, std::uint64_t available) {
  const std::uint64_t work = pcm_bytes + estimated_output;
  const std::uint64_t need = work + kBleepSpaceMargin;
  if (available >= need) return {};
  const std::string available_text = available < 1048576 ? fmt::format("{} bytes", available)
                                                         : size_text(available, available >= 1073741824);
  return std::unexpected(media_error_with_message(
      core::ErrorKind::LimitsExceeded, kMediaLimitsOperation, input,
      fmt::format("Not enough free space to bleep this audio: it needs {}, {} is available.",
                  size_text(need, work >= kBleepSpaceMargin), available_text)));
}

core::Result<std::uint64_t> statfs_free_space(const std::filesystem::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return std::unexpected(io_error("check bleep free space", folder, errno, true));
  // Block counts are in units of f_frsize; f_bsize stands in where the file system reports 0.
  const auto unit = static_cast<std::uint64_t>(info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
  // f_bavail leaves out blocks reserved for the superuser, so it is what an ordinary process can
  // really use.
  return static_cast<std::uint64_t>(info.f_bavail) * unit;
}

// Decodes the output twice: first to read its stream facts, then as raw PCM in the staging format
// to count the frames. Each mismatch gives ValidationFailed.
core::Result<void> verify_bleep_output(const BleepCheck& check, const std::filesystem::path& output) {
  const DecodedAudioRun decoded = QV_TRY(run_ffmpeg_decode_audio(
      check.input, output, check.output->description(), check.output_bound, check.cancel,
      core::ErrorKind::ValidationFailed));
  const AudioStreamFacts facts = QV_TRY(read_audio_stream_facts(output, decoded.stderr, check.entry_bound));
  if (check.check_title) {
    const TrackMetadataExport exported = QV_TRY(export_track_metadata(check.input, output, *check.output, check.cancel));
    if (exported.title != check.title) {
      return std::unexpected(tool_error(core::ErrorKind::ValidationFailed, output, "Bleep changed the audio track title"));
    }
  }
  const auto stripped = [](const std::optional<std::string>& format) {
    return format ? std::optional<std::string>(strip_planar_suffix(*format)) : std::nullopt;
  };
  // Sample format and bit depth are compared only for lossless outputs, as a lossy codec does not
  // carry the source's sample representation. For m4a, the encoder decides which kind it is.
  const bool lossless = check.output->id == "wav" || check.output->id == "flac" || check.encoder == "alac";
  bool same = (check.encoder != "alac" || facts.codec == "alac") && facts.sample_rate == check.sample_rate &&
              facts.channels == check.channels && facts.layout == check.layout;
  if (lossless) {
    same = same && stripped(facts.sample_format) == stripped(check.sample_format) &&
           facts.bits_per_sample == check.bits_per_sample;
  }
  if (!same) {
    return std::unexpected(tool_error(core::ErrorKind::ValidationFailed, output,
                                      "Bleep changed the sample rate, channel layout or sample representation"));
  }
  ArgumentList args = QV_TRY(raw_pcm_decode_args(check.input, output, *check.output, check.staging));
  std::uint64_t bytes = 0;
  const auto count = [&](Sv chunk) -> core::Result<void> {
    bytes += chunk.size();
    return {};
  };
  // Leaves room for 1152 extra frames, the largest tolerance used below, so that codec padding
  // alone does not use up the byte budget. The sum saturates instead of wrapping.
  const std::uint64_t slack = std::uint64_t{check.block} * 1152;
  const std::uint64_t budget = check.pcm_bytes > UINT64_MAX - slack ? UINT64_MAX : check.pcm_bytes + slack;
  QV_TRY(start_media_preview(check.input, args, output, check.cancel, budget, count));
  // Lossy codecs work in fixed frames and may add or drop up to one: 576 or 1152 samples for MP3
  // depending on the rate, 1024 for AAC. At 44100 Hz an MP3 that is 1200 frames short fails, one
  // that is 900 short passes. Lossless outputs must match exactly.
  std::uint64_t tolerance = 0;
  if (check.output->id == "mp3") tolerance = check.sample_rate < 32000 ? 576 : 1152;
  if (check.output->id == "m4a" && check.encoder != "alac") tolerance = 1024;
  const std::uint64_t frames = check.block == 0 ? 0 : bytes / check.block;
  // Subtracts the smaller from the larger because both counts are unsigned.
  const std::uint64_t difference =
      frames > check.frames_written ? frames - check.frames_written : check.frames_written - frames;
  if (check.block == 0 || bytes % check.block != 0 || difference > tolerance) {
    return std::unexpected(
        tool_error(core::ErrorKind::ValidationFailed, output, "Bleep output sample count differs from the source"));
  }
  return {};
}

// Runs the whole job and returns a staged file with its validator attached. The cheap option
// checks come first, so nothing is created on disk until times, size and free space have passed.
core::Result<core::EngineOutput> run_bleep(const MediaEngineState& engine, const core::PlannedJob& job,
                                           core::JobContext& context, AudioToolInput tool) {
  const core::IntakeRecord& source = *tool.source;
  const std::filesystem::path& path = source.path;
  const AudioFormatProfile& profile = *tool.input_profile;
  const AudioStreamFacts& facts = tool.facts;
  const core::EngineLimits& bounds = context.engine_limits;
  const auto invalid = [&](std::string detail) {
    return std::unexpected(media_error_with_message(core::ErrorKind::InvalidOptions, kRunAudioTool, path, std::move(detail)));
  };

  // 1. The times, read in pairs.
  const core::ParamValue* times_value = core::params_lookup(job.params, "times");
  const std::vector<double>* times = times_value == nullptr ? nullptr : times_value->as_time_list();
  if (times == nullptr) return invalid("Bleep times are required.");
  if (times->size() % 2 != 0) return invalid("Each bleep needs a start and an end.");
  if (times->size() > 100) return invalid("At most 50 bleeps per file.");
  constexpr Sv kTooShort = "A bleep is too short (minimum 0.100 s).";
  // An empty list passes this and the later checks; the audio is then re-encoded with no passage
  // changed.
  for (std::size_t i = 0; i < times->size(); i += 2) {
    if ((*times)[i + 1] - (*times)[i] + kEpsilon < 0.1) return invalid(std::string(kTooShort));
  }
  // 2. Channels; 3. the tone needs room below the Nyquist rate.
  if (!facts.channels || *facts.channels < 1 || *facts.channels > 64) {
    return invalid("Cannot retain this audio channel layout");
  }
  const std::uint32_t channels = *facts.channels;
  const std::uint32_t rate = facts.sample_rate;
  const core::ParamValue* sound = core::params_lookup(job.params, "sound");
  // Only the exact text "silence" turns the tone off; a missing or non-text value means tone.
  const bool tone = sound == nullptr || sound->as_any_text() == nullptr || *sound->as_any_text() != "silence";
  if (tone && rate <= 3999) {
    return invalid(fmt::format(
        "This audio's sample rate ({} Hz) is too low for the bleep tone. Choose Silence instead.", rate));
  }
  // 4. Size of the staged PCM.
  const PcmSampleFormat staging = bleep_staging_format(facts.sample_format);
  const PcmFormatInfo info = pcm_format_info(staging);
  const std::uint64_t header_bytes = staging == PcmSampleFormat::S64 ? 80 : 0;
  // Rounds to the nearest frame: 1500010 us at 44100 Hz is 66150.441, so 66150. The 128-bit type
  // keeps the products from wrapping before the ceiling is tested.
  const auto frames128 = (static_cast<U128>(tool.decoded_us) * rate + 500000) / 1000000;
  const U128 pcm128 = frames128 * channels * info.bytes_per_sample + header_bytes;
  if (pcm128 > kBleepStagingCeiling) {
    return std::unexpected(media_error_with_message(
        core::ErrorKind::LimitsExceeded, kMediaLimitsOperation, path,
        fmt::format("This audio is too long to bleep: it needs {:.2f} GB of temporary space, above the 4 GB limit.",
                    static_cast<double>(pcm128) / 1073741824.0)));
  }
  // The ceiling test has already bounded both values, so narrowing loses nothing.
  const auto frames = static_cast<std::uint64_t>(frames128);
  const auto pcm_bytes = static_cast<std::uint64_t>(pcm128);
  // 5. The last end, and 6. the passages in frames.
  const double length = static_cast<double>(frames) / rate;
  // An end may overshoot by one frame, to allow for a rounded duration. At 48000 Hz with 480000
  // frames, an end of 10.00002 s is accepted and the clamp below brings it back to frame 480000.
  if (!times->empty() && times->back() > length + 1.0 / rate + kEpsilon) {
    return invalid(fmt::format("The end is after the end of the audio ({})", media_time_text(length)));
  }
  std::vector<BleepPassage> passages;
  std::uint64_t bleeped_frames = 0;
  for (std::size_t i = 0; i < times->size(); i += 2) {
    // Passages are half-open: 0.5 s to 0.6 s at 44100 Hz covers frames 22050 up to but not
    // including 26460.
    const BleepPassage passage{round_to_u64((*times)[i] * rate), std::min(frames, round_to_u64((*times)[i + 1] * rate))};
    // The minimum length is tested again in frames, since rounding and the clamp can shorten a
    // passage. The order test comes first because the subtraction is unsigned.
    if (passage.end <= passage.start ||
        static_cast<double>(passage.end - passage.start) / rate + kEpsilon < 0.1) {
      return invalid(std::string(kTooShort));
    }
    bleeped_frames += passage.end - passage.start;
    passages.push_back(passage);
  }
  // 7-10. Room for the staged PCM and the output.
  std::uint64_t source_size = 0;
  {
    const platform::UniqueFd opened = QV_TRY(open_media_input(tool.media, path, tool.media.limits.input_byte_bound));
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0) return std::unexpected(io_error("measure bleep source", path, errno, false));
    source_size = static_cast<std::uint64_t>(status.st_size);
  }
  // Lossless output is estimated at the size of the PCM. For MP3, decoded_us / 25 gives 40000
  // bytes per second, which is 320 kbit/s; for AAC the formula gives 24000 bytes per second, or
  // 192 kbit/s.
  std::uint64_t estimate = pcm_bytes;
  if (profile.id == "mp3") estimate = tool.decoded_us / 25;
  if (profile.id == "m4a" && facts.codec != "alac") {
    estimate = static_cast<std::uint64_t>(static_cast<U128>(tool.decoded_us) * 192000 / 8000000);
  }
  // The source's size is added with saturation, and the total is capped at the largest output the
  // job permits.
  estimate = std::min(estimate > UINT64_MAX - source_size ? UINT64_MAX : estimate + source_size, bounds.max_output_bytes);
  const std::uint64_t available =
      QV_TRY(engine.free_space ? engine.free_space(job.destination) : statfs_free_space(job.destination));
  QV_TRY(check_bleep_free_space(pcm_bytes, path, estimate, available));

  // 11. The private staging folder and its PCM file.
  auto folder = core::create_owned_working_folder(job.destination);
  if (!folder) return std::unexpected(core::error_from_io("stage bleep PCM", job.destination, folder.error(), true));
  const std::filesystem::path pcm_path = folder->path() / "edited.pcm";
  // O_EXCL with O_NOFOLLOW makes the open fail if the name already exists, even as a symbolic
  // link, so no other file is written through it.
  platform::UniqueFd pcm_fd(::open(pcm_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!pcm_fd) return std::unexpected(io_error("stage bleep PCM", pcm_path, errno, true));
  PcmFile pcm(std::move(pcm_fd), pcm_path);
  // The header must go in before the first sample. The other formats are staged as bare samples.
  if (staging == PcmSampleFormat::S64) {
    const auto header = bleep_rf64_header(frames, channels, rate);
    QV_TRY(pcm.write(Sv(reinterpret_cast<const char*>(header.data()), header.size()), "write bleep PCM header"));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  // 13. Decode, rewrite and stage.
  const std::uint64_t data_bound = pcm_bytes - header_bytes;
  BleepRewriter rewriter(staging, channels, rate, passages, tone, [&](Sv bytes) -> core::Result<void> {
    return pcm.write(bytes, "write bleep PCM");
  });
  const auto consume = [&](Sv chunk) -> core::Result<void> {
    QV_TRY(core::check_job_deadline(context));
    // Counts the frames this chunk would complete, including held bytes: with a block of 4, 3
    // pending bytes and a 9-byte chunk make 3 frames. The bound is thus enforced before anything
    // is written.
    const std::uint64_t whole = (rewriter.pending() + chunk.size()) / rewriter.block();
    if ((rewriter.frames() + whole) * rewriter.block() > data_bound) {
      return std::unexpected(media_limit_error(path, "bleep PCM exceeds staging byte bound"));
    }
    return rewriter.consume(chunk);
  };
  const ArgumentList decode = QV_TRY(raw_pcm_decode_args(tool.media, path, profile, staging));
  QV_TRY(start_media_preview(tool.media, decode, path, context.cancel, data_bound, consume));
  // The decode must end on a frame boundary with exactly the computed number of frames; the size
  // check, the RF64 header and the passage clamp all relied on that number.
  if (rewriter.pending() != 0 || rewriter.frames() == 0 || rewriter.frames() != frames) {
    return std::unexpected(tool_error(core::ErrorKind::DecodeFailed, path, "Incomplete decoded PCM sample"));
  }
  // FFmpeg opens the file by its path, so the buffered tail has to reach the file before that run.
  QV_TRY(pcm.flush("flush bleep PCM"));

  // 15-20. The re-encode: metadata and cover art from the source, audio from the PCM.
  if (!engine.ffmpeg) return invalid("FFmpeg unavailable");
  const core::FfmpegCapabilities& snapshot = engine.ffmpeg->capabilities;
  const std::string encoder = QV_TRY(pick_lossless_encoder(profile, facts, snapshot, path));
  ArgumentList args = QV_TRY(ffmpeg_base_args(
      tool.media, path, AudioInputDescription{std::string(profile.id), std::string(profile.demuxer)}, "error"));
  // Cuts the last three arguments, so this line depends on how ffmpeg_base_args ends its list.
  truncate_args(args, args.size() - 3);
  // FFmpeg applies options to the next input, so these must precede the PCM's -i. The RF64 header
  // states rate and channels itself; bare samples need both spelled out.
  if (staging == PcmSampleFormat::S64) {
    append(args, {"-f", "wav"});
  } else {
    append(args, {"-f", info.muxer, "-ar", std::to_string(rate), "-ac", std::to_string(channels)});
  }
  if (facts.layout) append(args, {"-channel_layout", *facts.layout});
  append(args, {"-protocol_whitelist", "file,pipe", "-i", QV_TRY(ffmpeg_path_arg(pcm_path, false, 0))});
  // Input 0 is the source and input 1 the PCM: sound comes from 1, global and track tags from 0,
  // and chapters are dropped.
  append(args, {"-map", "1:a:0", "-map_metadata", "0", "-map_metadata:s:a:0", "0:s:a:0", "-map_chapters", "-1", "-c:a",
                encoder});
  if (profile.id == "flac" || encoder == "alac") append_lossless_sample_args(args, facts);
  if (profile.id != "wav") {
    // The profile's encoder arguments are left out for ALAC, which takes the lossless sample
    // arguments instead.
    if (encoder != "alac") {
      for (const Sv arg : profile.encoder_args) append(args, {arg});
    }
    for (const std::uint64_t index : facts.cover_art_streams) append(args, {"-map", fmt::format("0:{}", index)});
    append(args, {"-c:v", "copy", "-disposition:v", "attached_pic"});
  }
  // Placed after the last input, this -ar sets the output's rate.
  append(args, {"-ar", std::to_string(rate)});
  const auto format = core::canonical_format_id(profile.id);
  if (!format) return invalid("Missing audio format");
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format->as_str()));
  // FFmpeg writes to the staged file by path, so the handle is not needed during the run.
  staged.file.close_handle();
  const std::filesystem::path staged_path = staged.file.path();
  const std::string muxer = QV_TRY(pick_titled_audio_muxer(snapshot, profile, path, context.job_notes, args, facts));
  QV_TRY(append_audio_output_tail(args, muxer, staged_path, bounds.max_output_bytes));

  // 21. The run reads the source, the staged PCM where it lies, and writes the output.
  const MediaInput run_input = media_input_with_edited_pcm(clone_media_input(tool.media), folder->path());
  const MediaPathBound outputs[] = {{pcm_path, pcm_bytes}, {staged_path, bounds.max_output_bytes}};
  const auto paths = media_run_paths(path, tool.media.limits.input_byte_bound, outputs);
  QV_TRY(run_ffmpeg_media(run_input, args, paths, context.cancel));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  push_chapters_note(context.job_notes, facts.chapter_count);
  push_report_note(context.job_notes,
                   fmt::format("{} {} passages ({:.2f} s in total)", tone ? "Bleeped" : "Silenced", passages.size(),
                               static_cast<double>(bleeped_frames) / rate),
                   core::ReportNoteCode::Other);

  // Read before the next statement moves tool.media away.
  const std::uint64_t entry_bound = tool.media.limits.max_entries;
  // Records what the output must match. The frame count comes from the rewriter, so validation
  // compares against what was really staged. The title is checked only for m4a written by the mp4
  // muxer.
  BleepCheck check{.input = std::move(tool.media),
                   .encoder = encoder,
                   .title = facts.title,
                   .layout = facts.layout,
                   .sample_format = facts.sample_format,
                   .channels = facts.channels,
                   .bits_per_sample = facts.bits_per_sample,
                   .output = tool.input_profile,
                   .cancel = context.cancel,
                   .output_bound = bounds.max_output_bytes,
                   .entry_bound = entry_bound,
                   .pcm_bytes = pcm_bytes,
                   .block = rewriter.block(),
                   .frames_written = rewriter.frames(),
                   .sample_rate = rate,
                   .check_title = profile.id == "m4a" && muxer == "mp4",
                   .staging = staging};
  staged.validator = core::CustomValidator{std::make_shared<const BleepValidator>(std::move(check))};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::media
