/*
 * Walks the records of an XLS stream to measure it against a budget, keeping extents and size
 * estimates instead of cell values. The globals must be read first, because they yield the sheet
 * offsets and the per-string estimates that the walk of each sheet looks up. The text estimate
 * runs on from sheet to sheet, so it is charged for the workbook as a whole.
 */
#include "core/sheet/biff_scan.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/detect/little_endian.h"
#include "core/sheet/biff_strings.h"

namespace quorvanta::core::sheet {

namespace {

using namespace biff;

constexpr std::string_view kTruncated = "invalid or truncated XLS BIFF record";
constexpr std::string_view kBadSst = "invalid XLS shared string table";

bool is_cell_record(std::uint16_t type) {
  switch (type) {
    case kFormula: case kMulRk: case kRString: case kLabelSst:
    case kNumber: case kLabel: case kBoolErr: case kRk:
      return true;
    default:
      return false;
  }
}

std::uint64_t add64(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  // Saturates at the maximum instead of wrapping, so an overflowing estimate cannot look small to
  // the budget check.
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The data is a view into the scanned stream, without the four header bytes, and is valid only as
// long as the stream is.
struct Record {
  std::uint16_t type = 0;
  std::string_view data;
};

// Meant for one run per object: offsets, estimates and totals are never reset. Path and budget are
// held by reference and must outlive the scan.
class BiffScan {
 public:
  BiffScan(std::string_view stream, const std::filesystem::path& path, const SheetBudget& budget)
      : stream_(stream), path_(path), budget_(budget) {}

  Result<void> run();

 private:
  std::unexpected<Error> fail(ErrorKind kind, std::string_view detail) const {
    return std::unexpected(sheet_error(kind, path_, std::string(detail)));
  }
  std::unexpected<Error> truncated() const { return fail(ErrorKind::DecodeFailed, kTruncated); }

  // The record at `at` (at least 4 bytes remain there).
  Result<Record> record_at(std::size_t at) const {
    const std::size_t length = le16(stream_, at + 2);
    // The header counts too: a length of 10 needs 14 bytes from the record's start. Subtracting
    // the position from the size cannot wrap while the precondition holds.
    if (stream_.size() - at < length + 4) return truncated();
    return Record{le16(stream_, at), stream_.substr(at + 4, length)};
  }

  Result<void> globals();
  Result<void> shared_strings(std::size_t sst_at, std::string_view first);
  Result<void> sheet(std::uint32_t offset);

  std::string_view stream_;
  const std::filesystem::path& path_;
  const SheetBudget& budget_;
  std::vector<std::uint32_t> sheet_offsets_;
  // One entry per shared string, in table order, so a cell's string index can be used directly.
  std::vector<std::uint64_t> string_estimates_;
  bool biff5_ = false;
  std::uint64_t cell_total_ = 0;
  std::uint64_t text_estimate_ = 0;
};

Result<void> BiffScan::run() {
  // Too short for one record header, so there is nothing to measure. The globals loop relies on at
  // least four bytes being present at its start.
  if (stream_.size() <= 3) return {};
  QV_TRY(globals());
  for (const std::uint32_t offset : sheet_offsets_) QV_TRY(sheet(offset));
  return {};
}

Result<void> BiffScan::globals() {
  std::size_t at = 0;
  if (stream_.size() >= 6 && le16(stream_, 0) == kBof) biff5_ = le16(stream_, 4) == kBiff5;
  for (;;) {
    QV_TRY(check_sheet_deadline(budget_, path_));
    // A record cut off by the end of the stream ends the globals there, as
    // the reader reads them, once a sheet is known: the sheets are then
    // looked for at their offsets. Cut before any, the workbook is lost; a
    // cut FILEPASS still marks the file as protected, and is refused.
    if (stream_.size() - at - 4 < le16(stream_, at + 2) && !sheet_offsets_.empty() &&
        le16(stream_, at) != kFilePass) {
      return {};
    }
    const Record record = QV_TRY(record_at(at));
    switch (record.type) {
      case kBoundSheet:
        if (record.data.size() < 4) return truncated();
        sheet_offsets_.push_back(le32(record.data, 0));
        // Tested after the append, so exactly as many sheets as the limit are accepted and the
        // next one fails.
        if (sheet_offsets_.size() > budget_.entry_limit()) {
          return fail(ErrorKind::LimitsExceeded, "worksheet count limit exceeded");
        }
        break;
      case kSst:
        // The position is not moved past the continuation records read there; this loop steps over
        // them one by one as unhandled types.
        QV_TRY(shared_strings(at, record.data));
        break;
      case kFilePass:
        return fail(ErrorKind::UnsupportedInput, "encrypted/password-protected XLS is unsupported");
      case kEof:
        return {};
      default:
        break;
    }
    at += 4 + record.data.size();
    // Upholds the four-byte precondition for the next round; a shorter rest ends the globals
    // without an error, even with no end record.
    if (stream_.size() - at < 4) return {};
  }
}

Result<void> BiffScan::shared_strings(std::size_t sst_at, std::string_view first) {
  // A string table can run on through continuation records, so the pieces are gathered first and
  // the cursor reads across them.
  std::vector<std::string_view> pieces{first};
  std::size_t next = sst_at + 4 + first.size();
  while (stream_.size() - next >= 2 && le16(stream_, next) == kContinue) {
    if (stream_.size() - next < 4) return truncated();
    const Record piece = QV_TRY(record_at(next));
    pieces.push_back(piece.data);
    next += 4 + piece.data.size();
  }
  SstCursor cursor(pieces);
  const auto bad = [&] { return fail(ErrorKind::DecodeFailed, kBadSst); };
  // These eight bytes are skipped unread: the number of strings follows from what the pieces hold.
  if (!cursor.skip(8)) return bad();
  std::vector<std::uint64_t> estimates;
  while (!cursor.at_end()) {
    QV_TRY(check_sheet_deadline(budget_, path_));
    const auto count = cursor.number(2);
    const auto flags = cursor.number(1);
    if (!count || !flags) return bad();
    // Collects the bytes that follow the characters: four per run plus the extension's size. Three
    // runs and an extension of 20 give 32. Both sizes stand before the characters, runs first, so
    // the reading order is fixed.
    std::uint64_t trailing = 0;
    if ((*flags & 0x08) != 0) {
      const auto runs = cursor.number(2);
      if (!runs) return bad();
      trailing += 4ull * *runs;
    }
    if ((*flags & 0x04) != 0) {
      const auto extension = cursor.number(4);
      if (!extension) return bad();
      trailing += *extension;
    }
    if (!cursor.characters(*count, (*flags & 0x01) != 0) || !cursor.skip(trailing)) return bad();
    // Three bytes is the most a UTF-16 unit takes in UTF-8, so 10 characters are estimated at 30.
    estimates.push_back(3ull * *count);
    // Passes the running total, 32 bytes for each string so far, not the increase, so an oversized
    // table can be stopped while it is being read.
    QV_TRY(charge_sheet_bytes(budget_, 32ull * estimates.size(), path_));
  }
  string_estimates_ = std::move(estimates);
  return {};
}

Result<void> BiffScan::sheet(std::uint32_t offset) {
  // An offset equal to the size is accepted and gives an empty sheet; a larger one would make the
  // subtraction in the loop wrap.
  if (offset > stream_.size()) return truncated();
  std::uint32_t max_row = 0;
  std::uint32_t max_column = 0;
  std::size_t at = offset;
  // An embedded chart brings a BOF ... EOF of its own inside the sheet's.
  std::uint32_t depth = 0;
  while (stream_.size() - at >= 4) {
    QV_TRY(check_sheet_deadline(budget_, path_));
    // A record cut off by the end of the stream ends the sheet there.
    if (stream_.size() - at - 4 < le16(stream_, at + 2)) break;
    const Record record = QV_TRY(record_at(at));
    const std::string_view data = record.data;
    if (is_cell_record(record.type)) {
      if (data.size() < 2 || (record.type != kMulRk && data.size() < 4)) return truncated();
      const std::uint32_t row = le16(data, 0);
      // A kMulRk record covers several columns and keeps the last one in its final two bytes; the
      // other cell records have a single column at offset 2.
      const std::uint32_t column = record.type == kMulRk ? le16(data, data.size() - 2) : le16(data, 2);
      // Indexes count from zero, extents from one: row 4, column 2 means at least 5 rows and 3
      // columns.
      max_row = std::max(max_row, row + 1);
      max_column = std::max(max_column, column + 1);
      // The check inside the loop gets a copy of the running total; cell_total_ itself is passed
      // only once per sheet, at the end.
      std::uint64_t scratch = cell_total_;
      QV_TRY(check_sheet_cells(budget_, max_row, max_column, scratch, path_));
    } else if (record.type == kDimensions) {
      // The extent as the writer recorded it: 16-bit rows in BIFF5 (and in
      // any record of 10 bytes, as some BIFF8 writers lay it out), 32-bit rows
      // in BIFF8. Bytes past the fields are padding. A record too short for
      // its fields, or whose limits lie below its first row or column, is not
      // used: the cells give the extent.
      const bool narrow = data.size() == 10 || (biff5_ && data.size() != 14);
      std::uint32_t first_row = 0, row_limit = 0, first_column = 0, column_limit = 0;
      bool usable = data.size() >= (narrow ? 8u : 12u);
      if (usable && narrow) {
        first_row = le16(data, 0);
        row_limit = le16(data, 2);
        first_column = le16(data, 4);
        column_limit = le16(data, 6);
      } else if (usable) {
        first_row = le32(data, 0);
        row_limit = le32(data, 4);
        first_column = le16(data, 8);
        column_limit = le16(data, 10);
      }
      usable = usable && row_limit >= first_row && column_limit >= first_column;
      std::uint64_t scratch = cell_total_;
      if (usable) {
        // An extent of zero rows or columns is checked as one.
        QV_TRY(check_sheet_cells(budget_, std::max<std::uint32_t>(row_limit, 1),
                                 std::max<std::uint32_t>(column_limit, 1), scratch, path_));
      }
    }
    switch (record.type) {
      case kRString: case kLabel: case kString:
        // Counts the whole payload, leading fields included, at three bytes for each byte.
        text_estimate_ = add64(text_estimate_, 3ull * data.size());
        break;
      case kLabelSst: {
        if (data.size() < 10) return truncated();
        const std::uint32_t index = le32(data, 6);
        // Without a shared string table the list is empty, so any index fails here.
        if (index >= string_estimates_.size()) return truncated();
        text_estimate_ = add64(text_estimate_, string_estimates_[index]);
        break;
      }
      default:
        break;
    }
    QV_TRY(charge_sheet_bytes(budget_, text_estimate_, path_));
    // The sheet's own BOF is not counted, so an EOF at depth 0 ends the sheet. A chart's BOF
    // raises the depth to 1 and its EOF brings it back to 0.
    if (record.type == kBof && at != offset) ++depth;
    if (record.type == kEof) {
      if (depth == 0) break;
      --depth;
    }
    at += 4 + data.size();
  }
  // Only the cells met give the final extent; the recorded dimensions were checked above but do
  // not enter it.
  return check_sheet_cells(budget_, max_row, max_column, cell_total_, path_);
}

}  // namespace

Result<void> bound_biff_workbook(std::string_view stream, const std::filesystem::path& path,
                                 const SheetBudget& budget) {
  return BiffScan(stream, path, budget).run();
}

}  // namespace quorvanta::core::sheet
