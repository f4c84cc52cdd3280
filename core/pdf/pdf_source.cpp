#include "core/pdf/pdf_source.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "core/error/error.h"
#include "core/error/io_error.h"

namespace quorvanta::core {

namespace {

std::uintptr_t page_size() {
  static const std::uintptr_t size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

Result<std::shared_ptr<const PdfSourceBytes>> read_whole(int fd, std::uint64_t size,
                                                          const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(error_from_io("read PDF input", path, IoError::from_errno(errno), false));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return PdfSourceBytes::own(std::move(bytes));
}

}  // namespace

Result<std::shared_ptr<const PdfSourceBytes>> PdfSourceBytes::map(
    int fd, std::uint64_t size, const std::filesystem::path& path) {
  if (size == 0) return own({});
  if (size > SIZE_MAX) {
    return std::unexpected(
        error_from_io("map PDF input", path, IoError(IoErrorKind::Other, "file too large"), false));
  }
  void* address = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (address == MAP_FAILED) {
    return std::unexpected(error_from_io("map PDF input", path, IoError::from_errno(errno), false));
  }
  MappingGuard guard = MappingGuard::watch(address, static_cast<std::size_t>(size));
  if (!guard.active()) {
    // Without a free guard slot the file is read instead: an unguarded
    // mapping would end the process should the file be shortened.
    ::munmap(address, static_cast<std::size_t>(size));
    return read_whole(fd, size, path);
  }
  // Parsing jumps about the file; stream data is then read front to back.
  (void)::madvise(address, static_cast<std::size_t>(size), MADV_WILLNEED);
  std::shared_ptr<PdfSourceBytes> source(new PdfSourceBytes());
  source->data_ = static_cast<const std::uint8_t*>(address);
  source->size_ = static_cast<std::size_t>(size);
  source->mapped_ = true;
  source->guard_ = std::move(guard);
  return source;
}

std::shared_ptr<const PdfSourceBytes> PdfSourceBytes::own(std::vector<std::uint8_t> bytes) {
  std::shared_ptr<PdfSourceBytes> source(new PdfSourceBytes());
  source->owned_ = std::move(bytes);
  source->data_ = source->owned_.data();
  source->size_ = source->owned_.size();
  return source;
}

PdfSourceBytes::~PdfSourceBytes() {
  // The range stops being watched before it is unmapped, so a fault in a
  // later mapping at the same address is never taken for ours.
  guard_ = MappingGuard();
  if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

void PdfSourceBytes::release(std::span<const std::uint8_t> range) const {
  if (!mapped_ || range.empty()) return;
  const auto first = reinterpret_cast<std::uintptr_t>(range.data());
  const auto base = reinterpret_cast<std::uintptr_t>(data_);
  if (first < base || first + range.size() > base + size_) return;
  const std::uintptr_t page = page_size();
  const std::uintptr_t from = (first + page - 1) / page * page;
  const std::uintptr_t to = (first + range.size()) / page * page;
  if (from >= to) return;
  // Clean file pages of a private read-only mapping: dropping them loses
  // nothing, a later read maps them again from the page cache.
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace quorvanta::core
