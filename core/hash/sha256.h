// SHA-256 over OpenSSL's libcrypto (which picks the processor's SHA
// extensions when it has them), for every digest the program takes: model
// files, checksums, verified copies, duplicate detection.
//
// A Sha256 value belongs to one thread at a time; the free functions are
// thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error/io_error.h"

namespace quorvanta::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental digest: feed bytes with update, then finish once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // The digest of everything fed so far; the value starts over afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Reads `fd` from its current offset to the end (interrupted reads are
// retried). The descriptor stays open.
std::expected<Sha256Digest, IoError> sha256_fd(int fd);

// Opens `path` for reading (following links) and digests all of it.
std::expected<Sha256Digest, IoError> sha256_file(const std::filesystem::path& path);

// 64 lowercase hexadecimal characters, two per byte.
std::string sha256_hex(const Sha256Digest& digest);

}  // namespace quorvanta::core
