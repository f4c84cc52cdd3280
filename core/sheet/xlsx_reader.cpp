// The XLSX reader: the workbook part found through the package
// relationships, its sheets in order, the shared strings, the cell formats
// (enough to tell dates and durations from numbers) and the 1904 flag; each
// worksheet is streamed cell by cell into the sheet builder.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "core/error/utf8.h"
#include "core/sheet/workbook_readers.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/worksheet_pieces.h"

namespace quorvanta::core::sheet {

namespace {

using xml::XmlAttribute;
using xml::XmlEndElement;
using xml::XmlStartElement;
using xml::XmlText;

std::string_view attribute(const XmlStartElement& element, std::string_view local_name) {
  for (const XmlAttribute& a : element.attributes) {
    if (a.name.local_name == local_name) return a.value;
  }
  return {};
}

// The relationship id attribute (r:id), whatever its prefix.
std::string_view relationship_id(const XmlStartElement& element) {
  for (const XmlAttribute& a : element.attributes) {
    if (a.name.local_name == "id" && (!a.name.namespace_uri.empty() || !a.name.prefix.empty())) return a.value;
  }
  return {};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <class T>
bool parse_unsigned(std::string_view text, T& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

Error reader_failure(const std::filesystem::path& path, std::string_view message) {
  return classify_reader_message(message, path);
}

// The package path of `target` named from the part `source`.
std::string resolve_target(std::string_view source, std::string_view target) {
  std::string joined;
  if (target.starts_with('/')) {
    joined = std::string(target.substr(1));
  } else {
    const std::size_t slash = source.rfind('/');
    joined = std::string(slash == std::string_view::npos ? std::string_view() : source.substr(0, slash + 1));
    joined += target;
  }
  std::vector<std::string_view> pieces;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
    } else if (!piece.empty() && piece != ".") {
      pieces.push_back(piece);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const std::string_view piece : pieces) {
    if (!out.empty()) out.push_back('/');
    out += piece;
  }
  return out;
}

std::string rels_part_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

class RelationshipsHandler final : public xml::XmlHandler {
 public:
  std::vector<Relationship> relationships;
  Result<void> start_element(const XmlStartElement& element) override {
    if (element.name.local_name != "Relationship") return {};
    relationships.push_back(Relationship{std::string(attribute(element, "Id")), std::string(attribute(element, "Type")),
                                         std::string(attribute(element, "Target")),
                                         attribute(element, "TargetMode") == "External"});
    return {};
  }
};

struct SheetEntry {
  std::string name;
  std::string relationship;
};

class WorkbookHandler final : public xml::XmlHandler {
 public:
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  Result<void> start_element(const XmlStartElement& element) override {
    const std::string_view name = element.name.local_name;
    // The workbook's own properties are a child of the root; an extension's
    // element of the same local name (x15:workbookPr in an extLst, which
    // Excel writes after them) carries no date system and must not reset it.
    if (name == "workbookPr" && element.depth == 2 && !seen_properties_) {
      seen_properties_ = true;
      date1904 = is_true(attribute(element, "date1904"));
    } else if (name == "sheet") {
      sheets.push_back(SheetEntry{std::string(attribute(element, "name")), std::string(relationship_id(element))});
    }
    return {};
  }

 private:
  // An XML Schema boolean: "1" or "true", white space around it allowed.
  static bool is_true(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '\n' ||
                              value.front() == '\r')) {
      value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\n' ||
                              value.back() == '\r')) {
      value.remove_suffix(1);
    }
    return value == "1" || value == "true";
  }

  bool seen_properties_ = false;
};

// The package escapes of characters XML cannot carry: _xHHHH_.
void decode_escapes(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int value = 0;
      bool hex = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int digit = hex_value(text[i + k]);
        if (digit < 0) hex = false;
        value = value * 16 + digit;
      }
      if (hex && (value < 0xD800 || value > 0xDFFF)) {
        char encoded[4];
        out.append(encoded, utf8_encode(static_cast<char32_t>(value), encoded));
        i += 7;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  text = std::move(out);
}

