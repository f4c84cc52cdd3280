/*
 * Collects diagnostic text in a fixed buffer until the limit, then cuts it at a character boundary
 * and adds a notice. Once cut, the writer refuses further text.
 */
#include "core/crash/diagnostic_writer.h"

#include <cstring>

#include "core/error/utf8.h"

namespace quorvanta::core {

bool TruncatingDiagnosticWriter::write_str(std::string_view text) {
  if (truncated_) return false;
  // The 24-byte notice always fits behind the limit: 16360 + 24 = 16384.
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
  // With room for 2 bytes, "aé" (61 C3 A9) backs off from A9 to C3 and keeps only "a".
  std::memcpy(buffer_ + length_, text.data(), n);
  length_ += n;
  std::memcpy(buffer_ + length_, kDiagnosticTruncated.data(), kDiagnosticTruncated.size());
  length_ += kDiagnosticTruncated.size();
  truncated_ = true;
  return false;
}

bool TruncatingDiagnosticWriter::write_char(char32_t c) {
  char bytes[4];
  return write_str(std::string_view(bytes, utf8_encode(c, bytes)));
}

}  // namespace quorvanta::core
