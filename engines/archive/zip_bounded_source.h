// ZipBoundedSource: the archive file as the ZIP member reader sees it. Every
// read checks the job's deadline, takes at most 256 bytes and feeds the
// pass's encoded counter; seeks stay inside the length bound. While the mask
// flag is set, every byte before the mask boundary (the central directory)
// reads as zero, so the reader can load its directory without seeing member
// data; the pass clears the flag before decoding members.
//
// Belongs to the one thread of a decoding pass; the mask flag and the
// counter are shared with the pass that built it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/detect/detection_file.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/guarded_readers.h"

namespace quorvanta::engines::archive {

class ZipBoundedSource final : public core::DetectionFile {
 public:
  // `file` is borrowed and positioned by this source.
  ZipBoundedSource(SharedCounter encoded, core::DetectionFile& file, SharedFlag mask,
                   ArchiveBudget budget, std::filesystem::path display_path,
                   std::uint64_t mask_boundary, std::uint64_t length_bound);

  core::IoExpected<std::size_t> read(std::span<char> buffer) override;
  // A target below 0 or beyond the length bound is an InvalidInput error.
  core::IoExpected<std::uint64_t> seek(std::int64_t offset, SeekOrigin origin);
  core::IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override;
  core::IoExpected<std::uint64_t> seek_end() override;
  // Puts the file back at the recorded position and answers it.
  core::IoExpected<std::uint64_t> report_position();

 private:
  core::IoExpected<std::uint64_t> move_to(std::uint64_t target);

  SharedCounter encoded_;
  core::DetectionFile& file_;
  SharedFlag mask_;
  ArchiveBudget budget_;
  std::filesystem::path path_;
  std::uint64_t position_ = 0;
  std::uint64_t mask_boundary_;
  std::uint64_t length_bound_;
};

}  // namespace quorvanta::engines::archive