// Text of <t> elements inside <si> (shared strings) or <is> (inline
// strings), leaving out phonetic runs.
class StringCollector {
 public:
  void start(std::string_view name) {
    if (name == "rPh") ++phonetic_;
    if (name == "t" && phonetic_ == 0) in_text_ = true;
  }
  void end(std::string_view name) {
    if (name == "rPh" && phonetic_ > 0) --phonetic_;
    if (name == "t") in_text_ = false;
  }
  void text(std::string_view text) {
    if (in_text_) value_.append(text);
  }
  void reset() {
    value_.clear();
    in_text_ = false;
    phonetic_ = 0;
  }
  std::string& value() { return value_; }

 private:
  std::string value_;
  bool in_text_ = false;
  std::uint32_t phonetic_ = 0;
};

class SharedStringsHandler final : public xml::XmlHandler {
 public:
  SharedStringsHandler(const std::filesystem::path& path, const SheetBudget& budget) : path_(path), budget_(budget) {}
  std::vector<std::string> strings;
  Result<void> start_element(const XmlStartElement& element) override {
    if (element.name.local_name == "si") {
      in_item_ = true;
      collector_.reset();
    } else if (in_item_) {
      collector_.start(element.name.local_name);
    }
    return {};
  }
  Result<void> end_element(const XmlEndElement& element) override {
    if (element.name.local_name == "si") {
      in_item_ = false;
      decode_escapes(collector_.value());
      strings.push_back(std::move(collector_.value()));
      collector_.reset();
      charged_ += strings.back().size() + sizeof(std::string);
      QV_TRY(charge_sheet_bytes(budget_, charged_, path_));
    } else if (in_item_) {
      collector_.end(element.name.local_name);
    }
    return {};
  }
  Result<void> text(const XmlText& text) override {
    if (in_item_) collector_.text(text.text);
    return {};
  }

 private:
  const std::filesystem::path& path_;
  const SheetBudget& budget_;
  StringCollector collector_;
  bool in_item_ = false;
  std::uint64_t charged_ = 0;
};

class StylesHandler final : public xml::XmlHandler {
 public:
  std::vector<NumberFormatKind> cell_formats;
  Result<void> start_element(const XmlStartElement& element) override {
    const std::string_view name = element.name.local_name;
    if (name == "numFmt") {
      std::uint32_t id = 0;
      if (parse_unsigned(attribute(element, "numFmtId"), id)) {
        custom_[id] = classify_number_format(attribute(element, "formatCode"));
      }
    } else if (name == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      std::uint32_t id = 0;
      if (!parse_unsigned(attribute(element, "numFmtId"), id)) id = 0;
      const auto custom = custom_.find(id);
      cell_formats.push_back(custom != custom_.end() ? custom->second : classify_builtin_number_format(id));
    }
    return {};
  }
  Result<void> end_element(const XmlEndElement& element) override {
    if (element.name.local_name == "cellXfs") in_cell_xfs_ = false;
    return {};
  }

 private:
  std::unordered_map<std::uint32_t, NumberFormatKind> custom_;
  bool in_cell_xfs_ = false;
};

// "AB12" into zero-based (row, column).
bool parse_cell_reference(std::string_view reference, std::uint32_t& row, std::uint32_t& column) {
  std::size_t at = 0;
  std::uint64_t col = 0;
  while (at < reference.size() && reference[at] >= 'A' && reference[at] <= 'Z') {
    col = col * 26 + static_cast<std::uint64_t>(reference[at] - 'A' + 1);
    if (col > kSheetMaxColumns) return false;
    ++at;
  }
  if (at == 0 || at == reference.size()) return false;
  std::uint64_t r = 0;
  for (; at < reference.size(); ++at) {
    if (reference[at] < '0' || reference[at] > '9') return false;
    r = r * 10 + static_cast<std::uint64_t>(reference[at] - '0');
    if (r > kSheetMaxRows) return false;
  }
  if (r == 0) return false;
  row = static_cast<std::uint32_t>(r - 1);
  column = static_cast<std::uint32_t>(col - 1);
  return true;
}

