/*
 * Compares the free space of a destination folder's file system with what a job still needs, and
 * turns a shortage into an error. The operations on a guard take its lock first and then query
 * through one helper, which remembers an unsupported answer in the shared state so that later
 * checks pass without asking. Other query failures are returned and leave that flag alone. Written
 * bytes accumulate in the same state and trigger a new query at each interval. The test for a
 * writable folder needs no guard.
 */
#include "engines/archive/disk_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/texts/fault_texts.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/saturating.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::archive {

struct DiskGuard::State {
  std::mutex mutex;
  std::uint64_t written = 0;  // since the last query, below 64 MiB after each
  bool unavailable = false;   // only ever goes from false to true
};

// The guard's private parts, for the operations below.
struct DiskGuardAccess {
  // A const guard still yields a mutable state, since constness does not reach through the shared
  // pointer; hold the lock before using the fields.
  static DiskGuard::State& state(const DiskGuard& guard) { return *guard.state_; }
  static const FreeSpaceProbe& probe(const DiskGuard& guard) { return *guard.probe_; }
};

namespace {

class StatfsProbe final : public FreeSpaceProbe {
 public:
  std::expected<std::uint64_t, core::IoError> available(
      const std::filesystem::path& path) const override {
    // `c_str()` would end at the NUL and statfs would answer for a shorter, different path.
    if (path.native().find('\0') != std::string::npos) {
      return std::unexpected(
          core::IoError(core::IoErrorKind::InvalidInput, "path contains a NUL byte"));
    }
    struct statfs answer {};
    // A call interrupted by a signal is repeated; any other error is returned.
    while (::statfs(path.c_str(), &answer) != 0) {
      if (errno != EINTR) return std::unexpected(core::IoError::from_errno(errno));
    }
    return statfs_available_bytes(answer);
  }
};

// The guard's lock. A lock that cannot be taken leaves the guard unusable.
core::Result<std::unique_lock<std::mutex>> lock_state(const DiskGuard& guard) {
  // Locking a std::mutex may throw std::system_error, which becomes an ordinary error result here.
  try {
    return std::unique_lock<std::mutex>(DiskGuardAccess::state(guard).mutex);
  } catch (const std::system_error&) {
    return std::unexpected(
        archive_error(core::ErrorKind::Io, guard.path(), "disk guard unavailable"));
  }
}

// The query itself; the caller holds the lock.
core::Result<std::optional<std::uint64_t>> available_locked(const DiskGuard& guard) {
  DiskGuard::State& state = DiskGuardAccess::state(guard);
  if (state.unavailable) return std::nullopt;
  auto answer = DiskGuardAccess::probe(guard).available(guard.path());
  if (answer) return *answer;
  // Only this kind of error switches the checks off for the job. After any other failure the next
  // call queries again.
  if (answer.error().kind() == core::IoErrorKind::Unsupported) {
    state.unavailable = true;
    return std::nullopt;
  }
  return std::unexpected(
      core::error_from_io("check archive disk space", guard.path(), answer.error(), true));
}

}  // namespace

std::shared_ptr<const FreeSpaceProbe> statfs_free_space_probe() {
  return std::make_shared<StatfsProbe>();
}

std::uint64_t statfs_available_bytes(const struct statfs& answer) {
  const auto unit = static_cast<std::uint64_t>(answer.f_frsize != 0 ? answer.f_frsize
                                                                     : answer.f_bsize);
  return sat_mul(static_cast<std::uint64_t>(answer.f_bavail), unit);
}

std::uint64_t disk_space_needed(EstimateKind kind, std::uint64_t estimate) {
  switch (kind) {
    case EstimateKind::ZipOutput:
      // Rounds the hundredth up without adding to the estimate first, which could overflow. For
      // 250 bytes: 250 + 2 + 1, plus 1,048,576, gives 1,048,829.
      return sat_add(sat_add(estimate, estimate / 100 + (estimate % 100 != 0 ? 1 : 0)),
                     1ull << 20);
    case EstimateKind::DoubledOutput:
      // Saturation keeps a huge estimate huge; a wrapped product could look small enough to pass.
      return sat_mul(estimate, 2);
    case EstimateKind::Exact:
      break;
  }
  return estimate;
}

