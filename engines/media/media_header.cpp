/*
 * Turns the text FFmpeg prints about an input into a MediaHeader with duration, start time,
 * chapter count and streams. parse_media_header walks the decoded banner line by line and hands
 * duration, stream and rotation lines to helpers that fill the one header they share. Order
 * matters: stream and chapter lines count only after a duration line, and a rotation belongs to
 * the stream read last. A stream line is cut into comma-separated parts, which are then searched
 * for one property after another. Many properties that cannot be read stay unset, while a
 * malformed duration, start time, stream index, aspect ratio or rotation fails the whole parse.
 */
#include "engines/media/media_header.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/error/utf8.h"
#include "engines/media/media_error.h"

namespace quorvanta::engines::media {

namespace {

constexpr std::string_view kParseOperation = "parse media header";

core::Error parse_error(const std::filesystem::path& path, std::string_view detail) {
  return media_error(core::ErrorKind::DecodeFailed, kParseOperation, path, detail);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Decimal digits with one optional leading '+', fitting T.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  // "+5" reads as 5, but "++5", "-5" and an empty text give nothing. A number too large for T is
  // reported by from_chars and gives nothing too, so callers never see a wrapped value.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  T value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A decimal float with optional sign, fraction and exponent; "inf" and "nan"
// read as themselves so that callers can refuse them by name.
std::optional<double> parse_float(std::string_view text) {
  // std::from_chars does not accept a leading '+', so it is removed by hand. The second sign check
  // is needed because "+-5" would otherwise read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "90k" is not read as 90.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Byte offset of the first Unicode white space character, or npos.
std::size_t find_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const core::Utf8Step step = core::utf8_step(text, i);
    if (step.valid && core::is_unicode_white_space(core::utf8_decode(text, i, step.length))) {
      return i;
    }
    // An invalid sequence is stepped over, and a step of length 0 counts as one byte so that the
    // loop always moves forward.
    i += step.length == 0 ? 1 : step.length;
  }
  return std::string_view::npos;
}

// The first white-space-separated token (empty when there is none).
std::string_view first_token(std::string_view text) {
  text = core::trim_unicode_white_space(text);
  return text.substr(0, find_white_space(text));
}

// Splits at the commas outside parentheses and trims the parts. "yuv420p(tv, bt709), 25 fps" gives
// "yuv420p(tv, bt709)" and "25 fps". There is always at least one part, possibly empty, and the
// parts are views that live only as long as `text`.
std::vector<std::string_view> split_top_level(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // An unmatched ')' is ignored; without the guard the unsigned depth would wrap and no later
      // comma would split.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(core::trim_unicode_white_space(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(core::trim_unicode_white_space(text.substr(start)));
  return parts;
}

// Round half away from zero of a finite value.
double round_half_away(double x) { return std::round(x); }

// Needs the untrimmed line, because the four leading spaces are part of the prefix. "    Chapter
// #0:3: start 0.000000, end 12.500000" matches: "3" is all digits and both times have six
// decimals. A metadata line that merely mentions a chapter fails one of these tests.
bool is_chapter_line(std::string_view raw) {
  constexpr std::string_view kPrefix = "    Chapter #0:";
  if (!raw.starts_with(kPrefix)) return false;
  const std::string_view rest = raw.substr(kPrefix.size());
  const std::size_t start = rest.find(": start ");
  if (start == std::string_view::npos || !all_digits(rest.substr(0, start))) return false;
  const std::string_view times = rest.substr(start + 8);
  const std::size_t end = times.find(", end ");
  if (end == std::string_view::npos) return false;
  return is_chapter_time(times.substr(0, end)) && is_chapter_time(times.substr(end + 6));
}

core::Result<void> parse_duration_line(const std::filesystem::path& path, std::string_view line,
                                       MediaHeader& header) {
  const std::string_view d = line.substr(std::string_view("Duration: ").size());
  const std::string_view value = core::trim_unicode_white_space(d.substr(0, d.find(',')));
  // "N/A" is a valid answer that leaves the duration empty; the caller still treats the duration
  // line as seen.
  if (value != "N/A") {
    const auto invalid = [&] { return std::unexpected(parse_error(path, "invalid header duration")); };
    const std::size_t first = value.find(':');
    if (first == std::string_view::npos) return invalid();
    const std::size_t second = value.find(':', first + 1);
    if (second == std::string_view::npos || value.find(':', second + 1) != std::string_view::npos) {
      return invalid();
    }
    const auto hours = parse_unsigned<std::uint64_t>(value.substr(0, first));
    const auto minutes = parse_unsigned<std::uint64_t>(value.substr(first + 1, second - first - 1));
    const auto seconds = parse_float(value.substr(second + 1));
    // The comparisons on seconds are negated so that NaN, for which both are false, is refused as
    // well.
    if (!hours || !minutes || *minutes >= 60 || !seconds || !(*seconds >= 0.0) ||
        !(*seconds < 60.0)) {
      return invalid();
    }
    // Works in whole seconds first and adds the rounded seconds field last. "00:01:02.50" gives 60
    // seconds, then 60000000, then 62500000 microseconds. An hours field too large for 64 bits of
    // microseconds is refused instead of wrapping.
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(*hours, std::uint64_t{3600}, &total) ||
        __builtin_add_overflow(total, *minutes * 60, &total) ||
        __builtin_mul_overflow(total, std::uint64_t{1000000}, &total) ||
        __builtin_add_overflow(total, static_cast<std::uint64_t>(round_half_away(*seconds * 1e6)),
                               &total)) {
      return invalid();
    }
    header.duration_us = total;
  } else {
    header.duration_us.reset();
  }

