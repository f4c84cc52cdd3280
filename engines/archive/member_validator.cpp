/*
 * Reads a staged file back through copy_member_data into a discarding sink, then compares its byte
 * count and CRC-32 with the expected ones. The validator can be built while the shared
 * ChecksumCell is still empty, but the cell has to be set before validate runs, since an empty
 * cell fails the check. Each run works on its own clone of the budget with its own progress
 * tracker.
 */
#include "engines/archive/member_validator.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/format/byte_reader.h"
#include "core/format/format_table.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/member_copy.h"

namespace quorvanta::engines::archive {

namespace {

// The flag sits just above the 32 value bits, so a recorded CRC-32 of 0 is stored as 0x100000000
// and stays distinct from an empty cell, which is 0.
constexpr std::uint64_t kSetBit = 1ull << 32;

// A descriptor read from offset 0 with pread, whatever its own position.
class FileFromStart final : public core::ByteReader {
 public:
  explicit FileFromStart(int fd) : fd_(fd) {}
  std::expected<std::size_t, core::IoError> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), offset_);
      if (got >= 0) {
        offset_ += got;
        return static_cast<std::size_t>(got);
      }
      // A read interrupted by a signal is repeated at the same place, because offset_ moves only
      // after a successful read.
      if (errno != EINTR) return std::unexpected(core::IoError::from_errno(errno));
    }
  }

 private:
  int fd_;
  off_t offset_ = 0;
};

class MemberValidator final : public core::FileValidator {
 public:
  MemberValidator(std::uint64_t expected, std::shared_ptr<const ChecksumCell> cell,
                  ArchiveBudget budget)
      : expected_(expected), cell_(std::move(cell)), budget_(std::move(budget)) {}

  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress& progress) const override {
    ArchiveBudget budget = clone_budget(budget_);
    // The replaced tracker maps this read onto the whole range from 0 to 1 and drops the stage,
    // which the framework's callback does not take.
    budget.progress = std::make_shared<ProgressTracker>(
        core::JobStage::Validate, std::max<std::uint64_t>(expected_, 1), 0.0F, 1.0F,
        [progress](core::JobStage, float fraction) {
          if (progress) progress(fraction);
        },
        budget.clock);
    FileFromStart reader(fd);
    DiscardWriter sink;
    const CopiedData read = QV_TRY(copy_member_data(reader, sink, expected_, path, budget));
    const std::optional<std::uint32_t> recorded = cell_->get();
    // The test for an empty cell comes before the dereference, so a checksum that was never
    // recorded counts as a mismatch.
    if (read.bytes != expected_ || !recorded || *recorded != read.crc32) {
      return std::unexpected(archive_error(core::ErrorKind::ValidationFailed, path,
                                           "extracted size or CRC-32 differs from source member"));
    }
    if (progress) progress(1.0);
    return {};
  }

 private:
  std::uint64_t expected_;
  std::shared_ptr<const ChecksumCell> cell_;
  ArchiveBudget budget_;
};

}  // namespace

bool ChecksumCell::set(std::uint32_t value) {
  std::uint64_t empty = 0;
  // The exchange succeeds only from 0, so a second call changes nothing and returns false. The
  // strong form does not fail spuriously, which a single attempt without a loop relies on.
  return bits_.compare_exchange_strong(empty, kSetBit | value);
}

std::optional<std::uint32_t> ChecksumCell::get() const {
  const std::uint64_t bits = bits_.load();
  if ((bits & kSetBit) == 0) return std::nullopt;
  return static_cast<std::uint32_t>(bits);
}

core::Result<core::FormatId> zip_format_id() {
  if (auto zip = core::canonical_format_id("zip")) return *zip;
  return std::unexpected(core::error_new(core::ErrorKind::UnsupportedConversion, kProcessArchive,
                                         {}, "catalog ZIP format missing"));
}

core::CustomWithProgressValidator make_member_validator(std::uint64_t expected_size,
                                                        std::shared_ptr<const ChecksumCell> cell,
                                                        const ArchiveBudget& budget) {
  return core::CustomWithProgressValidator{
      std::make_shared<MemberValidator>(expected_size, std::move(cell), clone_budget(budget)),
      expected_size};
}

}  // namespace quorvanta::engines::archive
