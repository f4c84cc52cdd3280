/*
 * Turns a Workbook in memory into an XLSX, ODS, CSV or TSV file on an open descriptor, and reads a
 * written file back to compare it with what was meant. write_workbook picks the writer by
 * extension. The two package formats build their XML whole in strings and then pass it through
 * ZipWriter and BoundedZipSink to the BoundedOutputFile, while delimited text goes there through a
 * small buffer. XLSX sheets are rendered before the styles and shared strings parts, because
 * rendering is what fills those two tables. The writers walk the cells in a single forward pass
 * and rely on them being ordered by row and then by column. verify_written_workbook is a separate
 * step for the same descriptor, to be run once writing has succeeded.
 */
#include "core/sheet/workbook_writing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "core/detect/detection_file.h"
#include "core/detect/zip_writer.h"
#include "core/error/utf8.h"
#include "core/sheet/bounded_output_file.h"
#include "core/sheet/cell_values.h"
#include "core/sheet/workbook_reading.h"

namespace quorvanta::core::sheet {

namespace {

// The backslash makes the T a literal character of the format code. The pattern shows a date as
// 2024-03-05T07:30:00.000, milliseconds included.
constexpr std::string_view kDateFormat = "yyyy-mm-dd\\Thh:mm:ss.000";
// Goes through NumberFormats like a caller's own code, so it takes a style only in workbooks that
// hold a time cell.
constexpr std::string_view kTimeFormat = "hh:mm:ss.000";
// Both the reserved size and the flush threshold of DelimitedWriter, so its buffer does not grow
// past this.
constexpr std::size_t kDelimitedBuffer = 8192;
// Sheet parts are large and rewritten rarely: a quick deflate level keeps
// the write well ahead of the re-read.
constexpr int kDeflateLevel = 1;

// Returns the unexpected wrapper itself, so that a writer with any Result type can return the call
// directly.
std::unexpected<Error> encode_failed(const std::filesystem::path& path, std::string detail) {
  return std::unexpected(sheet_error(ErrorKind::EncodeFailed, path, std::move(detail)));
}

// The ZIP writer's sink: every write goes through the bounded file.
class BoundedZipSink final : public ZipSink {
 public:
  explicit BoundedZipSink(BoundedOutputFile& file) : file_(file) {}
  std::expected<void, IoError> write(std::string_view bytes) override {
    // Bytes are gathered until at least 1 MiB is pending, so the many small writes of a package
    // become few file writes. A write below that threshold reports success before its bytes have
    // reached the file; an error for them appears at a later flush.
    pending_.append(bytes);
    if (pending_.size() >= (1u << 20)) return flush();
    return {};
  }
  std::expected<void, IoError> flush() override {
    // Whatever is still below the threshold reaches the file only through this call; destroying
    // the sink writes nothing.
    if (pending_.empty()) return {};
    auto written = file_.write_all(pending_);
    // Cleared whether or not the write succeeded, so failed bytes are not sent a second time by a
    // later flush.
    pending_.clear();
    return written;
  }

