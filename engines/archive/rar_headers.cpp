#include "engines/archive/rar_headers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "engines/archive/archive_errors.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_name.h"
#include "engines/archive/saturating.h"

namespace quorvanta::engines::archive {

namespace {

using core::ErrorKind;

constexpr std::string_view kTruncatedHeader = "missing or truncated RAR header";
constexpr std::string_view kTruncatedFields = "truncated RAR header fields";
constexpr std::uint64_t kRar5HeaderCap = 2097152;

core::Error limit_error(const std::filesystem::path& path, std::string_view text) {
  return archive_error(ErrorKind::LimitsExceeded, path, std::string(text));
}

core::Error encrypted_error(const std::filesystem::path& path) {
  return archive_error(ErrorKind::DecodeFailed, path, std::string(kRarEncryptedText));
}

// A read position inside one header's bytes.
class RarCursor {
 public:
  RarCursor(std::string_view bytes, const std::filesystem::path& path) : bytes_(bytes), path_(path) {}

  core::Result<std::string_view> take(std::size_t n) {
    if (n > bytes_.size() - offset_) return std::unexpected(rar_error(path_, kTruncatedFields));
    const std::string_view out = bytes_.substr(offset_, n);
    offset_ += n;
    return out;
  }
  core::Result<std::uint64_t> read_le(std::size_t n) {
    const std::string_view bytes = QV_TRY(take(n));
    std::uint64_t value = 0;
    for (std::size_t i = n; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
  }
  core::Result<std::uint8_t> read_u8() { return static_cast<std::uint8_t>(QV_TRY(read_le(1))); }
  core::Result<std::uint16_t> read_u16() { return static_cast<std::uint16_t>(QV_TRY(read_le(2))); }
  core::Result<std::uint32_t> read_u32() { return static_cast<std::uint32_t>(QV_TRY(read_le(4))); }

  // RAR 5's variable-length integer: 7 bits a byte, least significant first,
  // at most 10 bytes; the tenth may only supply bit 63.
  core::Result<std::uint64_t> read_rar_vint() {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 10; ++i) {
      const std::uint8_t byte = QV_TRY(read_u8());
      if (i == 9 && byte > 1) return std::unexpected(rar_error(path_, "RAR integer overflow"));
      value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
      if ((byte & 0x80) == 0) return value;
    }
    return value;  // not reached: a tenth byte above 1 is refused
  }

  void restart(std::size_t offset) { offset_ = offset; }
  std::size_t remaining() const { return bytes_.size() - offset_; }
  // Ends the cursor `n` bytes early (the RAR 5 extra area).
  void shorten(std::size_t n) { bytes_.remove_suffix(n); }

 private:
  std::string_view bytes_;
  const std::filesystem::path& path_;
  std::size_t offset_ = 0;
};

// The archive file read by position.
class RarSource {
 public:
  RarSource(int fd, std::uint64_t size, const std::filesystem::path& path)
      : fd_(fd), size_(size), path_(path) {}

