// The XLS reader over the BIFF8 (or BIFF5) workbook stream: sheet names and offsets,
// the shared strings, the cell formats and the date system from the globals,
// then each worksheet's cell records (numbers, RK numbers, labels, booleans
// and errors, formulas with their cached results).
#include <bit>
#include <cstring>

#include "core/detect/little_endian.h"
#include "core/sheet/biff_strings.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_readers.h"

namespace quorvanta::core::sheet {

namespace {

using namespace biff;

struct Record {
  std::uint16_t type = 0;
  std::string_view data;
};

std::optional<SheetErrorCode> biff_error(std::uint8_t code) {
  switch (code) {
    case 0x00: return SheetErrorCode::EmptyIntersection;
    case 0x07: return SheetErrorCode::DivisionByZero;
    case 0x0F: return SheetErrorCode::WrongValueType;
    case 0x17: return SheetErrorCode::InvalidReference;
    case 0x1D: return SheetErrorCode::UndefinedName;
    case 0x24: return SheetErrorCode::InvalidNumber;
    case 0x2A: return SheetErrorCode::NotAvailable;
    case 0x2B: return SheetErrorCode::DataFetching;
    default: return std::nullopt;
  }
}

double rk_number(std::uint32_t rk, bool& integer, std::int64_t& whole) {
  const bool hundredths = (rk & 0x01) != 0;
  if ((rk & 0x02) != 0) {
    const auto value = static_cast<std::int32_t>(rk) >> 2;
    integer = !hundredths;
    whole = value;
    return hundredths ? value / 100.0 : static_cast<double>(value);
  }
  integer = false;
  const double value = std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
  return hundredths ? value / 100.0 : value;
}

class XlsReader {
 public:
  XlsReader(std::string_view stream, const std::filesystem::path& path, const SheetBudget& budget)
      : stream_(stream), path_(path), budget_(budget) {}

  Result<Workbook> run() {
    QV_TRY(globals());
    QV_TRY(check_sheet_names(names_, path_, budget_.entry_limit()));
    Workbook workbook;
    std::uint64_t cell_total = 0;
    std::uint64_t text_total = 0;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      QV_TRY(check_sheet_deadline(budget_, path_));
      SheetBuilder builder(names_[i], path_, budget_, text_total);
      std::uint64_t comments = 0;
      QV_TRY(sheet(offsets_[i], builder, comments));
      workbook.sheets.push_back(QV_TRY(builder.finish(cell_total)));
      workbook.sheets.back().comments_left_out = comments;
    }
    return workbook;
  }

 private:
  std::unexpected<Error> bad(std::string_view message) const {
    return std::unexpected(reader_error_to_error(message, path_));
  }

  std::optional<Record> record_at(std::size_t at) const {
    if (at > stream_.size() || stream_.size() - at < 4) return std::nullopt;
    const std::size_t length = le16(stream_, at + 2);
    if (stream_.size() - at - 4 < length) return std::nullopt;
    return Record{le16(stream_, at), stream_.substr(at + 4, length)};
  }

  // An XLUnicodeString (16-bit count) or ShortXLUnicodeString (8-bit count)
  // held in one record, from `at`; in BIFF5 the count and then the bytes in
  // the workbook's code page.
  std::optional<std::string> record_string(std::string_view data, std::size_t at, bool short_count) const {
    if (biff5_) {
      const std::size_t head = short_count ? 1 : 2;
      if (data.size() < at + head) return std::nullopt;
      const std::size_t count = short_count ? static_cast<unsigned char>(data[at]) : le16(data, at);
      if (data.size() - at - head < count) return std::nullopt;
      std::string out;
      append_biff5_characters(data.substr(at + head, count), code_page_, out);
      return out;
    }
    const std::size_t head = short_count ? 2 : 3;
    if (data.size() < at + head) return std::nullopt;
    const std::size_t count = short_count ? static_cast<unsigned char>(data[at]) : le16(data, at);
    const auto flags = static_cast<unsigned char>(data[at + head - 1]);
    std::size_t from = at + head;
    if ((flags & 0x08) != 0) from += 2;
    if ((flags & 0x04) != 0) from += 4;
    const std::size_t width = (flags & 0x01) != 0 ? 2 : 1;
    if (data.size() < from || (data.size() - from) / width < count) return std::nullopt;
    std::string out;
    append_biff_characters(data.substr(from, count * width), width == 2, out);
    return out;
  }

