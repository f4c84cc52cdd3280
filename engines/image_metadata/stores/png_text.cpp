/*
 * Splits a PNG text chunk's body into a prefix, kept byte for byte, and the text after it, so that
 * a new body is that prefix plus new text. Parsing inflates compressed text under a bound; the
 * payload encoder compresses it again when the prefix says so. A fixed keyword table links chunks
 * to metadata fields, and the edits then decide whether a chunk is re-encoded, given a new value,
 * turned into iTXt or removed. Raw profiles are a second layer: hexadecimal text inside a chunk
 * that has already been parsed. No state is kept between calls.
 */
#include "engines/image_metadata/stores/png_text.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "core/error/utf8.h"

namespace quorvanta::engines::image_metadata {

namespace {

// Counted in Latin-1 bytes before the NUL, not in the UTF-8 form stored in the chunk.
constexpr std::size_t kKeywordMax = 79;
// Output grows by at most this much per round, so a short text does not allocate the whole limit.
constexpr std::size_t kInflateStep = 64 * 1024;

Error png_error(const std::filesystem::path& path, std::string_view detail) {
  return core::error_with_detail(ErrorKind::EncodeFailed, kProcessImageToolOperation, path,
                                 detail);
}

std::string zlib_message(const z_stream& stream, int code, std::string_view fallback) {
  if (stream.msg != nullptr) return stream.msg;
  if (code == Z_BUF_ERROR) return "incomplete zlib stream";
  return std::string(fallback);
}

// Inflates a zlib stream into at most limit + 1 bytes; more than `limit` fails.
Result<std::string> inflate_bounded(std::string_view input, std::size_t limit,
                                    const std::filesystem::path& path) {
  // Zeroed allocator fields make zlib use its own allocators, and the empty input is filled in
  // after the init.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::unexpected(png_error(path, "zlib init failed"));
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    // The one byte beyond the limit tells a text that just fits from one that is too long. With a
    // limit of 10, a 10-byte text ends with room 1 left, while an 11th byte brings room to 0 and
    // stops the loop.
    const std::size_t room = limit + 1 - out.size();
    if (room == 0) break;
    const std::size_t step = std::min(room, kInflateStep);
    const std::size_t before = out.size();
    out.resize(before + step);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    stream.avail_out = static_cast<uInt>(step);
    code = inflate(&stream, Z_NO_FLUSH);
    // Cuts the unused tail of this step: with a step of 65536 and avail_out at 65000, 536 bytes
    // stay.
    out.resize(before + step - stream.avail_out);
    if (code == Z_STREAM_END) break;
    // Z_BUF_ERROR lands here too, for instance when the input is empty and inflate can make no
    // progress.
    if (code != Z_OK) {
      const std::string message = zlib_message(stream, code, "zlib inflate failed");
      inflateEnd(&stream);
      return std::unexpected(png_error(path, message));
    }
    // Input is used up although output space was left, so the stream was cut short. With avail_out
    // at 0 zlib may still hold output, and the loop must go round again.
    if (stream.avail_in == 0 && stream.avail_out != 0) {
      inflateEnd(&stream);
      return std::unexpected(png_error(path, "incomplete zlib stream"));
    }
  }
  inflateEnd(&stream);
  // Leaving the loop without the stream's end means that limit + 1 bytes were produced, so this
  // test catches that case.
  if (out.size() > limit) {
    return std::unexpected(png_error(path, "Inflated PNG text exceeds metadata allocation limit"));
  }
  return out;
}

Result<std::string> deflate_level6(std::string_view input, const std::filesystem::path& path) {
  // compressBound gives the worst-case size, so compress2 cannot run out of room. `size` goes in
  // as the capacity and comes back as the length written.
  uLongf size = compressBound(static_cast<uLong>(input.size()));
  std::string out(size, '\0');
  const int code = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(input.data()),
                             static_cast<uLong>(input.size()), 6);
  if (code != Z_OK) return std::unexpected(png_error(path, zError(code)));
  out.resize(size);
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // A Latin-1 byte is its own code point. The cast stops a signed char from turning 0xE9 into a
  // negative number; it becomes the two bytes C3 A9.
  for (const char c : bytes) out += core::utf8_encode(static_cast<unsigned char>(c));
  return out;
}

// The Latin-1 bytes of valid UTF-8 `text`, or none when a character lies
// above U+00FF.
std::optional<std::string> utf8_to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    if (length == 0) return std::nullopt;
    const char32_t c = core::utf8_decode(text, i, length);
    if (c > 0xFF) return std::nullopt;
    out += static_cast<char>(c);
    i += length;
  }
  return out;
}

// Reads the compression state back from the prefix, where the iTXt flag is the byte after the
// keyword's NUL. Since the prefix is what gets written, flag and payload cannot disagree.
bool is_compressed(const PngTextChunk& chunk) {
  if (chunk.kind == "zTXt") return true;
  const std::size_t nul = chunk.prefix.find('\0');
  return chunk.kind == "iTXt" && nul != std::string::npos && nul + 1 < chunk.prefix.size() &&
         chunk.prefix[nul + 1] == 1;
}

