#include "engines/archive/seven_zip_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "engines/archive/archive_errors.h"
#include "engines/archive/member_name.h"
#include "engines/archive/saturating.h"
#include "engines/archive/seven_zip_coders.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::uint8_t kEnd = 0x00;
constexpr std::uint8_t kPlainIndex = 0x01;
constexpr std::uint8_t kPackInfo = 0x06;
constexpr std::uint8_t kUnpackInfo = 0x07;
constexpr std::uint8_t kSubStreamsInfo = 0x08;
constexpr std::uint8_t kSizes = 0x09;
constexpr std::uint8_t kDigest = 0x0A;
constexpr std::uint8_t kBlockList = 0x0B;
constexpr std::uint8_t kUnpackedSizes = 0x0C;
constexpr std::uint8_t kEncodedIndex = 0x17;
constexpr std::uint64_t kSignatureHeaderBytes = 32;
constexpr std::uint64_t kMaxPackPosition = kSaturated - kSignatureHeaderBytes;
constexpr std::uint64_t kMaxPropertyBytes = 16;
constexpr std::uint8_t kComplexCoderBits = 0xD0;
constexpr std::uint8_t kHasProperties = 0x20;

using Unexpected = std::unexpected<core::Error>;

Unexpected decode_failure(const std::filesystem::path& path, std::string_view text) {
  return std::unexpected(archive_decode_error(path, text));
}

Unexpected limit_failure(const std::filesystem::path& path, std::string text) {
  return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, path, std::move(text)));
}

Unexpected encrypted_failure(const std::filesystem::path& path) {
  return std::unexpected(
      archive_error(core::ErrorKind::UnsupportedInput, path, std::string(k7zEncryptedText)));
}

Unexpected unsupported_coder(const std::filesystem::path& path) {
  return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, path,
                                       "7Z coder unsupported by the bounded decoder"));
}

// The index bytes not read yet; every read that runs past their end is the
// truncation error.
class EncodedIndexCursor {
 public:
  EncodedIndexCursor(std::string_view bytes, const std::filesystem::path& path)
      : rest_(bytes), path_(path) {}

  core::Result<std::uint8_t> byte() {
    if (rest_.empty()) return truncated();
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  core::Result<std::string_view> bytes(std::uint64_t n) {
    if (n > rest_.size()) return truncated();
    const std::string_view taken = rest_.substr(0, static_cast<std::size_t>(n));
    rest_.remove_prefix(static_cast<std::size_t>(n));
    return taken;
  }

  core::Result<void> expect_7z_id(std::uint8_t expected) {
    const std::uint8_t found = QV_TRY(byte());
    if (found != expected) {
      return decode_failure(path_, fmt::format("unsupported or malformed 7Z encoded index "
                                               "structure: expected {:02x}, found {:02x}",
                                               expected, found));
    }
    return {};
  }

  // The leading 1-bits of the first byte count the low-order bytes that
  // follow; the bits below them are the value's high-order bits.
  core::Result<std::uint64_t> read_7z_number() {
    const std::uint8_t first = QV_TRY(byte());
    std::uint64_t value = 0;
    std::uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const std::uint64_t high = first & (mask - 1u);
        return value | (high << (8 * i));
      }
      value |= std::uint64_t{QV_TRY(byte())} << (8 * i);
      mask = static_cast<std::uint8_t>(mask >> 1);
    }
    return value;
  }

  // A digest of one item, when the next byte announces one.
  core::Result<void> skip_7z_digest() {
    if (peek() != kDigest) return {};
    rest_.remove_prefix(1);
    bool defined = QV_TRY(byte()) != 0;
    if (!defined) defined = (QV_TRY(byte()) & 0x80) != 0;
    if (defined) QV_TRY(bytes(4));
    return {};
  }

  std::optional<std::uint8_t> peek() const {
    if (rest_.empty()) return std::nullopt;
    return static_cast<std::uint8_t>(rest_.front());
  }

  bool empty() const { return rest_.empty(); }

 private:
  Unexpected truncated() const { return decode_failure(path_, "truncated 7Z encoded index"); }

  std::string_view rest_;
  const std::filesystem::path& path_;
};

