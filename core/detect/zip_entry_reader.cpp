/*
 * Builds an in-memory index of an archive by running the strict directory walk with a collecting
 * visitor, then locates or opens single members by their index in that list. The walk has to
 * succeed before a reader is handed out, and it supplies the directory offset that later bounds a
 * member's data. Reads go through the one file given to open, which has to outlive the reader.
 */
#include "core/detect/zip_entry_reader.h"

#include <array>
#include <unordered_set>

#include "core/detect/little_endian.h"
#include "core/detect/zip_records.h"

namespace quorvanta::core {

namespace {

constexpr std::uint16_t kEncryptedFlags = 0x0001 | 0x0040;

class Collect final : public ZipArchiveVisitor {
 public:
  explicit Collect(std::vector<ZipEntryInfo>& entries) : entries_(entries) {}
  Result<void> before_entry() override { return {}; }
  Result<void> on_entry(const ZipArchiveEntry& entry) override {
    // The first entry with a name wins. A later one is skipped without an error, so the list can
    // be shorter than the directory.
    if (!names_.emplace(entry.raw_name).second) return {};
    ZipEntryInfo info;
    info.raw_name = std::string(entry.raw_name);
    info.is_directory = entry.is_directory;
    info.encrypted = (entry.flags & kEncryptedFlags) != 0;
    info.host_system = static_cast<std::uint8_t>(entry.version_made_by >> 8);
    info.external_attributes = entry.external_attributes;
    info.dos_time = entry.dos_time;
    info.dos_date = entry.dos_date;
    info.times = zip_extra_times(entry.extra);
    info.method = entry.method;
    info.flags = entry.flags;
    info.crc32 = entry.crc32;
    info.unpacked_size = entry.unpacked_size;
    info.packed_size = entry.packed_size;
    info.local_header_offset = entry.local_header_offset;
    entries_.push_back(std::move(info));
    return {};
  }

 private:
  std::vector<ZipEntryInfo>& entries_;
  std::unordered_set<std::string> names_;
};

}  // namespace

// Keeps the first usable time of each kind. The walk's result is ignored, so a damaged extra field
// costs times, not the entry.
ZipExtraTimes zip_extra_times(std::string_view extra) {
  ZipExtraTimes times;
  walk_zip_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
    if (id == kZipNtfsExtraId && data.size() >= 4 && !times.ntfs_mtime) {
      // Four reserved bytes, then tagged attributes; tag 1 holds the three times.
      std::string_view rest = data.substr(4);
      while (rest.size() >= 4) {
        const std::uint16_t tag = le16(rest, 0);
        const std::size_t size = le16(rest, 2);
        if (size > rest.size() - 4) break;
        // 24 bytes are three 8-byte times. The modification time comes first, right after the
        // 4-byte tag and size.
        if (tag == 1 && size >= 24) {
          times.ntfs_mtime = le64(rest, 4);
          break;
        }
        rest.remove_prefix(4 + size);
      }
    } else if (id == kZipExtendedTimeExtraId && data.size() >= 5 && !times.unix_mtime &&
               (static_cast<unsigned char>(data[0]) & 1) != 0) {
      // Bit 0 of the leading flag byte says that a modification time follows, hence at least 1 + 4
      // bytes.
      times.unix_mtime = le32(data, 1);
    }
    return true;
  });
  return times;
}

Result<ZipArchiveReader> ZipArchiveReader::open(DetectionFile& file, std::uint64_t archive_size,
                                                const std::filesystem::path& path,
                                                const ZipArchiveLimits& limits) {
  ZipArchiveReader reader(file, path);
  Collect collect(reader.entries_);
  const ZipArchiveDirectory directory =
      QV_TRY(walk_zip_archive_directory(file, archive_size, path, limits, collect));
  reader.directory_offset_ = directory.directory_offset;
  return reader;
}

// The index counts the kept entries, not directory positions; one out of range makes at() throw
// std::out_of_range.
Result<ZipMemberStream> ZipArchiveReader::open_data(std::size_t index) const {
  const ZipEntryInfo& info = entries_.at(index);
  return ZipMemberStream::open_extent(
      *file_,
      ZipMemberExtent{info.method, info.flags, info.crc32, info.unpacked_size, info.packed_size,
                      info.local_header_offset, directory_offset_},
      path_);
}

Result<std::uint64_t> ZipArchiveReader::data_offset(std::size_t index) const {
  constexpr std::size_t kLocalHeaderBytes = 30;
  const ZipEntryInfo& info = entries_.at(index);
  const auto broken = [&] {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, "read ZIP member", path_,
                                     "ZIP local header does not match the directory"));
  };
  if (auto at = file_->seek_to(info.local_header_offset); !at) {
    return std::unexpected(error_from_io("read ZIP member", path_, std::move(at).error(), false));
  }
  std::array<char, kLocalHeaderBytes> bytes{};
  if (auto read = read_exact(*file_, bytes); !read) {
    return std::unexpected(error_from_io("read ZIP member", path_, std::move(read).error(), false));
  }
  const std::string_view local(bytes.data(), bytes.size());
  if (!local.starts_with("PK\x03\x04") || le16(local, 8) != info.method) return broken();
  // A local header at offset 100 with a 5-byte name and no extra field puts the data at 100 + 30 +
  // 5 = 135.
  const std::uint64_t start = info.local_header_offset + kLocalHeaderBytes + le16(local, 26) + le16(local, 28);
  // Subtracting avoids the wrap that start plus a 64-bit packed size could cause; the first test
  // keeps the difference from going below zero.
  if (start > directory_offset_ || info.packed_size > directory_offset_ - start) return broken();
  return start;
}

}  // namespace quorvanta::core