std::optional<std::string> touched_field(const PngTextChunk& chunk,
                                         const core::MetadataEdits& edits) {
  const auto field = png_keyword_field(chunk.keyword);
  if (!field || !edits_touch_field(edits, *field)) return std::nullopt;
  return std::string(*field);
}

}  // namespace

Result<PngTextChunk> parse_png_text(std::string_view kind, std::string_view body,
                                    std::size_t inflate_limit, const std::filesystem::path& path) {
  // A caller can lower the 16 MiB limit but not raise it. This also keeps limit + 1 from wrapping
  // and the body's size within zlib's 32-bit count.
  const std::size_t limit = std::min(inflate_limit, kPngTextLimit);
  if (body.size() > limit) {
    return std::unexpected(png_error(path, "PNG text block exceeds metadata allocation limit"));
  }
  const std::size_t nul = body.find('\0');
  if (nul == std::string_view::npos || nul == 0 || nul > kKeywordMax) {
    return std::unexpected(png_error(path, "Invalid PNG text keyword"));
  }
  PngTextChunk chunk;
  chunk.kind = std::string(kind);
  chunk.keyword = latin1_to_utf8(body.substr(0, nul));
  if (kind == "tEXt") {
    // The NUL belongs to the prefix, so appending text to the prefix gives a complete body.
    chunk.prefix = std::string(body.substr(0, nul + 1));
    chunk.text = std::string(body.substr(nul + 1));
    return chunk;
  }
  if (kind == "zTXt") {
    // After the keyword's NUL comes one method byte, which must be 0 (deflate); the zlib stream
    // starts right behind it.
    if (nul + 1 >= body.size() || body[nul + 1] != 0) {
      return std::unexpected(png_error(path, "Invalid PNG compression method"));
    }
    chunk.prefix = std::string(body.substr(0, nul + 2));
    auto text = inflate_bounded(body.substr(nul + 2), limit, path);
    if (!text) return std::unexpected(std::move(text.error()));
    chunk.text = std::move(*text);
    return chunk;
  }
  if (kind == "iTXt") {
    if (nul + 1 >= body.size()) return std::unexpected(png_error(path, "Truncated PNG text flag"));
    const auto flag = static_cast<unsigned char>(body[nul + 1]);
    // The method byte must be 0 even when the flag says that the text is not compressed.
    if (flag > 1 || nul + 2 >= body.size() || body[nul + 2] != 0) {
      return std::unexpected(png_error(path, "Invalid PNG text compression"));
    }
    // The language tag and the translated keyword each end in a NUL and may be empty. For "Title"
    // the NUL is at 5, flag at 6, method at 7; with both strings empty their NULs are at 8 and 9,
    // so the prefix is 10 bytes.
    const std::size_t language_end = body.find('\0', nul + 3);
    const std::size_t translated_end =
        language_end == std::string_view::npos ? language_end : body.find('\0', language_end + 1);
    if (translated_end == std::string_view::npos) {
      return std::unexpected(png_error(path, "Truncated PNG text header"));
    }
    chunk.prefix = std::string(body.substr(0, translated_end + 1));
    const std::string_view text = body.substr(translated_end + 1);
    if (flag == 1) {
      auto inflated = inflate_bounded(text, limit, path);
      if (!inflated) return std::unexpected(std::move(inflated.error()));
      chunk.text = std::move(*inflated);
    } else {
      chunk.text = std::string(text);
    }
    return chunk;
  }
  return std::unexpected(png_error(path, "Unknown PNG text chunk"));
}

std::optional<std::string_view> png_keyword_field(std::string_view keyword) {
  // The returned views point at these literals, so they outlive the keyword passed in. Case
  // counts: "title" finds nothing.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kKeywords = {{
      {"Title", "title"},
      {"Author", "artist"},
      {"Copyright", "copyright"},
      {"Description", "description"},
      {"Creation Time", "date_taken"},
  }};
  for (const auto& [name, field] : kKeywords) {
    if (name == keyword) return field;
  }
  return std::nullopt;
}

bool png_text_touched(const PngTextChunk& chunk, const core::MetadataEdits& edits) {
  return touched_field(chunk, edits).has_value();
}

// `text` must already be in the chunk's own encoding, Latin-1 for tEXt and zTXt, UTF-8 for iTXt;
// nothing is converted here.
Result<std::string> encode_png_text_payload(const PngTextChunk& chunk, std::string_view text,
                                            const std::filesystem::path& path) {
  std::string body = chunk.prefix;
  if (is_compressed(chunk)) {
    auto compressed = deflate_level6(text, path);
    if (!compressed) return std::unexpected(std::move(compressed.error()));
    body += *compressed;
  } else {
    body += text;
  }
  return body;
}