 private:
  BoundedOutputFile& file_;
  std::string pending_;
};

// Without a precision, to_chars gives the shortest text that reads back as the same double, such
// as 0.1 rather than 0.10000000000000001. That exactness lets a re-read value compare equal. The
// form is also independent of the locale, so the decimal sign is a point. The longest double takes
// 24 characters, hence ec is not tested.
void append_number(std::string& out, double value) {
  std::array<char, 32> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

void append_unsigned(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and ec needs
  // no test.
  std::array<char, 24> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

// Takes an unsigned char on purpose: where char is signed, the bytes of multi-byte UTF-8
// characters are negative and would all compare below 0x20.
bool xml_forbidden(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Escapes markup; CR as a reference so that it survives line-end
// normalisation. Control characters XML cannot carry go through `control`.
template <class Control>
void append_xml_text(std::string& out, std::string_view text, Control control) {
  // Works byte by byte; UTF-8 sequences pass through unchanged because their bytes are 0x80 or
  // above and match no case. What happens to a forbidden character is up to the caller: cell text
  // in XLSX escapes it, ODS records it as a failure, and other places drop it.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default:
        if (xml_forbidden(static_cast<unsigned char>(c))) {
          control(out, static_cast<unsigned char>(c));
        } else if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' &&
                   (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
          // U+FFFE and U+FFFF are no XML characters either.
          control(out, text[i + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
          // Skips the two remaining bytes of the three-byte sequence, which would otherwise be
          // copied out as a broken character.
          i += 2;
        } else {
          out.push_back(c);
        }
    }
  }
}

// Starts at the top four bits and always gives four digits, as the _xHHHH_ form needs: 0x1F
// becomes 001F. Values above 0xFFFF would lose their upper bits, but the callers pass at most
// that.
void append_hex4(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

// Package text: characters XML cannot carry become _xHHHH_, and a literal
// "_x" that would read as such an escape has its underscore escaped.
void append_xlsx_text(std::string& out, std::string_view text) {
  std::string guarded;
  std::string_view source = text;
  // Most text holds no "_x", and then the original view is escaped directly without a copy.
  if (text.find("_x") != std::string_view::npos) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The whole seven-character pattern must match, so "_x1" or "_xyz" stays as it is. The bound
      // i + 6 < size keeps each index below, and the four digits tested by all_of, inside the
      // text.
      if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
          std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2, text.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                      [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; })) {
        // Only the underscore is replaced and the loop goes on at the x: the literal "_x0041_"
        // becomes "_x005F_x0041_", which a reader turns back into "_x0041_". The closing
        // underscore is visited again, so an escape that starts right there is guarded too.
        guarded += "_x005F_";
        continue;
      }
      guarded.push_back(text[i]);
    }
    source = guarded;
  }
  // The guarding above has to come first. If it ran after this step, the escapes written here,
  // such as _x0001_ for the byte 0x01, would themselves be guarded and read back as literal text.
  append_xml_text(out, source, [](std::string& o, unsigned c) {
    o += "_x";
    append_hex4(o, c);
    o.push_back('_');
  });
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so a two-byte letter
// such as é counts once. Used for the length limit on worksheet names.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Changes only A to Z and leaves every other byte alone, so multi-byte characters cannot be
// damaged and the result does not depend on the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// ---- XLSX ----

constexpr std::string_view kContentTypesHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";

// write_xlsx_parts inserts the title's relationship just before the closing tag, so this text must
// keep ending in exactly </Relationships>, and rId2 must stay free.
constexpr std::string_view kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// Number formats beyond the date format, each once, in order of first use;
// the n-th has number format id 165 + n and cell format index 2 + n.
class NumberFormats {
 public:
  std::uint32_t style_of(const std::string& code) {
    // try_emplace inserts only when the code is new, so a repeated code returns its first index.
    // The plus 2 skips the two fixed cell formats that xlsx_styles writes first, general and
    // date-time: the first code gets style 2, the second style 3.
    const auto [it, added] = indices_.try_emplace(code, static_cast<std::uint32_t>(order_.size()));
    if (added) order_.push_back(code);
    return it->second + 2;
  }
  // The style of text that wraps within its column's width, at the top of
  // its cell; it takes the place of one code.
  std::uint32_t wrapped_text() {
    // Reserves the slot on first use and returns the same style afterwards. The empty string goes
    // only into order_, not into indices_, so style_of can never hand out this slot. With one code
    // before it, the wrapped style is 3 and the next new code gets style 4 with number format id
    // 167; id 166 stays unused.
    if (!wrapped_) {
      wrapped_ = order_.size();
      order_.emplace_back();
    }
    return static_cast<std::uint32_t>(*wrapped_) + 2;
  }
  const std::vector<std::string>& codes() const { return order_; }
  // An unset optional compares unequal to every index, so this is false throughout when no wrapped
  // text was asked for.
  bool is_wrapped_text(std::size_t i) const { return wrapped_ == i; }
  std::size_t number_format_count() const { return order_.size() - (wrapped_ ? 1 : 0); }

 private:
  std::unordered_map<std::string, std::uint32_t> indices_;
  std::vector<std::string> order_;
  // Position of the wrapped style in order_, kept so that xlsx_styles can write an alignment there
  // instead of a number format.
  std::optional<std::size_t> wrapped_;
};

// Handler for append_xml_text where a character XML cannot carry may be lost: format codes, the
// font name, the title and the page header.
void drop_control(std::string&, unsigned) {}

// Must run after the last sheet has been rendered, since every style index handed out by
// NumberFormats needs its entry here. Cells refer to formats purely by position, so the order of
// the xf elements has to match what style_of and wrapped_text returned.
std::string xlsx_styles(const NumberFormats& formats, std::string_view font) {
  const std::vector<std::string>& codes = formats.codes();
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts count=\"";
  // The extra one is the date format with id 164, which is written whether or not a date cell
  // exists.
  append_unsigned(out, formats.number_format_count() + 1);
  out += "\"><numFmt numFmtId=\"164\" formatCode=\"";
  append_xml_text(out, kDateFormat, drop_control);
  out += "\"/>";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The wrapped style has no format code. Its id is skipped rather than reused, which keeps 165
    // + i the same in this loop and in the one that writes the cell formats.
    if (formats.is_wrapped_text(i)) continue;
    out += "<numFmt numFmtId=\"";
    append_unsigned(out, 165 + i);
    out += "\" formatCode=\"";
    append_xml_text(out, codes[i], drop_control);
    out += "\"/>";
  }
  out +=
      "</numFmts>"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"";
  append_xml_text(out, font, drop_control);
  out +=
      "\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"";
  // Here the wrapped style does count, as it is a cell format of its own; the 2 stands for the
  // general and date-time formats written next.
  append_unsigned(out, codes.size() + 2);
  out +=
      "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (formats.is_wrapped_text(i)) {
      out += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
             "<alignment vertical=\"top\" wrapText=\"1\"/></xf>";
      continue;
    }
    out += "<xf numFmtId=\"";
    append_unsigned(out, 165 + i);
    out += "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
  }
  out +=
      "</cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";
  return out;
}

