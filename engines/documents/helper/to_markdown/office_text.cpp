/*
 * Turns the bytes of a presentation or workbook into Markdown. A presentation is unzipped through
 * PackageParts, whose byte budget is shared by the parts read from it, and its slide XML is fed to
 * a SlideText handler that appends finished paragraphs and tables to one output string. A workbook
 * goes through the core sheet reader, and its cells are laid out as rows. Tables of both kinds are
 * rendered by markdown_pipe_table, which does the escaping, so cell text must reach it unescaped.
 * Failures travel back as ConverterFailure values, and an encrypted package is looked for before
 * the bytes are opened.
 */
#include "engines/documents/helper/to_markdown/office_text.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/detect/compound_file.h"
#include "core/detect/detection_file.h"
#include "core/detect/office_main_part.h"
#include "core/detect/zip_entry_reader.h"
#include "core/error/error.h"
#include "core/sheet/cell_values.h"
#include "core/sheet/sheet_budget.h"
#include "core/sheet/workbook_reading.h"
#include "core/xml/xml_reader.h"
#include "engines/documents/helper/to_markdown/document_converter.h"

namespace quorvanta::engines::documents {

namespace {

ConverterFailure failure(ConverterFailureKind kind, std::string text) { return ConverterFailure{kind, std::move(text)}; }

// Cuts up to the last colon, so p:sp and sp both give sp and the handlers need not know which
// prefix a file uses. The result is a view into the argument.
std::string_view local_name(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// One line of table cell or heading text: runs of white space become one space.
std::string one_line(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      // The space is only remembered here and written before the next visible character, so white
      // space at either end vanishes: "  a \n b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// The parts of an in-memory package under one inflation budget.
class PackageParts {
 public:
  explicit PackageParts(std::string_view bytes) : file_(bytes), size_(bytes.size()) {}

  // Must succeed before find or read is called, as both use reader_ without checking that it is
  // set.
  std::expected<void, ConverterFailure> open() {
    auto reader = core::ZipArchiveReader::open(file_, size_, {}, core::zip_unbounded_limits("read presentation"));
    if (!reader) return std::unexpected(failure(ConverterFailureKind::Malformed, reader.error().detail));
    reader_.emplace(std::move(*reader));
    return {};
  }

  // Names must match exactly, including case; of duplicate entries the first wins.
  std::optional<std::size_t> find(std::string_view name) const {
    for (std::size_t i = 0; i < reader_->entry_count(); ++i) {
      if (reader_->entry(i).raw_name == name) return i;
    }
    return std::nullopt;
  }

  // Inflates one whole part and charges its size to the budget left by earlier reads. Reading the
  // same part twice is charged twice.
  std::expected<std::string, ConverterFailure> read(std::string_view name) {
    const auto index = find(name);
    if (!index) return std::unexpected(failure(ConverterFailureKind::MissingPart, "Missing part " + std::string(name)));
    // The size the archive declares allows an early refusal, but the loop below still counts the
    // bytes that really come out.
    if (reader_->entry(*index).unpacked_size > budget_) return limit();
    auto stream = reader_->open_data(*index);
    if (!stream) return std::unexpected(failure(ConverterFailureKind::Malformed, stream.error().detail));
    std::string content;
    char buffer[32 * 1024];
    while (content.size() <= budget_) {
      // Asks for up to one byte more than the budget, so that a part that is too long can be told
      // from one that just fits: with 10 bytes left, an 11-byte part ends the loop at size 11 and
      // is refused below.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, budget_ + 1 - content.size()));
      auto got = stream->read(std::span<char>(buffer, want));
      if (!got) return std::unexpected(failure(ConverterFailureKind::Malformed, got.error().detail));
      if (*got == 0) break;
      content.append(buffer, *got);
    }
    if (content.size() > budget_) return limit();
    budget_ -= content.size();
    return content;
  }

 private:
  static std::unexpected<ConverterFailure> limit() {
    return std::unexpected(failure(ConverterFailureKind::ResourceLimit, "Presentation part byte limit exceeded"));
  }

  core::MemoryDetectionFile file_;
  std::uint64_t size_;
  std::optional<core::ZipArchiveReader> reader_;
  std::uint64_t budget_ = kPresentationPartBytes;
};

// With namespace handling off, the handlers match names as text: elements through local_name,
// attributes by their prefixed name such as r:id.
core::xml::XmlReaderOptions package_xml_options() {
  core::xml::XmlReaderOptions options;
  options.namespaces = false;
  return options;
}

template <class Handler>
std::expected<void, ConverterFailure> read_package_xml(std::string_view document, Handler& handler) {
  auto read = core::xml::read_xml(document, package_xml_options(), handler);
  if (!read) return std::unexpected(failure(ConverterFailureKind::Malformed, core::xml::xml_failure_text(read.error())));
  return {};
}

// A missing attribute and an empty one both give an empty view. Callers that keep the value copy
// it into a string.
std::string_view attribute(const core::xml::XmlStartElement& element, std::string_view name) {
  const auto* found = core::xml::find_xml_attribute(element, name);
  return found ? found->value : std::string_view();
}

// Slide text of either DrawingML (pptx) or OpenDocument (odp) markup.
class SlideText final : public core::xml::XmlHandler {
 public:
  // Appends to the caller's string, which must outlive the handler; one string can thus gather
  // several slides.
  SlideText(bool open_document, std::string& out) : odp_(open_document), out_(out) {}

  core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
    const std::string_view name = local_name(element.name.local_name);
    // While skipping, this counts the open elements of the skipped subtree. Entering notes sets 1,
    // a child raises it to 2, and the two end tags bring it back to 0, where reading resumes.
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return {};
    }
    if (odp_ && (name == "notes" || name == "forms")) {
      skip_depth_ = 1;
      return {};
    }
    // In odp the frame itself says whether it is a title. In pptx a shape starts as no title, and
    // a ph element inside it may change that.
    if (name == (odp_ ? "frame" : "sp")) {
      title_ = odp_ && attribute(element, "presentation:class") == "title";
    } else if (!odp_ && name == "ph") {
      const std::string_view type = attribute(element, "type");
      if (type == "title" || type == "ctrTitle") title_ = true;
    } else if (name == (odp_ ? "table" : "tbl")) {
      table_.emplace();
    } else if (table_ && name == (odp_ ? "table-row" : "tr")) {
      // Rows count only inside a table and cells only inside a row, so back() is never called on
      // an empty vector.
      table_->emplace_back();
    } else if (table_ && !table_->empty() && name == (odp_ ? "table-cell" : "tc")) {
      table_->back().emplace_back();
    } else if (name == "p" || (odp_ && name == "h")) {
      // A count rather than a flag, so that text after an inner paragraph still belongs to the
      // outer one.
      ++paragraph_depth_;
    } else if (!odp_ && name == "t") {
      in_run_ = true;
    } else if (name == (odp_ ? "line-break" : "br") || (odp_ && (name == "s" || name == "tab"))) {
      // Breaks, tabs and space elements carry no text of their own; without this the words around
      // them would run together. one_line later folds repeats.
      text_.push_back(' ');
    }
    return {};
  }

  core::Result<void> end_element(const core::xml::XmlEndElement& element) override {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return {};
    }
    const std::string_view name = local_name(element.name.local_name);
    if (name == (odp_ ? "frame" : "sp")) {
      title_ = false;
    } else if (table_ && name == (odp_ ? "table" : "tbl")) {
      // The table is written only once complete, because the width of its widest row must be
      // known. One without rows leaves nothing behind.
      if (!table_->empty()) out_ += markdown_pipe_table(*table_) + "\n";
      table_.reset();
    } else if ((name == "p" || (odp_ && name == "h")) && paragraph_depth_ > 0) {
      --paragraph_depth_;
      end_paragraph();
    } else if (!odp_ && name == "t") {
      in_run_ = false;
    }
    return {};
  }

