/*
 * Turns the bytes of an xlsx, ods, xls, csv or tsv spreadsheet into a Workbook. open_spreadsheet
 * checks the opened file against its intake record, read_workbook loads it within the budget, and
 * read_workbook_bytes applies the container bounds before it picks a reader. Delimited text is
 * parsed here. SheetBuilder is the cell store for format readers: it charges a cell before storing
 * it, and its finish() comes last because it moves the sheet out.
 */
#include "core/sheet/workbook_reading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "core/error/utf8.h"
#include "core/sheet/workbook_readers.h"
#include "core/sheet/xls_container_bounds.h"
#include "core/sheet/zip_spreadsheet_bounds.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"

namespace quorvanta::core::sheet {

namespace {

constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

std::unexpected<Error> fail(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return std::unexpected(sheet_error(kind, path, std::string(detail)));
}

// Keeps a running total from wrapping back under a ceiling: adding 10 to a total 4 below the
// largest u64 gives the largest u64, not 5.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

bool is_delimited_space(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// Picks the error kind from the words of the message. Only the lowered copy is searched, so
// "Encrypted" matches while the caller still sees the message as it was written.
Error classify_reader_message(std::string_view message, const std::filesystem::path& path) {
  std::string lowered(message);
  std::ranges::transform(lowered, lowered.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const bool feature = lowered.find("password") != std::string::npos || lowered.find("encrypt") != std::string::npos;
  return sheet_error(feature ? ErrorKind::UnsupportedInput : ErrorKind::DecodeFailed, path, std::string(message));
}

Error reader_error_to_error(std::string_view message, const std::filesystem::path& path) {
  return sheet_error(ErrorKind::DecodeFailed, path, std::string(message));
}

// Sorting views brings equal names side by side, so one pass over neighbours finds a duplicate
// without copying the strings. Names are compared byte for byte: "Data" and "data" count as two
// names.
Result<void> check_sheet_names(std::span<const std::string> names, const std::filesystem::path& path,
                               std::uint64_t entry_limit) {
  if (names.empty()) return fail(ErrorKind::DecodeFailed, path, "workbook has no worksheets");
  if (names.size() > entry_limit) return fail(ErrorKind::LimitsExceeded, path, "worksheet count limit exceeded");
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::ranges::sort(sorted);
  if (std::ranges::adjacent_find(sorted) != sorted.end()) {
    return fail(ErrorKind::UnsupportedInput, path, "duplicate worksheet names are unsupported");
  }
  return {};
}

Result<void> SheetBuilder::add(std::uint32_t row, std::uint32_t column, ReaderCell data) {
  // Looked at before the conversion, which consumes `data`. Only the first such cell keeps its
  // position and serial; later ones just raise the count that finish() reports.
  if (serial_date_out_of_range(data)) {
    if (odd_dates_++ == 0) {
      odd_date_row_ = row;
      odd_date_column_ = column;
      odd_date_serial_ = std::get<ReaderSerialDate>(data).serial;
    }
  }
  auto value = QV_TRY(convert_reader_cell(std::move(data), path_));
  // A cell without a value returns before store(), so it neither widens the extent nor uses up
  // budget.
  if (!value) return {};
  return store(row, column, std::move(*value));
}

Result<void> SheetBuilder::add_number(std::uint32_t row, std::uint32_t column, double number) {
  // The conversion's refusal of a non-finite number, with its text.
  if (!std::isfinite(number)) return add(row, column, number);
  return store(row, column, CellValue::number(number));
}

// Extent and text total grow before the checks, so a refused cell has already been counted. Text
// is charged per call: writing the same position twice charges both texts.
Result<void> SheetBuilder::charge(std::uint32_t row, std::uint32_t column, const CellValue& value) {
  rows_ = std::max(rows_, saturating_next(row));
  columns_ = std::max(columns_, saturating_next(column));
  if (value.holds_text()) {
    text_total_ = saturating_add(text_total_, value.as_text().size());
  }
  // The checks in full (clock included) once every few cells and whenever
  // one of them would fail; in between, the comparisons they make.
  const bool fits = rows_ <= kSheetMaxRows && columns_ <= kSheetMaxColumns &&
                    std::uint64_t{rows_} * columns_ <= budget_.cell_ceiling() &&
                    text_total_ <= budget_.byte_ceiling();
  // The counter is read before it is raised, so the first cell gets the full checks. A cell that
  // does not fit skips the counter and goes straight to them, which lets them produce the error.
  if (fits && (charged_++ % kSheetChecksPerClockRead) != 0 && !budget_.cancelled()) return {};
  // A throwaway total: the workbook's cell total is charged once, in finish(), when the extent is
  // final.
  std::uint64_t scratch = 0;
  QV_TRY(check_sheet_cells(budget_, rows_, columns_, scratch, path_));
  return charge_sheet_bytes(budget_, text_total_, path_);
}

Result<void> SheetBuilder::store(std::uint32_t row, std::uint32_t column, CellValue value) {
  QV_TRY(charge(row, column, value));
  sheet_.set(row, column, std::move(value));
  return {};
}

// Charges every cell before any is stored, so a failure leaves the sheet's cells as they were,
// though the extent and text total have moved on. Only after that are the parts given up to the
// sheet.
Result<void> SheetBuilder::store_cells(std::vector<std::vector<Cell>>& parts) {
  for (const std::vector<Cell>& part : parts) {
    for (const Cell& cell : part) QV_TRY(charge(cell.row, cell.column, cell.value));
  }
  sheet_.set_all(std::move(parts));
  return {};
}

void SheetBuilder::expect_cells(std::uint64_t cells) {
  sheet_.reserve(static_cast<std::size_t>(std::min(cells, budget_.cell_ceiling())));
}

Result<Worksheet> SheetBuilder::finish(std::uint64_t& cell_total) {
  // The extent is charged as rows times columns, not as the number of stored cells: a single cell
  // at row 9, column 4 (both from 0) makes it 10 x 5, or 50.
  QV_TRY(check_sheet_cells(budget_, rows_, columns_, cell_total, path_));
  if (odd_dates_ > 0) {
    // The note names the first date in full and gives the rest as a count, hence the minus one. It
    // reads sheet_.name, so it has to be made before the sheet is moved out.
    sheet_.notes.push_back(
        out_of_range_date_note(sheet_.name, odd_date_row_, odd_date_column_, odd_date_serial_, odd_dates_ - 1));
  }
  sheet_.finish();
  sheet_.row_count = rows_;
  sheet_.column_count = columns_;
  return std::move(sheet_);
}

xml::XmlReaderOptions sheet_xml_options(const SheetBudget& budget) {
  xml::XmlReaderOptions options;
  options.namespaces = true;
  options.doctype = xml::XmlDoctype::Refuse;
  options.limits.input_bytes = std::numeric_limits<std::uint64_t>::max();
  options.limits.nodes = std::numeric_limits<std::uint64_t>::max();
  options.limits.attributes = std::numeric_limits<std::uint64_t>::max();
  options.limits.content_bytes = std::numeric_limits<std::uint64_t>::max();
  // The minimum is taken before the cast. Cast first, a depth limit of 4,294,967,301 would become
  // 5; this way it becomes 1,048,576.
  options.limits.depth = static_cast<std::uint32_t>(std::min<std::uint64_t>(budget.depth_limit(), 1u << 20));
  options.limits.entity_declarations = 0;
  return options;
}

// A plain, case-sensitive byte search by length: a NUL byte does not end it, and a match inside a
// comment or CDATA section counts too.
bool has_xml_declarations(std::string_view text) {
  const auto holds = [text](std::string_view needle) {
    return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
  };
  return holds("<!DOCTYPE") || holds("<!ENTITY");
}

Result<void> read_sheet_part_xml(std::string_view text, std::string_view part,
                                 xml::XmlHandler& handler, const std::filesystem::path& path,
                                 const SheetBudget& budget) {
  const xml::XmlReaderOptions options = sheet_xml_options(budget);
  // The document type is looked for here too: a part the reader follows
  // need not carry an .xml name, so the pre-parse scan may not have seen it.
  if (has_xml_declarations(text)) {
    return fail(ErrorKind::UnsupportedInput, path, "XML declarations/entities are unsupported");
  }
  const xml::XmlResult result = xml::read_xml(text, options, handler);
  if (result) return {};
  const xml::XmlFailure& failure = result.error();
  // The handler's own error goes first, so that a refusal raised while handling cells, such as an
  // exceeded budget, keeps its kind instead of being reported as malformed XML.
  if (failure.kind == xml::XmlFailure::Kind::Handler && failure.handler_error) {
    return std::unexpected(*failure.handler_error);
  }
  if (failure.kind == xml::XmlFailure::Kind::Limit && failure.limit == xml::XmlLimit::EntityDeclarations) {
    return fail(ErrorKind::UnsupportedInput, path, "XML declarations/entities are unsupported");
  }
  if (failure.description.find("document type") != std::string::npos) {
    return fail(ErrorKind::UnsupportedInput, path, "XML declarations/entities are unsupported");
  }
  return std::unexpected(classify_reader_message(
      "malformed spreadsheet XML in " + std::string(part) + ": " + xml::xml_failure_text(failure), path));
}

Result<Workbook> read_delimited_workbook(std::string_view bytes, char delimiter, const std::filesystem::path& path,
                                         const SheetBudget& budget) {
  static const std::string kName = "Sheet1";
  QV_TRY(check_sheet_names(std::span(&kName, 1), path, budget.entry_limit()));
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // UTF-16 after its byte-order mark, as text files have it: read as its
  // UTF-8, charged against the byte ceiling.
  // UTF-16LE without its mark is told by its NUL bytes, as text files are.
  std::optional<std::string> decoded;
  // Tested ahead of the marks because it decides how many bytes to skip: unmarked text is decoded
  // from its first byte as little-endian, marked text from its third, with FE FF meaning
  // big-endian.
  const bool unmarked = looks_like_unmarked_utf16le(bytes);
  if (unmarked || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    decoded = unmarked ? utf16_to_utf8(bytes, false) : utf16_to_utf8(bytes.substr(2), bytes[0] == '\xFE');
    if (!decoded) return fail(ErrorKind::DecodeFailed, path, "delimited text is not valid UTF-16");
    QV_TRY(charge_sheet_bytes(budget, decoded->size(), path));
    // From here `bytes` views `decoded`, which therefore has to live outside this block until
    // parsing ends.
    bytes = *decoded;
    // A mark that survives decoding would otherwise become the first characters of the first
    // field.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  }
  if (const auto fault = find_utf8_fault(bytes)) {
    return fail(ErrorKind::DecodeFailed, path, "delimited text is not UTF-8: " + utf8_fault_text(*fault));
  }
  Worksheet sheet(kName);
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  std::vector<std::string> fields;
  std::string field;
  std::size_t at = 0;
  const std::size_t size = bytes.size();
  const char* const data = bytes.data();
  // A line with nothing on it is a record of one empty field, as in every
  // spreadsheet program; only a line end at the very end of the input starts
  // no record.
  while (at < size) {
    QV_TRY(check_sheet_deadline(budget, path));
    fields.clear();
    bool record_done = false;
    while (!record_done) {
      field.clear();
      // A quote opens a quoted field only as the field's first byte. Inside, delimiters and line
      // ends are plain text and a doubled quote stands for one: "a""b"c is read as a"bc, the
      // trailing c being added by the unquoted step below.
      if (at < size && data[at] == '"') {
        ++at;
        for (;;) {
          const void* quote = std::memchr(data + at, '"', size - at);
          if (quote == nullptr) {
            // An unclosed quote runs to the end of the input.
            field.append(data + at, size - at);
            at = size;
            break;
          }
          const auto q = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
          field.append(data + at, q - at);
          at = q + 1;
          if (at < size && data[at] == '"') {
            field.push_back('"');
            ++at;
            continue;
          }
          break;
        }
      }
      // Unquoted bytes (or bytes after a closing quote) up to the delimiter
      // or the end of the line belong to the field as they stand.
      const std::size_t start = at;
      while (at < size && data[at] != delimiter && !is_delimited_space(data[at])) ++at;
      field.append(data + start, at - start);
      fields.push_back(field);
      if (fields.size() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(ErrorKind::LimitsExceeded, path, "delimited column count overflow");
      }
      if (at < size && data[at] == delimiter) {
        // The record stays open after a delimiter even at the end of the input, so "a," yields two
        // fields, the second empty.
        ++at;
        continue;
      }
      // CR, LF and CR LF each end one record. The LF is taken together with a CR before it; left
      // behind, it would start an extra empty record.
      if (at < size && data[at] == '\r') ++at;
      if (at < size && data[at] == '\n' && at > 0 && data[at - 1] == '\r') {
        ++at;
      } else if (at < size && data[at] == '\n') {
        ++at;
      }
      record_done = true;
    }
    rows = rows == std::numeric_limits<std::uint32_t>::max() ? rows : rows + 1;
    // The widest record sets the column count. Shorter records get no filler cells: records of 2
    // and 3 fields make a sheet 3 columns wide with 5 cells.
    columns = std::max(columns, static_cast<std::uint32_t>(fields.size()));
    // Starts at zero for each record because the extent passed in already covers the records
    // before it.
    std::uint64_t total = 0;
    QV_TRY(check_sheet_cells(budget, rows, columns, total, path));
    // Fields stay text, so 12 is not turned into a number. Rows and columns only ascend here,
    // which keeps the cells in order without a call to the sheet's finish().
    for (std::uint32_t j = 0; j < fields.size(); ++j) sheet.set(rows - 1, j, CellValue::text(std::move(fields[j])));
  }
  sheet.row_count = rows;
  sheet.column_count = columns;
  Workbook workbook;
  workbook.sheets.push_back(std::move(sheet));
  return workbook;
}

Result<Workbook> read_workbook_bytes(std::string_view bytes, const std::filesystem::path& path,
                                     std::string_view format, const SheetBudget& budget) {
  std::string xls_stream;
  // The XML members' texts as the walk passed them: the reader parses those
  // very bytes instead of decompressing every member a second time.
  ZipMemberTexts texts;
  if (format == "xlsx") {
    // Checked before the ZIP walk so that a compound file named as xlsx gets this specific message
    // rather than a ZIP error.
    if (bytes.size() >= 8 && bytes.starts_with(kCompoundSignature)) {
      return fail(ErrorKind::UnsupportedInput, path,
                  "encrypted/password-protected or compound-document XLSX is unsupported");
    }
    QV_TRY(bound_zip_spreadsheet(bytes, path, budget, false, &texts));
  } else if (format == "ods") {
    QV_TRY(bound_zip_spreadsheet(bytes, path, budget, true, &texts));
  } else if (format == "xls") {
    xls_stream = QV_TRY(bound_xls_container(bytes, path, budget));
  } else if (format != "csv" && format != "tsv") {
    return fail(ErrorKind::UnsupportedInput, path, "unsupported spreadsheet format");
  }
  // Whatever escapes a reader on hostile input ends the read here.
  try {
    Result<Workbook> read = [&]() -> Result<Workbook> {
      if (format == "xlsx") return read_xlsx_workbook(bytes, path, budget, std::move(texts));
      if (format == "ods") return read_ods_workbook(bytes, path, budget, std::move(texts));
      if (format == "xls") return read_xls_workbook(xls_stream, path, budget);
      return read_delimited_workbook(bytes, format == "csv" ? ',' : '\t', path, budget);
    }();
    if (!read) return read;
    // A read that completes after the deadline still fails, even if the reader's last own check
    // passed.
    QV_TRY(check_sheet_deadline(budget, path));
    return read;
  } catch (...) {
    return fail(ErrorKind::DecodeFailed, path, "spreadsheet parser rejected malformed input");
  }
}

Result<Workbook> read_workbook(DetectionFile& file, const std::filesystem::path& path, std::string_view format,
                               const SheetBudget& budget, bool reading_output) {
  // The caller may have read from the file already, and the workbook has to be read from its first
  // byte.
  if (auto rewound = file.seek_to(0); !rewound) {
    return std::unexpected(error_from_io("rewind spreadsheet", path, std::move(rewound).error(), reading_output));
  }
  // The readers work on views into this string, so it is held until read_workbook_bytes returns.
  const std::string bytes = QV_TRY(read_spreadsheet_bounded(budget, file, path, reading_output));
  return read_workbook_bytes(bytes, path, format, budget);
}

Result<Workbook> open_spreadsheet(const IntakeRecord& input, std::string_view format, const SheetBudget& budget) {
  const std::filesystem::path& path = input.path;
  const platform::EntryRoute route = QV_TRY(open_pinned_input(input));
  auto fd = platform::route_open_file(route, false);
  if (!fd) return std::unexpected(error_from_io("open spreadsheet", path, std::move(fd).error(), false));
  struct stat status {};
  // The status comes from the open descriptor rather than the path, so the file compared with the
  // intake record is the one read below, even if the path is replaced meanwhile.
  if (platform::syscalls().fstat(fd->get(), &status) != 0) {
    return std::unexpected(error_from_io("open spreadsheet", path, IoError::from_errno(errno), false));
  }
  if (!pinned_status_matches(input, status)) {
    return fail(ErrorKind::SourceChanged, path, "source changed since intake");
  }
  FdDetectionFile file(fd->get());
  return read_workbook(file, path, format, budget, false);
}

}  // namespace quorvanta::core::sheet
