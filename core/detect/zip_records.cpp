/*
 * Locates a ZIP's end record or footer signatures in raw bytes and copies header fields from their
 * fixed offsets. Both end-record searches scan backwards; one wants the comment to end exactly at
 * the tail's end, the other before it, so they never accept the same position. The parsers check
 * neither length nor signature.
 */
#include "core/detect/zip_records.h"

#include <algorithm>
#include <array>

namespace quorvanta::core {

std::optional<std::size_t> find_zip_end_record(std::string_view tail) {
  if (tail.size() < kZipEndRecordBytes) return std::nullopt;
  // Starts at the last position where 22 bytes still fit, which also keeps the read at p + 20 in
  // bounds. In a 30-byte tail it begins at 8, and a record at 0 matches only with comment length
  // 8.
  for (std::size_t p = tail.size() - kZipEndRecordBytes + 1; p-- > 0;) {
    if (tail.substr(p, 4) == kZipEndSignature &&
        p + kZipEndRecordBytes + le16(tail, p + 20) == tail.size()) {
      return p;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> find_padded_zip_end_record(std::string_view tail) {
  if (tail.size() < kZipEndRecordBytes) return std::nullopt;
  for (std::size_t p = tail.size() - kZipEndRecordBytes + 1; p-- > 0;) {
    if (tail.substr(p, 4) == kZipEndSignature &&
        p + kZipEndRecordBytes + le16(tail, p + 20) < tail.size()) {
      return p;
    }
  }
  return std::nullopt;
}

ZipEndRecord parse_zip_end_record(std::string_view record) {
  return ZipEndRecord{le16(record, 4),  le16(record, 6),  le16(record, 8), le16(record, 10),
                      le32(record, 12), le32(record, 16), le16(record, 20)};
}

ZipCentralHeader parse_zip_central_header(std::string_view header) {
  return ZipCentralHeader{le16(header, 8),  le16(header, 10), le32(header, 16), le32(header, 20),
                          le32(header, 24), le16(header, 28), le16(header, 30), le16(header, 32),
                          le16(header, 34), le32(header, 38), le32(header, 42),
                          le16(header, 4),  le16(header, 12), le16(header, 14)};
}

std::optional<std::size_t> find_zip_footer_signature(std::string_view bytes) {
  constexpr std::array<std::string_view, 3> kFooters = {kZipEndSignature, kZip64EndSignature,
                                                        kZip64LocatorSignature};
  for (std::size_t at = bytes.find("PK"); at != std::string_view::npos;
       at = bytes.find("PK", at + 1)) {
    // Near the end substr gives fewer than 4 bytes, which match no footer.
    const std::string_view candidate = bytes.substr(at, 4);
    if (std::find(kFooters.begin(), kFooters.end(), candidate) != kFooters.end()) return at;
  }
  return std::nullopt;
}

}  // namespace quorvanta::core
