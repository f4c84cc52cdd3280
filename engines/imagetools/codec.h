// Source reading and decoding for the image tools. Two roads: the editing
// tools decode through the shared source loader (imagetools_decode_input);
// tools that need the file's bytes too read it whole after re-checking it
// against intake (imagetools_read_source) and decode those bytes after a
// container pre-scan of their ICC profiles (sniff_and_decode_image). HEIC has
// no codec on this platform. Also the small constructors that give codec and
// HEIC failures their image-tool kind and operation.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/bounded_output.h"
#include "core/imaging/codec_error.h"
#include "core/imaging/source_image.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "platform/heic/heic_error.h"

namespace quorvanta::engines::imagetools {

// What the container pre-scan found: the byte range of an ICC profile stored
// directly in a TIFF directory, the ICC bytes counted, the image-and-ICC
// working set, and whether a PNG or WebP declares an animation.
struct IccPrescan {
  std::optional<std::pair<std::size_t, std::size_t>> tiff_icc;  // start, end
  std::uint64_t icc_bytes = 0;
  std::uint64_t working_set = 0;
  bool animated = false;
  std::uint64_t trailing_bytes = 0;  // of a PNG, after its end chunk
};

// The note of a PNG read without the bytes that follow its end chunk.
inline constexpr std::string_view kPngTrailingBytesNote = "Data after the end of the PNG image was left out.";

core::Result<std::vector<std::uint8_t>> imagetools_read_source(const core::IntakeRecord& input,
                                                               core::JobContext& job);

core::Result<IccPrescan> prescan_icc_profile(std::span<const std::uint8_t> bytes, const core::IntakeRecord& input,
                                             core::JobContext& job);

core::Result<core::SourceImage> sniff_and_decode_image(std::span<const std::uint8_t> bytes,
                                                       const core::IntakeRecord& input, core::JobContext& job,
                                                       bool allow_animated_webp);

core::Result<core::SourceImage> imagetools_decode_input(const core::IntakeRecord& input, core::JobContext& job);

// The tool decode estimate of the image must stay within 2 GiB.
core::Result<void> imagetools_check_decode_budget(const core::SourceImage& image, const core::IntakeRecord& input);

core::Result<void> check_decode_working_set(std::uint64_t decoded_bytes, std::uint64_t source_size,
                                            std::uint64_t icc_length, std::uint32_t width, std::uint32_t height,
                                            std::string_view format, std::uint64_t allocation_limit,
                                            const std::filesystem::path& path);

// A limit becomes LimitsExceeded "allocate image tool", anything else
// EncodeFailed "process image tool"; the detail is the codec's text.
core::Error codec_error_to_error(const std::filesystem::path& path, const core::CodecError& error);
// The same classing for a failure the shared decoders already turned into an
// Error; deadline, cancellation, changed-source and I/O failures pass as they are.
core::Error decoder_error_to_error(const std::filesystem::path& path, core::Error error);

core::Result<std::string_view> codec_format_for_output(std::string_view format, const std::filesystem::path& path);

core::Error heic_error_to_error(const platform::HeicPlatformError& error, std::string_view operation,
                                const std::filesystem::path& path);

// Runs `encode` into memory through the bounded output with the job's
// output byte limit, cancellation and remaining time; the encoded bytes, or
// the encoder's Error.
core::Result<std::vector<std::uint8_t>> imagetools_limited_write(
    core::JobContext& job, const std::filesystem::path& path,
    const std::function<core::Result<void>(core::BufferedOutput&)>& encode);

core::Error imagetools_wrap_error(const std::filesystem::path& path, std::string_view detail);
// The parameter error for `photo` with the failure's text as its message.
core::Error photo_param_error(const std::filesystem::path& path, const core::Error& failure);

// Called by imagetools_read_source after the open file was checked and before
// its first byte is read; tests change the file there.
void set_read_source_hook_for_tests(std::function<void()> hook);

}  // namespace quorvanta::engines::imagetools