core::Result<void> check_pack_info(EncodedIndexCursor& cursor, std::uint64_t archive_size,
                                   const std::filesystem::path& path) {
  QV_TRY(cursor.expect_7z_id(kPackInfo));
  const std::uint64_t pack_position = QV_TRY(cursor.read_7z_number());
  if (QV_TRY(cursor.read_7z_number()) != 1) {
    return decode_failure(path, "7Z encoded index must have one packed stream");
  }
  QV_TRY(cursor.expect_7z_id(kSizes));
  const std::uint64_t packed_size = QV_TRY(cursor.read_7z_number());
  std::uint64_t stream_end = 0;
  if (pack_position > kMaxPackPosition ||
      __builtin_add_overflow(kSignatureHeaderBytes + pack_position, packed_size, &stream_end) ||
      stream_end > archive_size) {
    return decode_failure(path, "7Z encoded index stream out of bounds");
  }
  QV_TRY(cursor.skip_7z_digest());
  return cursor.expect_7z_id(kEnd);
}

core::Result<void> check_unpack_info(EncodedIndexCursor& cursor, const std::filesystem::path& path,
                                     const ArchiveBudget& budget) {
  QV_TRY(cursor.expect_7z_id(kUnpackInfo));
  QV_TRY(cursor.expect_7z_id(kBlockList));
  if (QV_TRY(cursor.read_7z_number()) != 1) {
    return decode_failure(path, "7Z encoded index must have one block");
  }
  QV_TRY(cursor.expect_7z_id(kEnd));
  const std::uint64_t coders = QV_TRY(cursor.read_7z_number());
  if (coders != 1) {
    // An index encrypted with its data has AES among its coders.
    const auto encrypted = [&]() -> core::Result<bool> {
      for (std::uint64_t i = 0; i < coders && i < 4; ++i) {
        const std::uint8_t flags = QV_TRY(cursor.byte());
        if (QV_TRY(cursor.bytes(flags & 0x0F)) == k7zAesMethod) return true;
        if ((flags & 0x10) != 0) {
          QV_TRY(cursor.read_7z_number());
          QV_TRY(cursor.read_7z_number());
        }
        if ((flags & kHasProperties) != 0) QV_TRY(cursor.bytes(QV_TRY(cursor.read_7z_number())));
      }
      return false;
    };
    if (encrypted().value_or(false)) return encrypted_failure(path);
    return decode_failure(path, "7Z encoded index must have one coder");
  }
  const std::uint8_t coder = QV_TRY(cursor.byte());
  if ((coder & kComplexCoderBits) != 0) {
    return decode_failure(path, "complex 7Z encoded index coder unsupported");
  }
  const std::string_view method = QV_TRY(cursor.bytes(coder & 0x0F));
  if (method == k7zAesMethod) return encrypted_failure(path);
  std::string_view properties;
  if ((coder & kHasProperties) != 0) {
    const std::uint64_t length = QV_TRY(cursor.read_7z_number());
    if (length > kMaxPropertyBytes) {
      return decode_failure(path, "7Z encoded index properties too large");
    }
    properties = QV_TRY(cursor.bytes(length));
  }
  QV_TRY(check_7z_coder(method, properties, path, budget));
  QV_TRY(cursor.expect_7z_id(kUnpackedSizes));
  if (QV_TRY(cursor.read_7z_number()) > seven_zip_index_bound(budget)) {
    return limit_failure(path, "7Z decoded index memory limit exceeded");
  }
  QV_TRY(cursor.skip_7z_digest());
  return cursor.expect_7z_id(kEnd);
}

}  // namespace

std::uint64_t seven_zip_index_bound(const ArchiveBudget& budget) {
  constexpr std::uint64_t kPerEntry = k7zIndexBytesPerEntry + 2 * (kMaxMemberNameBytes + 1);
  const std::uint64_t declared = sat_add(sat_mul(budget.max_output_entries, kPerEntry), 4096);
  return std::min(declared, budget.memory_budget_bytes / 8);
}