// The workbook's texts, each once, in order of first use.
class SharedStrings {
 public:
  std::uint32_t index_of(const std::string& text) {
    // Both the map key and the stored pointer refer to the caller's string, which saves a copy of
    // every text. The strings passed in must therefore stay alive and unmoved until part() has
    // run; write_xlsx_parts ensures this by taking them from a workbook it does not change.
    const auto [it, added] = indices_.try_emplace(std::string_view(text), static_cast<std::uint32_t>(order_.size()));
    if (added) order_.push_back(&text);
    // Counts every reference, repeated ones included. The texts a, b, a give the indices 0, 1, 0,
    // then count 3 and uniqueCount 2 in the part.
    ++uses_;
    return it->second;
  }
  std::string part() const {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
    append_unsigned(out, uses_);
    out += "\" uniqueCount=\"";
    append_unsigned(out, order_.size());
    out += "\">";
    for (const std::string* text : order_) {
      // XML readers may drop white space at the edges of a text unless it is marked as preserved.
      // The test for an empty text comes first because front() and back() need at least one
      // character.
      const bool edges = !text->empty() && (is_xml_space(text->front()) || is_xml_space(text->back()));
      out += edges ? "<si><t xml:space=\"preserve\">" : "<si><t>";
      append_xlsx_text(out, *text);
      out += "</t></si>";
    }
    out += "</sst>";
    return out;
  }
  bool empty() const { return order_.empty(); }

 private:
  static bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  std::unordered_map<std::string_view, std::uint32_t> indices_;
  std::vector<const std::string*> order_;
  std::uint64_t uses_ = 0;
};

// Every cell carries its reference: some readers place no cell without one.
// A width in characters as the file stores it: the characters plus the
// cell padding (5 pixels of a 7-pixel digit), in 1/256 steps.
void append_column_width(std::string& out, double characters) {
  // A width of 10 characters gives 75 / 7 * 256 = 2742.86, rounded down to 2742, and is stored as
  // 10.7109375. Because the result is a whole number of 1/256 steps, it prints exactly.
  const double stored = std::floor((characters * 7.0 + 5.0) / 7.0 * 256.0) / 256.0;
  append_number(out, stored);
}

// Both arguments count from zero while the written row counts from one: row 0, column 2 gives C1.
// Widening before the addition keeps the largest 32-bit row from wrapping to 0.
void append_cell_reference(std::string& out, std::uint32_t row, std::uint32_t column) {
  append_column_name(out, column);
  append_unsigned(out, std::uint64_t{row} + 1);
}

