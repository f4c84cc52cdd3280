// A ZIP whose end record is gone (a download cut short, a writer that never
// finished its directory), read as bsdtar's streaming reader reads it:
// member after member from the local headers at the file's start. The walk
// rebuilds the central directory those members would have had, so that every
// reader of a ZIP reads the result as it reads any other.
//
// Reads each member's 30-byte local header, name and extra field, and its
// data only where the header does not give its sizes: DEFLATE data is then
// decoded (and dropped) to find its end and the data descriptor after it.
// The walk ends at the first thing that is not a local header with its whole
// data inside the file, at stored data of unknown size, at a member that
// needs ZIP64, and at the caller's bounds; the members before it are kept.
// Stateless; safe on any thread (each call walks its own file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/detect/detection_file.h"

namespace quorvanta::core {

struct RebuiltZipDirectory {
  std::uint64_t members_end = 0;  // where the last member kept ends
  std::string directory;          // its central headers and end record
  std::uint64_t entries = 0;
};

struct ZipLocalWalkLimits {
  std::uint64_t max_entries = 0;          // at most 65535 in any case
  std::uint64_t max_directory_bytes = 0;  // the rebuilt directory's size
  // DEFLATE data read to find where members end whose sizes follow their
  // data, over the whole walk.
  std::uint64_t max_scanned_bytes = 0;
};

// None when the file's last 65557 bytes hold an end record's signature (its
// directory, sound or not, is the archive's word), when it does not start
// with a local header, or holds no whole member.
IoExpected<std::optional<RebuiltZipDirectory>> rebuild_zip_directory(DetectionFile& file,
                                                                     const ZipLocalWalkLimits& limits);

// `file` up to the members kept, followed by the rebuilt directory.
class RebuiltZipFile final : public DetectionFile {
 public:
  RebuiltZipFile(DetectionFile& file, const RebuiltZipDirectory& rebuilt)
      : file_(file), rebuilt_(rebuilt) {}
  IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override;
  IoExpected<std::uint64_t> seek_end() override;
  IoExpected<std::size_t> read(std::span<char> buffer) override;

 private:
  DetectionFile& file_;
  const RebuiltZipDirectory& rebuilt_;
  std::uint64_t position_ = 0;
};

}  // namespace quorvanta::core
