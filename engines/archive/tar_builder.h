// The TAR archives the engine writes: GNU headers (octal fields, base-256
// sizes and times from 8^11 on, "L" entries for names longer than 100
// bytes), PAX "mtime" records for times with nanoseconds where the caller
// keeps them, zero padding to 512 bytes and the two end blocks. Header
// building is pure; TarBuilder streams members into a byte writer and is
// used by one thread. It gathers headers, data and padding into writes of
// 32 KiB (the last one shorter), so small members cost no write each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/format/byte_reader.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/member_copy.h"

namespace quorvanta::engines::archive {

inline constexpr std::size_t kTarNameField = 100;
inline constexpr std::string_view kGnuLongLinkName = "././@LongLink";

struct TarMemberFields {
  std::string name;  // without a trailing slash
  std::uint32_t mode = 0;  // written AND 0o777
  std::uint64_t size = 0;
  std::uint64_t mtime_seconds = 0;
  bool is_directory = false;
  bool owner_digits = false;  // owner and group as "0000000\0" instead of zero bytes
};

// A numeric field of `length` bytes: octal digits and a NUL, or base-256
// (0x80, then the value big-endian) when the value needs more digits.
std::string tar_number_field(std::uint64_t value, std::size_t length);

// The 512-byte GNU header of a member whose name fits (at most 100 bytes,
// cut by the caller).
std::string tar_gnu_header(std::string_view name, const TarMemberFields& fields, char type);

// The first at most 100 bytes of `name`, ending at a whole UTF-8 character.
std::string_view tar_short_name(std::string_view name);

// One PAX record "<len> mtime=<seconds>.<nine digits>\n".
std::string pax_mtime_record(std::uint64_t seconds, std::uint32_t nanos);

// The bytes that precede a member's data: the long-name entry when needed,
// an optional PAX header (`pax_nanos` other than 0) and the member's header.
std::string tar_member_prefix(const TarMemberFields& fields, std::uint32_t pax_nanos);

class TarBuilder {
 public:
  TarBuilder(ByteWriter& out, std::filesystem::path display_path, ArchiveBudget budget)
      : out_(out), path_(std::move(display_path)), budget_(std::move(budget)) {}

  // Writes the member's headers and, for a file, exactly `fields.size`
  // bytes of `data` and the padding. Fewer bytes: DecodeFailed "truncated
  // archive member"; more: the expansion refusal (or the reader's own).
  core::Result<void> append(const TarMemberFields& fields, std::uint32_t pax_nanos,
                            core::ByteReader* data);
  // The two zero blocks, then whatever is still gathered.
  core::Result<void> finish();

 private:
  // Member data on its way into the gathered writes.
  class Gather final : public ByteWriter {
   public:
    explicit Gather(TarBuilder& builder) : builder_(builder) {}
    std::expected<void, core::IoError> write_all(std::span<const char> bytes) override;

   private:
    TarBuilder& builder_;
  };

  core::Result<void> put(std::string_view bytes);
  std::expected<void, core::IoError> gather(std::span<const char> bytes);

  ByteWriter& out_;
  std::filesystem::path path_;
  ArchiveBudget budget_;
  std::string gathered_;  // less than 32 KiB between calls
};

}  // namespace quorvanta::engines::archive
