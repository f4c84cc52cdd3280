// BoundedOutputWriter: the one writer every archive writer of the engine
// writes its output file through. Each write checks the job's deadline,
// refuses to pass max_output_bytes before writing anything, writes at most
// 32 KiB per call and reports what it wrote to the free-space guard. Its
// refusals travel as I/O errors that carry the engine's Error.
//
// Belongs to the one thread of the job that writes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/detect/zip_writer.h"
#include "core/error/io_error.h"
#include "core/output/staged_writeback.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/member_copy.h"

namespace quorvanta::engines::archive {

class BoundedOutputWriter final : public ByteWriter, public core::ZipSink {
 public:
  // `fd` is borrowed.
  BoundedOutputWriter(int fd, ArchiveBudget budget, std::filesystem::path display_path);

  // One write of at most 32 KiB; answers the count written.
  std::expected<std::size_t, core::IoError> write(std::span<const char> bytes);
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override;
  std::expected<void, core::IoError> write(std::string_view bytes) override {
    return write_all(std::span<const char>(bytes.data(), bytes.size()));
  }
  // Moves the write position; a position beyond max_output_bytes is refused.
  std::expected<std::uint64_t, core::IoError> seek(std::uint64_t position);

  std::uint64_t written() const { return written_; }

  // For a file that is published once checked: its writeback is started as
  // it grows, so the flush before publication finds most of it on the disk.
  // Not for an intermediate file that is read back and dropped.
  void pace_writeback() { paced_ = true; }

 private:
  int fd_;
  ArchiveBudget budget_;
  std::filesystem::path path_;
  std::uint64_t written_ = 0;
  bool paced_ = false;
  core::WritebackPacer writeback_;
};

}  // namespace quorvanta::engines::archive
