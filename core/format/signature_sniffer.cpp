/*
 * Names the format of a byte prefix by running a fixed ladder of tests, driven by sniff_signature.
 * Fixed signatures come first, then container headers whose inner fields pick the format, then
 * UTF-16 and UTF-8 text checks, and last a PDF header behind foreign bytes. The first answer wins,
 * and some containers end the search even without one, so moving a test can change results. Length
 * checks have to precede the reads at fixed offsets, because the byte helpers check no bounds.
 */
#include "core/format/signature_sniffer.h"

#include <array>
#include <string>

#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

using S = SniffClass;

constexpr std::string_view kPng = "\x89PNG\r\n\x1A\n";
constexpr std::string_view kAsfGuid =
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
constexpr std::string_view kCompoundFile = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

struct Signature {
  // Table entries that hold a NUL give their length explicitly: a view made from a bare literal
  // ends at the first NUL, so "II*\0" would shrink to three bytes.
  std::string_view bytes;
  std::string_view format;
};

// Fixed signatures tried for every length of data.
constexpr std::array<Signature, 5> kShortSignatures = {{
    {"\xFF\xD8\xFF", "jpg"},
    {"%PDF-", "pdf"},
    {"\xFF\x0A", "jxl"},
    {std::string_view("\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A", 12), "jxl"},
    {"BM", "bmp"},
}};

// Fixed signatures tried once at least four bytes are there.
constexpr std::array<Signature, 14> kLongSignatures = {{
    {std::string_view("II*\0", 4), "tiff"},
    {std::string_view("MM\0*", 4), "tiff"},
    {std::string_view("II+\0", 4), "tiff"},
    {std::string_view("MM\0+", 4), "tiff"},
    {"GIF87a", "gif"},
    {"GIF89a", "gif"},
    {"fLaC", "flac"},
    {"\x1F\x8B\x08", "gz"},
    {"7z\xBC\xAF\x27\x1C", "7z"},
    {std::string_view("\xFD" "7zXZ\0", 6), "xz"},
    {"\x28\xB5\x2F\xFD", "zst"},
    {std::string_view("Rar!\x1A\x07\0", 7), "rar"},
    {std::string_view("Rar!\x1A\x07\x01\0", 8), "rar"},
    {"{\\rtf", "rtf"},
}};

struct BrandList {
  std::string_view format;
  std::array<std::string_view, 6> brands;  // empty texts pad the list
};

// The order decides between files that carry several brands. A box with major brand "mif1" and
// compatible brand "avif" is avif, not heic, and one that lists both "mp42" and "M4A " is m4a,
// because mp4 comes last.
constexpr std::array<BrandList, 5> kBrandLists = {{
    {"avif", {"avif", "avis"}},
    {"heic", {"heic", "heix", "hevc", "hevx", "mif1", "msf1"}},
    {"mov", {"qt  "}},
    {"m4a", {"M4A ", "M4B "}},
    {"mp4", {"isom", "iso2", "mp41", "mp42", "avc1"}},
}};

// Formats whose content has no mark of its own to rely on; sniff_text accepts them on the hint's
// word once the bytes have proved to be text.
constexpr std::array<std::string_view, 8> kTextHints = {"md",   "txt", "csv",  "tsv",
                                                        "srt",  "vtt", "html", "sha256"};

// A format id of the table; every id named in this file is one.
FormatId id(std::string_view text) { return *canonical_format_id(text); }

// The lookup in id is dereferenced unchecked, so a format text passed here has to be an id of the
// format table.
std::optional<SniffAnswer> answer(std::string_view format, SniffClass confidence) {
  return SniffAnswer{id(format), confidence};
}

unsigned byte_at(std::string_view data, std::size_t i) {
  // Plain char may be signed; without the cast a byte such as 0x89 could turn into a huge unsigned
  // value.
  return static_cast<unsigned char>(data[i]);
}

// Big-endian, so 00 00 00 18 gives 24. The caller makes sure that i + 3 lies inside the data.
std::uint32_t be32(std::string_view data, std::size_t i) {
  return (std::uint32_t{byte_at(data, i)} << 24) | (std::uint32_t{byte_at(data, i + 1)} << 16) |
         (std::uint32_t{byte_at(data, i + 2)} << 8) | std::uint32_t{byte_at(data, i + 3)};
}

bool hint_is(std::optional<FormatId> hint, std::string_view format) {
  return hint && hint->as_str() == format;
}

