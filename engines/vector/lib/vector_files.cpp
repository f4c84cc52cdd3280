/*
 * Moves bytes between files and memory in bounded chunks for the vector engine, and builds its
 * errors. The source reader opens first and then compares the open descriptor with the intake
 * record, so the check and the reading concern the same file. Both readers test the total before
 * appending a chunk, which keeps the buffer within the limit even when a file grows while it is
 * read. Interrupted calls are repeated, and other failures return an error without partial data.
 */
#include "engines/vector/lib/vector_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/job/job_stage.h"
#include "platform/files/entry_identity.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::vector {

namespace {

using core::ErrorKind;

// Reads errno itself, so it has to be called directly after the failing call, before anything else
// can overwrite the value.
core::Error io_failure(std::string_view operation, const std::filesystem::path& path, bool writing) {
  return core::error_from_io(operation, path, core::IoError::from_errno(errno), writing);
}

}  // namespace

core::Error vector_engine_error(core::ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return core::error_with_detail(kind, kVectorOperation, path, detail);
}

std::optional<double> param_f64(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return std::nullopt;
  // An Int is widened to double, so a scale given as 2 works like 2.0; a missing key gives
  // nothing.
  if (const auto i = value->as_int()) return static_cast<double>(*i);
  return value->as_float();
}

// Returns the whole source or an error. The limit argument is only an upper bound, since the job's
// intake limits can lower it.
core::Result<std::vector<std::uint8_t>> read_vector_source(const core::IntakeRecord& input,
                                                           core::JobContext& context, std::uint64_t limit) {
  const std::filesystem::path& path = input.path;
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Decode, 0.15F);
  // Links are not followed, and the open file must be the entry intake
  // pinned: the same device and inode as well as size and time.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // Covers a link at the end of the path as well, for which O_NOFOLLOW makes the open fail.
  if (fd.get() < 0) return std::unexpected(io_failure("open vector source", path, false));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(io_failure("inspect vector source", path, false));
  const bool same = S_ISREG(status.st_mode) && platform::identity_from_stat(status) == input.identity &&
                    static_cast<std::uint64_t>(status.st_size) == input.size &&
                    status.st_mtim.tv_sec == input.modified.seconds &&
                    static_cast<std::int64_t>(status.st_mtim.tv_nsec) == input.modified.nanoseconds;
  if (!same) return std::unexpected(vector_engine_error(ErrorKind::SourceChanged, path, "source changed since intake"));
  // The smallest bound wins. With a limit of 67,108,864, an input cap of 30,000,000 and an
  // allocation cap of 100,000,000, a quarter of the last gives 25,000,000.
  const std::uint64_t effective = std::min({limit, context.intake_limits.max_input_bytes,
                                            context.intake_limits.max_decode_alloc_bytes / 4});
  if (static_cast<std::uint64_t>(status.st_size) > effective) {
    return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path,
                                               "input exceeds the " + std::to_string(effective) + " byte limit"));
  }
  std::vector<std::uint8_t> bytes;
  // The size has just been held to the limit, so this can't reserve more than the limit.
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  std::vector<std::uint8_t> chunk(kVectorChunkBytes);
  for (;;) {
    QV_TRY(core::check_job_deadline(context));
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_failure("read vector source", path, false));
    if (n == 0) break;
    // fstat saw the size only once; this stops a file that has grown since. Exactly the limit is
    // still accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > effective) {
      return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path, "input byte limit exceeded"));
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return bytes;
}

// Refuses oversized output before the first byte is written. It writes at the descriptor's current
// position and neither rewinds nor closes it.
core::Result<void> write_vector_output(int fd, const std::filesystem::path& staged_path,
                                       std::span<const std::uint8_t> bytes, const core::JobContext& context) {
  if (bytes.size() > context.engine_limits.max_output_bytes) {
    return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, staged_path, "output byte limit exceeded"));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    QV_TRY(core::check_job_deadline(context));
    // The inner loop finishes one chunk across short writes before the deadline is checked again.
    // 200,000 bytes end at 65,536, 131,072, 196,608 and 200,000, which makes four checks.
    const std::size_t end = std::min(bytes.size(), done + kVectorChunkBytes);
    while (done < end) {
      const ssize_t w = ::write(fd, bytes.data() + done, end - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // write sets no errno when it returns zero, so one is supplied for io_failure to read.
        if (w == 0) errno = EIO;
        return std::unexpected(io_failure("write vector output", staged_path, true));
      }
      done += static_cast<std::size_t>(w);
    }
  }
  return {};
}

// Starts at the descriptor's current position, so a descriptor that was just written to yields
// nothing until it is rewound. It has no job context and checks no deadline; stage_svg_helper
// checks before and after. An empty file gives an empty vector.
core::Result<std::vector<std::uint8_t>> read_staged_vector_output(int fd, const std::filesystem::path& path,
                                                                  std::uint64_t limit) {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> chunk(kVectorChunkBytes);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_failure("read staged vector output", path, false));
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path, "output byte limit exceeded"));
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return bytes;
}

core::Result<std::vector<std::uint8_t>> reread_staged_vector_output(int fd, const std::filesystem::path& path,
                                                                    std::uint64_t limit) {
  // Moves the descriptor's own position, which is at the end of the file after this call succeeds.
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(
        core::error_from_io("read staged vector output", path, core::IoError::from_errno(errno), false));
  }
  return read_staged_vector_output(fd, path, limit);
}

}  // namespace quorvanta::engines::vector