// Renders one sheet and, as a side effect, adds its texts and formats to the two tables shared by
// all sheets. A null layout means no widths, heights, merges, header or custom formats. The
// elements follow the order the format's schema demands: cols, sheetData, mergeCells,
// headerFooter.
Result<std::string> xlsx_sheet_xml(const Worksheet& sheet, const XlsxSheetLayout* layout, SharedStrings& strings,
                                   NumberFormats& formats, const std::filesystem::path& path,
                                   const SheetBudget& budget) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  if (layout != nullptr) {
    if (layout->column_widths.size() > kSheetMaxColumns) return encode_failed(path, "too many column widths");
    bool any = false;
    for (std::size_t c = 0; c < layout->column_widths.size(); ++c) {
      const double width = layout->column_widths[c];
      // Written as a negation so that NaN is skipped together with zero and negative widths; such
      // columns keep the default width. Infinity passes this line and is refused by the next.
      if (!(width > 0)) continue;
      if (!std::isfinite(width) || width > 255) return encode_failed(path, "column width out of range");
      // The cols element is opened by the first real width and closed only if one was found,
      // because an empty cols element is not valid in the schema.
      out += any ? "<col min=\"" : "<cols><col min=\"";
      any = true;
      append_unsigned(out, c + 1);
      out += "\" max=\"";
      append_unsigned(out, c + 1);
      out += "\" width=\"";
      append_column_width(out, width);
      out += "\" customWidth=\"1\"/>";
    }
    if (any) out += "</cols>";
  }
  out += "<sheetData>";
  // A rough guess of 20 bytes a cell, there only to save reallocations; longer output still grows
  // the string.
  out.reserve(out.size() + sheet.cells().size() * 20);
  bool in_row = false;
  std::uint32_t row = 0;
  for (const Cell& cell : sheet.cells()) {
    QV_TRY(check_sheet_deadline(budget, path));
    if (cell.row >= kSheetMaxRows || cell.column >= kSheetMaxColumns) {
      return encode_failed(path, "cell position outside the worksheet grid");
    }
    // The flag is needed because row starts at 0 and would match a first cell in row 0, leaving it
    // without a row element. A new row opens whenever the number changes, so cells of one row must
    // be adjacent or the row would appear twice.
    if (!in_row || cell.row != row) {
      if (in_row) out += "</row>";
      out += "<row r=\"";
      append_unsigned(out, std::uint64_t{cell.row} + 1);
      // Rows beyond the end of row_heights, and heights of zero, below zero or NaN, fall back to
      // the default height. Heights are looked up only when a row element is opened, so they
      // affect only rows that hold a cell.
      if (layout != nullptr && cell.row < layout->row_heights.size() && layout->row_heights[cell.row] > 0) {
        const double height = layout->row_heights[cell.row];
        if (!std::isfinite(height) || height > 409.5) return encode_failed(path, "row height out of range");
        // The leading quote closes the r attribute, and customHeight is left open in turn, so the
        // closing text after this block fits both paths.
        out += "\" ht=\"";
        append_number(out, height);
        out += "\" customHeight=\"1";
      }
      out += "\">";
      in_row = true;
      row = cell.row;
    }
    out += "<c r=\"";
    append_column_name(out, cell.column);
    append_unsigned(out, std::uint64_t{cell.row} + 1);
    out += "\"";
    const CellValue& value = cell.value;
    // The cell's start tag is still open here, so each case can add a style or type attribute
    // before closing it. A new kind without its own case would leave the tag open and the sheet
    // malformed.
    switch (value.kind()) {
      case CellKind::Number:
        if (layout != nullptr) {
          // Formats are looked up by cell key and only for numbers; a number without an entry
          // carries no style attribute and uses the general format.
          if (auto format = layout->number_formats.find(cell.key()); format != layout->number_formats.end()) {
            out += " s=\"";
            append_unsigned(out, formats.style_of(format->second));
            out += "\"";
          }
        }
        out += "><v>";
        append_number(out, value.as_number());
        out += "</v></c>";
        break;
      case CellKind::Bool:
        out += value.as_bool() ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
        break;
      case CellKind::DateTime: {
        const auto parsed = parse_date_time(value.as_text());
        if (!parsed) return encode_failed(path, "invalid date-time text " + value.as_text());
        // Style 1 is the fixed date-time format that xlsx_styles writes as its second xf; moving
        // that entry would change how every date cell is shown.
        out += " s=\"1\"><v>";
        append_number(out, serial_from_date_time(*parsed));
        out += "</v></c>";
        break;
      }
      case CellKind::Time: {
        const auto ms = parse_time_of_day(value.as_text());
        if (!ms) return encode_failed(path, "invalid time text " + value.as_text());
        out += " s=\"";
        append_unsigned(out, formats.style_of(std::string(kTimeFormat)));
        out += "\"><v>";
        // A time of day is stored as a fraction of the 86,400,000 milliseconds in a day:
        // 06:00:00.000 is 21,600,000 ms and becomes 0.25.
        append_number(out, static_cast<double>(*ms) / 86'400'000.0);
        out += "</v></c>";
        break;
      }
      case CellKind::Text:
        if (layout != nullptr && layout->wrap_text) {
          out += " s=\"";
          append_unsigned(out, formats.wrapped_text());
          out += "\"";
        }
        out += " t=\"s\"><v>";
        // The cell holds only the index of its text in the shared strings part, so equal texts in
        // different sheets are stored once.
        append_unsigned(out, strings.index_of(value.as_text()));
        out += "</v></c>";
        break;
    }
  }
  if (in_row) out += "</row>";
  out += "</sheetData>";
  if (layout != nullptr && !layout->merges.empty()) {
    out += "<mergeCells count=\"";
    append_unsigned(out, layout->merges.size());
    out += "\">";
    for (const XlsxMerge& merge : layout->merges) {
      QV_TRY(check_sheet_deadline(budget, path));
      // A merge covers one row and at least two columns. first_column needs no grid check of its
      // own because it must be smaller than last_column. Row 0 with columns 0 to 2 is written as
      // A1:C1.
      if (merge.row >= kSheetMaxRows || merge.last_column >= kSheetMaxColumns || merge.first_column >= merge.last_column) {
        return encode_failed(path, "merged range outside the worksheet grid");
      }
      out += "<mergeCell ref=\"";
      append_cell_reference(out, merge.row, merge.first_column);
      out.push_back(':');
      append_cell_reference(out, merge.row, merge.last_column);
      out += "\"/>";
    }
    out += "</mergeCells>";
  }
  if (layout != nullptr && !layout->page_header.empty()) {
    // "&" opens a code in a header; "&&" is the character itself.
    std::string header;
    // Doubling comes before XML escaping, as the two are undone in the opposite order: "R&D"
    // becomes "R&&D" and is stored as "R&amp;&amp;D".
    for (const char c : layout->page_header) {
      if (c == '&') header.push_back('&');
      header.push_back(c);
    }
    // The code &C centres what follows. A sheet with a page header also gets a centred footer,
    // where &P stands for the page number; without a header neither is written.
    out += "<headerFooter><oddHeader>&amp;C";
    append_xml_text(out, header, drop_control);
    out += "</oddHeader><oddFooter>&amp;CPage &amp;P</oddFooter></headerFooter>";
  }
  out += "</worksheet>";
  return out;
}

std::string xlsx_core_properties(std::string_view title) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>";
  append_xml_text(out, title, drop_control);
  out += "</dc:title></cp:coreProperties>";
  return out;
}