  Result<void> globals() {
    std::size_t at = 0;
    if (const auto bof = record_at(0); bof && bof->type == kBof && bof->data.size() >= 2) {
      biff5_ = le16(bof->data, 0) == kBiff5;
    }
    while (const auto record = record_at(at)) {
      QV_TRY(check_sheet_deadline(budget_, path_));
      switch (record->type) {
        case kCodePage:
          if (record->data.size() >= 2) code_page_ = le16(record->data, 0);
          break;
        case kBoundSheet: {
          if (record->data.size() < 8) return bad("invalid XLS sheet record");
          const auto name = record_string(record->data, 6, true);
          if (!name) return bad("invalid XLS sheet name");
          // Only worksheets carry cells; chart and macro sheets are left out.
          if (static_cast<unsigned char>(record->data[5]) == 0) {
            offsets_.push_back(le32(record->data, 0));
            names_.push_back(*name);
          }
          break;
        }
        case kDateMode:
          if (record->data.size() >= 2) date1904_ = le16(record->data, 0) == 1;
          break;
        case kFormat: {
          if (record->data.size() < 2) return bad("invalid XLS format record");
          // BIFF5 counts a format's bytes in one byte.
          const auto code = record_string(record->data, 2, biff5_);
          if (!code) return bad("invalid XLS format record");
          formats_.emplace_back(le16(record->data, 0), classify_number_format(*code));
          break;
        }
        case kXf:
          if (record->data.size() < 4) return bad("invalid XLS cell format record");
          xf_formats_.push_back(le16(record->data, 2));
          break;
        case kSst:
          QV_TRY(shared_strings(at, record->data));
          break;
        case kEof:
          return resolve_formats();
        default:
          break;
      }
      at += 4 + record->data.size();
    }
    return resolve_formats();
  }

  Result<void> resolve_formats() {
    xf_kinds_.reserve(xf_formats_.size());
    for (const std::uint16_t id : xf_formats_) {
      NumberFormatKind kind = classify_builtin_number_format(id);
      for (const auto& [format_id, format_kind] : formats_) {
        if (format_id == id) kind = format_kind;
      }
      xf_kinds_.push_back(kind);
    }
    return {};
  }

  Result<void> shared_strings(std::size_t sst_at, std::string_view first) {
    std::vector<std::string_view> pieces{first};
    std::size_t next = sst_at + 4 + first.size();
    while (const auto piece = record_at(next)) {
      if (piece->type != kContinue) break;
      pieces.push_back(piece->data);
      next += 4 + piece->data.size();
    }
    SstCursor cursor(pieces);
    if (!cursor.skip(8)) return bad("invalid XLS shared string table");
    std::uint64_t charged = 0;
    while (!cursor.at_end()) {
      QV_TRY(check_sheet_deadline(budget_, path_));
      const auto count = cursor.number(2);
      const auto flags = cursor.number(1);
      if (!count || !flags) return bad("invalid XLS shared string table");
      std::uint64_t trailing = 0;
      if ((*flags & 0x08) != 0) {
        const auto runs = cursor.number(2);
        if (!runs) return bad("invalid XLS shared string table");
        trailing += 4ull * *runs;
      }
      if ((*flags & 0x04) != 0) {
        const auto extension = cursor.number(4);
        if (!extension) return bad("invalid XLS shared string table");
        trailing += *extension;
      }
      std::string text;
      if (!cursor.read_characters(*count, (*flags & 0x01) != 0, text) || !cursor.skip(trailing)) {
        return bad("invalid XLS shared string table");
      }
      charged += text.size() + sizeof(std::string);
      QV_TRY(charge_sheet_bytes(budget_, charged, path_));
      strings_.push_back(std::move(text));
    }
    return {};
  }

  ReaderCell number_cell(std::uint16_t xf, double value) const {
    const NumberFormatKind kind = xf < xf_kinds_.size() ? xf_kinds_[xf] : NumberFormatKind::Number;
    if (kind == NumberFormatKind::Number) return value;
    return ReaderSerialDate{value, kind == NumberFormatKind::Duration,
                            date1904_ ? DateSystem::Base1904 : DateSystem::Base1900,
                            kind == NumberFormatKind::Time};
  }

  ReaderCell rk_cell(std::uint16_t xf, std::uint32_t rk) const {
    bool integer = false;
    std::int64_t whole = 0;
    const double value = rk_number(rk, integer, whole);
    const NumberFormatKind kind = xf < xf_kinds_.size() ? xf_kinds_[xf] : NumberFormatKind::Number;
    if (integer && kind == NumberFormatKind::Number) return whole;
    return number_cell(xf, value);
  }

