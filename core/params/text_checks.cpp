#include "core/params/text_checks.h"

namespace quorvanta::core {

namespace {

// The scalar starting at text[i] and its length in bytes, or length 0 when
// the bytes there are not a valid UTF-8 sequence.
struct Decoded {
  char32_t scalar = 0;
  std::size_t length = 0;
};

Decoded decode_one(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t scalar = 0;
  unsigned min_second = 0x80, max_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    scalar = lead & 0x0F;
    if (lead == 0xE0) min_second = 0xA0;  // overlong
    if (lead == 0xED) max_second = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    scalar = lead & 0x07;
    if (lead == 0xF0) min_second = 0x90;  // overlong
    if (lead == 0xF4) max_second = 0x8F;  // above U+10FFFF
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  if (byte(i + 1) < min_second || byte(i + 1) > max_second) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if (next < 0x80 || next > 0xBF) return {};
    scalar = (scalar << 6) | (next & 0x3F);
  }
  return {scalar, length};
}

}  // namespace

std::optional<std::u32string> utf8_scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_one(text, i);
    if (d.length == 0) return std::nullopt;
    out.push_back(d.scalar);
    i += d.length;
  }
  return out;
}

bool is_white_space_scalar(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: decode forwards while the scalar is white space.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_one(text, begin);
    if (d.length == 0 || !is_white_space_scalar(d.scalar)) break;
    begin += d.length;
  }
  // Trailing: step back to the start of each sequence.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Decoded d = decode_one(text, start);
    if (d.length != end - start || !is_white_space_scalar(d.scalar)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quorvanta::core
