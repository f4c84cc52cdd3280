// The ODS reader: the tables of content.xml with their rows and cells,
// repetitions multiplied out (the pre-parse accounting has bounded them), and
// each cell's value type turned into reader cell data.
#include <charconv>
#include <cstdlib>
#include <limits>

#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_readers.h"

namespace quorvanta::core::sheet {

namespace {

using xml::XmlAttribute;
using xml::XmlEndElement;
using xml::XmlStartElement;
using xml::XmlText;

// Names are matched by namespace URI and local name, so the prefixes a document binds to them do
// not matter.
constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// An absent attribute and an empty one both give an empty view; a caller that must tell them apart
// has to walk the attributes itself.
std::string_view attribute(const XmlStartElement& element, std::string_view ns, std::string_view local_name) {
  for (const XmlAttribute& a : element.attributes) {
    if (a.name.local_name == local_name && a.name.namespace_uri == ns) return a.value;
  }
  return {};
}

bool is(const xml::XmlName& name, std::string_view ns, std::string_view local_name) {
  return name.local_name == local_name && name.namespace_uri == ns;
}

std::uint32_t repetition(const XmlStartElement& element, std::string_view local_name) {
  const std::string_view text = attribute(element, kTableNs, local_name);
  std::uint32_t value = 1;
  if (text.empty()) return 1;
  // from_chars takes no leading plus sign, so it is stepped over. Text that is malformed, zero or
  // too large falls back to 1: "+3" gives 3, "3x" gives 1.
  const auto [ptr, ec] = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value == 0) return 1;
  return value;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  std::uint32_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint32_t>::max() : sum;
}

enum class OdsType : std::uint8_t { None, Float, Boolean, Date, Time, String };

// A cell of the current row; date and time texts are owned here and viewed
// when the cell is added.
struct PendingCell {
  std::uint32_t column = 0;
  std::uint32_t repeat = 1;
  ReaderCell data;
  std::string iso;

  // Builds the date or duration view afresh over iso. The view inside data points at the handler's
  // date_text_, which the next cell overwrites, so only its type may be used. The result borrows
  // from this cell and must not outlive it.
  ReaderCell value() const {
    if (std::holds_alternative<ReaderIsoDateTime>(data)) return ReaderIsoDateTime{iso};
    if (std::holds_alternative<ReaderIsoDuration>(data)) return ReaderIsoDuration{iso};
    return data;
  }
};

// Turns the parser's events into worksheets. A table start opens a builder, cell ends collect
// PendingCells in row_cells_, the row end writes them out with their repeats, and the table end
// finishes the sheet. The path and budget are held by reference and must outlive the handler.
class ContentHandler final : public xml::XmlHandler {
 public:
  ContentHandler(const std::filesystem::path& path, const SheetBudget& budget) : path_(path), budget_(budget) {}

  std::vector<std::string> names;
  std::vector<Worksheet> sheets;