std::uint64_t seven_zip_index_estimate(std::uint64_t entries, std::uint64_t name_bytes) {
  // Per entry: a size and a CRC-32 (at most 13 bytes), a time (8), the
  // attributes (4), the name's terminator (2) and its bits in two vectors;
  // each UTF-8 byte of a name becomes at most two bytes of UTF-16.
  return sat_add(sat_add(sat_mul(entries, 28), sat_mul(name_bytes, 2)), 256);
}

core::Result<void> decode_7z_index(std::string_view index, std::uint64_t archive_size,
                                   const std::filesystem::path& display_path,
                                   const ArchiveBudget& budget) {
  if (!index.empty() && static_cast<std::uint8_t>(index.front()) == kPlainIndex) return {};
  EncodedIndexCursor cursor(index, display_path);
  QV_TRY(cursor.expect_7z_id(kEncodedIndex));
  QV_TRY(check_pack_info(cursor, archive_size, display_path));
  QV_TRY(check_unpack_info(cursor, display_path, budget));
  if (cursor.peek() == kSubStreamsInfo) {
    QV_TRY(cursor.byte());
    QV_TRY(cursor.skip_7z_digest());
    QV_TRY(cursor.expect_7z_id(kEnd));
  }
  QV_TRY(cursor.expect_7z_id(kEnd));
  if (!cursor.empty()) return decode_failure(display_path, "trailing 7Z encoded index metadata");
  return {};
}

core::Result<void> check_7z_coder(std::string_view method_id, std::string_view properties,
                                  const std::filesystem::path& display_path,
                                  const ArchiveBudget& budget) {
  const auto dictionary_failure = [&] {
    return limit_failure(display_path, "7Z dictionary memory limit exceeded");
  };
  std::uint64_t estimate_kib = 0;
  if (method_id == std::string_view("\x03\x01\x01", 3)) {
    if (properties.size() != 5) return unsupported_coder(display_path);
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(properties[i]); };
    const std::uint64_t dictionary = std::uint64_t{byte(1)} | (std::uint64_t{byte(2)} << 8) |
                                     (std::uint64_t{byte(3)} << 16) | (std::uint64_t{byte(4)} << 24);
    if (dictionary > kMax7zDictionary) return dictionary_failure();
    const std::uint8_t d = byte(0);
    if (d > 224) return decode_failure(display_path, "invalid props byte");
    const unsigned lc = d % 9;
    const unsigned lp = (d / 9) % 5;
    estimate_kib = (std::max<std::uint64_t>(dictionary, 4096) + 15) / 1024 +
                   (std::uint64_t{1536} << (lc + lp)) / 1024 + 10;
  } else if (method_id == std::string_view("\x21", 1)) {
    if (properties.size() != 1) return unsupported_coder(display_path);
    const auto c = static_cast<std::uint8_t>(properties[0]);
    if (c > 40) return unsupported_coder(display_path);
    if (c == 40) return dictionary_failure();
    const std::uint64_t dictionary = std::uint64_t{2u + c % 2u} << (c / 2 + 11);
    if (dictionary > kMax7zDictionary) return dictionary_failure();
    estimate_kib = (dictionary + 15) / 1024 + 104;
  } else if (method_id == k7zAesMethod) {
    return encrypted_failure(display_path);
  } else if (seven_zip_filter(method_id)) {
    // Executable filters take no properties or a 4-byte start offset, Delta
    // its one-byte distance.
    const std::size_t expected = method_id == std::string_view("\x03", 1) ? 1 : 4;
    if (!properties.empty() && properties.size() != expected) return unsupported_coder(display_path);
    estimate_kib = 1;
  } else if (method_id == k7zBcj2Method) {
    if (!properties.empty()) return unsupported_coder(display_path);
    estimate_kib = 40;  // four 8 KiB input buffers
  } else if (method_id != k7zCopyMethod) {
    return unsupported_coder(display_path);
  }
  if (sat_mul(estimate_kib, 1024) > budget.memory_budget_bytes) {
    return limit_failure(display_path, "7Z decoder memory limit exceeded");
  }
  return {};
}

}  // namespace quorvanta::engines::archive