// Builds every part in memory before the first byte goes to the sink, so an invalid name, position
// or date is reported with nothing written.
Result<void> write_xlsx_parts(const Workbook& workbook, const XlsxLayout& layout, ZipSink& sink,
                              const std::filesystem::path& path, const SheetBudget& budget) {
  std::vector<std::string> names;
  std::string book =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string types(kContentTypesHead);
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    QV_TRY(check_sheet_deadline(budget, path));
    const Worksheet& sheet = workbook.sheets[i];
    // names holds only the sheets already accepted, so each name is compared with those before it
    // and added afterwards.
    if (auto fault = xlsx_sheet_name_fault(sheet.name, names)) return encode_failed(path, std::move(*fault));
    names.push_back(sheet.name);
    // The same number, counted from one, links the sheet's id, its relationship and its file name.
    // The last loop of this function names the parts by the same rule.
    const std::string n = std::to_string(i + 1);
    book += "<sheet name=\"";
    append_xml_text(book, sheet.name, [](std::string&, unsigned) {});
    book += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + n + ".xml\"/>";
    types += "<Override PartName=\"/xl/worksheets/sheet" + n +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  book += "</sheets></workbook>";
  // Relationship ids go on after the sheets: with three sheets, rId1 to rId3 are the sheets, rId4
  // the styles and rId5 the shared strings.
  const std::string next_id = std::to_string(workbook.sheets.size() + 1);
  const std::string strings_id = std::to_string(workbook.sheets.size() + 2);
  rels += "<Relationship Id=\"rId" + next_id +
          "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
          "Target=\"styles.xml\"/>"
          "<Relationship Id=\"rId" + strings_id + "\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
          "Target=\"sharedStrings.xml\"/></Relationships>";
  types +=
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>";

  std::string root_rels(kRootRels);
  if (!layout.title.empty()) {
    // Works by position from the end, so it has to follow the step that appended </Types>; the new
    // entry lands just before that tag.
    types.insert(types.size() - std::string_view("</Types>").size(),
                 "<Override PartName=\"/docProps/core.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>");
    root_rels.insert(root_rels.size() - std::string_view("</Relationships>").size(),
                     "<Relationship Id=\"rId2\" "
                     "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                     "Target=\"docProps/core.xml\"/>");
  }

  SharedStrings strings;
  NumberFormats formats;
  std::vector<std::string> sheets;
  sheets.reserve(workbook.sheets.size());
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    // Layouts are matched to sheets by index; sheets beyond the end of the list are written
    // without one.
    const XlsxSheetLayout* sheet_layout = i < layout.sheets.size() ? &layout.sheets[i] : nullptr;
    sheets.push_back(QV_TRY(xlsx_sheet_xml(workbook.sheets[i], sheet_layout, strings, formats, path, budget)));
  }

  ZipWriter zip(sink, path, "write XLSX package");
  QV_TRY(zip.add_deflated("[Content_Types].xml", types, kDeflateLevel));
  QV_TRY(zip.add_deflated("_rels/.rels", root_rels, kDeflateLevel));
  if (!layout.title.empty()) {
    QV_TRY(zip.add_deflated("docProps/core.xml", xlsx_core_properties(layout.title), kDeflateLevel));
  }
  QV_TRY(zip.add_deflated("xl/workbook.xml", book, kDeflateLevel));
  QV_TRY(zip.add_deflated("xl/_rels/workbook.xml.rels", rels, kDeflateLevel));
  // Only now are formats and strings complete, because the loop above has rendered every sheet.
  // Producing either part earlier would leave cells pointing at styles or texts that are not in
  // it.
  QV_TRY(zip.add_deflated("xl/styles.xml", xlsx_styles(formats, layout.font), kDeflateLevel));
  QV_TRY(zip.add_deflated("xl/sharedStrings.xml", strings.part(), kDeflateLevel));
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    QV_TRY(zip.add_deflated("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i], kDeflateLevel));
    // Swapping with an empty string releases the memory, which clear() would not do. Each sheet's
    // XML is dropped as soon as it has been compressed.
    std::string().swap(sheets[i]);
  }
  return zip.finish();
}

Result<void> write_xlsx(const Workbook& workbook, BoundedOutputFile& file, const std::filesystem::path& path,
                        const SheetBudget& budget) {
  BoundedZipSink sink(file);
  return write_xlsx_parts(workbook, XlsxLayout{}, sink, path, budget);
}

// ---- ODS ----

constexpr std::string_view kOdsMime = "application/vnd.oasis.opendocument.spreadsheet";

// Lists the parts of the package, so a part added in write_ods needs an entry here as well.
constexpr std::string_view kOdsManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

// An empty document; the styles that the cells use are defined among the automatic styles of
// content.xml.
constexpr std::string_view kOdsStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "office:version=\"1.2\"/>";

// Numbers, booleans and dates carry their value in attributes only (readers
// show them from the value and its style), which keeps large sheets inside
// the re-read's byte ceiling. Paragraph text: runs of spaces (and a leading one) as text:s, tabs as
// text:tab, lines as paragraphs.
Result<void> append_ods_paragraphs(std::string& out, std::string_view text, const std::filesystem::path& path) {
  bool forbidden = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += "<text:p>";
    std::size_t i = 0;
    while (i < line.size()) {
      if (line[i] == ' ') {
        std::size_t run = 1;
        while (i + run < line.size() && line[i + run] == ' ') ++run;
        // ODF readers collapse runs of white space and drop it at the start of a paragraph. One
        // plain space may therefore stand only after other content, and the rest is counted in
        // text:s: "a   b" becomes a, one space, text:s with count 2, b, while two leading spaces
        // become text:s with count 2.
        std::size_t literal = (i == 0) ? 0 : 1;
        if (literal == 1) out.push_back(' ');
        if (run > literal) {
          out += "<text:s text:c=\"";
          append_unsigned(out, run - literal);
          out += "\"/>";
        }
        i += run;
      } else if (line[i] == '\t') {
        out += "<text:tab/>";
        ++i;
      } else {
        std::size_t next = i;
        while (next < line.size() && line[next] != ' ' && line[next] != '\t') ++next;
        // ODS has no escape for these characters, so the handler only notes that one occurred. The
        // check after the loop turns that into an error, at which point out already holds partial
        // text and has to be discarded, as the callers do.
        append_xml_text(out, line.substr(i, next - i), [&](std::string&, unsigned) { forbidden = true; });
        i = next;
      }
    }
    out += "</text:p>";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (forbidden) return std::unexpected(ods_writer_error("text holds a character ODS cannot carry", path));
  return {};
}

