// Archives whose first bytes carry no signature the signature table knows:
// a Zstandard stream that opens with skippable frames (as pzstd and some
// packers write) and a Unix V7 TAR, whose header has no magic and is known
// by its checksum. Pure functions over the detection prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/detect/detection_file.h"
#include "core/format/signature_sniffer.h"

namespace quorvanta::core {

std::optional<SniffAnswer> sniff_archive_without_magic(std::string_view prefix);

// Where a ZIP begins that follows other data (a self-extracting stub, or
// `cat stub a.zip`): its end record's directory offset, counted from the
// ZIP's own start, puts the directory that many bytes early. 0 when the
// offsets count from the file's start (`zip -A`) and its first member comes
// after other data; nothing when the file holds no such ZIP.
IoExpected<std::optional<std::uint64_t>> zip_start_after_prefix(DetectionFile& file);

// The bytes of a file that hold a ZIP: from its start (after a stub, as
// zip_start_after_prefix finds it) to the end of its end record's comment.
// `end` is the file's size unless other data follows the ZIP.
struct ZipSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The ZIP of a file with a stub before it, padding after it, or both;
// nothing for a file without one, and for a plain ZIP (its first member at
// the start, nothing after it), which needs no span.
IoExpected<std::optional<ZipSpan>> find_embedded_zip(DetectionFile& file);

// `file` seen from `start` to `end` (the file's end when none), as though
// the bytes outside were not there.
class ShiftedDetectionFile final : public DetectionFile {
 public:
  ShiftedDetectionFile(DetectionFile& file, std::uint64_t start,
                       std::optional<std::uint64_t> end = std::nullopt)
      : file_(file), start_(start), end_(end) {}
  IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override;
  IoExpected<std::uint64_t> seek_end() override;
  IoExpected<std::size_t> read(std::span<char> buffer) override;

 private:
  DetectionFile& file_;
  std::uint64_t start_;
  std::optional<std::uint64_t> end_;
  std::uint64_t position_ = 0;  // in the file, when `end_` is set
};

}  // namespace quorvanta::core