  constexpr std::string_view kStart = ", start: ";
  const std::size_t at = d.find(kStart);
  if (at != std::string_view::npos) {
    std::string_view rest = d.substr(at + kStart.size());
    rest = rest.substr(0, rest.find(kStart));
    // The value ends at the next comma: in ", start: -0.021000, bitrate: 128 kb/s" it is
    // "-0.021000", which becomes -21000 microseconds. A start time may be negative, unlike a
    // duration.
    rest = core::trim_unicode_white_space(rest.substr(0, rest.find(',')));
    if (rest != "N/A") {
      const auto x = parse_float(rest);
      if (!x || !std::isfinite(*x) || !(std::fabs(*x) < 9223372036854.775)) {
        return std::unexpected(parse_error(path, "invalid header start time"));
      }
      const double micros = round_half_away(*x * 1e6);
      // Converting a double outside the range of int64 is undefined, and the largest int64 written
      // as a double rounds up to 2^63. Hence the clamp uses >= and <= before the cast, even though
      // the check above already bounds the seconds.
      if (micros >= 9223372036854775807.0) {
        header.start_us = std::numeric_limits<std::int64_t>::max();
      } else if (micros <= -9223372036854775808.0) {
        header.start_us = std::numeric_limits<std::int64_t>::min();
      } else {
        header.start_us = static_cast<std::int64_t>(micros);
      }
    }
  }
  return {};
}

// Tries a layout name, then "N channels", then a sum of dotted fields: "5.1(side)" is cut to "5.1"
// and gives 6, "7.1.2" gives 10. "quad(side)" must be in the table because its cut form holds no
// digits. A field that is not a number, or an overflowing sum, gives nothing, which lets the
// caller go on to the next part.
std::optional<std::uint32_t> channel_count(std::string_view part) {
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 8> kLayouts = {{
      {"mono", 1}, {"stereo", 2}, {"downmix", 2}, {"quad", 4}, {"quad(side)", 4},
      {"hexagonal", 6}, {"octagonal", 8}, {"hexadecagonal", 16},
  }};
  for (const auto& [name, count] : kLayouts) {
    if (part == name) return count;
  }
  constexpr std::string_view kChannels = " channels";
  if (part.ends_with(kChannels)) {
    return parse_unsigned<std::uint32_t>(part.substr(0, part.size() - kChannels.size()));
  }
  std::string_view fields = part.substr(0, part.find('('));
  std::uint32_t sum = 0;
  for (;;) {
    const std::size_t dot = fields.find('.');
    const auto field = parse_unsigned<std::uint32_t>(fields.substr(0, dot));
    if (!field || __builtin_add_overflow(sum, *field, &sum)) return std::nullopt;
    if (dot == std::string_view::npos) return sum;
    fields.remove_prefix(dot + 1);
  }
}

bool is_sample_format(std::string_view token) {
  static constexpr std::array<std::string_view, 11> kFormats = {
      "u8", "s16", "s32", "s64", "flt", "dbl", "u8p", "s16p", "s32p", "fltp", "dblp"};
  for (const std::string_view name : kFormats) {
    if (token == name) return true;
  }
  return false;
}

std::optional<std::uint32_t> bits_of_sample_format(std::string_view format) {
  // The trailing 'p' marks a planar format, which has the same sample width as the packed one:
  // "fltp" and "flt" both give 32.
  if (format.ends_with('p')) format.remove_suffix(1);
  if (format == "u8") return 8;
  if (format == "s16") return 16;
  if (format == "s32" || format == "flt") return 32;
  if (format == "s64" || format == "dbl") return 64;
  return std::nullopt;
}

std::optional<double> rate_before(std::string_view part, std::string_view suffix) {
  if (!part.ends_with(suffix)) return std::nullopt;
  const auto x = parse_float(part.substr(0, part.size() - suffix.size()));
  // Accepts rates above 0 and up to 1000. Zero, negative and non-finite values count as no rate,
  // so the search goes on to another part.
  if (!x || !std::isfinite(*x) || !(*x > 0.0) || !(*x <= 1000.0)) return std::nullopt;
  return x;
}

core::Result<void> read_video_fields(const std::filesystem::path& path, std::string_view line,
                                     std::string_view rest,
                                     const std::vector<std::string_view>& parts,
                                     MediaStream& stream) {
  constexpr std::string_view kSar = "[SAR ";
  const std::size_t sar = rest.find(kSar);
  if (sar != std::string_view::npos) {
    std::string_view text = rest.substr(sar + kSar.size());
    // Only the first token is the sample ratio: "[SAR 4:3 DAR 16:9]" yields "4:3", stored as about
    // 1.333. The display ratio after it is not used.
    text = first_token(text.substr(0, text.find(kSar)));
    const std::size_t colon = text.find(':');
    const auto invalid = [&] {
      return std::unexpected(parse_error(path, "invalid sample aspect ratio"));
    };
    if (text.empty() || colon == std::string_view::npos) return invalid();
    const auto num = parse_unsigned<std::uint32_t>(text.substr(0, colon));
    const auto den = parse_unsigned<std::uint32_t>(text.substr(colon + 1));
    if (!num || !den) return invalid();
    // A zero on either side, as in "0:1", leaves the ratio unset without an error; only text that
    // is not two numbers fails.
    if (*num != 0 && *den != 0) stream.sample_aspect_ratio = double(*num) / double(*den);
  }
  if (parts.size() >= 2) {
    const std::string_view second = parts[1];
    // For video the second part starts with the pixel format. "yuv420p(tv, bt709)" is cut at the
    // parenthesis to "yuv420p".
    stream.pixel_format = std::string(second.substr(0, second.find_first_of(" (")));
  }
  for (const std::string_view part : parts) {
    // Looking at the first token alone keeps a hexadecimal codec tag inside the first part, such
    // as 0x31637661, from being read as a size of 0 by 31637661. If several parts look like a
    // size, the last one wins.
    const std::string_view token = first_token(part);
    const std::size_t x = token.find('x');
    if (x == std::string_view::npos) continue;
    const auto width = parse_unsigned<std::uint32_t>(token.substr(0, x));
    const auto height = parse_unsigned<std::uint32_t>(token.substr(x + 1));
    if (width && height) {
      stream.width = width;
      stream.height = height;
    }
  }
  // The outer loop runs over the suffixes, so an fps value anywhere in the line is preferred, and
  // tbr is the fallback when no usable fps is found.
  for (const std::string_view suffix : {std::string_view(" fps"), std::string_view(" tbr")}) {
    for (const std::string_view part : parts) {
      if (const auto rate = rate_before(part, suffix)) {
        stream.frame_rate = rate;
        break;
      }
    }
    if (stream.frame_rate) break;
  }
  // The whole line is searched, since the transfer name stands inside the pixel format's
  // parentheses. If both names appear, the second test decides.
  if (contains(line, "smpte2084")) stream.hdr_transfer = "smpte2084";
  if (contains(line, "arib-std-b67")) stream.hdr_transfer = "arib-std-b67";
  return {};
}

core::Result<void> parse_stream_line(const std::filesystem::path& path, std::string_view line,
                                     std::uint64_t max_entries, MediaHeader& header) {
  const std::string_view s = line.substr(std::string_view("Stream #0:").size());
  std::size_t digits = 0;
  while (digits < s.size() && is_digit(s[digits])) ++digits;
  // Only the leading digits are the index; an id or language that follows, as in "1[0x101](und)",
  // is skipped by the marker search below.
  const auto index = parse_unsigned<std::uint64_t>(s.substr(0, digits));
  if (digits == 0 || !index) return std::unexpected(parse_error(path, "invalid stream index"));

  static constexpr std::array<std::pair<std::string_view, MediaStreamKind>, 5> kMarkers = {{
      {": Video: ", MediaStreamKind::Video},
      {": Audio: ", MediaStreamKind::Audio},
      {": Subtitle: ", MediaStreamKind::Subtitle},
      {": Data: ", MediaStreamKind::Data},
      {": Attachment: ", MediaStreamKind::Attachment},
  }};
  MediaStream stream;
  std::optional<std::string_view> rest;
  // The first marker in table order that occurs in the line sets the kind, and the fields begin
  // right after it.
  for (const auto& [marker, kind] : kMarkers) {
    const std::size_t at = s.find(marker);
    if (at != std::string_view::npos) {
      stream.kind = kind;
      rest = s.substr(at + marker.size());
      break;
    }
  }
  if (!rest) return std::unexpected(parse_error(path, "unrecognized stream kind"));
  // Checked before the stream is added, so exactly max_entries streams are accepted and the next
  // one fails.
  if (header.streams.size() >= max_entries) {
    return std::unexpected(media_limit_error(path, "media stream count exceeded"));
  }
  for (const MediaStream& existing : header.streams) {
    if (existing.index == *index) {
      return std::unexpected(parse_error(path, "duplicate stream index"));
    }
  }
  stream.index = *index;
  const std::string_view r = *rest;
  const std::vector<std::string_view> parts = split_top_level(r);

  // The codec name runs to the first parenthesis, comma or white space, or to the end: "aac (LC)"
  // gives "aac". A name of length zero is an error.
  std::size_t codec_end = r.size();
  for (std::size_t i = 0; i < r.size();) {
    if (r[i] == '(' || r[i] == ',') {
      codec_end = i;
      break;
    }
    const core::Utf8Step step = core::utf8_step(r, i);
    if (step.valid && core::is_unicode_white_space(core::utf8_decode(r, i, step.length))) {
      codec_end = i;
      break;
    }
    i += step.length == 0 ? 1 : step.length;
  }
  if (codec_end == 0) return std::unexpected(parse_error(path, "missing stream codec"));
  stream.codec = std::string(r.substr(0, codec_end));

  if (const std::size_t open = r.find('('); open != std::string_view::npos) {
    std::string_view group = r.substr(open + 1);
    group = group.substr(0, group.find(')'));
    // The tag is taken from the first parenthesized group, and only if that group holds " / ":
    // "h264 (avc1 / 0x31637661)" gives "avc1".
    if (const std::size_t slash = group.find(" / "); slash != std::string_view::npos) {
      stream.codec_tag = std::string(core::trim_unicode_white_space(group.substr(0, slash)));
    }
  }
  stream.attached_pic = contains(line, "(attached pic)");

  for (const std::string_view part : parts) {
    if (!part.ends_with(" Hz")) continue;
    const auto rate = parse_unsigned<std::uint32_t>(part.substr(0, part.size() - 3));
    if (!rate) continue;
    // The first part that reads as a number ends the search even if it is out of range, in which
    // case the rate stays unset.
    if (*rate >= 1 && *rate <= 768000) stream.sample_rate = rate;
    break;
  }
  for (const std::string_view part : parts) {
    if (const auto count = channel_count(part)) {
      stream.channels = count;
      break;
    }
  }
  for (const std::string_view part : parts) {
    const std::size_t open = part.find('(');
    if (open == std::string_view::npos) continue;
    const std::string_view after = part.substr(open + 1);
    constexpr std::string_view kBit = " bit)";
    if (after.size() < 5 || !after.ends_with(kBit)) continue;
    // "s32 (24 bit)" gives 24, the real depth of samples stored in 32 bits. This is why it is read
    // before the width implied by the sample format is considered.
    const auto bits = parse_unsigned<std::uint32_t>(after.substr(0, after.size() - kBit.size()));
    if (!bits) continue;
    if (*bits >= 1 && *bits <= 64) stream.bits_per_sample = bits;
    break;
  }
  for (const std::string_view part : parts) {
    const std::string_view token = first_token(part);
    if (is_sample_format(token)) {
      stream.sample_format = std::string(token);
      break;
    }
  }
  // Fallback only: a depth stated in the line is never replaced by the container width of the
  // format.
  if (!stream.bits_per_sample && stream.sample_format) {
    stream.bits_per_sample = bits_of_sample_format(*stream.sample_format);
  }
  for (const std::string_view part : parts) {
    constexpr std::string_view kKbps = " kb/s";
    if (!part.ends_with(kKbps)) continue;
    const auto kilobits = parse_unsigned<std::uint64_t>(part.substr(0, part.size() - kKbps.size()));
    std::uint64_t bits = 0;
    // "128 kb/s" becomes 128000. A product that overflows is skipped like an unreadable number.
    if (!kilobits || __builtin_mul_overflow(*kilobits, std::uint64_t{1000}, &bits)) continue;
    stream.bit_rate = bits;
    break;
  }
  if (stream.kind == MediaStreamKind::Video) {
    QV_TRY(read_video_fields(path, line, r, parts, stream));
  }
  // Added last, once the line has been accepted, so that a following rotation line finds a
  // complete stream at the back.
  header.streams.push_back(std::move(stream));
  return {};
}

core::Result<void> parse_rotation_line(const std::filesystem::path& path, std::string_view rest,
                                       MediaHeader& header) {
  // From "-90.00 degrees" only "-90.00" is read. The value is checked even when there is no stream
  // yet to hold it.
  const std::string_view token = first_token(rest);
  if (token.empty()) return std::unexpected(parse_error(path, "missing rotation"));
  const auto value = parse_float(token);
  if (!value) return std::unexpected(parse_error(path, "invalid rotation"));
  if (!std::isfinite(*value)) return std::unexpected(parse_error(path, "non-finite rotation"));
  if (!header.streams.empty()) header.streams.back().rotation = *value;
  return {};
}

}  // namespace