void append_repeated_empty_cells(std::string& out, std::uint32_t count) {
  // Zero means the next cell follows directly and nothing is written; a single empty cell needs no
  // repeat attribute.
  if (count == 0) return;
  out += "<table:table-cell";
  if (count > 1) {
    out += " table:number-columns-repeated=\"";
    append_unsigned(out, count);
    out += "\"";
  }
  out += "/>";
}

Result<void> append_ods_table(std::string& out, const Worksheet& sheet, const std::filesystem::path& path,
                              const SheetBudget& budget) {
  out += "<table:table table:name=\"";
  bool forbidden = false;
  append_xml_text(out, sheet.name, [&](std::string&, unsigned) { forbidden = true; });
  if (forbidden) return std::unexpected(ods_writer_error("sheet name holds a character ODS cannot carry", path));
  out += "\"><table:table-column table:number-columns-repeated=\"";
  // At least one column is declared, even for an empty sheet, since a repeat count of 0 is not
  // valid.
  append_unsigned(out, std::max<std::uint32_t>(sheet.column_count, 1));
  out += "\"/>";
  std::uint32_t next_row = 0;
  const auto cells = sheet.cells();
  std::size_t i = 0;
  // A table needs at least one row, so a sheet without cells gets one row with one empty cell; the
  // loop below then does nothing.
  if (cells.empty()) out += "<table:table-row><table:table-cell/></table:table-row>";
  while (i < cells.size()) {
    const std::uint32_t row = cells[i].row;
    // ODS cells carry no position, so skipped rows must be written out as a repeat. With next_row
    // at 2 and the next cell in row 5, the count is 3, for rows 2, 3 and 4.
    if (row > next_row) {
      out += "<table:table-row table:number-rows-repeated=\"";
      append_unsigned(out, row - next_row);
      out += "\"><table:table-cell/></table:table-row>";
    }
    out += "<table:table-row>";
    std::uint32_t next_column = 0;
    for (; i < cells.size() && cells[i].row == row; ++i) {
      QV_TRY(check_sheet_deadline(budget, path));
      const Cell& cell = cells[i];
      // The unsigned subtraction relies on columns rising within a row. Duplicate or unsorted
      // columns would wrap around to a huge repeat count.
      append_repeated_empty_cells(out, cell.column - next_column);
      next_column = cell.column + 1;
      const CellValue& value = cell.value;
      switch (value.kind()) {
        case CellKind::Number: {
          std::string number;
          append_number(number, value.as_number());
          out += "<table:table-cell office:value-type=\"float\" office:value=\"" + number + "\"/>";
          break;
        }
        case CellKind::Bool:
          out += value.as_bool() ? "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
                                 : "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/>";
          break;
        case CellKind::DateTime: {
          const auto parsed = parse_date_time(value.as_text());
          // The text is parsed only to check it; once accepted it is written as it stands, because
          // its form with a T between date and time is what the attribute expects.
          if (!parsed) return std::unexpected(invalid_date_error(parsed.error(), path));
          out += "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"" +
                 value.as_text() + "\"/>";
          break;
        }
        case CellKind::Time: {
          const auto ms = parse_time_of_day(value.as_text());
          if (!ms) return std::unexpected(invalid_date_error(11, path));
          const std::string& t = value.as_text();
          // Cuts the text at fixed places, so it relies on two-digit hours, minutes and seconds:
          // 07:30:15.250 becomes PT07H30M15.250S. The parsed milliseconds serve only as the
          // validity check.
          out += "<table:table-cell table:style-name=\"ce2\" office:value-type=\"time\" office:time-value=\"PT" +
                 t.substr(0, 2) + "H" + t.substr(3, 2) + "M" + t.substr(6) + "S\"/>";
          break;
        }
        case CellKind::Text:
          out += "<table:table-cell office:value-type=\"string\">";
          QV_TRY(append_ods_paragraphs(out, value.as_text(), path));
          out += "</table:table-cell>";
          break;
      }
    }
    out += "</table:table-row>";
    next_row = row + 1;
  }
  out += "</table:table>";
  return {};
}

