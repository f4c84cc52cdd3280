/*
 * Builds the errors of media code and decides what a failed FFmpeg run means.
 * classify_ffmpeg_failure lower-cases the captured stderr once, tests it against fixed phrases in
 * a set priority, and combines the winning phrase with the way the process ended into one error
 * kind and one message. The phrase tests are plain substring searches for lower-case patterns, so
 * capitals in the text they are given would hide a match. Nothing here keeps state between calls.
 */
#include "engines/media/media_error.h"

#include <array>

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::engines::media {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool mentions_missing_stream(std::string_view text) {
  return contains(text, "matches no streams") || contains(text, "does not contain any stream");
}

// Two shapes of line count: an audio stream line with an "(enca" tag, or a line that starts with
// '[' after trimming and holds one of the four words. FFmpeg puts its components' names in such
// brackets, so a title like "password song" on an ordinary metadata line is not taken for
// encryption.
bool encryption_line(std::string_view line) {
  if (contains(line, "audio:") && contains(line, "(enca")) return true;
  const std::string_view rest = core::trim_unicode_white_space(line);
  if (!rest.starts_with('[')) return false;
  constexpr std::array<std::string_view, 4> kWords = {"encrypted", "encryption", "password", "drm"};
  for (const std::string_view word : kWords) {
    if (contains(rest, word)) return true;
  }
  return false;
}

}  // namespace

core::Error media_error(core::ErrorKind kind, std::string_view operation,
                        const std::filesystem::path& path, std::string_view detail) {
  return core::error_with_detail(kind, operation, path, detail);
}

core::Error media_error_with_message(core::ErrorKind kind, std::string_view operation,
                                     const std::filesystem::path& path, std::string detail) {
  return core::error_new(kind, operation, path, std::move(detail));
}

core::Error media_limit_error(const std::filesystem::path& path, std::string_view detail) {
  return media_error(core::ErrorKind::LimitsExceeded, kMediaLimitsOperation, path, detail);
}

core::Error append_stderr_tail(core::Error error, std::string_view stderr) {
  // With 20000 bytes of stderr the first 3616 are dropped; up to 16384 bytes the text is kept
  // whole.
  const std::string_view tail =
      stderr.size() > kStderrTailBytes ? stderr.substr(stderr.size() - kStderrTailBytes) : stderr;
  error.detail += "; stderr tail: ";
  error.detail += core::utf8_lossy(tail);
  return error;
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool stderr_mentions_decode_limit(std::string_view text) {
  // "picture size" and "invalid" may stand on different lines, since the whole text is searched at
  // once.
  return contains(text, "max_pixels") || contains(text, "maximum number of pixels") ||
         (contains(text, "picture size") && contains(text, "invalid")) ||
         contains(text, "cannot allocate memory") ||
         contains(text, "error when evaluating the expression") || contains(text, "invalid size") ||
         // FFmpeg's own words when a picture breaks the -max_pixels limit
         // ("Picture size WxH exceeds specified max pixel count N").
         contains(text, "max pixel count");
}

bool stderr_mentions_encryption(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (encryption_line(line)) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

core::Error classify_ffmpeg_failure(core::ProcessFailure failure, const std::filesystem::path& path,
                                    std::string_view operation, core::ErrorKind default_kind) {
  const std::string text = lower_ascii(core::utf8_lossy(failure.stderr));
  // FFmpeg says the system's words for a full disk or quota (it runs with
  // LC_ALL=C), whichever of its writers met it first.
  if (failure.kind == core::ProcessFailureKind::Exit &&
      (contains(text, "no space left on device") || contains(text, "disk quota exceeded"))) {
    // Decided before the other patterns, and only for a run that exited: a timeout or cancellation
    // whose stderr holds the same words keeps its own kind below.
    return media_error(core::ErrorKind::StorageFull, operation, path, kMediaDiskFullText);
  }
  // At most one of these three flags is true, so the detail gets at most one prefix. Stderr with
  // both "matches no streams" and "invalid size" counts as a missing stream only.
  const bool missing_stream = mentions_missing_stream(text);
  const bool decode_limit = !missing_stream && stderr_mentions_decode_limit(text);
  const bool encryption = !missing_stream && !decode_limit && stderr_mentions_encryption(text);

  core::ErrorKind kind = default_kind;
  // A timeout or cancellation outranks the patterns for the kind, but not for the detail: a
  // cancelled run whose stderr reports a missing stream stays Cancelled and still gets the "no
  // audio stream" prefix.
  if (failure.kind == core::ProcessFailureKind::Timeout) {
    kind = core::ErrorKind::LimitsExceeded;
  } else if (failure.kind == core::ProcessFailureKind::Cancelled) {
    kind = core::ErrorKind::Cancelled;
  } else if (missing_stream) {
    kind = core::ErrorKind::UnsupportedInput;
  } else if (decode_limit) {
    kind = core::ErrorKind::LimitsExceeded;
  } else if (encryption) {
    kind = core::ErrorKind::UnsupportedInput;
  }

  std::string detail = core::process_failure_text(failure);
  if (missing_stream) {
    detail = "source has no audio stream; " + detail;
  } else if (decode_limit) {
    detail = "Video is too large for the decode limits; " + detail;
  } else if (encryption) {
    detail = "encrypted/password-protected audio is unsupported; " + detail;
  }
  return media_error_with_message(kind, operation, path, std::move(detail));
}

core::Result<void> validate_audio_duration(const std::filesystem::path& path,
                                           std::uint64_t source_us, std::uint64_t decoded_us) {
  // The smaller value is taken from the larger because an unsigned difference would otherwise
  // wrap.
  const std::uint64_t difference =
      source_us > decoded_us ? source_us - decoded_us : decoded_us - source_us;
  // Zero means not measured, so two zeros fail although they are equal. 1000000 against 1200000
  // passes, 1200001 does not.
  if (source_us != 0 && decoded_us != 0 && difference <= kAudioDurationToleranceUs) return {};
  return std::unexpected(media_error_with_message(
      core::ErrorKind::ValidationFailed, "validate audio duration", path,
      fmt::format("decoded duration {} us differs from source {} us (tolerance {} us)", decoded_us,
                  source_us, kAudioDurationToleranceUs)));
}

}  // namespace quorvanta::engines::media