  core::Result<void> text(const core::xml::XmlText& text) override {
    // In pptx only the content of t elements is text, which keeps out white space between tags. In
    // odp the text may stand anywhere within the paragraph.
    if (skip_depth_ == 0 && paragraph_depth_ > 0 && (odp_ || in_run_)) text_.append(text.text);
    return {};
  }

 private:
  void end_paragraph() {
    std::string line = one_line(text_);
    text_.clear();
    if (line.empty()) return;
    if (table_) {
      // Paragraph text met before the table's first cell has no place to go and is dropped.
      if (!table_->empty() && !table_->back().empty()) {
        std::string& cell = table_->back().back();
        // A pipe table cell is a single line, so its paragraphs are joined with a space. Escaping
        // waits for markdown_pipe_table, or it would happen twice.
        cell += cell.empty() ? line : " " + line;
      }
      return;
    }
    // Each non-empty paragraph of a title shape becomes a heading of its own.
    out_ += title_ ? "## " + markdown_escaped(line) + "\n\n" : markdown_escaped(line) + "\n\n";
  }

  bool odp_;
  std::string& out_;
  bool title_ = false;
  bool in_run_ = false;
  int paragraph_depth_ = 0;
  int skip_depth_ = 0;
  std::string text_;
  std::optional<std::vector<std::vector<std::string>>> table_;
};

// The slide part names of a pptx in presentation order.
std::expected<std::vector<std::string>, ConverterFailure> pptx_slide_parts(PackageParts& parts) {
  // The main part is where the package relationships say, usually
  // ppt/presentation.xml.
  std::string main = "ppt/presentation.xml";
  // Failing to read this part is not an error: the usual name above then stands.
  if (auto package = parts.read("_rels/.rels")) {
    if (auto named = core::office_main_part_name(*package)) main = std::move(*named);
  }
  // ppt/presentation.xml splits into ppt/ and presentation.xml, which leads to the relationships
  // part ppt/_rels/presentation.xml.rels.
  const std::size_t slash = main.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : main.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? main : main.substr(slash + 1);
  auto presentation = parts.read(main);
  if (!presentation) return std::unexpected(std::move(presentation).error());
  auto relationships = parts.read(folder + "_rels/" + file + ".rels");
  if (!relationships) return std::unexpected(std::move(relationships).error());

  // The order of the sldId elements is the order of the slides; the relationships only map ids to
  // parts and say nothing about order.
  struct Ids final : core::xml::XmlHandler {
    std::vector<std::string> ids;
    core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
      if (local_name(element.name.local_name) == "sldId") ids.emplace_back(attribute(element, "r:id"));
      return {};
    }
  } ids;
  if (auto read = read_package_xml(*presentation, ids); !read) return std::unexpected(std::move(read).error());

