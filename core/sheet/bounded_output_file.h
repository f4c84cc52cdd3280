// BoundedOutputFile: the seekable byte sink every spreadsheet writer writes
// through. Before every write and around every seek it checks cancellation,
// the deadline and the output byte limit; nothing is written past the limit.
// A failed check is kept in the file's error slot and reaches the writer as
// an I/O error carrying the same Error, so whatever the writer makes of it,
// the driver reports the check's Error (take_sheet_output_error).
//
// Thread-safety: one writer thread. The descriptor is borrowed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/detect/detection_file.h"
#include "core/sheet/sheet_budget.h"

namespace quorvanta::core::sheet {

enum class SheetSeekFrom : std::uint8_t { Start, Current, End };

class BoundedOutputFile {
 public:
  BoundedOutputFile(std::filesystem::path path, int fd, const SheetBudget& budget)
      : path_(std::move(path)), fd_(fd), budget_(budget) {}

  IoExpected<void> write_all(std::span<const char> bytes);
  IoExpected<std::uint64_t> seek(SheetSeekFrom whence, std::int64_t offset);
  IoExpected<std::uint64_t> tell() { return seek(SheetSeekFrom::Current, 0); }

  std::uint64_t position() const { return position_; }
  const std::filesystem::path& path() const { return path_; }
  const std::optional<Error>& error_slot() const { return error_slot_; }

 private:
  friend IoExpected<void> check_sheet_output(BoundedOutputFile& file, std::uint64_t new_position);

  std::filesystem::path path_;
  std::optional<Error> error_slot_;
  int fd_;
  const SheetBudget& budget_;
  std::uint64_t position_ = 0;
};

// Cancellation, the deadline, then `new_position` against the output byte
// limit (ending exactly at it passes). A failure fills the error slot and
// comes back as an I/O error of kind Other carrying the Error.
IoExpected<void> check_sheet_output(BoundedOutputFile& file, std::uint64_t new_position);

// The job's result once a writer has finished with `file`: the Error in the
// slot when there is one, whatever the writer answered; else its own result.
template <class T>
Result<T> take_sheet_output_error(const BoundedOutputFile& file, Result<T> written) {
  if (file.error_slot()) return std::unexpected(*file.error_slot());
  return written;
}

}  // namespace quorvanta::core::sheet
