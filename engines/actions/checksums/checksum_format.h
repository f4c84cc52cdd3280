// SHA-256 checksum files: the one line form written, the two forms read
// (coreutils "digest  path" with an optional escape marker, and BSD
// "SHA256 (path) = digest"), the reader of whole files, and the small helpers
// around them. Pure functions apart from read_checksum_file; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::engines::actions {

using ChecksumDigest = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kChecksumFileByteLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kChecksumEntryLimit = 100000;
inline constexpr std::string_view kUnsafeRelativePath = "expected a relative path without a '..' component";

struct ChecksumEntry {
  std::string path;  // UTF-8, "/" between components, relative to the checksum file's folder
  ChecksumDigest digest{};
  bool operator==(const ChecksumEntry&) const = default;
};

// 64 lowercase hexadecimal digits.
std::string checksums_hex_digest(const ChecksumDigest& digest);

// Nothing when the path is a safe relative path, else the refusal's detail.
std::optional<std::string_view> checksums_check_relative_path(std::string_view path);

// The line written for an entry (ending in a line feed), or the refusal:
// "filename is not UTF-8" or the relative-path detail (operation
// "checksums", path = the entry's path).
core::Result<std::string> checksums_format_line(const ChecksumEntry& entry);

// One line (without its line end) in either form, or nothing when invalid.
std::optional<ChecksumEntry> parse_checksum_line(std::string_view line);

// A whole checksum text; failures name the line ("line N: ...") and `path`.
core::Result<std::vector<ChecksumEntry>> parse_checksum_text(std::string_view text,
                                                             const std::filesystem::path& path);

// Reads a regular file (no links followed) of at most 16 MiB and parses it.
core::Result<std::vector<ChecksumEntry>> read_checksum_file(const std::filesystem::path& path);

// Reads at most 16 MiB from an open descriptor, the "exceeds 16 MiB" refusal
// past that.
core::Result<std::string> read_checksum_bytes(int fd, const std::filesystem::path& path);

enum class DigestAlgorithm { Md5, Sha1, Sha512 };
struct ParsedDigest {
  enum class Kind { Sha256, OtherAlgorithm, Invalid };
  Kind kind = Kind::Invalid;
  ChecksumDigest digest{};                // Sha256
  DigestAlgorithm algorithm = DigestAlgorithm::Md5;  // OtherAlgorithm
};

// A pasted digest, with or without a "sha256:" prefix.
ParsedDigest checksums_parse_digest(std::string_view text);

// Whether a file is named like a checksum file (".sha256", ".sha256sum",
// "sha256sums", "sha256sums.txt", in any ASCII case).
bool is_checksum_file_name(const std::filesystem::path& path);

// "<name>.sha256" for one selected path, "checksums.sha256" for several.
core::Result<std::string> checksums_default_file_name(const std::vector<std::filesystem::path>& paths);

}  // namespace quorvanta::engines::actions
