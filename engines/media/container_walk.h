// Container header walkers: before FFmpeg sees a media input, its container
// structure is walked here with positioned reads on a private duplicate of
// the pinned descriptor, under the job's entry and depth bounds, deadline and
// cancellation. The walk refuses encrypted media with one fixed text and
// rejects boxes, objects or elements that overrun their parent.
//
// A second family reads the duration an audio file declares in its own
// header (MP4 mvhd/mdhd, WAV "fmt "/"data"), which the audio integrity check
// compares with what FFmpeg decodes.
//
// Every walker keeps its own explicit stack of ranges and counters on the
// call, opens its own descriptor and closes it on every path. Nothing is
// cached. Safe on any thread; the cancellation flag is only read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error/result.h"
#include "engines/media/container_walk_context.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::media {

inline constexpr std::string_view kEncryptedMediaText =
    "encrypted/password-protected media is unsupported";
inline constexpr std::string_view kDamagedAudioText = "This audio file looks damaged or incomplete.";

// Whole microseconds, or none when the header declares no length.
using DeclaredDuration = std::optional<std::uint64_t>;

// DecodeFailed, "check audio integrity", the one sentence for damaged audio.
core::Error audio_damaged_error(const std::filesystem::path& path);

// The cancellation flag, then the deadline.
core::Result<void> check_walk(const ContainerWalkContext& context);

// A close-on-exec duplicate of the context's descriptor numbered 3 or above,
// or the path opened as a regular file without following a link; at offset 0.
core::Result<platform::UniqueFd> open_container_reader(const ContainerWalkContext& context);

// The file's size from the descriptor's metadata; failures are I/O errors
// under `operation`.
core::Result<std::uint64_t> container_file_size(const ContainerWalkContext& context, int fd,
                                                std::string_view operation);

// Checks, then reads exactly `out.size()` bytes at `offset` (EINTR retried; a
// short read is UnexpectedEof), failing under "read media container header".
core::Result<void> read_container_span_at(const ContainerWalkContext& context, int fd,
                                          std::uint64_t offset, std::span<std::uint8_t> out);

template <std::size_t N>
core::Result<std::array<std::uint8_t, N>> read_container_bytes_at(
    const ContainerWalkContext& context, int fd, std::uint64_t offset) {
  std::array<std::uint8_t, N> bytes{};
  QV_TRY(read_container_span_at(context, fd, offset, bytes));
  return bytes;
}

// read_container_bytes_at for audio headers: fewer than N bytes between
// `offset` and `bound`, or an Io failure of the read, is damaged audio; other
// failures (cancellation, deadline) pass through.
core::Result<void> read_audio_span_within(const ContainerWalkContext& context, int fd,
                                          std::uint64_t offset, std::uint64_t bound,
                                          std::span<std::uint8_t> out);

template <std::size_t N>
core::Result<std::array<std::uint8_t, N>> read_audio_bytes_within(
    const ContainerWalkContext& context, int fd, std::uint64_t offset, std::uint64_t bound) {
  std::array<std::uint8_t, N> bytes{};
  QV_TRY(read_audio_span_within(context, fd, offset, bound, bytes));
  return bytes;
}

// Rate 0 is damaged; 0 samples is none; else samples * 1e6 / rate, truncated.
core::Result<DeclaredDuration> duration_from_samples(const std::filesystem::path& path,
                                                     std::uint64_t samples,
                                                     std::uint64_t sample_rate);

// No data chunk is none; byte rate 0 is damaged; data size 0 is none.
core::Result<DeclaredDuration> wav_duration_from_data(bool have_data, std::uint64_t data_size,
                                                      std::uint64_t byte_rate,
                                                      const std::filesystem::path& path);

// The encryption and structure walk of "mp4", "m4a", "mov" (ISO boxes),
// "wma", "wmv" (ASF objects), "mkv", "webm" (EBML elements); any other id
// succeeds without opening anything.
core::Result<void> inspect_media_container(const ContainerWalkContext& context,
                                           std::string_view format_id);

core::Result<void> inspect_ebml_header(const ContainerWalkContext& context, int fd,
                                       std::uint64_t file_size);

struct EbmlInteger {
  std::uint64_t value = 0;
  std::uint64_t length = 0;  // bytes
  bool unknown_size = false;
};

core::Result<EbmlInteger> read_ebml_integer(const ContainerWalkContext& context, int fd,
                                            std::uint64_t file_size, std::uint64_t offset,
                                            bool is_id);

// Declared durations of M4A (mvhd, else the first known mdhd) and WAV.
core::Result<DeclaredDuration> read_mp4_audio_duration(const ContainerWalkContext& context, int fd,
                                                       std::uint64_t file_size);
core::Result<DeclaredDuration> read_wav_audio_duration(const ContainerWalkContext& context, int fd,
                                                       std::uint64_t file_size);

}  // namespace quorvanta::engines::media
