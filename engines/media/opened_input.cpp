/*
 * Makes a single-input FFmpeg run read an already opened descriptor on standard input instead of
 * the user's path. It first checks that the "-i" URL is the one expected for the inspected path,
 * then opens the input and rewrites the URL and the protocol whitelists in a copy of the
 * arguments, so the caller's list stays as it was.
 */
#include "engines/media/opened_input.h"

#include <fmt/format.h>

#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

// Tests only option pairs that end before "-i": with "-i" at index 2, just the pair at 0 and 1.
bool generated_input_before(const ArgumentList& arguments, std::size_t input_at) {
  for (std::size_t i = 0; i + 1 < input_at; ++i) {
    if (is_text_arg(arguments[i], "-f") && is_text_arg(arguments[i + 1], "lavfi")) return true;
  }
  return false;
}

}  // namespace

core::Result<std::optional<PreparedInput>> prepare_opened_input(const MediaInput& input,
                                                                const ArgumentList& arguments,
                                                                const std::filesystem::path& path,
                                                                std::uint64_t bound) {
  const std::vector<std::size_t> inputs = input_positions(arguments);
  if (inputs.size() != 1) return std::nullopt;
  const std::size_t input_at = inputs.front();

  const std::optional<std::uint64_t> pinned = pinned_source_size(input, path);
  std::optional<std::string> expected;
  if (!path.empty()) {
    expected = QV_TRY(ffmpeg_path_arg(path, pinned.has_value(), pinned.value_or(0)));
  }
  const std::size_t url_at = input_at + 1;
  if (!expected || url_at >= arguments.size() || arguments[url_at].value != *expected) {
    if (generated_input_before(arguments, input_at)) return std::nullopt;
    return std::unexpected(media_error(core::ErrorKind::InvalidOptions,
                                       "prepare opened media input", path,
                                       "input arguments do not match the inspected media file"));
  }

  PreparedInput prepared;
  prepared.standard_input = QV_TRY(open_media_input(input, path, bound));
  prepared.arguments = arguments;
  const std::string target = input.fd_protocol ? "fd:" : "file:/proc/self/fd/0";
  // With a pinned size of 1000 and the fd protocol the URL becomes
  // "subfile,,start,0,end,1000,,:fd:", so reading stops at the pinned size.
  prepared.arguments[url_at] = core::text_arg(
      pinned ? fmt::format("subfile,,start,0,end,{},,:{}", *pinned, target) : target);
  const std::string_view first = input.fd_protocol ? "fd" : "file";
  // Has to name each protocol the new URL passes through, or FFmpeg refuses to open it:
  // "fd,pipe,subfile" for the pinned example above.
  const std::string protocols = fmt::format("{},pipe{}", first, pinned ? ",subfile" : "");
  for (std::size_t i = 0; i + 1 < prepared.arguments.size(); ++i) {
    if (is_text_arg(prepared.arguments[i], "-protocol_whitelist")) {
      prepared.arguments[i + 1] = core::text_arg(protocols);
    }
  }
  return prepared;
}

}  // namespace quorvanta::engines::media
