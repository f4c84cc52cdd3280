/*
 * Reads a staged archive back and compares the members found with the list it was written from,
 * returning ValidationFailed when they differ. A validator object keeps a budget copy, the format
 * and the shared list; when run, it puts a fresh progress tracker into another copy and calls the
 * check its kind selects. The compressed TAR paths rewind the descriptor, wrap it in a
 * decompressing stream and a byte-bounded reader, and collect the members from that. Created
 * archives are compared after sorting by name, converted ones in the order they were stored.
 */
#include "engines/archive/archive_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/format/byte_reader.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/compressed_stream.h"
#include "engines/archive/guarded_readers.h"
#include "engines/archive/member_decoding.h"
#include "engines/archive/saturating.h"
#include "engines/archive/tar_stream.h"
#include "engines/archive/zip_entry_metadata.h"

namespace quorvanta::engines::archive {

namespace {

// The descriptor's offset stays wherever the last write or read left it, so the stream paths call
// this before they open a stream on it.
core::Result<void> rewind(int fd, const std::filesystem::path& path) {
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(archive_decode_error(path, core::IoError::from_errno(errno)));
  }
  return {};
}

// The total is kept at 1 or more, so an empty archive can't lead to a division by zero; a budget
// without a tracker is left alone.
void announce(const ArchiveBudget& budget, std::uint64_t total) {
  if (budget.progress) budget.progress->set_total(std::max<std::uint64_t>(total, 1));
}

// The stable sort keeps members of equal name in their order of appearance, so duplicates are
// matched first with first and second with second.
std::vector<StagedMember> sorted(std::vector<StagedMember> list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const StagedMember& a, const StagedMember& b) { return a.name < b.name; });
  return list;
}

// The staged file read from its current position, never closed here.
class BorrowedFile final : public core::ByteReader {
 public:
  explicit BorrowedFile(int fd) : fd_(fd) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> out) override {
    for (;;) {
      const ssize_t n = ::read(fd_, out.data(), out.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(core::IoError::from_errno(errno));
    }
  }

 private:
  int fd_;
};

class ArchiveCheck final : public core::FileValidator {
 public:
  ArchiveCheck(ArchiveCheckKind kind, ArchiveBudget budget, std::string format,
               std::shared_ptr<const std::vector<StagedMember>> members, std::uint64_t total,
               bool full)
      : kind_(kind),
        budget_(std::move(budget)),
        format_(std::move(format)),
        members_(std::move(members)),
        total_(total),
        full_(full) {}

  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress& progress) const override {
    // The tracker goes into a local copy, which leaves budget_ unchanged and lets this method stay
    // const.
    ArchiveBudget budget = clone_budget(budget_);
    budget.progress = std::make_shared<ProgressTracker>(
        core::JobStage::Validate, std::max<std::uint64_t>(total_, 1), 0.0F, 1.0F,
        [progress](core::JobStage, float fraction) {
          if (progress) progress(fraction);
        },
        budget.clock);
    switch (kind_) {
      case ArchiveCheckKind::Conversion:
        QV_TRY(verify_repacked_archive(fd, format_, path, *members_, budget));
        break;
      case ArchiveCheckKind::CompressedArchive:
        QV_TRY(verify_compressed_archive(fd, format_, path, *members_, budget, full_));
        break;
      case ArchiveCheckKind::Zip:
        QV_TRY(validate_compressed_zip(fd, path, *members_, full_, budget));
        break;
    }
    // Reached only after the selected check has passed, since QV_TRY returns early on an error.
    if (progress) progress(1.0);
    return {};
  }

 private:
  ArchiveCheckKind kind_;
  ArchiveBudget budget_;
  std::string format_;
  std::shared_ptr<const std::vector<StagedMember>> members_;
  std::uint64_t total_;
  bool full_;
};

}  // namespace

std::uint64_t tar_size_estimate(const std::vector<StagedMember>& members, bool pax_times) {
  // Starts with the two 512-byte zero blocks that end a TAR.
  std::uint64_t total = 1024;
  for (const StagedMember& m : members) {
    total = sat_add(total, 512);
    // Payloads are padded to whole blocks: 600 bytes give (600 + 511) / 512 = 2 blocks, so 1024,
    // while an empty member adds nothing beyond its header.
    total = sat_add(total, sat_mul(sat_add(m.size, 511) / 512, 512));
    // A TAR header's name field holds 100 bytes; a longer name needs an extra header and its own
    // data blocks. A name of 101 bytes adds 0 + 1024, one of 600 bytes adds 512 + 1024.
    if (m.name.size() >= 101) total = sat_add(total, m.name.size() / 512 * 512 + 1024);
    // A time with a fraction of a second needs a pax record: one more header and one data block.
    if (pax_times && m.mtime_nanos != 0) total = sat_add(total, 1024);
  }
  return total;
}

