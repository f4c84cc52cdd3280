/*
 * Checks an archive's index before extraction and adds up the unpacked size it declares. A ZIP
 * goes through its directory reader; a 7Z first has its start header and index bytes checked and
 * is only then listed entry by entry. Both paths move the offset of the shared descriptor, so
 * index_archive() ends by seeking back to 0 for whoever reads next.
 */
#include "engines/archive/archive_index.h"

#include <array>

#include "core/detect/little_endian.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/member_name.h"
#include "engines/archive/saturating.h"
#include "engines/archive/seven_zip_index.h"
#include "engines/archive/zip_directory_check.h"

namespace quorvanta::engines::archive {

namespace {

// The 7Z index position is counted from the end of this header, so 32 is added to it wherever a
// file offset is needed.
constexpr std::size_t kSignatureHeaderBytes = 32;

core::Result<void> rewind(core::DetectionFile& file, const std::filesystem::path& path) {
  if (auto at = file.seek_to(0); !at) {
    return std::unexpected(archive_decode_error(path, at.error()));
  }
  return {};
}

// Seeks before each read, so callers need not care where an earlier step left the file. Seek and
// read failures both become decode failures of the archive.
core::Result<void> read_at(core::DetectionFile& file, std::uint64_t offset, std::span<char> bytes,
                           const std::filesystem::path& path) {
  if (auto at = file.seek_to(offset); !at) {
    return std::unexpected(archive_decode_error(path, at.error()));
  }
  if (auto read = core::read_exact(file, bytes); !read) {
    return std::unexpected(archive_decode_error(path, read.error()));
  }
  return {};
}

core::Result<std::uint64_t> seven_zip_total(int fd, const std::filesystem::path& path,
                                            const ArchiveBudget& budget,
                                            const SevenZipLister& seven_zip) {
  // Has to come before the listing, so that the lister only opens an archive whose index size and
  // bounds have passed.
  QV_TRY(check_7z_start_header(fd, path, budget));
  const std::vector<SevenZipListedEntry> entries = QV_TRY(seven_zip.list(fd, path, budget));
  if (entries.size() > budget.max_output_entries) {
    return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, path,
                                         "7Z entry count limit exceeded"));
  }
  std::uint64_t total = 0;
  for (const SevenZipListedEntry& entry : entries) {
    QV_TRY(check_archive_deadline(budget, path));
    // Called only for its refusal: a name that cannot be normalized fails the archive here, and
    // the normalized name is dropped.
    QV_TRY(normalize_member_name(entry.name, entry.is_directory, path));
    // Saturates instead of wrapping, since a wrapped sum could look small and pass the limit check
    // after the loop.
    total = sat_add(total, entry.size);
  }
  if (total > budget.max_output_bytes) return std::unexpected(expansion_error(path));
  return total;
}

}  // namespace

core::Result<void> check_7z_start_header(int fd, const std::filesystem::path& display_path,
                                         const ArchiveBudget& budget) {
  const std::uint64_t size = QV_TRY(archive_file_size(fd, display_path));
  core::FdDetectionFile file(fd);
  return check_7z_start_header(file, size, display_path, budget);
}

core::Result<void> check_7z_start_header(core::DetectionFile& file, std::uint64_t archive_size,
                                         const std::filesystem::path& display_path,
                                         const ArchiveBudget& budget) {
  std::array<char, kSignatureHeaderBytes> header{};
  QV_TRY(read_at(file, 0, header, display_path));
  const std::string_view bytes(header.data(), header.size());
  const std::uint64_t offset = core::le64(bytes, 12);
  const std::uint64_t size = core::le64(bytes, 20);
  // Keeps 32 + offset from wrapping, both in the sum below and in the later read.
  if (offset > kSaturated - kSignatureHeaderBytes) {
    return std::unexpected(archive_decode_error(display_path, "7Z header position overflow"));
  }
  std::uint64_t end = 0;
  // Size is bounded before the index buffer is allocated from it. For example, offset 100 and size
  // 50 give an end of 182, so the archive must hold at least 182 bytes. An index of size 0 is
  // refused too.
  if (size == 0 || size > seven_zip_index_bound(budget) ||
      __builtin_add_overflow(kSignatureHeaderBytes + offset, size, &end) || end > archive_size) {
    return std::unexpected(archive_error(core::ErrorKind::LimitsExceeded, display_path,
                                         "7Z index size or bounds limit exceeded"));
  }
  std::string index(static_cast<std::size_t>(size), '\0');
  QV_TRY(read_at(file, kSignatureHeaderBytes + offset, index, display_path));
  QV_TRY(decode_7z_index(index, archive_size, display_path, budget));
  return rewind(file, display_path);
}

core::Result<std::optional<std::uint64_t>> index_archive(
    int fd, std::string_view format_id, const std::filesystem::path& display_path,
    const ArchiveBudget& budget, const SevenZipLister& seven_zip,
    std::optional<ZipDirectorySummary>* zip_directory) {
  std::uint64_t total = 0;
  if (format_id == "zip") {
    const ZipDirectorySummary summary = QV_TRY(read_zip_directory(fd, display_path, budget));
    total = summary.declared_unpacked_total;
    if (zip_directory != nullptr) *zip_directory = summary;
  } else if (format_id == "7z") {
    total = QV_TRY(seven_zip_total(fd, display_path, budget, seven_zip));
  } else {
    return std::nullopt;
  }
  core::FdDetectionFile file(fd);
  QV_TRY(rewind(file, display_path));
  return total;
}

}  // namespace quorvanta::engines::archive