class WorksheetHandler final : public xml::XmlHandler {
 public:
  // `continuation`: the handler reads a piece of the part after its first
  // (worksheet_pieces.h), where a row without a number before the piece's
  // first numbered row cannot be placed.
  WorksheetHandler(CellSink& builder, const XlsxSheetContext& context,
                   const std::filesystem::path& path, bool continuation)
      : builder_(builder),
        strings_(context.strings),
        formats_(context.formats),
        system_(context.system),
        path_(path),
        continuation_(continuation) {}

  Result<void> start_element(const XmlStartElement& element) override {
    const std::string_view name = element.name.local_name;
    if (in_cell_) {
      if (name == "v") {
        in_value_ = true;
      } else if (name == "is") {
        in_inline_ = true;
        inline_.reset();
      } else if (in_inline_) {
        inline_.start(name);
      }
      return {};
    }
    if (name == "row") {
      const std::string_view r = attribute(element, "r");
      std::uint32_t number = 0;
      if (!r.empty()) {
        if (!parse_unsigned(r, number) || number == 0 || number > kSheetMaxRows) {
          return std::unexpected(reader_failure(path_, "invalid worksheet row number"));
        }
        row_ = number - 1;
      } else if (continuation_ && !started_row_) {
        return std::unexpected(reader_failure(path_, "row number unknown in a worksheet piece"));
      } else {
        row_ = started_row_ ? row_ + 1 : 0;
      }
      started_row_ = true;
      next_column_ = 0;
    } else if (name == "c") {
      in_cell_ = true;
      value_.clear();
      has_value_ = false;
      // The reference, type and style in one pass; of repeated local names
      // the first counts.
      std::string_view reference;
      std::string_view type;
      std::string_view style_index;
      bool seen_reference = false;
      bool seen_type = false;
      bool seen_style = false;
      for (const XmlAttribute& a : element.attributes) {
        const std::string_view local = a.name.local_name;
        if (local.size() != 1) continue;
        if (local[0] == 'r' && !seen_reference) {
          reference = a.value;
          seen_reference = true;
        } else if (local[0] == 't' && !seen_type) {
          type = a.value;
          seen_type = true;
        } else if (local[0] == 's' && !seen_style) {
          style_index = a.value;
          seen_style = true;
        }
      }
      if (!reference.empty()) {
        if (!parse_cell_reference(reference, cell_row_, cell_column_)) {
          return std::unexpected(reader_failure(path_, "invalid cell reference " + std::string(reference)));
        }
      } else {
        cell_row_ = row_;
        cell_column_ = next_column_;
      }
      next_column_ = cell_column_ + 1;
      type_copy_.assign(type);
      std::uint32_t style = 0;
      format_ = NumberFormatKind::Number;
      if (parse_unsigned(style_index, style) && style < formats_.size()) format_ = formats_[style];
    }
    return {};
  }

  Result<void> end_element(const XmlEndElement& element) override {
    const std::string_view name = element.name.local_name;
    if (!in_cell_) return {};
    if (name == "v") {
      in_value_ = false;
      has_value_ = true;
    } else if (name == "is") {
      in_inline_ = false;
    } else if (in_inline_) {
      inline_.end(name);
    } else if (name == "c") {
      in_cell_ = false;
      return emit();
    }
    return {};
  }

  Result<void> text(const XmlText& text) override {
    if (in_value_) {
      value_.append(text.text);
    } else if (in_inline_) {
      inline_.text(text.text);
    }
    return {};
  }