Result<std::optional<PngTextReplacement>> png_text_field_value(const PngTextChunk& chunk,
                                                               const core::MetadataEdits& edits,
                                                               const std::filesystem::path& path) {
  const auto field = touched_field(chunk, edits);
  if (!field) {
    // An untouched chunk is encoded anew from its inflated text, so a compressed one keeps its
    // text but not necessarily its compressed bytes.
    auto body = encode_png_text_payload(chunk, chunk.text, path);
    if (!body) return std::unexpected(std::move(body.error()));
    return PngTextReplacement{chunk.kind, std::move(*body)};
  }
  const auto set = edits.set.find(*field);
  // Removal wins over a set value, and a missing or empty value also removes the chunk.
  if (edits.remove.contains(*field) || set == edits.set.end() || set->second.empty()) {
    return std::nullopt;
  }
  auto value = normalize_metadata_value(*field, set->second, path);
  if (!value) return std::unexpected(std::move(value.error()));
  const std::optional<std::string> latin1 = utf8_to_latin1(*value);
  // iTXt takes the UTF-8 value as it is. The other kinds keep their kind only if each character
  // fits in Latin-1.
  if (latin1 || chunk.kind == "iTXt") {
    const std::string_view text = chunk.kind == "iTXt" ? std::string_view(*value) : *latin1;
    auto body = encode_png_text_payload(chunk, text, path);
    if (!body) return std::unexpected(std::move(body.error()));
    return PngTextReplacement{chunk.kind, std::move(*body)};
  }
  // The value does not fit Latin-1, so the chunk becomes an uncompressed iTXt. The keyword is
  // taken from the prefix because chunk.keyword is UTF-8, while the body needs the Latin-1 bytes.
  const std::size_t nul = chunk.prefix.find('\0');
  std::string body = chunk.prefix.substr(0, nul);
  // Five NULs: the keyword's end, flag 0, method 0, an empty language tag and an empty translated
  // keyword.
  body.append(5, '\0');
  body += *value;
  return PngTextReplacement{"iTXt", std::move(body)};
}

// The prefix must match exactly and a name must follow it; only ASCII letters are lowered. "Raw
// profile type EXIF" gives "exif".
std::optional<std::string> raw_profile_name(std::string_view keyword) {
  constexpr std::string_view kPrefix = "Raw profile type ";
  if (!keyword.starts_with(kPrefix) || keyword.size() == kPrefix.size()) return std::nullopt;
  std::string name(keyword.substr(kPrefix.size()));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

Result<RawProfile> decode_raw_profile(std::string_view text, const std::filesystem::path& path) {
  const auto malformed = [&] { return std::unexpected(png_error(path, "Malformed PNG raw profile")); };
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (!text.starts_with('\n')) return malformed();
  const std::size_t line_end = text.find('\n', 1);
  if (line_end == std::string_view::npos) return malformed();
  RawProfile profile;
  profile.description = std::string(text.substr(1, line_end - 1));
  std::size_t at = line_end + 1;
  while (at < text.size() && blank(text[at])) ++at;
  std::uint64_t length = 0;
  const std::size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    length = length * 10 + static_cast<unsigned>(text[at] - '0');
    // Each byte takes two digits, so a count above half the text cannot be met. Testing inside the
    // loop also keeps the number from overflowing and bounds the reserve below.
    if (length > text.size() / 2) return malformed();
    ++at;
  }
  if (at == digits) return malformed();
  profile.bytes.reserve(static_cast<std::size_t>(length));
  // Holds the first digit of a pair, or -1 between pairs, so a pair may be split by a line break.
  // "4a" gives 4 * 16 + 10 = 74.
  int high = -1;
  // Stops once the stated count is reached; later text is not looked at, and a count of 0 gives an
  // empty profile.
  for (; at < text.size() && profile.bytes.size() < length; ++at) {
    if (blank(text[at])) continue;
    const int digit = hex(text[at]);
    if (digit < 0) return malformed();
    if (high < 0) {
      high = digit;
    } else {
      profile.bytes += static_cast<char>((high << 4) | digit);
      high = -1;
    }
  }
  if (profile.bytes.size() != length) return malformed();
  return profile;
}

std::string encode_raw_profile(const RawProfile& profile) {
  constexpr std::size_t kBytesPerLine = 36;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\n" + profile.description + "\n";
  const std::string count = std::to_string(profile.bytes.size());
  // Pads the count to eight columns: 5 bytes give seven blanks and "5". A longer count is written
  // in full.
  out.append(count.size() < 8 ? 8 - count.size() : 0, ' ');
  out += count;
  out += '\n';
  for (std::size_t i = 0; i < profile.bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(profile.bytes[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
    // Breaks after 36 bytes and after the last one, without doubling when both fall together: 40
    // bytes give lines of 72 and 8 digits.
    if ((i + 1) % kBytesPerLine == 0 || i + 1 == profile.bytes.size()) out += '\n';
  }
  return out;
}

MetadataFieldSet read_png_text_field(const PngTextChunk& chunk) {
  MetadataFieldSet set;
  const auto field = png_keyword_field(chunk.keyword);
  if (!field) {
    set.other_entries = 1;
    return set;
  }
  // Parsing does not check that iTXt text is valid UTF-8, so it is repaired here; the other kinds
  // are Latin-1, where each byte is a character.
  const std::string value =
      chunk.kind == "iTXt" ? core::utf8_lossy(chunk.text) : latin1_to_utf8(chunk.text);
  keep_first_value(set.values, std::string(*field), value);
  return set;
}

}  // namespace quorvanta::engines::image_metadata
