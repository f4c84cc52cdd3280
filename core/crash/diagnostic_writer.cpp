#include "core/crash/diagnostic_writer.h"

#include <cstring>

namespace quorvanta::core {

bool TruncatingDiagnosticWriter::write_str(std::string_view text) {
  if (truncated_) return false;
  const std::size_t room = length_ >= kDiagnosticLimit ? 0 : kDiagnosticLimit - length_;
  if (text.size() <= room) {
    std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
    return true;
  }
  // Keep only whole characters: back off while the first byte left out is a
  // continuation byte.
  std::size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer_ + length_, text.data(), n);
  length_ += n;
  std::memcpy(buffer_ + length_, kDiagnosticTruncated.data(), kDiagnosticTruncated.size());
  length_ += kDiagnosticTruncated.size();
  truncated_ = true;
  return false;
}

bool TruncatingDiagnosticWriter::write_char(char32_t c) {
  char bytes[4];
  std::size_t n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  return write_str(std::string_view(bytes, n));
}

}  // namespace quorvanta::core
