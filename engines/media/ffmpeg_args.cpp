/*
 * Builds the text arguments that precede a media job's own options, and reads back the progress
 * lines FFmpeg prints. Both prefixes find out through pinned_source_size whether the path is the
 * pinned source, and that answer picks the URL form and the protocol whitelist together, since the
 * two must agree. ffmpeg_job_args puts the global options first and takes the rest from
 * ffmpeg_input_args, while ffmpeg_base_args writes its whole audio prefix itself. Nothing here
 * touches the disk or keeps state; a path that is not absolute comes back as an error in place of
 * a list.
 */
#include "engines/media/ffmpeg_args.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "engines/media/decimal_text.h"
#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

constexpr std::uint64_t kMaxPixelLimit = 2147483647;

// A subfile URL opens a nested "file:" URL, so both protocols have to be listed or FFmpeg refuses
// the input.
std::string_view whitelist(bool subfile) { return subfile ? "file,pipe,subfile" : "file,pipe"; }

// Takes views, so callers may pass temporaries such as std::to_string results: these live until
// the end of the full expression that calls append.
void append(ArgumentList& args, std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) args.push_back(core::text_arg(text));
}

}  // namespace

std::optional<std::uint64_t> pinned_source_size(const MediaInput& input,
                                                const std::filesystem::path& path) {
  if (!input.pinned_source) return std::nullopt;
  const std::filesystem::path& source = input.pinned_source->path;
  // The component comparison also matches spellings that differ only in repeated separators:
  // "/a//b" equals "/a/b". Links and "." are not resolved, so "/a/./b" does not match.
  if (source.native() == path.native() ||
      std::equal(source.begin(), source.end(), path.begin(), path.end())) {
    return input.pinned_source->size;
  }
  return std::nullopt;
}

std::uint64_t media_pixel_limit(std::uint64_t allocation_budget, std::uint32_t max_side) {
  const std::uint64_t side = max_side;
  // The square is taken in 64 bits, where even the largest 32-bit side cannot overflow. With side
  // 16384 and a budget of 1073741824 bytes, the square is 268435456 and the budget share
  // 134217728, so the budget decides. A zero side or a budget under 8 gives 1.
  const std::uint64_t limit = std::max<std::uint64_t>(std::min(side * side, allocation_budget / 8), 1);
  return std::min(limit, kMaxPixelLimit);
}

core::Result<std::string> ffmpeg_path_arg(const std::filesystem::path& path, bool subfile,
                                          std::uint64_t pinned_size) {
  // The emptiness test must come first, because front() on an empty string is undefined.
  if (path.empty() || path.native().front() != '/') {
    return std::unexpected(media_error(core::ErrorKind::InvalidOptions, "build FFmpeg arguments",
                                       path, "absolute media path required"));
  }
  if (!subfile) return "file:" + path.native();
  // With a pinned size of 1000, "/a.mp4" becomes "subfile,,start,0,end,1000,,:file:/a.mp4", so
  // FFmpeg stops at byte 1000 even if the file has grown since.
  return fmt::format("subfile,,start,0,end,{},,:file:", pinned_size) + path.native();
}

core::Result<ArgumentList> ffmpeg_base_args(const MediaInput& input,
                                            const std::filesystem::path& path,
                                            const AudioInputDescription& audio,
                                            std::string_view level) {
  const std::optional<std::uint64_t> pinned = pinned_source_size(input, path);
  const std::string url = QV_TRY(ffmpeg_path_arg(path, pinned.has_value(), pinned.value_or(0)));
  const std::string allocation = std::to_string(input.limits.allocation_budget);
  const std::string pixels = std::to_string(
      media_pixel_limit(input.limits.allocation_budget, input.limits.max_picture_side));
  ArgumentList args;
  append(args, {"-hide_banner", "-nostdin", "-loglevel", level});
  append(args, {"-protocol_whitelist", whitelist(pinned.has_value())});
  append(args, {"-max_alloc", allocation, "-max_pixels", pixels});
  append(args, {"-threads", "1", "-filter_threads", "1", "-xerror"});
  // These are options of the mov demuxer, and FFmpeg rejects a run whose input options go unused,
  // so they are added for that format alone. This prefix goes by the format id, ffmpeg_input_args
  // by the demuxer name.
  if (audio.format_id == "m4a") append(args, {"-enable_drefs", "0", "-use_absolute_path", "0"});
  // FFmpeg applies options to the next file named, so the input options must stand before "-i";
  // "-map" and "-vn" after it belong to the output the caller appends.
  append(args, {"-f", audio.demuxer, "-i", url, "-map", "0:a:0", "-vn"});
  return args;
}

core::Result<ArgumentList> ffmpeg_job_args(const MediaInput& input,
                                           const std::filesystem::path& path,
                                           std::string_view demuxer, std::optional<double> seek,
                                           std::string_view level) {
  const std::optional<std::uint64_t> pinned = pinned_source_size(input, path);
  ArgumentList args;
  append(args, {"-hide_banner", "-nostdin", "-loglevel", level, "-max_alloc",
                std::to_string(input.limits.allocation_budget), "-xerror"});
  const ArgumentList input_args =
      QV_TRY(ffmpeg_input_args(input.limits.allocation_budget, input.limits.max_picture_side, path,
                               demuxer, seek, pinned.has_value(), pinned.value_or(0)));
  args.insert(args.end(), input_args.begin(), input_args.end());
  return args;
}

core::Result<ArgumentList> ffmpeg_input_args(std::uint64_t allocation_budget,
                                             std::uint32_t max_side,
                                             const std::filesystem::path& path,
                                             std::string_view demuxer, std::optional<double> seek,
                                             bool subfile, std::uint64_t pinned_size) {
  const std::string url = QV_TRY(ffmpeg_path_arg(path, subfile, pinned_size));
  ArgumentList args;
  append(args, {"-protocol_whitelist", whitelist(subfile), "-max_pixels",
                std::to_string(media_pixel_limit(allocation_budget, max_side))});
  // Placed before "-i", "-ss" seeks in the input instead of decoding and dropping everything up to
  // that point. Presence is tested, not value, so a seek of 0 still adds the option.
  if (seek) append(args, {"-ss", shortest_decimal(*seek)});
  if (demuxer == "mov") append(args, {"-enable_drefs", "0", "-use_absolute_path", "0"});
  append(args, {"-f", demuxer, "-i", url});
  return args;
}

bool is_text_arg(const core::CommandArg& arg, std::string_view text) {
  return arg.kind == core::CommandArg::Kind::Text && arg.value == text;
}

std::vector<std::size_t> input_positions(const ArgumentList& arguments) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Records the index of the flag itself, so the URL is at the next index: "-f", "mp3", "-i",
    // "file:/a" gives 2.
    if (is_text_arg(arguments[i], "-i")) positions.push_back(i);
  }
  return positions;
}

std::optional<std::uint64_t> parse_progress_out_time(std::string_view line) {
  constexpr std::string_view kKey = "out_time_us=";
  if (!core::is_valid_utf8(line)) return std::nullopt;
  std::string_view text = core::trim_unicode_white_space(line);
  if (!text.starts_with(kKey)) return std::nullopt;
  text.remove_prefix(kKey.size());
  // One plus sign is accepted. A minus sign, inner white space or "N/A" fails the digit test below
  // and gives nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. At 1844674407370955161 a further digit 5
    // still fits and gives the 64-bit maximum, while a 6 lowers the bound to 1844674407370955160
    // and the line is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace quorvanta::engines::media
