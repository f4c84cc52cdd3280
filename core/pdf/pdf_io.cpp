#include "core/pdf/pdf_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/intake/intake.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"
#include "platform/memory/large_buffer.h"

namespace quorvanta::core {

namespace {

bool cancel_requested(const PdfBudget& budget) {
  return budget.cancel && budget.cancel->load() == CancelState::Requested;
}

// Each read asks for at most this much, so the deadline and cancellation are
// looked at between steps of bounded length.
constexpr std::size_t kReadStep = std::size_t{1} << 20;

// `expected_size` only sizes the first allocation; the limit alone decides.
// Reads land directly in the result, in steps of up to `kReadStep`.
Result<std::vector<std::uint8_t>> read_bounded(const PdfBudget& budget, int fd,
                                               std::uint64_t limit,
                                               const std::filesystem::path& path,
                                               std::uint64_t expected_size) {
  if (cancel_requested(budget)) {
    return std::unexpected(pdf_error(ErrorKind::Cancelled, path, "cancellation requested"));
  }
  std::vector<std::uint8_t> gathered = platform::large_zeroed_vector<std::uint8_t>(
      static_cast<std::size_t>(std::min(expected_size, limit)));
  std::size_t filled = 0;
  std::array<std::uint8_t, kPdfIoStep> chunk;
  for (;;) {
    QV_TRY(pdf_check_deadline(budget, path));
    // Into the room made for the expected size first; past it (a file that
    // grew, or a descriptor whose size was not known) through a small chunk.
    const bool in_place = filled < gathered.size();
    std::uint8_t* target = in_place ? gathered.data() + filled : chunk.data();
    const std::size_t want =
        in_place ? std::min(gathered.size() - filled, kReadStep) : chunk.size();
    const ssize_t got = platform::syscalls().read(fd, target, want);
    if (got == 0) {
      gathered.resize(filled);
      return gathered;
    }
    if (got < 0) {
      return std::unexpected(
          error_from_io("read PDF input/output", path, IoError::from_errno(errno), false));
    }
    if (pdf_saturating_add(filled, static_cast<std::uint64_t>(got)) > limit) {
      return std::unexpected(
          pdf_error(ErrorKind::LimitsExceeded, path, "PDF input/output byte limit exceeded"));
    }
    if (!in_place) gathered.insert(gathered.end(), chunk.begin(), chunk.begin() + got);
    filled += static_cast<std::size_t>(got);
    if (cancel_requested(budget)) {
      return std::unexpected(pdf_error(ErrorKind::Cancelled, path, "cancellation requested"));
    }
  }
}

}  // namespace

Result<std::vector<std::uint8_t>> read_pdf_bounded(const PdfBudget& budget, int fd,
                                                   std::uint64_t limit,
                                                   const std::filesystem::path& path) {
  // The file's current size makes room for it at once: reads then land in
  // place instead of growing the buffer step by step.
  struct stat status {};
  std::uint64_t expected = 0;
  if (platform::syscalls().fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position >= 0 && position < status.st_size) {
      expected = static_cast<std::uint64_t>(status.st_size - position);
    }
  }
  return read_bounded(budget, fd, limit, path, expected);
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

Result<PdfSource> map_pdf_bounded(const PdfBudget& budget, int fd, std::uint64_t limit,
                                  const std::filesystem::path& path) {
  struct stat status {};
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position != 0 || platform::syscalls().fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return PdfSourceBytes::own(QV_TRY(read_pdf_bounded(budget, fd, limit, path)));
  }
  QV_TRY(pdf_check_deadline(budget, path));
  if (static_cast<std::uint64_t>(status.st_size) > limit) {
    return std::unexpected(
        pdf_error(ErrorKind::LimitsExceeded, path, "PDF input/output byte limit exceeded"));
  }
  return PdfSourceBytes::map(fd, static_cast<std::uint64_t>(status.st_size), path);
}

Result<PdfSource> open_pdf_source(const PdfBudget& budget, const IntakeRecord& source) {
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
  QV_TRY(pdf_check_deadline(budget, path));
  return PdfSourceBytes::map(fd->get(), size, path);
}

}  // namespace quorvanta::core
