// copy_member_data: the one bounded copy of member bytes, in chunks of at
// most 32 KiB, with the deadline checked before every chunk and the CRC-32
// (the polynomial of ZIP and gzip) computed on the way. A chunk that would
// pass the byte limit is refused before it is written.
//
// Writers are the engine's own byte sinks; a writer's refusal travels as an
// I/O error that carries the Error. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "core/error/io_error.h"
#include "core/error/result.h"
#include "core/format/byte_reader.h"
#include "core/output/staged_writeback.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::engines::archive {

inline constexpr std::size_t kMemberChunkBytes = 32768;

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes all of `bytes` or fails.
  virtual std::expected<void, core::IoError> write_all(std::span<const char> bytes) = 0;
};

// Forgets everything written to it.
class DiscardWriter final : public ByteWriter {
 public:
  std::expected<void, core::IoError> write_all(std::span<const char>) override { return {}; }
};

// Writes to a borrowed descriptor in pieces of at most 32 KiB; before each
// piece the deadline is checked, after it the bytes are counted by the
// budget's free-space guard. When the staged files are the job's output
// (the budget's write_back_members), the file's writeback is paced
// (core::WritebackPacer), so a large file's data is on its way to the disk
// while the rest of it is still being made.
class StagedFileWriter final : public ByteWriter {
 public:
  StagedFileWriter(int fd, ArchiveBudget budget, std::filesystem::path display_path);
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override;

 private:
  int fd_;
  ArchiveBudget budget_;
  std::filesystem::path path_;
  core::WritebackPacer writeback_;
};

struct CopiedData {
  std::uint64_t bytes = 0;
  std::uint32_t crc32 = 0;
};

// The CRC-32 of `bytes` continued from `crc` (0 to start).
std::uint32_t update_crc32(std::uint32_t crc, std::span<const char> bytes);

core::Result<CopiedData> copy_member_data(core::ByteReader& reader, ByteWriter& writer,
                                          std::uint64_t byte_limit,
                                          const std::filesystem::path& display_path,
                                          const ArchiveBudget& budget);

}  // namespace quorvanta::engines::archive
