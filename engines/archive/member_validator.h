// The content check of an extracted file: before publication the framework
// reads the staged file again and the check compares its size and CRC-32
// with what staging recorded, so a file changed in between is never
// published.
//
// Thread-safety: the checksum cell is set once on the job's thread and read
// by the framework's check afterwards; both are safe to share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/error/format_id.h"
#include "core/error/result.h"
#include "core/output/output_validator.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::engines::archive {

// A u32 that can be set once.
class ChecksumCell {
 public:
  // False when the cell was set already (it keeps its first value).
  bool set(std::uint32_t value);
  std::optional<std::uint32_t> get() const;

 private:
  std::atomic<std::uint64_t> bits_{0};  // bit 32: set; low bits: the value
};

// The format table's "zip" id, which every extracted file is staged with.
core::Result<core::FormatId> zip_format_id();

// A check with progress whose weight is the expected size. It reads the
// staged file from its start with a copy of `budget` (deadline, cancellation)
// and fails with "extracted size or CRC-32 differs from source member"
// unless it reads exactly `expected_size` bytes whose CRC-32 is the cell's.
core::CustomWithProgressValidator make_member_validator(std::uint64_t expected_size,
                                                        std::shared_ptr<const ChecksumCell> cell,
                                                        const ArchiveBudget& budget);

}  // namespace quorvanta::engines::archive