std::string disk_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  constexpr struct {
    std::uint64_t size;
    const char* name;
  } kUnits[] = {{1ull << 40, "TiB"}, {1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1ull << 10, "KiB"}};
  // Units run from largest to smallest, so the first that fits is used: 1,536 gives "1.5 KiB". The
  // unit is chosen before rounding, so 1,048,575 gives "1024.0 KiB".
  for (const auto& unit : kUnits) {
    if (bytes >= unit.size) {
      return fmt::format("{:.1f} {}", static_cast<double>(bytes) / static_cast<double>(unit.size),
                         unit.name);
    }
  }
  return {};
}

// The probe must not be null, as queries dereference it. Copies of the guard share the state
// created here.
DiskGuard::DiskGuard(std::filesystem::path folder, std::shared_ptr<const FreeSpaceProbe> probe)
    : path_(std::move(folder)), probe_(std::move(probe)), state_(std::make_shared<State>()) {}

core::Result<void> disk_guard_probe(const DiskGuard& guard) {
  auto lock = QV_TRY(lock_state(guard));
  // The byte count is dropped, but an unsupported answer is recorded and spares later calls the
  // query.
  QV_TRY(available_locked(guard));
  return {};
}

core::Result<std::optional<std::uint64_t>> disk_guard_available(const DiskGuard& guard) {
  auto lock = QV_TRY(lock_state(guard));
  return available_locked(guard);
}

core::Result<void> check_disk_space(const DiskGuard& guard, EstimateKind kind,
                                    std::uint64_t estimate) {
  auto lock = QV_TRY(lock_state(guard));
  const std::uint64_t needed = disk_space_needed(kind, estimate);
  const std::optional<std::uint64_t> available = QV_TRY(available_locked(guard));
  // No figure means the file system cannot tell, and the job goes ahead.
  if (!available) return {};
  // The first comparison keeps the unsigned subtraction from wrapping. With 3 GiB available and 2
  // GiB needed exactly 1 GiB remains, which passes; one byte less is refused.
  if (*available >= needed && *available - needed >= kFreeSpaceReserve) return {};
  // What the output needs and the gigabyte that must stay free are said
  // apart: the second is most of the figure for a small output.
  return std::unexpected(archive_error(core::ErrorKind::StorageFull, guard.path(),
                                       core::disk_shortage_text(disk_size_text(needed),
                                                                disk_size_text(kFreeSpaceReserve),
                                                                disk_size_text(*available))));
}

core::Result<void> check_destination_writable(const std::filesystem::path& folder) {
  // AT_EACCESS tests with the effective user and group IDs, where the default would use the real
  // ones.
  if (platform::syscalls().faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0) return {};
  const int error = errno;
  // Other errors, such as ENOENT for a missing folder, pass here, so success does not prove that
  // the folder exists.
  if (error != EROFS && error != EACCES && error != EPERM) return {};
  return std::unexpected(archive_error(core::ErrorKind::OutputNotWritable, folder,
                                       core::folder_not_writable_text(std::generic_category().message(error))));
}

core::Result<void> disk_guard_account_written(const DiskGuard& guard, std::uint64_t bytes) {
  auto lock = QV_TRY(lock_state(guard));
  DiskGuard::State& state = DiskGuardAccess::state(guard);
  state.written = sat_add(state.written, bytes);
  if (state.written < kDiskCheckInterval) return {};
  // Keeps the remainder and resets before the query, so a failed query does not repeat at the next
  // write. With 60 MiB counted, 70 MiB more makes 130 MiB: one query, and 2 MiB carried over.
  state.written %= kDiskCheckInterval;
  const std::optional<std::uint64_t> available = QV_TRY(available_locked(guard));
  if (available && *available < kFreeSpaceReserve) {
    return std::unexpected(archive_error(core::ErrorKind::StorageFull, guard.path(),
                                         "Stopped because the disk is almost full."));
  }
  return {};
}

bool disk_guard_was_skipped(const DiskGuard& guard) {
  auto lock = lock_state(guard);
  // If the lock cannot be taken the answer is false, so no note about skipped checks is added.
  if (!lock) return false;
  return DiskGuardAccess::state(guard).unavailable;
}

// The skipped-check note reflects the queries made so far, so call this after the job's last
// check.
void append_archive_engine_notes(std::vector<core::ReportNote>& notes, bool times_clamped,
                                 const DiskGuard& guard) {
  if (times_clamped) {
    notes.push_back({core::ReportNoteCode::Other,
                     "Pre-1970 modification times were clamped to the Unix epoch."});
  }
  if (disk_guard_was_skipped(guard)) {
    notes.push_back(
        {core::ReportNoteCode::Other,
         "Disk free-space checks are unavailable on this filesystem; the check was skipped."});
  }
}

}  // namespace quorvanta::engines::archive
