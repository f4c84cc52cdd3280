// PackageOutputFile: the output file through which the documents engine's
// package writers (Word, EPUB, PowerPoint) write their ZIP packages, so that
// no written package grows past its byte limit. The limit applies to the
// file offset at which a write would end; writing exactly up to it succeeds
// and nothing of a refused write is written.
//
// One writer at a time; the descriptor is borrowed.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/detect/zip_writer.h"
#include "core/error/io_error.h"

namespace quorvanta::core {

inline constexpr std::string_view kPackageLimitText = "document package output byte limit exceeded";

class PackageOutputFile final : public ZipSink {
 public:
  PackageOutputFile(int fd, std::uint64_t limit) : fd_(fd), limit_(limit) {}

  // One write; the count written.
  std::expected<std::size_t, IoError> write_some(std::string_view bytes);
  // The whole buffer (the ZIP writer's sink).
  std::expected<void, IoError> write(std::string_view bytes) override;
  // The file's current offset.
  std::expected<std::uint64_t, IoError> stream_position();

 private:
  int fd_;
  std::uint64_t limit_;
};

}  // namespace quorvanta::core
