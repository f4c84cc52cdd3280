/*
 * Validates, decodes, encodes and trims UTF-8, and converts UTF-16 to it. utf8_step is the full
 * validator: utf8_scan and find_utf8_fault pass easy text on fast paths and fall back on it, while
 * the lossy copy and the trimmers reach it through utf8_sequence_length. utf8_decode tests nothing
 * itself, so its callers here first obtain a nonzero length for the same position. The UTF-16
 * routines leave surrogate pairs to utf16_step.
 */
#include "core/error/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace quorvanta::core {

// The lead byte fixes the length and may narrow the range of the second byte; later bytes need
// only be 80 to BF. The lead is read unchecked, so i must lie inside the text.
Utf8Step utf8_step(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, true, false};
  std::size_t length = 0;
  unsigned char min_second = 0x80, max_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A smaller second byte would spell a value below U+0800, which fits in two bytes. E0 80 80
    // therefore fails at its second byte, with length 1.
    if (lead == 0xE0) min_second = 0xA0;
    // ED A0 and above would encode the surrogates U+D800 to U+DFFF, which UTF-8 excludes.
    if (lead == 0xED) max_second = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 80 to F0 8F would be overlong forms of values below U+10000.
    if (lead == 0xF0) min_second = 0x90;
    // F4 90 would start at U+110000, past the last code point.
    if (lead == 0xF4) max_second = 0x8F;
  } else {
    // Stray continuation bytes, the overlong leads C0 and C1, and F5 to FF can never start a
    // sequence.
    return {1, false, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // k is the number of bytes accepted so far. E2 82 at the end of the text gives length 2 and
    // incomplete; E2 82 41 gives length 2 and not incomplete.
    if (i + k >= text.size()) return {k, false, true};
    const unsigned char c = byte(i + k);
    const unsigned char low = k == 1 ? min_second : 0x80;
    const unsigned char high = k == 1 ? max_second : 0xBF;
    if (c < low || c > high) return {k, false, false};
  }
  return {length, true, false};
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const Utf8Step step = utf8_step(text, i);
  // A valid sequence has at least one byte, so 0 is free to mean invalid.
  return step.valid ? step.length : 0;
}

Utf8Scan utf8_scan(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII, the most of most texts, are passed eight bytes at a time.
    while (text.size() - i >= 8) {
      std::uint64_t word;
      // memcpy reads the word at any alignment. The mask tests the top bit of each byte, so the
      // byte order of the machine does not matter.
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i == text.size()) break;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Whole two-byte characters, and three-byte ones whose second byte may
    // be any continuation byte (not after E0 or ED), need no further test.
    const auto continues = [&](std::size_t k) {
      return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80;
    };
    if (lead >= 0xC2 && lead <= 0xDF && continues(i + 1)) {
      i += 2;
      continue;
    }
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && continues(i + 1) && continues(i + 2)) {
      i += 3;
      continue;
    }
    // What is left is E0, ED, the four-byte leads, and faulty or cut sequences.
    const Utf8Step step = utf8_step(text, i);
    // A cut character sets both flags: "a" followed by E2 82 gives {1, true, true}, but "a"
    // followed by FF gives {1, false, false}. Whoever needs complete text must test both.
    if (!step.valid) return Utf8Scan{i, step.incomplete, step.incomplete};
    i += step.length;
  }
  return Utf8Scan{i, true, false};
}