std::optional<SniffAnswer> sniff_iso_bmff(std::string_view data) {
  const std::uint32_t size = be32(data, 0);
  // The whole box has to be in the prefix, or a brand near its end could be missed. This also
  // turns down the special sizes 0 (box runs to the end of the file) and 1 (a 64-bit size
  // follows).
  if (size < 16 || size > data.size()) return std::nullopt;
  const auto has_brand = [&](std::string_view brand) {
    if (brand.empty()) return false;
    if (data.substr(8, 4) == brand) return true;
    // The major brand sits at offset 8 and the compatible brands start at 16; the four bytes at 12
    // are the minor version and are skipped. A box of 24 bytes has compatible brands at 16 and 20.
    for (std::size_t at = 16; at + 4 <= size; at += 4) {
      if (data.substr(at, 4) == brand) return true;
    }
    return false;
  };
  for (const BrandList& list : kBrandLists) {
    for (std::string_view brand : list.brands) {
      if (has_brand(brand)) return answer(list.format, S::Container);
    }
  }
  return std::nullopt;
}

// Looks for the DocType element (id 42 82) by scanning rather than by walking the EBML header. A
// chance match is harmless to the search: the loop moves on unless the element's text is exactly
// one of the two known names.
std::optional<SniffAnswer> sniff_matroska(std::string_view data) {
  const std::size_t n = data.size();
  for (std::size_t i = 0; i + 2 < n; ++i) {
    if (byte_at(data, i) != 0x42 || byte_at(data, i + 1) != 0x82) continue;
    const unsigned size_byte = byte_at(data, i + 2);
    // The high bit marks a size held in one byte, and the other seven bits are the size: 0x88
    // means 8 bytes, as "matroska" needs, and 0x84 means 4, as "webm" does.
    if ((size_byte & 0x80) == 0) continue;
    const std::size_t size = size_byte & 0x7F;
    if (i + 3 + size > n) continue;
    const std::string_view doc_type = data.substr(i + 3, size);
    if (doc_type == "matroska") return answer("mkv", S::Container);
    if (doc_type == "webm") return answer("webm", S::Container);
  }
  return std::nullopt;
}

std::optional<SniffAnswer> sniff_ogg(std::string_view data) {
  if (data.size() < 27) return std::nullopt;
  // The page header has 27 bytes, the last of which counts the segment table entries that follow,
  // one byte each. With one segment the first packet starts at 28.
  const std::size_t packet = 27 + byte_at(data, 26);
  if (packet >= data.size()) return std::nullopt;
  const std::string_view rest = data.substr(packet);
  if (rest.size() >= 8 && rest.starts_with("OpusHead")) return answer("opus", S::Container);
  if (rest.size() >= 7 && rest.starts_with("\x01vorbis")) return answer("ogg", S::Container);
  return std::nullopt;
}

bool is_id3_mp3(std::string_view data) {
  if (data.size() < 10 || !data.starts_with("ID3") || byte_at(data, 3) > 4) return false;
  // The tag size is stored with seven bits per byte, so a set high bit in any of its four bytes
  // rules out an ID3 header.
  for (std::size_t i = 6; i < 10; ++i) {
    if (byte_at(data, i) >= 0x80) return false;
  }
  return true;
}

bool is_mpeg_frame(std::string_view data) {
  if (data.size() < 4 || byte_at(data, 0) != 0xFF) return false;
  const unsigned b1 = byte_at(data, 1), b2 = byte_at(data, 2);
  const unsigned bitrate = b2 >> 4;
  // Past the sync bits, the reserved values for layer, version and sample rate are refused, as are
  // the bitrate indexes 0 and 15. FF FB 90 passes, with bitrate index 9; FF FB 00 does not.
  return b1 >= 0xE0 && (b1 & 0x06) != 0 && (b1 & 0x18) != 0x08 && (b2 & 0x0C) != 0x0C &&
         bitrate != 0 && bitrate != 15;
}

bool is_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits ':' two digits ':' two digits ',' three digits.
bool is_srt_time(std::string_view token) {
  if (token.size() < 1 + 10) return false;
  // The tail has a fixed 10 characters, so what stands before it is the hours, one digit or more.
  // "00:00:01,000" splits into "00" and ":00:01,000".
  const std::size_t hours = token.size() - 10;
  const std::string_view tail = token.substr(hours);
  return is_ascii_digits(token.substr(0, hours)) && tail[0] == ':' &&
         is_ascii_digits(tail.substr(1, 2)) && tail[3] == ':' &&
         is_ascii_digits(tail.substr(4, 2)) && tail[6] == ',' && is_ascii_digits(tail.substr(7, 3));
}

