#include "core/pdf/pdf_file_writer.h"

#include <cerrno>

#include "platform/files/syscalls.h"

namespace quorvanta::core {

std::expected<void, IoError> BudgetedPdfFileWriter::charge(std::size_t request) const {
  auto charged = pdf_charge_output_bytes(budget_, pdf_saturating_add(written_, request), path_);
  if (!charged) {
    return std::unexpected(error_into_io_error(IoErrorKind::Other, std::move(charged).error()));
  }
  return {};
}

std::expected<void, IoError> BudgetedPdfFileWriter::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (auto charged = charge(bytes.size()); !charged) return charged;
    const ssize_t wrote = platform::syscalls().write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected(IoError::from_errno(errno));
    if (wrote == 0) {
      return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    written_ += static_cast<std::uint64_t>(wrote);
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::expected<std::size_t, IoError> BudgetedPdfFileWriter::write(
    std::span<const std::uint8_t> bytes) {
  if (auto charged = charge(bytes.size()); !charged) return std::unexpected(charged.error());
  const ssize_t wrote = platform::syscalls().write(fd_, bytes.data(), bytes.size());
  if (wrote < 0) return std::unexpected(IoError::from_errno(errno));
  written_ += static_cast<std::uint64_t>(wrote);
  return static_cast<std::size_t>(wrote);
}

}  // namespace quorvanta::core