char32_t utf8_decode(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); };
  // Each lead byte loses its length marker and each continuation byte gives six bits: E2 82 AC is
  // 2 << 12, 2 << 6 and 2C, together U+20AC. Any length other than 1 to 3 is read as four bytes.
  switch (length) {
    case 1: return byte(i);
    case 2: return ((byte(i) & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    case 3: return ((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    default:
      return ((byte(i) & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
             ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
  }
}

std::optional<std::string> utf16_to_utf8(std::string_view units, bool big_endian) {
  if (units.size() % 2 != 0) return std::nullopt;
  std::string out;
  // The worst case is three bytes per unit; a surrogate pair needs only four for its two units.
  out.reserve(units.size() / 2 * 3);
  char encoded[4];
  for (std::size_t i = 0; i < units.size();) {
    const Utf16Step step = utf16_step(units, i, big_endian);
    if (!step.valid) return std::nullopt;
    out.append(encoded, utf8_encode(step.code_point, encoded));
    i += step.length;
  }
  return out;
}

bool looks_like_unmarked_utf16le(std::string_view bytes) {
  constexpr std::size_t kLookedAt = 4096;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return false;
  // UTF-16LE puts a NUL at every odd offset of ASCII text: without one
  // among the first bytes, no need to look further.
  const std::string_view head = bytes.substr(0, std::min(kLookedAt, bytes.size()) & ~std::size_t{1});
  // Four bytes are the fewest that can hold the two units asked for at the end.
  if (head.size() < 4 || head.find('\0') == std::string_view::npos) return false;
  std::size_t units = 0;
  std::size_t narrow = 0;
  for (std::size_t i = 0; i + 1 < head.size();) {
    const Utf16Step step = utf16_step(head, i, false);
    if (!step.valid) {
      // A pair cut by the end of what is looked at.
      const bool cut = step.code_point >= 0xD800 && step.code_point <= 0xDBFF && i + 2 >= head.size();
      if (cut) break;
      return false;
    }
    const char32_t c = step.code_point;
    if (c == 0) return false;
    if (c < 0x80) {
      const bool line_end_or_tab = c == '\t' || c == '\n' || c == '\r' || c == '\f';
      if (c < 0x20 && !line_end_or_tab) return false;
      if (c == 0x7F) return false;
    }
    // Counts units whose high byte is zero, so Latin-1 letters count as well as ASCII.
    if (c < 0x100) ++narrow;
    ++units;
    i += step.length;
  }
  // A surrogate pair counts as one unit. Of three units, two narrow ones pass (4 >= 3) and one
  // does not (2 >= 3).
  return units >= 2 && narrow * 2 >= units;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  // Enough for valid text; a replacement takes three bytes, so damaged text can outgrow it.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // U+200B, the zero width space, lies just past this range and does not count.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_bom_then_white_space(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  // U+FEFF is not white space, so a mark that follows leading white space stays in the text.
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text, 0);
    if (length == 0 || !is_unicode_white_space(utf8_decode(text, 0, length))) break;
    text.remove_prefix(length);
  }
  return text;
}

std::string_view utf8_prefix_at_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[cut] is the first byte left out, and it exists because the text is longer than max_bytes.
  // If it continues a character, the cut moves to that character's start: E2 82 AC with a limit of
  // 2 gives an empty prefix.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text, 0);
    if (length == 0 || !is_unicode_white_space(utf8_decode(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // The start of the last character: at most three continuation bytes back.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::size_t length = utf8_sequence_length(text, start);
    // The sequence must end exactly where the text ends, so stray bytes stop the trimming. This
    // test comes first because it also rules out length 0 before utf8_decode runs.
    if (length != text.size() - start ||
        !is_unicode_white_space(utf8_decode(text, start, length))) {
      break;
    }
    text.remove_suffix(length);
  }
  return text;
}

// The value picks the shortest form, and the low six bits go into the last byte: U+20AC becomes E2
// 82 AC.
std::size_t utf8_encode(char32_t c, char (&out)[4]) {
  std::size_t n = 0;
  if (c < 0x80) {
    out[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    out[n++] = static_cast<char>(0xC0 | (c >> 6));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out[n++] = static_cast<char>(0xE0 | (c >> 12));
    out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out[n++] = static_cast<char>(0xF0 | (c >> 18));
    out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  return n;
}

std::string utf8_encode(char32_t c) {
  char bytes[4];
  // The inner call fills the buffer while the arguments are evaluated, before the string
  // constructor reads it.
  return std::string(bytes, utf8_encode(c, bytes));
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, eight bytes at a time: most outside text is mostly ASCII.
    std::uint64_t word = 0;
    // Near the end, or when the word holds a byte of 80 or more, the single-byte steps below take
    // over and the word test is tried again at the next position.
    if (i + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = utf8_step(bytes, i);
    if (step.valid) {
      i += step.length;
      continue;
    }
    Utf8Fault fault{i, std::nullopt};
    // The missing length is what marks a cut sequence; utf8_fault_text chooses its wording by it.
    if (!step.incomplete) fault.error_length = step.length;
    return fault;
  }
  return std::nullopt;
}

std::string utf8_fault_text(const Utf8Fault& fault) {
  if (fault.error_length) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *fault.error_length,
                       fault.valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", fault.valid_up_to);
}

}  // namespace quorvanta::core