  struct Targets final : core::xml::XmlHandler {
    std::map<std::string, std::string, std::less<>> targets;
    core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
      if (local_name(element.name.local_name) == "Relationship") {
        // If an Id occurs twice, the later target replaces the earlier one.
        targets.insert_or_assign(std::string(attribute(element, "Id")), std::string(attribute(element, "Target")));
      }
      return {};
    }
  } targets;
  if (auto read = read_package_xml(*relationships, targets); !read) return std::unexpected(std::move(read).error());

  std::vector<std::string> slides;
  for (const std::string& id : ids.ids) {
    const auto target = targets.targets.find(id);
    if (target == targets.targets.end()) {
      return std::unexpected(failure(ConverterFailureKind::MissingPart, "Missing slide relationship " + id));
    }
    std::string_view path = target->second;
    // A leading slash means a path from the package root, and entry names have none, so it is cut.
    // Other targets are relative to the main part's folder: slides/slide1.xml becomes
    // ppt/slides/slide1.xml.
    slides.push_back(path.starts_with('/') ? std::string(path.substr(1)) : folder + std::string(path));
  }
  return slides;
}

// Line breaks within a value would end the table row early, so they become spaces.
std::string cell_text(const core::sheet::CellValue& value) { return one_line(core::sheet::cell_value_text(value)); }

}  // namespace

// The width starts at 1, so even an empty list gives a valid table with one blank header cell. The
// rows {a, b} and {c} give "| a | b |", "| --- | --- |" and "| c |  |".
std::string markdown_pipe_table(const std::vector<std::vector<std::string>>& rows) {
  std::size_t width = 1;
  for (const auto& row : rows) width = std::max(width, row.size());
  std::string out;
  const auto emit = [&](const std::vector<std::string>* row) {
    out += "|";
    for (std::size_t column = 0; column < width; ++column) {
      out += " ";
      if (row != nullptr && column < row->size()) out += markdown_escaped((*row)[column]);
      out += " |";
    }
    out += "\n";
  };
  emit(rows.empty() ? nullptr : &rows.front());
  out += "|";
  for (std::size_t column = 0; column < width; ++column) out += " --- |";
  out += "\n";
  for (std::size_t i = 1; i < rows.size(); ++i) emit(&rows[i]);
  return out;
}

