// The free-space guard of one archive job: it keeps the job from filling the
// file system that holds its destination folder. It asks once when the job
// starts, once up front against an estimate of the output, and again after
// every 64 MiB written. When the file system cannot tell its free space, the
// checks of the job are skipped and the job says so in a note.
//
// Thread-safety: a DiskGuard is cheap to copy; copies share one counter and
// one "unavailable" flag behind one mutex, and the free-space query runs
// while it is held, so writers on any thread may account their bytes.
#pragma once

#include <sys/vfs.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error/io_error.h"
#include "core/error/report.h"
#include "core/error/result.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint64_t kFreeSpaceReserve = 1ull << 30;    // stays free after the job
inline constexpr std::uint64_t kDiskCheckInterval = 64ull << 20;  // bytes written between checks

// Where the number of bytes available on a file system comes from. Stateless
// and shared by every guard of the engine.
class FreeSpaceProbe {
 public:
  virtual ~FreeSpaceProbe() = default;
  virtual std::expected<std::uint64_t, core::IoError> available(
      const std::filesystem::path& path) const = 0;
};

// statfs of the path: the blocks available to unprivileged users times the
// fragment size (the block size when the fragment size is 0).
std::shared_ptr<const FreeSpaceProbe> statfs_free_space_probe();

// The byte count of one statfs answer, saturating at 2^64 - 1.
std::uint64_t statfs_available_bytes(const struct statfs& answer);

enum class EstimateKind : std::uint8_t {
  ZipOutput = 0,      // E + ceil(E / 100) + 1 MiB
  DoubledOutput = 1,  // 2 E
  Exact = 2,          // E
};

// The bytes an output of estimated size `estimate` needs under `kind`.
std::uint64_t disk_space_needed(EstimateKind kind, std::uint64_t estimate);

// "512 bytes" below 1 KiB, else one digit after the point and the largest
// unit reached: "1.5 GiB", "1.0 TiB".
std::string disk_size_text(std::uint64_t bytes);

class DiskGuard {
 public:
  DiskGuard(std::filesystem::path folder, std::shared_ptr<const FreeSpaceProbe> probe);

  const std::filesystem::path& path() const { return path_; }

  struct State;  // private to the guard's operations

 private:
  friend struct DiskGuardAccess;

  std::filesystem::path path_;
  std::shared_ptr<const FreeSpaceProbe> probe_;
  std::shared_ptr<State> state_;
};

inline DiskGuard disk_guard_new(std::filesystem::path folder,
                                std::shared_ptr<const FreeSpaceProbe> probe) {
  return DiskGuard(std::move(folder), std::move(probe));
}

// The first query of a job. Only a failing query fails; the count itself is
// not compared with anything.
core::Result<void> disk_guard_probe(const DiskGuard& guard);

// One query: the available bytes, or none once the file system answered that
// it cannot tell (ENOSYS, EOPNOTSUPP), from then on for the whole job.
core::Result<std::optional<std::uint64_t>> disk_guard_available(const DiskGuard& guard);

// Up front, before anything is written: refuses the job unless at least
// 1 GiB stays free after the output the estimate stands for, saying both.
core::Result<void> check_disk_space(const DiskGuard& guard, EstimateKind kind,
                                    std::uint64_t estimate);

// Before any room is considered: a folder the job may not write to (a
// read-only volume, a folder without write permission) is OutputNotWritable.
core::Result<void> check_destination_writable(const std::filesystem::path& folder);

// Counts bytes just written; asks again each time 64 MiB have accumulated and
// stops the job when less than 1 GiB is left.
core::Result<void> disk_guard_account_written(const DiskGuard& guard, std::uint64_t bytes);

// Whether the checks of this job were skipped as unavailable.
bool disk_guard_was_skipped(const DiskGuard& guard);

// The notes every archive job ends with, in this order: clamped pre-1970
// times, then skipped free-space checks.
void append_archive_engine_notes(std::vector<core::ReportNote>& notes, bool times_clamped,
                                 const DiskGuard& guard);

}  // namespace quorvanta::engines::archive