 private:
  Result<void> emit() {
    const std::string_view type = type_copy_;
    if (type == "inlineStr") {
      std::string text = std::move(inline_.value());
      inline_.reset();
      decode_escapes(text);
      return builder_.add(cell_row_, cell_column_, std::move(text));
    }
    if (!has_value_ || value_.empty()) return {};
    if (type == "s") {
      std::size_t index = 0;
      if (!parse_unsigned(std::string_view(value_), index) || index >= strings_.size()) {
        return std::unexpected(reader_failure(path_, "shared string index out of range"));
      }
      return builder_.add(cell_row_, cell_column_, strings_[index]);
    }
    if (type == "str") {
      decode_escapes(value_);
      return builder_.add(cell_row_, cell_column_, std::move(value_));
    }
    if (type == "b") {
      if (value_ == "1" || value_ == "true") return builder_.add(cell_row_, cell_column_, true);
      if (value_ == "0" || value_ == "false") return builder_.add(cell_row_, cell_column_, false);
      return std::unexpected(reader_failure(path_, "invalid boolean cell value"));
    }
    if (type == "e") {
      const auto code = sheet_error_code_from_text(value_ == "#GETTING_DATA" ? std::string_view("#DATA!") : value_);
      if (!code) return std::unexpected(reader_failure(path_, "unknown cell error value " + value_));
      return builder_.add(cell_row_, cell_column_, *code);
    }
    if (type == "d") return builder_.add(cell_row_, cell_column_, ReaderIsoDateTime{value_});
    if (!type.empty() && type != "n") {
      return std::unexpected(reader_failure(path_, "unknown cell type " + type_copy_));
    }
    double number = 0;
    const char* const begin = value_.data();
    const char* const end = begin + value_.size();
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    if (ec == std::errc::result_out_of_range) {
      number = std::strtod(value_.c_str(), nullptr);
    } else if (ec != std::errc() || ptr != end) {
      return std::unexpected(reader_failure(path_, "invalid numeric cell value"));
    }
    if (format_ != NumberFormatKind::Number) {
      return builder_.add(cell_row_, cell_column_,
                          ReaderSerialDate{number, format_ == NumberFormatKind::Duration, system_,
                                           format_ == NumberFormatKind::Time});
    }
    return builder_.add_number(cell_row_, cell_column_, number);
  }

  CellSink& builder_;
  const std::vector<std::string>& strings_;
  const std::vector<NumberFormatKind>& formats_;
  DateSystem system_;
  const std::filesystem::path& path_;
  bool continuation_ = false;
  bool started_row_ = false;
  std::uint32_t row_ = 0;
  std::uint32_t next_column_ = 0;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  bool has_value_ = false;
  std::uint32_t cell_row_ = 0;
  std::uint32_t cell_column_ = 0;
  std::string type_copy_;
  NumberFormatKind format_ = NumberFormatKind::Number;
  std::string value_;
  StringCollector inline_;
};

constexpr std::string_view kOfficeDocument = "/officeDocument";

Result<std::vector<Relationship>> read_relationships(SheetPackage& package, std::string_view part,
                                                     const std::filesystem::path& path, const SheetBudget& budget) {
  const std::string name = rels_part_of(part);
  const auto text = QV_TRY(package.part(name));
  RelationshipsHandler handler;
  if (text) QV_TRY(read_sheet_part_xml(*text, name, handler, path, budget));
  return std::move(handler.relationships);
}

const Relationship* find_by_type(const std::vector<Relationship>& relationships, std::string_view suffix) {
  for (const Relationship& r : relationships) {
    if (!r.external && r.type.ends_with(suffix)) return &r;
  }
  return nullptr;
}

}  // namespace

