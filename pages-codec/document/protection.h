// The protection record of a password-protected package: a ".iwpv2" entry at
// the top of the package (its first bytes hold three header numbers) and an
// optional ".iwph" entry with the password hint. Nothing is decrypted. Pure
// functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pages-codec/package/package.h"

namespace quorvanta::pages_codec {

struct ProtectionRecord {
  // u16 at 0, u16 at 2 and u32 at 4, little-endian; empty below 8 bytes.
  std::vector<std::uint32_t> header;
  std::optional<std::string> hint;  // ill-formed UTF-8 replaced by U+FFFD
  std::uint64_t verifier_length = 0;
  bool operator==(const ProtectionRecord&) const = default;
};

// The record, or nothing when no entry is named exactly ".iwpv2".
std::optional<ProtectionRecord> iwork_read_protection_record(
    std::span<const IworkPackageEntry> entries);

// PasswordProtected with the hint when the package is protected, else success.
IworkResult<void> iwork_check_encryption(std::span<const IworkPackageEntry> entries);

}  // namespace quorvanta::pages_codec
