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

// `file` seen from `start` on, as though the bytes before were not there.
class ShiftedDetectionFile final : public DetectionFile {
 public:
  ShiftedDetectionFile(DetectionFile& file, std::uint64_t start) : file_(file), start_(start) {}
  IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override;
  IoExpected<std::uint64_t> seek_end() override;
  IoExpected<std::size_t> read(std::span<char> buffer) override { return file_.read(buffer); }

 private:
  DetectionFile& file_;
  std::uint64_t start_;
};

}  // namespace quorvanta::core
