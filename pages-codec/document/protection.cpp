/*
 * Tells from entry names alone whether a package is password-protected. iwork_check_encryption
 * builds the full record but passes on only the hint, inside the error that stops the opening.
 */
#include "pages-codec/document/protection.h"

#include "core/error/utf8.h"

namespace quorvanta::pages_codec {

namespace {

const IworkPackageEntry* entry_named(std::span<const IworkPackageEntry> entries,
                                     std::string_view name) {
  for (const IworkPackageEntry& entry : entries) {
    if (entry.path == name) return &entry;
  }
  return nullptr;
}

// The caller must make sure that `at + width` lies within `bytes` and that `width` is at most 4.
// The cast to unsigned char stops bytes above 0x7F from being sign-extended; bytes 02 01 give 258.
std::uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

}  // namespace

std::optional<ProtectionRecord> iwork_read_protection_record(
    std::span<const IworkPackageEntry> entries) {
  const IworkPackageEntry* verifier = entry_named(entries, ".iwpv2");
  if (verifier == nullptr) return std::nullopt;
  ProtectionRecord record;
  if (const IworkPackageEntry* hint = entry_named(entries, ".iwph")) {
    record.hint = core::utf8_lossy(hint->bytes);
  }
  const std::string& bytes = verifier->bytes;
  // A shorter verifier still yields a record, so the package still counts as protected.
  if (bytes.size() >= 8) {
    record.header = {little_endian(bytes, 0, 2), little_endian(bytes, 2, 2),
                     little_endian(bytes, 4, 4)};
  }
  record.verifier_length = bytes.size();
  return record;
}

IworkResult<void> iwork_check_encryption(std::span<const IworkPackageEntry> entries) {
  if (auto record = iwork_read_protection_record(entries)) {
    return std::unexpected(IworkError::PasswordProtected{std::move(record->hint)});
  }
  return {};
}

}  // namespace quorvanta::pages_codec