Result<Workbook> read_xlsx_workbook(std::string_view bytes, const std::filesystem::path& path,
                                    const SheetBudget& budget, ZipMemberTexts texts) {
  SheetPackage package = QV_TRY(SheetPackage::open(bytes, path, std::move(texts)));
  const std::vector<Relationship> root = QV_TRY(read_relationships(package, "", path, budget));
  std::string workbook_part = "xl/workbook.xml";
  if (const Relationship* office = find_by_type(root, kOfficeDocument)) workbook_part = resolve_target("", office->target);
  const auto workbook_text = QV_TRY(package.part(workbook_part));
  if (!workbook_text) return std::unexpected(reader_failure(path, "workbook part missing: " + workbook_part));
  WorkbookHandler book;
  QV_TRY(read_sheet_part_xml(*workbook_text, workbook_part, book, path, budget));
  const std::vector<Relationship> relationships = QV_TRY(read_relationships(package, workbook_part, path, budget));

  std::vector<std::string> names;
  names.reserve(book.sheets.size());
  for (const SheetEntry& entry : book.sheets) names.push_back(entry.name);
  QV_TRY(check_sheet_names(names, path, budget.entry_limit()));

  SharedStringsHandler strings(path, budget);
  if (const Relationship* shared = find_by_type(relationships, "/sharedStrings")) {
    const std::string part = resolve_target(workbook_part, shared->target);
    if (const auto text = QV_TRY(package.part(part))) QV_TRY(read_sheet_part_xml(*text, part, strings, path, budget));
  }
  StylesHandler styles;
  if (const Relationship* style = find_by_type(relationships, "/styles")) {
    const std::string part = resolve_target(workbook_part, style->target);
    if (const auto text = QV_TRY(package.part(part))) QV_TRY(read_sheet_part_xml(*text, part, styles, path, budget));
  }
  const DateSystem system = book.date1904 ? DateSystem::Base1904 : DateSystem::Base1900;

  Workbook workbook;
  std::uint64_t cell_total = 0;
  std::uint64_t text_total = 0;
  for (const SheetEntry& entry : book.sheets) {
    QV_TRY(check_sheet_deadline(budget, path));
    const auto relation = std::ranges::find(relationships, entry.relationship, &Relationship::id);
    if (relation == relationships.end() || relation->external) {
      return std::unexpected(reader_failure(path, "worksheet part missing for sheet " + entry.name));
    }
    const std::string part = resolve_target(workbook_part, relation->target);
    const auto text = QV_TRY(package.part(part));
    if (!text) return std::unexpected(reader_failure(path, "worksheet part missing: " + part));
    SheetBuilder builder(entry.name, path, budget, text_total);
    // A cell takes at least 20 bytes of sheet XML (<c r="A1"><v>1</v></c>).
    builder.expect_cells(text->size() / 20);
    QV_TRY(read_xlsx_worksheet(*text, part, builder,
                               XlsxSheetContext{strings.strings, styles.cell_formats, system}, path,
                               budget));
    workbook.sheets.push_back(QV_TRY(builder.finish(cell_total)));
  }
  return workbook;
}

Result<WorksheetReading> read_xlsx_worksheet(std::string_view text, std::string_view part,
                                             SheetBuilder& builder, const XlsxSheetContext& context,
                                             const std::filesystem::path& path,
                                             const SheetBudget& budget, std::size_t piece_bytes) {
  const WorksheetHandlerFactory make_handler = [&](CellSink& sink, bool continuation) {
    return std::make_unique<WorksheetHandler>(sink, context, path, continuation);
  };
  return read_worksheet_part(text, part, builder, make_handler, path, budget, piece_bytes);
}

NumberFormatKind classify_builtin_number_format(std::uint32_t id) {
  if (id == 46) return NumberFormatKind::Duration;
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return NumberFormatKind::Time;
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58)) {
    return NumberFormatKind::DateTime;
  }
  return NumberFormatKind::Number;
}

NumberFormatKind classify_number_format(std::string_view code) {
  bool date = false;
  bool day = false;
  bool clock = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
        return NumberFormatKind::Duration;
      }
      i = close;
    } else if (std::string_view("dDmMyYhHsS").find(c) != std::string_view::npos) {
      date = true;
      if (std::string_view("dDyY").find(c) != std::string_view::npos) day = true;
      if (std::string_view("hHsS").find(c) != std::string_view::npos) clock = true;
    }
  }
  if (!date) return NumberFormatKind::Number;
  // Hours or seconds without a day, month-free (an "m" beside them is minutes).
  return clock && !day ? NumberFormatKind::Time : NumberFormatKind::DateTime;
}

}  // namespace quorvanta::core::sheet