// Splits `text` at Unicode white space; `text` is valid UTF-8.
template <class Visit>
void for_each_token(std::string_view text, Visit&& visit) {
  // A start of npos means that no token is open. The visitor returns false to stop early; a token
  // that runs to the end of the text is handed over after the loop.
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text, i);
    const bool space = is_unicode_white_space(utf8_decode(text, i, length));
    if (space && start != std::string_view::npos) {
      if (!visit(text.substr(start, i - start))) return;
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += length;
  }
  if (start != std::string_view::npos) visit(text.substr(start));
}

bool is_srt_cue_line(std::string_view line) {
  std::array<std::string_view, 3> tokens;
  std::size_t count = 0;
  for_each_token(line, [&](std::string_view token) {
    tokens[count++] = token;
    // Stopping at the third token keeps the array from overflowing and lets a cue line carry
    // anything after its end time, such as position settings.
    return count < tokens.size();
  });
  return count == 3 && is_srt_time(tokens[0]) && tokens[1] == "-->" && is_srt_time(tokens[2]);
}

bool looks_like_srt(std::string_view text) {
  std::size_t non_blank = 0;
  std::size_t start = 0;
  // Blank lines do not count towards the 50, which bounds the cue search in long texts. When the
  // last line has no line feed, start becomes size + 1 and ends the loop.
  while (start <= text.size() && non_blank < 50) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    start = end + 1;
    bool blank = true;
    for_each_token(line, [&](std::string_view) {
      blank = false;
      return false;
    });
    if (blank) continue;
    ++non_blank;
    if (is_srt_cue_line(line)) return true;
  }
  return false;
}

bool has_forbidden_control(std::string_view text) {
  // Works on code points, not bytes: the range 0x7F to 0x9F would otherwise hit the continuation
  // bytes of ordinary accented letters.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    const char32_t c = utf8_decode(text, i, length);
    // A form feed is a page break in plain text, not a sign of binary data.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || (c >= 0x7F && c <= 0x9F)) {
      return true;
    }
    i += length;
  }
  return false;
}

// "<svg" as a whole name (or the prefix of a namespaced svg:svg).
bool is_svg_root(std::string_view root) {
  if (root.starts_with("<svg:svg")) root.remove_prefix(4);
  if (!root.starts_with("<svg")) return false;
  if (root.size() == 4) return true;
  // The name has to end here, so "<svgfoo" is not taken for an svg element.
  const char next = root[4];
  return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '>' || next == '/';
}

std::optional<SniffAnswer> sniff_text(std::string_view data, std::optional<FormatId> hint) {
  const Utf8Scan scan = utf8_scan(data);
  if (!scan.valid) return std::nullopt;
  // The checks run only on the part up to valid_up_to, since a prefix may stop in the middle of a
  // character.
  const std::string_view valid = data.substr(0, scan.valid_up_to);
  // Control characters make no text, except in subtitles, whose cues carry
  // them now and then (players ignore them).
  const bool controls = has_forbidden_control(valid);
  const std::string_view text = trim_bom_then_white_space(valid);

  if (!controls) {
    // Markup is matched without regard to case, on a copy in which only ASCII letters change. The
    // subtitle checks below use the unchanged text, so "webvtt" in lower case is no match.
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    const std::string_view l = lower;
    if (l.size() >= 14 && l.starts_with("<!doctype html")) return answer("html", S::Heuristic);
    if (is_svg_root(xml_root_start(l))) return answer("svg", S::Heuristic);
    if (l.size() > 4 && l.starts_with("<?xml") && l.find("<svg") != std::string_view::npos) {
      return answer("svg", S::Heuristic);
    }
    if (l.starts_with("<html")) return answer("html", S::Heuristic);
  }

  if (text.starts_with("WEBVTT")) {
    if (text.size() == 6) return answer("vtt", S::Heuristic);
    // "WEBVTT" has to stand alone or be followed by a separator; "WEBVTTX" is ordinary text.
    const char next = text[6];
    if (next == '\t' || next == '\n' || next == '\f' || next == '\r' || next == ' ') {
      return answer("vtt", S::Heuristic);
    }
  }
  if (looks_like_srt(text)) return answer("srt", S::Heuristic);
  // Comes after both subtitle checks, which tolerate control characters, and before the hint,
  // which must not turn binary data into text.
  if (controls) return std::nullopt;

  if (hint) {
    for (std::string_view accepted : kTextHints) {
      if (hint->as_str() == accepted) {
        // The byte-order mark and leading white space are already gone, so a file of nothing else
        // counts as empty and rests on its extension alone.
        return SniffAnswer{*hint, text.empty() ? S::ExtensionOnly : S::Heuristic};
      }
    }
  }
  return std::nullopt;
}