  // Exactly `n` bytes at the current position, or "missing or truncated RAR
  // header" when the file ends first or cannot be read.
  core::Result<std::string> read_exact(std::size_t n) {
    std::string out(n, '\0');
    std::size_t have = 0;
    while (have < n) {
      const ssize_t got = ::pread(fd_, out.data() + have, n - have, static_cast<off_t>(position_ + have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::unexpected(rar_error(path_, kTruncatedHeader));
      have += static_cast<std::size_t>(got);
    }
    position_ += n;
    return out;
  }

  // Passes over a data area; one that reaches past the end of the file is
  // refused (one ending exactly at it is fine).
  core::Result<void> skip_rar_data(std::uint64_t size) {
    if (position_ > kSaturated - size || position_ + size > size_) {
      return std::unexpected(rar_error(path_, "truncated RAR member data"));
    }
    position_ += size;
    return {};
  }

 private:
  int fd_;
  std::uint64_t size_;
  const std::filesystem::path& path_;
  std::uint64_t position_ = 0;
};

struct WalkLimits {
  std::uint64_t memory = 0;   // M
  std::uint64_t entries = 0;  // E
};

core::Result<void> push_rar_member(std::vector<RarMember>& members, const RarMember& member,
                                   const std::filesystem::path& path, const WalkLimits& limits) {
  if (members.size() >= limits.entries || members.size() >= limits.memory / 256) {
    return std::unexpected(limit_error(path, "RAR metadata memory or entry count limit exceeded"));
  }
  members.push_back(member);
  return {};
}

// Before each header: the deadline and the header count (at most E + 2).
core::Result<void> count_header(std::uint64_t& count, const WalkLimits& limits, const ArchiveBudget& budget,
                                const std::filesystem::path& path) {
  QV_TRY(check_archive_deadline(budget, path));
  count = sat_add(count, 1);
  if (count > sat_add(limits.entries, 2)) {
    return std::unexpected(limit_error(path, "RAR header count limit exceeded"));
  }
  return {};
}

bool is_unix_special(std::uint64_t attributes) {
  const std::uint64_t type = attributes & 0xF000;
  return type != 0 && type != 0x8000 && type != 0x4000;
}

core::Result<void> walk_rar4(RarSource& source, std::vector<RarMember>& members, const WalkLimits& limits,
                             const ArchiveBudget& budget, const std::filesystem::path& path) {
  std::uint64_t count = 0;
  for (;;) {
    QV_TRY(count_header(count, limits, budget, path));
    std::string header = QV_TRY(source.read_exact(7));
    RarCursor base(header, path);
    const std::uint16_t head_crc = QV_TRY(base.read_u16());
    const std::uint8_t type = QV_TRY(base.read_u8());
    const std::uint16_t flags = QV_TRY(base.read_u16());
    const std::uint16_t head_size = QV_TRY(base.read_u16());
    if (head_size < 7 || head_size > limits.memory / 8) {
      return std::unexpected(limit_error(path, "RAR header size limit exceeded"));
    }
    header += QV_TRY(source.read_exact(head_size - 7u));
    const std::uint32_t crc = update_crc32(0, std::string_view(header).substr(2));
    if ((crc & 0xFFFF) != head_crc) return std::unexpected(rar_error(path, "RAR header CRC-32 mismatch"));
    if (count == 1 && type != 0x73) return std::unexpected(rar_error(path, "missing RAR main header"));

    RarCursor cursor(header, path);
    cursor.restart(7);
    std::uint64_t data_size = 0;
    if ((flags & 0x8000) != 0) data_size = QV_TRY(cursor.read_u32());

    if (type == 0x73) {
      if (count != 1) return std::unexpected(rar_error(path, "duplicate RAR main header"));
      if ((flags & 0x0080) != 0) return std::unexpected(encrypted_error(path));
      if ((flags & 0x0001) != 0) return std::unexpected(rar_error(path, kRarMultiPartText));
      QV_TRY(cursor.take(6));
      QV_TRY(source.skip_rar_data(data_size));
    } else if (type == 0x74 || type == 0x7A) {
      cursor.restart(7);
      std::uint64_t pack_size = QV_TRY(cursor.read_u32());
      std::uint64_t unpacked = QV_TRY(cursor.read_u32());
      const std::uint8_t host_os = QV_TRY(cursor.read_u8());
      const std::uint32_t file_crc = QV_TRY(cursor.read_u32());
      QV_TRY(cursor.read_u32());  // FTIME
      QV_TRY(cursor.read_u8());   // UNP_VER
      QV_TRY(cursor.read_u8());   // METHOD
      const std::uint16_t name_size = QV_TRY(cursor.read_u16());
      const std::uint32_t attributes = QV_TRY(cursor.read_u32());
      if ((flags & 0x0100) != 0) {
        pack_size |= std::uint64_t{QV_TRY(cursor.read_u32())} << 32;
        unpacked |= std::uint64_t{QV_TRY(cursor.read_u32())} << 32;
      }
      if ((flags & 0x0004) != 0) return std::unexpected(encrypted_error(path));
      if ((flags & 0x0003) != 0) return std::unexpected(rar_error(path, kRarMultiPartText));
      const std::string_view name = QV_TRY(cursor.take(name_size));
      if (type == 0x74) {
        const bool is_dir = (flags & 0x00E0) == 0x00E0 || (host_os == 3 && (attributes & 0xF000) == 0x4000);
        if ((flags & 0x0200) == 0) QV_TRY(normalize_member_name(name, is_dir, path));
        QV_TRY(push_rar_member(members,
                               RarMember{1, file_crc, unpacked, is_dir, host_os == 3 && is_unix_special(attributes)},
                               path, limits));
      }
      QV_TRY(source.skip_rar_data(pack_size));
    } else if (type >= 0x75 && type <= 0x79) {
      QV_TRY(source.skip_rar_data(data_size));
    } else if (type == 0x7B) {
      if ((flags & 0x0001) != 0) return std::unexpected(rar_error(path, kRarMultiPartText));
      return {};
    } else {
      return std::unexpected(rar_error(path, "unsupported RAR block type"));
    }
  }
}

// The header-size field: one to three bytes, each read only when the one
// before it has its top bit set.
core::Result<std::string> read_rar5_size_field(RarSource& source, const std::filesystem::path& path) {
  std::string bytes;
  for (int i = 0; i < 3; ++i) {
    bytes += QV_TRY(source.read_exact(1));
    if ((static_cast<unsigned char>(bytes.back()) & 0x80) == 0) return bytes;
  }
  return std::unexpected(rar_error(path, kTruncatedFields));
}

core::Result<void> rar5_file_fields(RarCursor& cursor, RarCursor& extra, std::uint64_t type,
                                    std::vector<RarMember>& members, const WalkLimits& limits,
                                    const ArchiveBudget& budget, const std::filesystem::path& path) {
  const std::uint64_t file_flags = QV_TRY(cursor.read_rar_vint());
  const std::uint64_t unpacked = QV_TRY(cursor.read_rar_vint());
  if ((file_flags & 0x0008) != 0) {
    return std::unexpected(rar_error(path, "unknown RAR member size unsupported"));
  }
  const std::uint64_t attributes = QV_TRY(cursor.read_rar_vint());
  if ((file_flags & 0x0002) != 0) QV_TRY(cursor.read_u32());
  RarMember member;
  if ((file_flags & 0x0004) != 0) {
    member.crc_present = 1;
    member.crc = QV_TRY(cursor.read_u32());
  }
  QV_TRY(cursor.read_rar_vint());  // compression information
  const std::uint64_t host_os = QV_TRY(cursor.read_rar_vint());
  const std::uint64_t name_length = QV_TRY(cursor.read_rar_vint());
  if (name_length > cursor.remaining()) return std::unexpected(rar_error(path, kTruncatedFields));
  const std::string_view name = QV_TRY(cursor.take(static_cast<std::size_t>(name_length)));

  member.is_special = host_os == 1 && is_unix_special(attributes);
  while (extra.remaining() > 0) {
    QV_TRY(check_archive_deadline(budget, path));
    const std::uint64_t record_size = QV_TRY(extra.read_rar_vint());
    if (record_size > extra.remaining()) return std::unexpected(rar_error(path, kTruncatedFields));
    RarCursor record(QV_TRY(extra.take(static_cast<std::size_t>(record_size))), path);
    const std::uint64_t record_type = QV_TRY(record.read_rar_vint());
    if (record_type == 1) return std::unexpected(encrypted_error(path));
    if (record_type == 5) member.is_special = true;
  }
  if (type == 2) {
    member.size = unpacked;
    member.is_dir = (file_flags & 0x0001) != 0;
    QV_TRY(normalize_member_name(name, member.is_dir, path));
    QV_TRY(push_rar_member(members, member, path, limits));
  }
  return {};
}

core::Result<void> walk_rar5(RarSource& source, std::vector<RarMember>& members, const WalkLimits& limits,
                             const ArchiveBudget& budget, const std::filesystem::path& path) {
  std::uint64_t count = 0;
  const std::uint64_t size_cap = std::min(limits.memory / 8, kRar5HeaderCap);
  for (;;) {
    QV_TRY(count_header(count, limits, budget, path));
    const std::string stored = QV_TRY(source.read_exact(4));
    const std::string size_field = QV_TRY(read_rar5_size_field(source, path));
    RarCursor size_cursor(size_field, path);
    const std::uint64_t header_size = QV_TRY(size_cursor.read_rar_vint());
    if (header_size > size_cap) return std::unexpected(limit_error(path, "RAR header size limit exceeded"));
    const std::string body = QV_TRY(source.read_exact(static_cast<std::size_t>(header_size)));
    std::uint32_t crc = update_crc32(0, size_field);
    crc = update_crc32(crc, body);
    RarCursor stored_cursor(stored, path);
    if (crc != QV_TRY(stored_cursor.read_u32())) {
      return std::unexpected(rar_error(path, "RAR header CRC-32 mismatch"));
    }

    RarCursor cursor(body, path);
    const std::uint64_t type = QV_TRY(cursor.read_rar_vint());
    const std::uint64_t flags = QV_TRY(cursor.read_rar_vint());
    if ((flags & 0x0018) != 0) return std::unexpected(rar_error(path, kRarMultiPartText));
    const std::uint64_t extra_size = (flags & 0x0001) != 0 ? QV_TRY(cursor.read_rar_vint()) : 0;
    const std::uint64_t data_size = (flags & 0x0002) != 0 ? QV_TRY(cursor.read_rar_vint()) : 0;
    if (extra_size > cursor.remaining()) {
      return std::unexpected(rar_error(path, "RAR extra area exceeds header"));
    }
    RarCursor extra(std::string_view(body).substr(body.size() - static_cast<std::size_t>(extra_size)), path);
    cursor.shorten(static_cast<std::size_t>(extra_size));

    if (type == 4) return std::unexpected(encrypted_error(path));
    if (count == 1) {
      if (type != 1) return std::unexpected(rar_error(path, "missing RAR main header"));
      if ((QV_TRY(cursor.read_rar_vint()) & 0x0003) != 0) {
        return std::unexpected(rar_error(path, kRarMultiPartText));
      }
      QV_TRY(source.skip_rar_data(data_size));
      continue;
    }
    if (type == 1) return std::unexpected(rar_error(path, "duplicate RAR main header"));
    if (type == 5) {
      if ((QV_TRY(cursor.read_rar_vint()) & 0x0001) != 0) {
        return std::unexpected(rar_error(path, kRarMultiPartText));
      }
      return {};
    }
    if (type != 2 && type != 3) return std::unexpected(rar_error(path, "unsupported RAR block type"));
    QV_TRY(rar5_file_fields(cursor, extra, type, members, limits, budget, path));
    QV_TRY(source.skip_rar_data(data_size));
  }
}

}  // namespace

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size() && chars < count; ++chars) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

core::Error rar_error(const std::filesystem::path& path, std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return archive_error(ErrorKind::DecodeFailed, path,
                       "Couldn't read this RAR archive: " + std::string(first_characters(text, 200)));
}

core::Result<std::vector<RarMember>> read_rar_headers(int fd, const std::filesystem::path& path,
                                                      const ArchiveBudget& budget) {
  QV_TRY(check_archive_deadline(budget, path));
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return std::unexpected(archive_decode_error(path, core::IoError::from_errno(errno)));
  }
  RarSource source(fd, static_cast<std::uint64_t>(status.st_size), path);
  const WalkLimits limits{budget.memory_budget_bytes, budget.max_output_entries};
  const std::string signature = QV_TRY(source.read_exact(7));
  std::vector<RarMember> members;
  if (signature == std::string_view("Rar!\x1a\x07\x00", 7)) {
    QV_TRY(walk_rar4(source, members, limits, budget, path));
  } else if (signature == std::string_view("Rar!\x1a\x07\x01", 7)) {
    if (QV_TRY(source.read_exact(1)) != std::string_view("\0", 1)) {
      return std::unexpected(rar_error(path, "invalid RAR signature"));
    }
    QV_TRY(walk_rar5(source, members, limits, budget, path));
  } else {
    return std::unexpected(rar_error(path, "invalid RAR signature"));
  }
  return members;
}

}  // namespace quorvanta::engines::archive