  Result<void> start_element(const XmlStartElement& element) override {
    const xml::XmlName& name = element.name;
    if (is(name, kTableNs, "table")) {
      ++table_depth_;
      // Only outermost tables become sheets. The depth is counted so that a table nested in a cell
      // is skipped whole and its end tag does not finish the outer sheet.
      if (table_depth_ == 1) {
        names.emplace_back(attribute(element, kTableNs, "name"));
        builder_.emplace(names.back(), path_, budget_, text_total_);
        row_ = 0;
      }
      return {};
    }
    if (table_depth_ != 1) return {};
    // Inside a cell, elements only contribute text. This comes before the row and cell tests,
    // which would otherwise reset the row being collected.
    if (in_cell_) return cell_content_start(element);
    if (is(name, kTableNs, "table-row")) {
      QV_TRY(check_sheet_deadline(budget_, path_));
      row_repeat_ = repetition(element, "number-rows-repeated");
      column_ = 0;
      // The parent of a row is not looked at, so rows inside header or group elements are read
      // like others.
      row_cells_.clear();
    } else if (is(name, kTableNs, "table-cell") || is(name, kTableNs, "covered-table-cell")) {
      // Covered cells take the same path as ordinary ones; without them the columns to their right
      // would shift left.
      in_cell_ = true;
      cell_repeat_ = repetition(element, "number-columns-repeated");
      text_.clear();
      paragraphs_ = 0;
      annotation_ = 0;
      const std::string_view type = attribute(element, kOfficeNs, "value-type");
      value_.clear();
      // Percentages and currencies keep only their number; the unit is not carried on.
      if (type == "float" || type == "percentage" || type == "currency") {
        type_ = OdsType::Float;
        value_ = attribute(element, kOfficeNs, "value");
      } else if (type == "boolean") {
        type_ = OdsType::Boolean;
        value_ = attribute(element, kOfficeNs, "boolean-value");
      } else if (type == "date") {
        type_ = OdsType::Date;
        value_ = attribute(element, kOfficeNs, "date-value");
      } else if (type == "time") {
        type_ = OdsType::Time;
        value_ = attribute(element, kOfficeNs, "time-value");
      } else if (type == "string") {
        type_ = OdsType::String;
        // The attributes are walked here because an empty string-value still takes precedence over
        // the cell's paragraphs, while an absent one does not.
        for (const XmlAttribute& a : element.attributes) {
          if (a.name.local_name == "string-value" && a.name.namespace_uri == kOfficeNs) {
            has_string_value_ = true;
            value_ = a.value;
          }
        }
      } else {
        type_ = OdsType::None;
      }
    }
    return {};
  }

  Result<void> end_element(const XmlEndElement& element) override {
    const xml::XmlName& name = element.name;
    if (is(name, kTableNs, "table")) {
      if (table_depth_ == 1) {
        // The builder exists only between the start and end of an outermost table, so it is
        // finished before the depth drops.
        sheets.push_back(QV_TRY(builder_->finish(cell_total_)));
        builder_.reset();
      }
      --table_depth_;
      return {};
    }
    if (table_depth_ != 1) return {};
    if (in_cell_) {
      if (is(name, kTableNs, "table-cell") || is(name, kTableNs, "covered-table-cell")) {
        in_cell_ = false;
        return end_cell();
      }
      if (is(name, kOfficeNs, "annotation") && annotation_ > 0) --annotation_;
      return {};
    }
    if (is(name, kTableNs, "table-row")) return end_row();
    return {};
  }

  Result<void> text(const XmlText& text) override {
    // Text counts only once a paragraph has begun, which drops the indentation between the cell
    // tag and its first paragraph. Text of annotations is left out.
    if (in_cell_ && annotation_ == 0 && paragraphs_ > 0) text_.append(text.text);
    return {};
  }