// The UTF-8 form of a UTF-16 text after its byte-order mark, or of UTF-16LE
// without one that its NUL bytes show (looks_like_unmarked_utf16le);
// nothing when the bytes are not UTF-16. A prefix may end inside a
// character, so a final odd byte and a final high surrogate are left out.
std::optional<std::string> utf16_as_utf8(std::string_view data) {
  bool little = data.starts_with("\xFF\xFE");
  std::size_t i = 2;
  if (!little && !data.starts_with("\xFE\xFF")) {
    if (!looks_like_unmarked_utf16le(data)) return std::nullopt;
    little = true;
    i = 0;
  }
  std::string text;
  // Two bytes of UTF-16 become at most three of UTF-8, and a surrogate pair's four become four, so
  // the text does not outgrow this.
  text.reserve(data.size() / 2 * 3);
  while (i + 1 < data.size()) {
    const Utf16Step step = utf16_step(data, i, !little);
    if (!step.valid) {
      // Fewer than four bytes left at a high surrogate means the prefix cut the pair. With 10
      // bytes and i at 8, the text ends there; the same unit at 4 makes the data invalid.
      const bool cut = step.code_point >= 0xD800 && step.code_point <= 0xDBFF && i + 3 >= data.size();
      if (cut) break;
      return std::nullopt;
    }
    char bytes[4];
    text.append(bytes, utf8_encode(step.code_point, bytes));
    i += step.length;
  }
  return text;
}

// PDF readers accept up to 1,024 bytes of something else (a mail gateway's
// banner, a spooler's job header) before the header; a text that passed the
// text checks is never taken for one.
std::optional<SniffAnswer> sniff_late_pdf_header(std::string_view data) {
  constexpr std::size_t kMostBefore = 1024;
  constexpr std::string_view kHeader = "%PDF-";
  // The window of 1,029 bytes lets the header start at offset 1024 at the latest.
  const std::size_t at = data.substr(0, kMostBefore + kHeader.size()).find(kHeader);
  if (at == std::string_view::npos || at + kHeader.size() >= data.size()) return std::nullopt;
  // A digit from 1 to 9 has to follow, as in "%PDF-1.7", so a mere mention of "%PDF-" is not
  // enough.
  const char version = data[at + kHeader.size()];
  if (version < '1' || version > '9') return std::nullopt;
  return answer("pdf", S::Signature);
}

}  // namespace

std::string_view xml_root_start(std::string_view text) {
  const auto skip_space = [&] {
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r')) {
      text.remove_prefix(1);
    }
  };
  // Returning false means that the prefix ended before the closing mark; the callers then give up
  // with an empty view.
  const auto skip_past = [&](std::string_view end) {
    const std::size_t at = text.find(end);
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + end.size());
    return true;
  };
  for (;;) {
    skip_space();
    if (text.starts_with("<?")) {
      if (!skip_past("?>")) return {};
    } else if (text.starts_with("<!--")) {
      // The opener goes first so that its own dashes cannot serve as part of the closing "-->", as
      // they would in "<!-->".
      text.remove_prefix(4);
      if (!skip_past("-->")) return {};
    } else if (text.size() >= 9 && (text.starts_with("<!DOCTYPE") || text.starts_with("<!doctype"))) {
      // To the '>' that closes it, past quoted texts and the internal subset
      // (whose declarations and comments hold '>' of their own).
      std::size_t i = 9;
      // Counts open square brackets. In <!DOCTYPE svg [<!ENTITY a "b">]> the first '>' is met at
      // depth 1 and passed over; the last one, at depth 0, closes the declaration.
      std::size_t depth = 0;
      for (;; ++i) {
        if (i >= text.size()) return {};
        const char c = text[i];
        if (c == '"' || c == '\'') {
          const std::size_t close = text.find(c, i + 1);
          if (close == std::string_view::npos) return {};
          i = close;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']' && depth > 0) {
          --depth;
        } else if (c == '<' && depth > 0 && text.substr(i).starts_with("<!--")) {
          // Comments are jumped over whole, because an apostrophe inside one would be taken for an
          // opening quote. close + 2 is the final '>', which the loop's increment then steps past.
          const std::size_t close = text.find("-->", i + 4);
          if (close == std::string_view::npos) return {};
          i = close + 2;
        } else if (c == '>' && depth == 0) {
          break;
        }
      }
      text.remove_prefix(i + 1);
    } else {
      return text.starts_with('<') ? text : std::string_view();
    }
  }
}

