#include "core/hash/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <vector>

#include "platform/library/runtime_library.h"

// Every libcrypto function the digest calls.
#define QV_CRYPTO_FUNCTIONS(X) \
  X(EVP_MD_fetch)              \
  X(EVP_sha256)                \
  X(EVP_MD_CTX_new)            \
  X(EVP_MD_CTX_free)           \
  X(EVP_DigestInit_ex)         \
  X(EVP_DigestUpdate)          \
  X(EVP_DigestFinal_ex)

namespace quorvanta::core {

namespace {

struct CryptoLibrary {
  QV_CRYPTO_FUNCTIONS(QV_RUNTIME_SLOT)
};

// libcrypto, loaded by the first digest: most runs hash nothing, and its
// load-time set-up would cost every one of them. It is a dependency of the
// package, so a digest without it stops the program, as a missing library
// at start would have. QV_CRYPTO_SONAME: the soname the build found.
const CryptoLibrary& lib() {
  static const CryptoLibrary loaded = [] {
    auto table = QV_RUNTIME_LOAD(CryptoLibrary, QV_CRYPTO_SONAME, QV_CRYPTO_FUNCTIONS);
    if (!table) {
      std::fprintf(stderr, "quorvanta: SHA-256 needs libcrypto: %s\n", table.error().c_str());
      std::abort();
    }
    return *table;
  }();
  return loaded;
}

// The provider's implementation, looked up once: initialising a context with
// EVP_sha256() repeats that lookup for every digest, which costs as much as
// hashing a small file.
const EVP_MD* sha256_method() {
  static const EVP_MD* const method = [] {
    const EVP_MD* fetched = lib().EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : lib().EVP_sha256();
  }();
  return method;
}

}  // namespace

struct Sha256::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { lib().EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context;

  void restart() {
    // Only allocation can fail here; a digest that silently computed
    // nothing would be worse than stopping.
    if (lib().EVP_DigestInit_ex(context.get(), sha256_method(), nullptr) != 1) std::abort();
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context.reset(lib().EVP_MD_CTX_new());
  if (!state_->context) std::abort();
  state_->restart();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (lib().EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) std::abort();
}

void Sha256::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (lib().EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
      length != digest.size()) {
    std::abort();
  }
  state_->restart();
  return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::expected<Sha256Digest, IoError> sha256_fd(int fd) {
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::uint8_t> buffer(kChunk);
  Sha256 hash;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (got == 0) break;
    hash.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  return hash.finish();
}

std::expected<Sha256Digest, IoError> sha256_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  auto digest = sha256_fd(fd);
  ::close(fd);
  return digest;
}

std::string sha256_hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

}  // namespace quorvanta::core