Result<void> write_ods(const Workbook& workbook, BoundedOutputFile& file, const std::filesystem::path& path,
                       const SheetBudget& budget) {
  // The style names ce1 and ce2 defined here are the ones append_ods_table gives to date and time
  // cells; renaming them in one place only would lose the formatting.
  std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" office:version=\"1.2\">"
      // Dates show as the same ISO text with milliseconds that they carry.
      "<office:automatic-styles><number:date-style style:name=\"N1\">"
      "<number:year number:style=\"long\"/><number:text>-</number:text><number:month number:style=\"long\"/>"
      "<number:text>-</number:text><number:day number:style=\"long\"/><number:text>T</number:text>"
      "<number:hours number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/>"
      "<number:text>:</number:text><number:seconds number:style=\"long\" number:decimal-places=\"3\"/>"
      "</number:date-style><number:time-style style:name=\"N2\">"
      "<number:hours number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/>"
      "<number:text>:</number:text><number:seconds number:style=\"long\" number:decimal-places=\"3\"/>"
      "</number:time-style><style:style style:name=\"ce1\" style:family=\"table-cell\" "
      "style:data-style-name=\"N1\"/><style:style style:name=\"ce2\" style:family=\"table-cell\" "
      "style:data-style-name=\"N2\"/></office:automatic-styles>"
      "<office:body><office:spreadsheet>";
  for (const Worksheet& sheet : workbook.sheets) {
    QV_TRY(check_sheet_deadline(budget, path));
    QV_TRY(append_ods_table(content, sheet, path, budget));
  }
  content += "</office:spreadsheet></office:body></office:document-content>";
  BoundedZipSink sink(file);
  ZipWriter zip(sink, path, "write ODS package");
  const auto packaged = [&]() -> Result<void> {
    // The mimetype entry has to be the first in the archive and uncompressed, so that programs can
    // recognise the type from the first bytes of the file.
    QV_TRY(zip.add_stored("mimetype", kOdsMime));
    QV_TRY(zip.add_deflated("META-INF/manifest.xml", kOdsManifest, kDeflateLevel));
    QV_TRY(zip.add_deflated("styles.xml", kOdsStyles, kDeflateLevel));
    QV_TRY(zip.add_deflated("content.xml", content, kDeflateLevel));
    return zip.finish();
  }();
  // A return inside the lambda leaves only the lambda, so all packaging failures arrive here. They
  // keep their detail text, but their kind becomes EncodeFailed.
  if (!packaged) return std::unexpected(ods_writer_error(packaged.error().detail, path));
  return {};
}

// ---- CSV and TSV ----

class DelimitedWriter {
 public:
  DelimitedWriter(BoundedOutputFile& file, char delimiter) : file_(file), delimiter_(delimiter) {
    buffer_.reserve(kDelimitedBuffer);
  }

  IoExpected<void> field(std::string_view text, bool first) {
    // The delimiter goes before every field but the first, so no record ends in a stray one.
    if (!first) QV_TRY(put(std::string_view(&delimiter_, 1)));
    // Only the active delimiter forces quotes: a comma stays bare in TSV and a tab stays bare in
    // CSV. Quotes and line breaks force them in both.
    const bool quoted = text.find_first_of(delimiter_ == ',' ? std::string_view(",\"\r\n") : std::string_view("\t\"\r\n")) !=
                        std::string_view::npos;
    if (!quoted) return put(text);
    QV_TRY(put("\""));
    std::size_t start = 0;
    for (;;) {
      const std::size_t quote = text.find('"', start);
      // Each slice includes the quote it found, and the next put doubles it, so a"b is written as
      // "a""b". When the text ends in a quote, start equals its length, the search finds nothing
      // and the last slice is empty.
      QV_TRY(put(text.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote + 1 - start)));
      if (quote == std::string_view::npos) break;
      QV_TRY(put("\""));
      start = quote + 1;
    }
    return put("\"");
  }
  // A record whose single field is empty: two double quotes, so that it is
  // not read as a blank line.
  IoExpected<void> empty_record() { return put("\"\"\r\n"); }
  IoExpected<void> end_record() { return put("\r\n"); }
  // Has to be called once after the last record, as put writes to the file only when the buffer is
  // full.
  IoExpected<void> flush() {
    if (buffer_.empty()) return {};
    auto written = file_.write_all(buffer_);
    buffer_.clear();
    return written;
  }

 private:
  IoExpected<void> put(std::string_view bytes) {
    while (!bytes.empty()) {
      // There is room for at least one byte on every pass, because a full buffer is flushed before
      // the loop goes round. Fields longer than the buffer go out in slices.
      const std::size_t room = kDelimitedBuffer - buffer_.size();
      const std::size_t take = std::min(room, bytes.size());
      buffer_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (buffer_.size() == kDelimitedBuffer) QV_TRY(flush());
    }
    return {};
  }

  BoundedOutputFile& file_;
  char delimiter_;
  std::string buffer_;
};

// These formats hold one table, so only the first sheet is written; a workbook without sheets
// produces no bytes. Every row up to row_count gets a record with column_count fields, and
// positions without a cell become empty fields.
Result<void> write_delimited(const Workbook& workbook, char delimiter, BoundedOutputFile& file,
                             const std::filesystem::path& path, const SheetBudget& budget) {
  DelimitedWriter writer(file, delimiter);
  const auto writer_failed = [&](const IoError& io) {
    return encode_failed(path, "write delimited record: " + std::string(io.message()));
  };
  if (!workbook.sheets.empty()) {
    const Worksheet& sheet = workbook.sheets.front();
    const auto cells = sheet.cells();
    std::size_t i = 0;
    for (std::uint32_t r = 0; r < sheet.row_count; ++r) {
      QV_TRY(check_sheet_deadline(budget, path));
      // True for a one-column row whose cell is absent or has empty text. Written normally, such a
      // row would be a blank line, which readers commonly skip, and the row count would shrink.
      const bool lone_empty = sheet.column_count == 1 &&
                              (i >= cells.size() || cells[i].row != r || cell_value_text(cells[i].value).empty());
      // This branch does not advance i even when a cell with empty text exists. The loop after
      // both branches moves past it; otherwise i would stay on this row and all later cells would
      // come out empty.
      if (lone_empty) {
        if (auto ok = writer.empty_record(); !ok) return writer_failed(ok.error());
      } else {
        for (std::uint32_t c = 0; c < sheet.column_count; ++c) {
          std::string text;
          if (i < cells.size() && cells[i].row == r && cells[i].column == c) {
            text = cell_value_text(cells[i].value);
            ++i;
          }
          if (auto ok = writer.field(text, c == 0); !ok) return writer_failed(ok.error());
        }
        if (auto ok = writer.end_record(); !ok) return writer_failed(ok.error());
      }
      while (i < cells.size() && cells[i].row == r) ++i;
    }
  }
  if (auto flushed = writer.flush(); !flushed) {
    return std::unexpected(error_from_io("flush delimited output", path, std::move(flushed).error(), true));
  }
  return {};
}

}  // namespace

