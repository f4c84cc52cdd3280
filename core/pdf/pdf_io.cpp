#include "core/pdf/pdf_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/intake/intake.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"

namespace quorvanta::core {

namespace {

bool cancel_requested(const PdfBudget& budget) {
  return budget.cancel && budget.cancel->load() == CancelState::Requested;
}

// `expected_size` only sizes the first allocation; the limit alone decides.
Result<std::vector<std::uint8_t>> read_bounded(const PdfBudget& budget, int fd,
                                               std::uint64_t limit,
                                               const std::filesystem::path& path,
                                               std::uint64_t expected_size) {
  if (cancel_requested(budget)) {
    return std::unexpected(pdf_error(ErrorKind::Cancelled, path, "cancellation requested"));
  }
  std::vector<std::uint8_t> gathered;
  gathered.reserve(static_cast<std::size_t>(std::min(expected_size, limit)));
  std::array<std::uint8_t, kPdfIoStep> chunk;
  for (;;) {
    QV_TRY(pdf_check_deadline(budget, path));
    const ssize_t got = platform::syscalls().read(fd, chunk.data(), chunk.size());
    if (got == 0) return gathered;
    if (got < 0) {
      return std::unexpected(
          error_from_io("read PDF input/output", path, IoError::from_errno(errno), false));
    }
    if (pdf_saturating_add(gathered.size(), static_cast<std::uint64_t>(got)) > limit) {
      return std::unexpected(
          pdf_error(ErrorKind::LimitsExceeded, path, "PDF input/output byte limit exceeded"));
    }
    gathered.insert(gathered.end(), chunk.begin(), chunk.begin() + got);
    if (cancel_requested(budget)) {
      return std::unexpected(pdf_error(ErrorKind::Cancelled, path, "cancellation requested"));
    }
  }
}

}  // namespace

Result<std::vector<std::uint8_t>> read_pdf_bounded(const PdfBudget& budget, int fd,
                                                   std::uint64_t limit,
                                                   const std::filesystem::path& path) {
  return read_bounded(budget, fd, limit, path, 0);
}

Result<void> write_pdf_output(const PdfBudget& budget, int fd, std::span<const std::uint8_t> bytes,
                              const std::filesystem::path& path) {
  QV_TRY(pdf_charge_output_and_allocation(budget, bytes.size(), path));
  while (!bytes.empty()) {
    QV_TRY(pdf_check_deadline(budget, path));
    std::span<const std::uint8_t> chunk = bytes.first(std::min(bytes.size(), kPdfIoStep));
    bytes = bytes.subspan(chunk.size());
    while (!chunk.empty()) {
      const ssize_t wrote = platform::syscalls().write(fd, chunk.data(), chunk.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        return std::unexpected(
            error_from_io("write PDF output", path, IoError::from_errno(errno), true));
      }
      if (wrote == 0) {
        return std::unexpected(error_from_io(
            "write PDF output", path, IoError(IoErrorKind::WriteZero, "failed to write whole buffer"),
            true));
      }
      chunk = chunk.subspan(static_cast<std::size_t>(wrote));
    }
  }
  return {};
}

Result<std::vector<std::uint8_t>> open_pdf_source(const PdfBudget& budget,
                                                  const IntakeRecord& source) {
  const std::filesystem::path& path = source.path;
  // The entry at the recorded path must still be the pinned one; the file is
  // then opened through the same checked route, never through a link.
  const platform::EntryRoute route = QV_TRY(open_pinned_input(source));
  auto fd = platform::route_open_file(route, false);
  if (!fd) {
    return std::unexpected(
        error_from_io("open PDF/image source", path, std::move(fd).error(), false));
  }
  struct stat status {};
  if (platform::syscalls().fstat(fd->get(), &status) != 0) {
    return std::unexpected(
        error_from_io("inspect PDF/image source", path, IoError::from_errno(errno), false));
  }
  if (!pinned_status_matches(source, status)) {
    return std::unexpected(source_changed_error(path));
  }
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  const std::uint64_t limit = pdf_source_read_limit(budget);
  if (size > limit) {
    return std::unexpected(
        pdf_error(ErrorKind::LimitsExceeded, path, "PDF input byte/allocation limit exceeded"));
  }
  return read_bounded(budget, fd->get(), limit, path, size);
}

}  // namespace quorvanta::core