 private:
  Result<void> cell_content_start(const XmlStartElement& element) {
    const xml::XmlName& name = element.name;
    // Tested first, so that the paragraphs of a note are not taken for those of the cell.
    if (is(name, kOfficeNs, "annotation")) {
      ++annotation_;
    } else if (annotation_ > 0) {
      return {};
    } else if (is(name, kTextNs, "p") || is(name, kTextNs, "h")) {
      // The break goes before each paragraph except the first: paragraphs "a" and "b" give "a\nb"
      // with no trailing break.
      if (paragraphs_++ > 0) text_.push_back('\n');
    } else if (is(name, kTextNs, "s")) {
      const std::string_view count = attribute(element, kTextNs, "c");
      std::uint32_t spaces = 1;
      if (!count.empty()) {
        const auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), spaces);
        if (ec != std::errc() || spaces == 0) spaces = 1;
      }
      // Charged before the append, so an oversized count fails before memory is taken for it.
      QV_TRY(charge_sheet_bytes(budget_, spaces, path_));
      text_.append(spaces, ' ');
    } else if (is(name, kTextNs, "tab")) {
      text_.push_back('\t');
    } else if (is(name, kTextNs, "line-break")) {
      text_.push_back('\n');
    }
    return {};
  }

  Result<void> end_cell() {
    date_text_.clear();
    ReaderCell data = ReaderEmpty{};
    switch (type_) {
      case OdsType::None:
        break;
      case OdsType::Float: {
        double number = 0;
        const auto [ptr, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), number);
        // from_chars stores no number when the value is out of range, so strtod supplies the limit
        // value: 1e999 becomes infinity. A missing or empty value is no number and fails below.
        if (ec == std::errc::result_out_of_range) {
          number = std::strtod(value_.c_str(), nullptr);
        } else if (ec != std::errc() || ptr != value_.data() + value_.size()) {
          return std::unexpected(reader_error_to_error("invalid ODS float value", path_));
        }
        data = number;
        break;
      }
      case OdsType::Boolean:
        if (value_ != "true" && value_ != "false") {
          return std::unexpected(reader_error_to_error("invalid ODS boolean value", path_));
        }
        data = value_ == "true";
        break;
      case OdsType::Date:
        // The text is copied first because the view in data needs storage that outlives this
        // switch.
        date_text_ = value_;
        data = ReaderIsoDateTime{date_text_};
        break;
      case OdsType::Time:
        date_text_ = value_;
        data = ReaderIsoDuration{date_text_};
        break;
      case OdsType::String:
        data = has_string_value_ ? value_ : text_;
        break;
    }
    // The start of a cell only ever sets this flag, so it must be cleared here or the next string
    // cell would ignore its paragraphs.
    has_string_value_ = false;
    if (!std::holds_alternative<ReaderEmpty>(data)) {
      row_cells_.push_back(PendingCell{column_, cell_repeat_, std::move(data), date_text_});
    }
    // Blank cells are not stored but still move the column on, which keeps later cells in place.
    column_ = saturating_add(column_, cell_repeat_);
    return {};
  }

  Result<void> end_row() {
    // Copies are added row by row. With row_ 4, 3 row repeats and a cell at column 2 repeated
    // twice, rows 4 to 6 each get columns 2 and 3. A row without stored cells skips the loop, so a
    // huge blank repeat costs one addition.
    for (std::uint32_t r = 0; r < row_repeat_ && !row_cells_.empty(); ++r) {
      QV_TRY(check_sheet_deadline(budget_, path_));
      const std::uint32_t row = saturating_add(row_, r);
      for (const PendingCell& cell : row_cells_) {
        for (std::uint32_t c = 0; c < cell.repeat; ++c) {
          QV_TRY(builder_->add(row, saturating_add(cell.column, c), cell.value()));
        }
      }
    }
    row_ = saturating_add(row_, row_repeat_);
    return {};
  }

  const std::filesystem::path& path_;
  const SheetBudget& budget_;
  std::optional<SheetBuilder> builder_;
  // The handler never resets these two totals between tables; they are handed to the builder of
  // each sheet.
  std::uint64_t cell_total_ = 0;
  std::uint64_t text_total_ = 0;
  std::uint32_t table_depth_ = 0;
  std::uint32_t row_ = 0;
  std::uint32_t row_repeat_ = 1;
  std::uint32_t column_ = 0;
  std::uint32_t cell_repeat_ = 1;
  bool in_cell_ = false;
  bool has_string_value_ = false;
  std::uint32_t paragraphs_ = 0;
  std::uint32_t annotation_ = 0;
  OdsType type_ = OdsType::None;
  std::string value_;
  std::string text_;
  std::string date_text_;
  std::vector<PendingCell> row_cells_;
};

}  // namespace

Result<Workbook> read_ods_workbook(std::string_view bytes, const std::filesystem::path& path,
                                   const SheetBudget& budget, ZipMemberTexts texts) {
  SheetPackage package = QV_TRY(SheetPackage::open(bytes, path, std::move(texts)));
  const auto content = QV_TRY(package.part("content.xml"));
  // A missing part arrives as an empty optional, apart from a failure to read it, and gets its own
  // message.
  if (!content) return std::unexpected(classify_reader_message("content.xml missing from ODS package", path));
  ContentHandler handler(path, budget);
  QV_TRY(read_sheet_part_xml(*content, "content.xml", handler, path, budget));
  // Names are gathered during the parse, so they are checked only after the whole content has been
  // read.
  QV_TRY(check_sheet_names(handler.names, path, budget.entry_limit()));
  Workbook workbook;
  workbook.sheets = std::move(handler.sheets);
  return workbook;
}

}  // namespace quorvanta::core::sheet

