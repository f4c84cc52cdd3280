// PdfSourceBytes: the bytes of one PDF file as a job holds them while it reads
// the file: a read-only mapping of the file, or a buffer it owns.
//
// A mapped file costs the job no allocation: its pages stay the kernel's page
// cache, and release() hands back the pages of a range the job has finished
// with (a later read of them faults them in again). The object model keeps
// slices of the mapping instead of copies of the stream data (PdfStreamContent),
// so a large scan is held once, by the kernel, however often the job reads it.
//
// The mapping is guarded: should another program shorten the file meanwhile,
// reads past its new end see zeros instead of ending the process, cut() tells
// so, and the job fails where it checks its sources unchanged.
//
// Thread-safety: immutable once made; share it through shared_ptr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/crash/mapping_guard.h"
#include "core/error/result.h"

namespace quorvanta::core {

class PdfSourceBytes {
 public:
  // Maps the whole regular file `fd` (of `size` bytes) read-only. An empty
  // file is held as an empty buffer. Failure: an I/O error with operation
  // "map PDF input".
  static Result<std::shared_ptr<const PdfSourceBytes>> map(int fd, std::uint64_t size,
                                                           const std::filesystem::path& path);
  static std::shared_ptr<const PdfSourceBytes> own(std::vector<std::uint8_t> bytes);

  PdfSourceBytes(const PdfSourceBytes&) = delete;
  PdfSourceBytes& operator=(const PdfSourceBytes&) = delete;
  ~PdfSourceBytes();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  bool mapped() const { return mapped_; }
  // True when the file was shortened under the mapping while it was read.
  bool cut() const { return guard_.cut(); }

  // Gives the whole pages inside `range` (a slice of bytes()) back to the
  // page cache; a no-op for an owned buffer.
  void release(std::span<const std::uint8_t> range) const;
  void release_all() const { release(bytes()); }

 private:
  PdfSourceBytes() = default;

  std::vector<std::uint8_t> owned_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  MappingGuard guard_;
};

using PdfSource = std::shared_ptr<const PdfSourceBytes>;

}  // namespace quorvanta::core