bool looks_like_single_byte_text(std::string_view data) {
  // A prefix may end inside a UTF-8 character.
  if (data.empty() || utf8_scan(data).valid) return false;
  for (const char c : data) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') return false;
    // Bytes from 0x80 to 0x9F pass, since windows-1252 has printable characters there.
    if (byte == 0x7F) return false;
  }
  return true;
}

std::optional<SniffAnswer> sniff_signature(std::string_view data, std::optional<FormatId> hint) {
  const std::size_t n = data.size();
  if (n >= 8 && data.starts_with(kPng)) return answer("png", S::Signature);
  // Handled apart because the later tests read more bytes than this. Text can be this short too,
  // so the text checks still get their turn.
  if (n <= 2) {
    if (n == 2 && data == "\xFF\x0A") return answer("jxl", S::Signature);
    if (n == 2 && data == "BM") return answer("bmp", S::Signature);
    return sniff_text(data, hint);
  }
  for (const Signature& signature : kShortSignatures) {
    if (data.starts_with(signature.bytes)) return answer(signature.format, S::Signature);
  }
  // The gz signature is the only one in the long table that fits in three bytes.
  if (n == 3) {
    if (data == "\x1F\x8B\x08") return answer("gz", S::Signature);
    return sniff_text(data, hint);
  }
  for (const Signature& signature : kLongSignatures) {
    if (data.starts_with(signature.bytes)) return answer(signature.format, S::Signature);
  }
  if (n >= 12 && data.starts_with("RIFF")) {
    const std::string_view form = data.substr(8, 4);
    if (form == "AVI ") return answer("avi", S::Container);
    if (form == "WAVE") return answer("wav", S::Container);
    if (form == "WEBP") return answer("webp", S::Container);
    // A RIFF file of another form ends the search here, without reaching the text checks.
    return std::nullopt;
  }
  if (n >= 12 && data.starts_with("FORM") && data.substr(8, 3) == "AIF" &&
      (data[11] == 'F' || data[11] == 'C')) {
    return answer("aiff", S::Container);
  }
  if (n >= 262 && data.substr(257, 5) == "ustar") return answer("tar", S::Container);
  if (n >= 16 && data.starts_with(kAsfGuid)) {
    // Audio and video share this container's start, so the hint alone picks the format, and the
    // answer says so by its ExtensionOnly confidence. Without a fitting hint there is no answer.
    if (hint_is(hint, "wma")) return answer("wma", S::ExtensionOnly);
    if (hint_is(hint, "wmv")) return answer("wmv", S::ExtensionOnly);
    return std::nullopt;
  }
  if (n >= 8 && data.starts_with(kCompoundFile)) {
    if (hint_is(hint, "ppt")) return answer("ppt", S::ExtensionOnly);
    if (hint_is(hint, "xls")) return answer("xls", S::ExtensionOnly);
    return std::nullopt;
  }
  if (n >= 16 && data.substr(4, 4) == "ftyp") return sniff_iso_bmff(data);
  if (data.starts_with("\x1A\x45\xDF\xA3")) return sniff_matroska(data);
  if (data.starts_with("OggS")) return sniff_ogg(data);
  if (is_id3_mp3(data)) return answer("mp3", S::Signature);
  // FF FE starts both a UTF-16 text and what reads as an MPEG frame header:
  // a text wins when its UTF-8 form passes the text checks.
  if (const auto utf16 = utf16_as_utf8(data)) {
    if (auto text = sniff_text(*utf16, hint)) return text;
  }
  // Testing this before UTF-8 text loses no text, as the byte FF occurs nowhere in UTF-8.
  if (is_mpeg_frame(data)) return answer("mp3", S::Signature);
  if (auto text = sniff_text(data, hint)) return text;
  return sniff_late_pdf_header(data);
}

std::optional<FormatId> sniff_bytes(std::string_view data) {
  const auto found = sniff_signature(data.substr(0, kDetectionPrefixBytes));
  if (!found) return std::nullopt;
  return found->format;
}

}  // namespace quorvanta::core
