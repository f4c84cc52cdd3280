/*
 * Parses the listings FFmpeg prints about itself into one FfmpegCapabilities value.
 * parse_ffmpeg_probe runs the parsers in turn and stops at the first failure, so its caller gets a
 * full set or an error. The codec, format and filter parsers share section_lines, which drops
 * everything up to the section header, and then split each row into tokens. They differ in
 * strictness: codec rows of another shape are skipped, while an unknown container legend or filter
 * row is an error.
 */
#include "core/ffmpeg/capabilities.h"

#include <string>
#include <vector>

#include "core/ffmpeg/listing_text.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kParseOperation = "parse FFmpeg probe";

Error parse_error(std::string detail) {
  return error_new(ErrorKind::ValidationFailed, kParseOperation, {}, std::move(detail));
}

Result<std::string> parse_version(std::string_view listing) {
  constexpr std::string_view kPrefix = "ffmpeg version ";
  for (const std::string_view line : listing_lines(listing)) {
    // The whole line is kept as the identity, not just the version number.
    if (line.starts_with(kPrefix)) return std::string(trim_space(line));
  }
  return std::unexpected(parse_error("missing FFmpeg version identity"));
}

Result<void> parse_protocols(std::string_view listing, FfmpegCapabilities& caps) {
  // Null until the first header, so words printed before it are ignored.
  std::set<std::string>* section = nullptr;
  bool saw_input = false, saw_output = false;
  for (const std::string_view raw : listing_lines(listing)) {
    const std::string_view line = trim_space(raw);
    if (line.empty()) continue;
    if (line == "Input:") {
      section = &caps.input_protocols;
      saw_input = true;
    } else if (line == "Output:") {
      section = &caps.output_protocols;
      saw_output = true;
    } else if (section != nullptr && is_word(line)) {
      section->emplace(line);
    }
  }
  // Only the headers are required; a section without entries is accepted.
  if (!saw_input || !saw_output) {
    return std::unexpected(parse_error("missing protocol input/output sections"));
  }
  return {};
}

// The untrimmed lines after the section header.
Result<std::vector<std::string_view>> section_lines(std::string_view listing,
                                                    std::string_view header) {
  const std::size_t at = QV_TRY(find_listing_section(listing, header));
  auto lines = listing_lines(listing);
  // The index comes from splitting the same listing, so it fits these lines; one more is erased to
  // drop the header itself.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  return lines;
}

// "V....D" passes; a separator row of dashes fails on its characters, and a row that starts with
// any other letter is no codec.
bool is_codec_flags(std::string_view t) {
  if (t.size() != 6) return false;
  for (const char c : t) {
    if (c != '.' && !(c >= 'A' && c <= 'Z')) return false;
  }
  return t[0] == 'V' || t[0] == 'A' || t[0] == 'S';
}

bool only_chars(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

bool is_format_legend(std::string_view t) {
  return t == "D." || t == ".E" || t == "D.." || t == ".E." || t == "..d";
}

}  // namespace

Result<std::size_t> find_listing_section(std::string_view listing, std::string_view header) {
  const auto lines = listing_lines(listing);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trim_space(lines[i]) == header) return i;
  }
  return std::unexpected(parse_error("missing " + std::string(header) + " section"));
}

Result<std::map<std::string, CodecEntry>> parse_codec_listing(std::string_view listing,
                                                              std::string_view header) {
  std::map<std::string, CodecEntry> codecs;
  for (const std::string_view line : QV_TRY(section_lines(listing, header))) {
    const auto t = split_tokens(line);
    // Legend rows such as "V..... = Video" have valid flags too; only the "=" tells them from a
    // codec.
    if (t.size() < 2 || !is_codec_flags(t[0]) || t[1] == "=") continue;
    // is_codec_flags has admitted only V, A and S, so the last branch can only be S.
    const CodecKind kind = t[0][0] == 'V'   ? CodecKind::Video
                           : t[0][0] == 'A' ? CodecKind::Audio
                                            : CodecKind::Subtitle;
    // If a name is listed twice, the later row wins.
    codecs.insert_or_assign(std::string(t[1]),
                            CodecEntry{std::string(t[0]), join_tokens(t, 2), kind});
  }
  return codecs;
}