std::expected<std::string, ConverterFailure> presentation_to_markdown(std::string_view bytes, bool open_document,
                                                                      std::uint64_t output_limit) {
  // Must come before the ZIP is opened: an encrypted package is a compound file, and would
  // otherwise be reported as malformed.
  if (is_encrypted_office_package(bytes)) {
    return std::unexpected(failure(ConverterFailureKind::Encrypted, "The presentation is encrypted"));
  }
  PackageParts parts(bytes);
  if (auto opened = parts.open(); !opened) return std::unexpected(std::move(opened).error());
  std::string markdown;
  if (open_document) {
    // An OpenDocument presentation keeps all its slides in this one part, so a single handler
    // reads them in order.
    auto content = parts.read("content.xml");
    if (!content) return std::unexpected(std::move(content).error());
    SlideText handler(true, markdown);
    if (auto read = read_package_xml(*content, handler); !read) return std::unexpected(std::move(read).error());
    return markdown;
  }
  auto slides = pptx_slide_parts(parts);
  if (!slides) return std::unexpected(std::move(slides).error());
  for (const std::string& slide : *slides) {
    auto content = parts.read(slide);
    if (!content) return std::unexpected(std::move(content).error());
    // A new handler for each slide keeps title, table and paragraph state from carrying over.
    SlideText handler(false, markdown);
    if (auto read = read_package_xml(*content, handler); !read) return std::unexpected(std::move(read).error());
    // Checked after a slide is added, so the result can exceed the limit by part of that slide.
    // Stopping early still returns success.
    if (markdown.size() > output_limit) break;
  }
  return markdown;
}

std::expected<std::string, ConverterFailure> workbook_to_markdown(std::string_view bytes, std::string_view format,
                                                                  std::uint64_t output_limit) {
  // An xls workbook is itself a compound file, so it skips this test; its encryption shows up in
  // the reader's error text below.
  if (format != "xls" && is_encrypted_office_package(bytes)) {
    return std::unexpected(failure(ConverterFailureKind::Encrypted, "The workbook is encrypted"));
  }
  core::sheet::SheetBudget budget;
  budget.cancellation = core::new_cancel_flag();
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(30);
  auto book = core::sheet::read_workbook_bytes(bytes, {}, format, budget);
  if (!book) {
    const core::Error& error = book.error();
    const std::string text = error.detail.empty() ? core::error_text(error) : error.detail;
    // Tested before the wording, so that a limit error keeps its kind whatever its text says.
    if (error.kind == core::ErrorKind::LimitsExceeded) return std::unexpected(failure(ConverterFailureKind::ResourceLimit, text));
    // Encryption is recognised only by these lower-case words in the message; an error worded
    // otherwise is reported as malformed.
    if (text.find("password") != std::string::npos || text.find("encrypt") != std::string::npos) {
      return std::unexpected(failure(ConverterFailureKind::Encrypted, text));
    }
    return std::unexpected(failure(ConverterFailureKind::Malformed, text));
  }
  std::string markdown;
  for (const core::sheet::Worksheet& sheet : book->sheets) {
    markdown += "## " + markdown_escaped(one_line(sheet.name)) + "\n\n";
    std::vector<std::vector<std::string>> rows;
    std::optional<std::uint32_t> last_row;
    std::uint32_t row_base = 0;
    for (const core::sheet::Cell& cell : sheet.cells()) {
      // The table starts at the row of the first cell, which must be the topmost since the
      // subtraction below is unsigned. With cells in rows 4 and 7, the table gets rows 0 to 3, of
      // which 1 and 2 are blank. Columns are not shifted: a first cell in column 2 has two empty
      // cells before it.
      if (!last_row) row_base = cell.row;
      // Blank rows inside the used range stay as empty table rows.
      while (rows.size() <= cell.row - row_base) rows.emplace_back();
      auto& row = rows[cell.row - row_base];
      if (row.size() <= cell.column) row.resize(cell.column + 1);
      row[cell.column] = cell_text(cell.value);
      last_row = cell.row;
    }
    // A sheet without cells keeps its heading but gets no table.
    if (!rows.empty()) markdown += markdown_pipe_table(rows) + "\n";
    if (markdown.size() > output_limit) break;
  }
  return markdown;
}

// Bytes that cannot be opened as a ZIP also give false, so false does not prove a readable
// archive.
bool zip_has_entry(std::string_view bytes, std::string_view name) {
  core::MemoryDetectionFile file(bytes);
  auto reader = core::ZipArchiveReader::open(file, bytes.size(), {}, core::zip_unbounded_limits("read package"));
  if (!reader) return false;
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    if (reader->entry(i).raw_name == name) return true;
  }
  return false;
}

bool is_encrypted_office_package(std::string_view bytes) {
  static constexpr std::string_view kCompoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  if (!bytes.starts_with(kCompoundSignature)) return false;
  core::MemoryDetectionFile file(bytes);
  // Any other outcome of the lookup counts as not encrypted, and the caller goes on to open the
  // bytes.
  return core::compound_root_has_stream(file, bytes.size(), "EncryptionInfo", 64ull << 20) ==
         core::CompoundLookup::Found;
}

}  // namespace quorvanta::engines::documents