std::string_view media_stream_kind_name(MediaStreamKind kind) {
  switch (kind) {
    case MediaStreamKind::Video: return "Video";
    case MediaStreamKind::Audio: return "Audio";
    case MediaStreamKind::Subtitle: return "Subtitle";
    case MediaStreamKind::Data: return "Data";
    case MediaStreamKind::Attachment: return "Attachment";
  }
  return "Video";
}

// Takes an optional minus, digits, a point and exactly six digits: "12.500000" passes, "12.5" and
// ".500000" do not.
bool is_chapter_time(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view fraction = text.substr(dot + 1);
  return all_digits(text.substr(0, dot)) && fraction.size() == 6 && all_digits(fraction);
}

// With `lenient` the line count and length limits are not applied and no chapters are counted; the
// byte bound and the stream limit still hold. Fails unless a duration line and at least one stream
// after it were found.
core::Result<MediaHeader> parse_media_header(const std::filesystem::path& path,
                                             std::string_view banner, std::uint64_t max_entries,
                                             bool lenient) {
  if (banner.size() > kBannerByteBound) {
    return std::unexpected(media_limit_error(path, "media header exceeded byte bound"));
  }
  MediaHeader header;
  header.banner = core::utf8_lossy(banner);
  // The views below point into header.banner, so the banner must not change while the lines are
  // read. What the streams keep is copied into strings.
  const std::string_view text = header.banner;

  bool in_input = false;
  bool duration_seen = false;
  std::size_t number = 0;
  for (std::size_t begin = 0; begin < text.size(); ++number) {
    const std::size_t lf = text.find('\n', begin);
    std::string_view raw = text.substr(begin, lf == std::string_view::npos ? lf : lf - begin);
    begin = lf == std::string_view::npos ? text.size() : lf + 1;
    if (lf != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);

    // `number` starts at 0, so exactly kBannerLineCount lines pass. Lines outside the input
    // section count too, as this comes before the section tests.
    if (!lenient && (number >= kBannerLineCount || raw.size() > kBannerLineBytes)) {
      return std::unexpected(media_limit_error(path, "media header line count or length exceeded"));
    }
    // Tested on the raw line because trimming would remove the indentation the test relies on.
    const bool chapter = !lenient && is_chapter_line(raw);
    const std::string_view line = core::trim_unicode_white_space(raw);

    // "Output #" is itself eight characters long, so it is the only line of that length let
    // through.
    if (line.size() < 8 || (line.size() == 8 && line != "Output #")) continue;
    // What follows describes the output or the mapping. Its stream lines also begin with "Stream
    // #0:" and would otherwise be taken for input streams.
    if (line.starts_with("Output #") || line == "Stream mapping:") {
      in_input = false;
      continue;
    }
    if (line.starts_with("Input #0,")) in_input = true;
    if (!in_input) continue;

    if (line.size() >= 10 && line.starts_with("Duration: ")) {
      QV_TRY(parse_duration_line(path, line, header));
      duration_seen = true;
      continue;
    }
    if (duration_seen && chapter) {
      ++header.chapter_count;
      // Counted first and compared after, so exactly max_entries chapters are accepted, the same
      // limit as for streams.
      if (header.chapter_count > max_entries) {
        return std::unexpected(media_limit_error(path, "chapter count exceeded"));
      }
    }
    if (line.size() < 10) continue;
    if (line.starts_with("Stream #0:")) {
      if (duration_seen) QV_TRY(parse_stream_line(path, line, max_entries, header));
      continue;
    }
    for (const std::string_view prefix : {std::string_view("displaymatrix: rotation of "),
                                          std::string_view("Display Matrix: rotation of ")}) {
      if (line.starts_with(prefix)) {
        QV_TRY(parse_rotation_line(path, line.substr(prefix.size()), header));
        break;
      }
    }
  }
  if (!duration_seen || header.streams.empty()) {
    return std::unexpected(parse_error(path, "incomplete media input header"));
  }
  return header;
}

core::Result<MediaHeader> parse_media_header_with_tail(const std::filesystem::path& path,
                                                       std::string_view banner,
                                                       std::uint64_t max_entries) {
  auto header = parse_media_header(path, banner, max_entries, false);
  // The tail is cut from the banner as it was passed in, and limit errors receive it as well as
  // parse errors.
  if (!header) return std::unexpected(append_stderr_tail(std::move(header).error(), banner));
  return header;
}

}  // namespace quorvanta::engines::media