  // The sheet's cells into `builder`; `comments` counts its cell comments,
  // which carry no value.
  Result<void> sheet(std::uint32_t offset, SheetBuilder& builder, std::uint64_t& comments) {
    const auto bof = record_at(offset);
    if (!bof || bof->type != kBof) return bad("XLS worksheet does not start with a BOF record");
    std::size_t at = offset + 4 + bof->data.size();
    std::uint32_t last_row = std::numeric_limits<std::uint32_t>::max();
    // The BOF ... EOF of an embedded chart inside the sheet's: its records
    // are the chart's, and its EOF does not end the sheet.
    std::uint32_t depth = 0;
    while (const auto record = record_at(at)) {
      at += 4 + record->data.size();
      const std::string_view data = record->data;
      if (record->type == kBof) {
        ++depth;
        continue;
      }
      if (record->type == kEof) {
        if (depth == 0) return {};
        --depth;
        continue;
      }
      if (depth > 0) continue;
      if (record->type == kNote) {
        // A BIFF5 comment longer than one record goes on in NOTE records
        // whose row is 0xFFFF; BIFF8 has one NOTE per comment.
        if (!biff5_ || data.size() < 2 || le16(data, 0) != 0xFFFF) ++comments;
        continue;
      }
      const bool cell = record->type == kNumber || record->type == kRk || record->type == kMulRk ||
                        record->type == kLabelSst || record->type == kLabel || record->type == kRString ||
                        record->type == kBoolErr || record->type == kFormula;
      if (!cell) continue;
      if (data.size() < 6) return bad("invalid or truncated XLS cell record");
      const std::uint32_t row = le16(data, 0);
      const std::uint32_t column = le16(data, 2);
      const std::uint16_t xf = le16(data, 4);
      if (row != last_row) {
        QV_TRY(check_sheet_deadline(budget_, path_));
        last_row = row;
      }
      switch (record->type) {
        case kNumber:
          if (data.size() < 14) return bad("invalid or truncated XLS cell record");
          QV_TRY(builder.add(row, column, number_cell(xf, std::bit_cast<double>(le64(data, 6)))));
          break;
        case kRk:
          if (data.size() < 10) return bad("invalid or truncated XLS cell record");
          QV_TRY(builder.add(row, column, rk_cell(xf, le32(data, 6))));
          break;
        case kMulRk: {
          if (data.size() < 6 || (data.size() - 6) % 6 != 0) return bad("invalid or truncated XLS cell record");
          const std::size_t count = (data.size() - 6) / 6;
          for (std::size_t k = 0; k < count; ++k) {
            const std::size_t base = 4 + 6 * k;
            QV_TRY(builder.add(row, column + static_cast<std::uint32_t>(k),
                               rk_cell(le16(data, base), le32(data, base + 2))));
          }
          break;
        }
        case kLabelSst: {
          if (data.size() < 10) return bad("invalid or truncated XLS cell record");
          const std::uint32_t index = le32(data, 6);
          if (index >= strings_.size()) return bad("XLS shared string index out of range");
          QV_TRY(builder.add(row, column, strings_[index]));
          break;
        }
        case kLabel:
        case kRString: {
          auto text = record_string(data, 6, false);
          if (!text) return bad("invalid XLS label record");
          QV_TRY(builder.add(row, column, std::move(*text)));
          break;
        }
        case kBoolErr: {
          if (data.size() < 8) return bad("invalid or truncated XLS cell record");
          const auto value = static_cast<std::uint8_t>(data[6]);
          if (data[7] == 0) {
            QV_TRY(builder.add(row, column, value != 0));
          } else {
            const auto code = biff_error(value);
            if (!code) return bad("unknown XLS error value");
            QV_TRY(builder.add(row, column, *code));
          }
          break;
        }
        case kFormula: {
          if (data.size() < 14) return bad("invalid or truncated XLS cell record");
          if (le16(data, 12) != 0xFFFF) {
            QV_TRY(builder.add(row, column, number_cell(xf, std::bit_cast<double>(le64(data, 6)))));
            break;
          }
          const auto kind = static_cast<std::uint8_t>(data[6]);
          if (kind == 0) {
            // The cached text follows in a STRING record, after the shared,
            // array or table formula the cell belongs to, if any.
            // Some writers leave it out: the cell then has no cached value.
            auto next = record_at(at);
            while (next && (next->type == kSharedFormula || next->type == kArray || next->type == kTable)) {
              at += 4 + next->data.size();
              next = record_at(at);
            }
            if (!next || next->type != kString) break;
            at += 4 + next->data.size();
            auto text = record_string(next->data, 0, false);
            if (!text) return bad("invalid XLS formula string");
            QV_TRY(builder.add(row, column, std::move(*text)));
          } else if (kind == 1) {
            QV_TRY(builder.add(row, column, data[8] != 0));
          } else if (kind == 2) {
            const auto code = biff_error(static_cast<std::uint8_t>(data[8]));
            if (!code) return bad("unknown XLS error value");
            QV_TRY(builder.add(row, column, *code));
          }
          break;
        }
        default:
          break;
      }
    }
    // The stream ends (or its last record is cut off) before the sheet's
    // EOF: what came before is the sheet, as Excel and LibreOffice read it.
    return {};
  }

  std::string_view stream_;
  const std::filesystem::path& path_;
  const SheetBudget& budget_;
  std::vector<std::string> names_;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::string> strings_;
  std::vector<std::pair<std::uint16_t, NumberFormatKind>> formats_;
  std::vector<std::uint16_t> xf_formats_;
  std::vector<NumberFormatKind> xf_kinds_;
  bool date1904_ = false;
  bool biff5_ = false;
  std::uint16_t code_page_ = 1252;
};

}  // namespace

Result<Workbook> read_xls_workbook(std::string_view stream, const std::filesystem::path& path,
                                   const SheetBudget& budget) {
  return XlsReader(stream, path, budget).run();
}

}  // namespace quorvanta::core::sheet