Result<std::map<std::string, std::string>> parse_format_listing(std::string_view listing,
                                                                std::string_view header,
                                                                char flag) {
  // The requested header is tried first, then the two general ones. If all three are missing, the
  // error names the last one tried, "Formats:".
  auto lines = section_lines(listing, header);
  if (!lines) lines = section_lines(listing, "File formats:");
  if (!lines) lines = section_lines(listing, "Formats:");
  if (!lines) return std::unexpected(std::move(lines).error());

  std::map<std::string, std::string> formats;
  // Two flag columns are assumed until a legend row sets the width; later legend rows must then
  // agree with it.
  std::size_t width = 2;
  bool width_set = false;
  for (const std::string_view line : *lines) {
    const auto t = split_tokens(line);
    if (t.size() < 2) continue;
    if (t[1] == "=") {
      // After "D.." has set the width to 3, a legend of ".E" is refused, because rows could no
      // longer be read by one rule.
      if (!is_format_legend(t[0]) || (width_set && t[0].size() != width)) {
        return std::unexpected(
            parse_error("unrecognized container flag legend: " + std::string(line)));
      }
      width = t[0].size();
      width_set = true;
      continue;
    }
    const std::string_view allowed = width == 3 ? ".DEd" : ".DE";
    // A token shorter than the width is accepted, since blank columns vanish in the split: " E"
    // arrives as "E".
    if (t[0].find(flag) == std::string_view::npos || t[0].size() > width ||
        !only_chars(t[0], allowed)) {
      continue;
    }
    std::size_t name_at = 1;
    // With three columns, a row flagged "D d" splits into two tokens, so the "d" is still a flag
    // and the name comes one token later.
    if (width == 3 && t[1] == "d") {
      if (t.size() < 3) continue;
      name_at = 2;
    }
    const std::string description = join_tokens(t, name_at + 1);
    std::string_view names = t[name_at];
    // One row can name several formats: "mov,mp4" makes two entries with the same description.
    // Empty names between commas are skipped.
    while (!names.empty()) {
      const std::size_t comma = names.find(',');
      const std::string_view name = names.substr(0, comma);
      if (!name.empty()) formats.insert_or_assign(std::string(name), description);
      if (comma == std::string_view::npos) break;
      names.remove_prefix(comma + 1);
    }
  }
  return formats;
}

Result<std::set<std::string>> parse_filter_listing(std::string_view listing) {
  // Without a final newline the last row may be cut inside its description and still look well
  // formed.
  if (listing.empty() || listing.back() != '\n') {
    return std::unexpected(parse_error("truncated Filters section"));
  }
  std::set<std::string> filters;
  for (const std::string_view line : QV_TRY(section_lines(listing, "Filters:"))) {
    const auto t = split_tokens(line);
    if (t.empty()) continue;
    if (t.size() >= 2 && t[1] == "=") continue;
    // A row of dashes only separates the legend from the filters.
    if (only_chars(t[0], "-")) continue;
    // A filter row needs flags, a name, an arrow such as "V->V" and at least one word of
    // description. Anything else fails the whole listing, so a filter is not silently lost.
    const bool well_formed = t.size() >= 4 && (t[0].size() == 2 || t[0].size() == 3) &&
                             only_chars(t[0], ".CST") && is_word(t[1]) &&
                             t[2].find("->") != std::string_view::npos;
    if (!well_formed) {
      return std::unexpected(parse_error("unrecognized or truncated filter: " + std::string(line)));
    }
    filters.emplace(t[1]);
  }
  return filters;
}

Result<FfmpegCapabilities> parse_ffmpeg_probe(const FfmpegListings& listings) {
  FfmpegCapabilities caps;
  caps.version = QV_TRY(parse_version(listings.version));
  // Fills caps in place; on failure the half-filled value is dropped with the early return.
  QV_TRY(parse_protocols(listings.protocols, caps));
  caps.encoders = QV_TRY(parse_codec_listing(listings.encoders, "Encoders:"));
  caps.decoders = QV_TRY(parse_codec_listing(listings.decoders, "Decoders:"));
  caps.muxers = QV_TRY(parse_format_listing(listings.muxers, "Muxers:", 'E'));
  caps.demuxers = QV_TRY(parse_format_listing(listings.demuxers, "Demuxers:", 'D'));
  caps.filters = QV_TRY(parse_filter_listing(listings.filters));
  return caps;
}

}  // namespace quorvanta::core
