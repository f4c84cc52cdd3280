/*
 * Gives the engine's failures one shape: an error kind, the "process archive" step, the archive's
 * path and a detail text. Decoder failures arriving as text, as an I/O error or as a child process
 * failure all end in the string_view overload, which alone chooses between the memory refusal and
 * a plain decode failure. Finished errors can also cross a byte stream: carried() packs one into
 * an I/O error and error_from_reader_io() takes it out again.
 */
#include "engines/archive/archive_errors.h"

#include <utility>

#include "core/error/debug_text.h"

namespace quorvanta::engines::archive {

core::Error archive_error(core::ErrorKind kind, const std::filesystem::path& path,
                          std::string detail) {
  return core::error_new(kind, kProcessArchive, path, std::move(detail));
}

core::Error expansion_error(const std::filesystem::path& path) {
  return archive_error(core::ErrorKind::LimitsExceeded, path, std::string(kExpansionText));
}

core::Error error_from_reader_io(const std::filesystem::path& path, const core::IoError& io) {
  // An error packed by carried() keeps its own kind this way; without this step a limit or
  // deadline refusal would come out as DecodeFailed.
  if (auto inside = core::error_in_io_error(io)) return std::move(*inside);
  return archive_decode_error(path, io);
}

core::Error archive_decode_error(const std::filesystem::path& path, std::string_view text) {
  if (text.find(kZstdMemoryPhrase) != std::string_view::npos) {
    return archive_error(core::ErrorKind::LimitsExceeded, path, std::string(kDecoderMemoryText));
  }
  return archive_error(core::ErrorKind::DecodeFailed, path, std::string(text));
}

core::Error archive_decode_error(const std::filesystem::path& path, const core::IoError& io) {
  return archive_decode_error(path, std::string_view(io.message()));
}

core::Error archive_decode_error(const std::filesystem::path& path,
                                 const core::ProcessFailure& failure) {
  return archive_decode_error(path, std::string_view(core::process_failure_text(failure)));
}

std::string member_phrase(std::string_view name) { return "the archive member " + core::debug_quote(name); }

std::string member_after_phrase(const std::optional<std::string>& previous) {
  return previous ? "the archive member after " + core::debug_quote(*previous) : "the first archive member";
}

std::string sentence_case(std::string phrase) {
  // Tests only ASCII a to z, so the locale plays no part; an empty phrase, a digit or a quote
  // comes back unchanged.
  if (!phrase.empty() && phrase.front() >= 'a' && phrase.front() <= 'z') phrase.front() = static_cast<char>(phrase.front() - 'a' + 'A');
  return phrase;
}

std::string member_cut_short_text(std::string_view name) {
  return sentence_case(member_phrase(name)) + " is cut short: its data ends before the size its header gives.";
}

core::IoError carried(core::Error error) {
  return core::error_into_io_error(core::IoErrorKind::Other, std::move(error));
}

}  // namespace quorvanta::engines::archive