Error ods_writer_error(std::string_view message, const std::filesystem::path& path) {
  return sheet_error(ErrorKind::EncodeFailed, path, std::string(message));
}

// The reason is the number parse_date_time reports, or 11 for a time text that parse_time_of_day
// did not accept.
Error invalid_date_error(int reason, const std::filesystem::path& path) {
  return sheet_error(ErrorKind::EncodeFailed, path, "invalid date: " + std::to_string(reason));
}

// Returns a message for the first rule the name breaks, or nothing when it is usable. The caller
// passes the names already taken and must add each accepted one itself.
std::optional<std::string> xlsx_sheet_name_fault(std::string_view name, std::span<const std::string> earlier) {
  // Also catches the empty name, which makes the calls to front() and back() further down valid.
  if (name.find_first_not_of(" \t\r\n") == std::string_view::npos) return "worksheet name is blank";
  if (code_points(name) > 31) return "worksheet name exceeds 31 characters: " + std::string(name);
  if (name.find_first_of("[]:*?/\\") != std::string_view::npos) {
    return "worksheet name contains one of [ ] : * ? / \\: " + std::string(name);
  }
  if (name.front() == '\'' || name.back() == '\'') {
    return "worksheet name starts or ends with an apostrophe: " + std::string(name);
  }
  // Names that differ only in the case of ASCII letters count as equal, so Data after data is
  // refused.
  const std::string lowered = ascii_lower(name);
  for (const std::string& other : earlier) {
    if (ascii_lower(other) == lowered) return "duplicate worksheet name: " + std::string(name);
  }
  return std::nullopt;
}

// Entry point for callers with their own sink and layout. Unlike write_workbook, it sets up no
// BoundedOutputFile, so limits on the output size are up to the sink.
Result<void> write_xlsx_package(const Workbook& workbook, const XlsxLayout& layout, ZipSink& sink,
                                const std::filesystem::path& path, const SheetBudget& budget) {
  return write_xlsx_parts(workbook, layout, sink, path, budget);
}

// The extension is matched exactly, in lower case and without a dot; anything else fails before a
// writer runs.
Result<void> write_workbook(const Workbook& workbook, std::string_view extension, int fd,
                            const std::filesystem::path& path, const SheetBudget& budget) {
  BoundedOutputFile file(path, fd, budget);
  Result<void> written;
  if (extension == "xlsx") {
    written = write_xlsx(workbook, file, path, budget);
  } else if (extension == "ods") {
    written = write_ods(workbook, file, path, budget);
  } else if (extension == "csv" || extension == "tsv") {
    written = write_delimited(workbook, extension == "csv" ? ',' : '\t', file, path, budget);
  } else {
    return encode_failed(path, "unsupported spreadsheet output");
  }
  // The file takes part in deciding the final error, so this has to run before the result is
  // tested.
  written = take_sheet_output_error(file, std::move(written));
  if (!written) return written;
  // Checked once more after the last write, so a run that ends past its deadline is reported as
  // failed even though the file was written in full.
  return check_sheet_deadline(budget, path);
}

Result<void> verify_written_workbook(const Workbook& expected, std::string_view extension, int fd,
                                     const std::filesystem::path& path, const SheetBudget& budget) {
  FdDetectionFile file(fd);
  // The last argument selects the byte limit for outputs instead of the one for inputs.
  auto read = read_workbook(file, path, extension, budget, true);
  if (!read) {
    const ErrorKind kind = read.error().kind;
    // Limits and cancellation say nothing about whether the file is right, so they keep their own
    // kind. Any other read error means the written file cannot be used and becomes a validation
    // failure with the reader's text as detail.
    if (kind == ErrorKind::LimitsExceeded || kind == ErrorKind::Cancelled) return std::unexpected(read.error());
    return std::unexpected(sheet_error(ErrorKind::ValidationFailed, path, error_text(read.error())));
  }
  // Compares the whole workbook, so expected has to be in the form the reader returns. A value
  // that changes on the way through the format, even slightly, fails here.
  if (!(*read == expected)) {
    return std::unexpected(
        sheet_error(ErrorKind::ValidationFailed, path, "sheet names, dimensions or values changed during encoding"));
  }
  return {};
}

}  // namespace quorvanta::core::sheet