core::Result<void> verify_compressed_archive(int fd, std::string_view format,
                                             const std::filesystem::path& display_path,
                                             const std::vector<StagedMember>& expected,
                                             const ArchiveBudget& budget, bool full_check) {
  std::vector<StagedMember> back;
  if (format == "7z") {
    // The full check decodes as "7z", the lighter one as "7z_structure"; neither gets a staging
    // folder.
    back = QV_TRY(decode_archive_members(fd, full_check ? "7z" : "7z_structure", display_path, 0,
                                         budget, nullptr, {}));
  } else if (format == "tar.zst" || format == "tar.gz" || format == "tar.xz") {
    announce(budget, tar_size_estimate(expected, false));
    QV_TRY(rewind(fd, display_path));
    CompressedStream stream = QV_TRY(open_compressed_stream(fd, format, display_path, budget));
    // The limit is one below the largest 64-bit value, so in practice it doesn't cut the listing
    // short.
    BoundedEntryReader counted(*stream.reader, budget, display_path, UINT64_MAX - 1, true);
    back = QV_TRY(list_tar_stream(counted, display_path, budget, full_check));
  } else {
    return std::unexpected(archive_error(core::ErrorKind::UnsupportedConversion, display_path,
                                         "unsupported compression format"));
  }
  const std::vector<StagedMember> want = sorted(expected);
  back = sorted(std::move(back));
  const auto mismatch = [&] {
    return std::unexpected(archive_error(core::ErrorKind::ValidationFailed, display_path,
                                         std::string(kCompressedMismatchText)));
  };
  // The counts must agree before the loop, which indexes both lists with the same i.
  if (back.size() != want.size()) return mismatch();
  for (std::size_t i = 0; i < want.size(); ++i) {
    const StagedMember& r = back[i];
    const StagedMember& e = want[i];
    if (r.name != e.name || r.is_directory != e.is_directory || r.size != e.size) return mismatch();
    // Without the full check the CRCs are left out of the comparison.
    if (full_check && r.crc32 != e.crc32) return mismatch();
    if (format == "7z") {
      // The expected mode is reduced to two values: directories and files their owner may execute
      // give 0755, others 0644. So 0700 becomes 0755, and 0610 becomes 0644 because the group's
      // execute bit doesn't count.
      const std::uint32_t mode = e.is_directory || (e.mode & 0100U) != 0 ? 0755U : 0644U;
      if (r.mode != mode || r.mtime_seconds != e.mtime_seconds || r.mtime_nanos != e.mtime_nanos) {
        return mismatch();
      }
    }
  }
  return {};
}

core::Result<void> verify_repacked_archive(int fd, std::string_view format,
                                           const std::filesystem::path& display_path,
                                           const std::vector<StagedMember>& expected,
                                           const ArchiveBudget& budget) {
  QV_TRY(check_archive_deadline(budget, display_path));
  // The estimate includes pax time records here, unlike the one for created archives.
  if (format == "tar" || format == "gz") announce(budget, tar_size_estimate(expected, true));
  std::vector<StagedMember> back;
  if (format == "gz") {
    QV_TRY(rewind(fd, display_path));
    ArchiveBudget stream_budget = clone_budget(budget);
    // The compressed bytes read here are the job's output, so they are bounded by the output limit
    // plus one instead of the limit set for the source.
    stream_budget.encoded_byte_limit = sat_add(budget.max_output_bytes, 1);
    stream_budget.progress = budget.progress;
    CompressedStream stream = QV_TRY(open_compressed_stream(fd, "gz", display_path, stream_budget));
    // Allows 8192 bytes of TAR overhead for each permitted entry, plus the 1024-byte end. With
    // limits of 1000000 bytes and 10 entries this gives 1000000 + 81920 + 1024 = 1082944.
    const std::uint64_t limit =
        sat_add(sat_add(budget.max_output_bytes, sat_mul(8192, budget.max_output_entries)), 1024);
    BoundedEntryReader bounded(*stream.reader, budget, display_path, limit, false);
    ExtractionContext context;
    context.display_path = display_path;
    context.budget = budget;
    context.skipped_reporter = [](const std::filesystem::path&, const SkippedMember&) {};
    // The comparison below covers CRC-32s, so the reader has to compute them.
    context.checksum_payloads = true;
    QV_TRY(read_tar_stream(bounded, context));
    back = std::move(context.members);
  } else {
    back = QV_TRY(decode_archive_members(fd, format, display_path, 0, budget, nullptr,
                                         [](const std::filesystem::path&, const SkippedMember&) {}));
  }
  // Compares count and order as well as the members, so the same members in another sequence fail.
  if (back != expected) {
    return std::unexpected(archive_error(core::ErrorKind::ValidationFailed, display_path,
                                         std::string(kRepackedMismatchText)));
  }
  return {};
}

core::CustomWithProgressValidator attach_archive_check(
    ArchiveCheckKind kind, const ArchiveBudget& budget, std::string format,
    std::shared_ptr<const std::vector<StagedMember>> members, std::uint64_t byte_total,
    bool full_check) {
  // The check owns a budget copy and shares the list, so it can outlive the job code that made it.
  return core::CustomWithProgressValidator{
      std::make_shared<ArchiveCheck>(kind, clone_budget(budget), std::move(format),
                                     std::move(members), byte_total, full_check),
      std::max<std::uint64_t>(byte_total, 1)};
}

}  // namespace quorvanta::engines::archive
