// The constructors through which media code fills an Error, the stderr tail
// appended to errors raised after an FFmpeg run, and the classification of a
// failed FFmpeg run.
//
// Pure functions over values; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/subprocess/process_failure.h"

namespace quorvanta::engines::media {

inline constexpr std::string_view kMediaLimitsOperation = "check media resource limits";
inline constexpr std::size_t kStderrTailBytes = 16384;
inline constexpr std::uint64_t kAudioDurationToleranceUs = 200000;

core::Error media_error(core::ErrorKind kind, std::string_view operation,
                        const std::filesystem::path& path, std::string_view detail);
core::Error media_error_with_message(core::ErrorKind kind, std::string_view operation,
                                     const std::filesystem::path& path, std::string detail);

// LimitsExceeded, "check media resource limits": every violated budget.
core::Error media_limit_error(const std::filesystem::path& path, std::string_view detail);

// Appends "; stderr tail: " and the last 16384 bytes of `stderr` (cut in
// bytes, then decoded with replacement) to the detail.
core::Error append_stderr_tail(core::Error error, std::string_view stderr);

// The ASCII letters of `text` lower-cased, everything else unchanged. For the
// patterns below this equals full Unicode lower-casing: only U+212A and
// U+0130 lower-case to ASCII letters ("k", and "i" followed by U+0307), and no
// pattern holds a "k" or ends in "i".
std::string lower_ascii(std::string_view text);

// Both expect lower-cased text. The decode-limit words include FFmpeg's
// refusal of a picture over the -max_pixels limit ("max pixel count").
bool stderr_mentions_decode_limit(std::string_view text);
bool stderr_mentions_encryption(std::string_view text);

inline constexpr std::string_view kMediaDiskFullText =
    "There isn\u2019t enough free space to write the output. Free some space and try again.";

// Turns a failed FFmpeg run into an Error: the kind from the failure kind and
// the stderr patterns, the detail from the stderr patterns and the failure's
// text, falling back to `default_kind`. A full disk is StorageFull with
// kMediaDiskFullText alone.
core::Error classify_ffmpeg_failure(core::ProcessFailure failure, const std::filesystem::path& path,
                                    std::string_view operation, core::ErrorKind default_kind);

// Succeeds when both durations are measured (non-zero) and differ by at most
// 200000 microseconds.
core::Result<void> validate_audio_duration(const std::filesystem::path& path,
                                           std::uint64_t source_us, std::uint64_t decoded_us);

}  // namespace quorvanta::engines::media
