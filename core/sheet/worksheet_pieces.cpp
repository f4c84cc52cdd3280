#include "core/sheet/worksheet_pieces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace quorvanta::core::sheet {

namespace {

constexpr std::size_t kMostPieces = 8;
// A piece adds its text bytes to the shared total in steps of this much.
constexpr std::uint64_t kTextBytesPerCharge = 64 * 1024;

// What the pieces share: the running text total of the workbook, which any
// piece may push past the byte ceiling, and the word to stop.
struct PieceShare {
  alignas(64) std::atomic<std::uint64_t> text_bytes{0};
  alignas(64) std::atomic<bool> stop{false};
};

// The cells of one piece, converted and kept in document order. The checks
// here are those of a whole read that can be made without the cells before
// the piece: a piece that fails one would make the whole read fail too, and
// the whole read then says where. Each on cache lines of its own: the pieces
// count their cells side by side.
class alignas(64) PieceCells final : public CellSink {
 public:
  PieceCells(const std::filesystem::path& path, const SheetBudget& budget, PieceShare& share,
             std::size_t expected_cells)
      : path_(path), budget_(budget), share_(share) {
    expect(expected_cells);
  }

  Result<void> add(std::uint32_t row, std::uint32_t column, ReaderCell data) override {
    // The whole read names such a cell in its note.
    if (serial_date_out_of_range(data)) return stopped();
    auto value = QV_TRY(convert_reader_cell(std::move(data), path_));
    if (!value) return {};
    return keep(row, column, std::move(*value));
  }

  Result<void> add_number(std::uint32_t row, std::uint32_t column, double number) override {
    if (!std::isfinite(number)) return add(row, column, number);
    return keep(row, column, CellValue::number(number));
  }

  std::vector<Cell>& cells() { return cells_; }
  // Room for about `cells` cells (capped at the cell ceiling).
  void expect(std::size_t cells) {
    cells_.reserve(std::min<std::uint64_t>(cells, budget_.cell_ceiling()));
  }

 private:
  Result<void> keep(std::uint32_t row, std::uint32_t column, CellValue value) {
    // The word to stop goes with the clock; cancellation at every cell.
    if ((kept_++ % kSheetChecksPerClockRead) == 0 || budget_.cancelled()) {
      if (share_.stop.load(std::memory_order_relaxed)) return stopped();
      QV_TRY(check_sheet_deadline(budget_, path_));
    }
    rows_ = std::max(rows_, saturating_next(row));
    columns_ = std::max(columns_, saturating_next(column));
    if (rows_ > kSheetMaxRows || columns_ > kSheetMaxColumns ||
        std::uint64_t{rows_} * columns_ > budget_.cell_ceiling()) {
      return stopped();
    }
    if (value.holds_text()) {
      // The piece's own total, then (in steps) the workbook's: past the
      // ceiling either way, the whole read fails too.
      const std::uint64_t bytes = value.as_text().size();
      own_text_bytes_ += bytes;
      uncharged_ += bytes;
      if (own_text_bytes_ > budget_.byte_ceiling()) return stopped();
      if (uncharged_ >= kTextBytesPerCharge) {
        const std::uint64_t charged = std::exchange(uncharged_, 0);
        if (share_.text_bytes.fetch_add(charged, std::memory_order_relaxed) + charged >
            budget_.byte_ceiling()) {
          return stopped();
        }
      }
    }
    cells_.emplace_back(row, column, std::move(value));
    return {};
  }

  std::unexpected<Error> stopped() const {
    return std::unexpected(sheet_error(ErrorKind::Cancelled, path_, "worksheet piece stopped"));
  }

  const std::filesystem::path& path_;
  const SheetBudget& budget_;
  PieceShare& share_;
  std::vector<Cell> cells_;
  std::uint64_t kept_ = 0;
  std::uint64_t own_text_bytes_ = 0;
  std::uint64_t uncharged_ = 0;
  std::uint32_t rows_ = 0;
  std::uint32_t columns_ = 0;
};

// Hands every event on to the first piece's handler and notes, up to the
// first row, which elements are open: those the other pieces are framed by.
class FrameFinder final : public xml::XmlHandler {
 public:
  struct Open {
    std::string raw;  // the start tag as written
    std::string qualified_name;
    std::string local_name;
  };

  explicit FrameFinder(xml::XmlHandler& inner) : inner_(inner) {}

  Result<void> start_element(const xml::XmlStartElement& element) override {
    if (!found_) {
      if (element.depth == 1) root_offset_ = element.span.offset;
      if (element.name.local_name == "row") {
        found_ = true;
      } else {
        std::string qualified(element.name.prefix);
        if (!qualified.empty()) qualified += ':';
        qualified += element.name.local_name;
        open_.push_back(Open{std::string(element.raw), std::move(qualified),
                             std::string(element.name.local_name)});
      }
    }
    return inner_.start_element(element);
  }
  Result<void> end_element(const xml::XmlEndElement& element) override {
    if (!found_ && !open_.empty()) open_.pop_back();
    return inner_.end_element(element);
  }
  Result<void> text(const xml::XmlText& text) override { return inner_.text(text); }
  Result<void> comment(const xml::XmlComment& comment) override { return inner_.comment(comment); }
  Result<void> processing_instruction(const xml::XmlProcessingInstruction& instruction) override {
    return inner_.processing_instruction(instruction);
  }

  bool found() const { return found_; }
  // The first row sits directly in the worksheet's cell table, and every
  // start tag it sits in was seen as written.
  bool rows_in_sheet_data() const {
    return found_ && open_.size() == 2 && open_[0].local_name == "worksheet" &&
           open_[1].local_name == "sheetData" &&
           std::ranges::none_of(open_, [](const Open& open) { return open.raw.empty(); });
  }
  std::uint64_t root_offset() const { return root_offset_; }
  const std::vector<Open>& open() const { return open_; }

 private:
  xml::XmlHandler& inner_;
  bool found_ = false;
  std::uint64_t root_offset_ = 0;
  std::vector<Open> open_;
};

// What frames a piece: the text before the root element, the start tags the
// rows sit in, and their end tags.
struct PieceFrame {
  std::string_view prolog;
  std::string opening;
  std::string closing;
};

bool feed_all(xml::XmlReader& reader, std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) {
    if (!reader.feed(text)) return false;
  }
  return true;
}

// One piece after the first, read by a reader of its own; false when it
// failed in any way.
bool read_piece(std::string_view piece, bool last, const PieceFrame& frame,
                const xml::XmlReaderOptions& options, const WorksheetHandlerFactory& make_handler,
                PieceCells& cells) {
  try {
    const std::unique_ptr<xml::XmlHandler> handler = make_handler(cells, true);
    xml::XmlReader reader(options, *handler);
    if (!feed_all(reader, {frame.prolog, frame.opening, piece})) return false;
    if (!last && !reader.feed(frame.closing)) return false;
    return reader.finish().has_value();
  } catch (...) {
    return false;
  }
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

bool ends_tag_name(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the next row's start tag begins when "row>" at `at` ends an end tag
// "</Q>" with Q = row or prefix:row, and nothing but white space comes
// before a start tag "<Q"; else npos.
std::size_t row_joint(std::string_view text, std::size_t at) {
  std::size_t name_begin = at;
  if (at > 0 && text[at - 1] == ':') {
    std::size_t p = at - 1;
    while (p > 0 && is_name_char(text[p - 1])) --p;
    if (p == at - 1) return std::string_view::npos;
    name_begin = p;
  }
  if (name_begin < 2 || text[name_begin - 1] != '/' || text[name_begin - 2] != '<') {
    return std::string_view::npos;
  }
  const std::string_view name = text.substr(name_begin, at + 3 - name_begin);
  std::size_t next = at + 4;
  while (next < text.size() && is_xml_space(text[next])) ++next;
  if (next + 1 + name.size() >= text.size() || text[next] != '<' ||
      text.substr(next + 1, name.size()) != name || !ends_tag_name(text[next + 1 + name.size()])) {
    return std::string_view::npos;
  }
  return next;
}

std::optional<std::vector<std::unique_ptr<PieceCells>>> read_in_pieces(
    std::string_view text, std::size_t wanted, std::size_t piece_bytes,
    const WorksheetHandlerFactory& make_handler, const std::filesystem::path& path,
    const SheetBudget& budget, std::uint64_t text_total) {
  const xml::XmlReaderOptions options = sheet_xml_options(budget);
  PieceShare share;
  share.text_bytes.store(text_total);
  std::vector<std::unique_ptr<PieceCells>> pieces;
  pieces.push_back(std::make_unique<PieceCells>(path, budget, share, 0));
  const std::unique_ptr<xml::XmlHandler> head_handler = make_handler(*pieces.front(), false);
  FrameFinder finder(*head_handler);
  xml::XmlReader head(options, finder);

  // The start of the part, up to its first row.
  std::size_t fed = 0;
  for (std::size_t step = 4096; !finder.found() && fed < text.size() && fed < piece_bytes;
       step *= 2) {
    const std::size_t length = std::min(step, text.size() - fed);
    if (!head.feed(text.substr(fed, length))) return std::nullopt;
    fed += length;
  }
  if (!finder.rows_in_sheet_data()) return std::nullopt;
  const std::vector<std::size_t> boundaries = worksheet_row_boundaries(text, fed, wanted);
  if (boundaries.empty()) return std::nullopt;
  // A cell takes at least 20 bytes of sheet XML, as for the whole read.
  pieces.front()->expect(boundaries.front() / 20);

  PieceFrame frame;
  frame.prolog = text.substr(0, std::min<std::uint64_t>(finder.root_offset(), text.size()));
  for (const FrameFinder::Open& open : finder.open()) frame.opening += open.raw;
  for (auto open = finder.open().rbegin(); open != finder.open().rend(); ++open) {
    frame.closing += "</" + open->qualified_name + ">";
  }
  for (std::size_t k = 0; k < boundaries.size(); ++k) {
    const std::size_t end = k + 1 < boundaries.size() ? boundaries[k + 1] : text.size();
    pieces.push_back(std::make_unique<PieceCells>(path, budget, share, (end - boundaries[k]) / 20));
  }

  std::atomic<bool> failed{false};
  try {
    std::vector<std::jthread> workers;
    workers.reserve(boundaries.size());
    for (std::size_t k = 0; k < boundaries.size(); ++k) {
      const bool last = k + 1 == boundaries.size();
      const std::size_t end = last ? text.size() : boundaries[k + 1];
      const std::string_view piece = text.substr(boundaries[k], end - boundaries[k]);
      PieceCells* const cells = pieces[k + 1].get();
      workers.emplace_back([&, piece, last, cells] {
        if (!read_piece(piece, last, frame, options, make_handler, *cells)) {
          failed.store(true);
          share.stop.store(true);
        }
      });
    }
    const bool head_read =
        feed_all(head, {text.substr(fed, boundaries.front() - fed), frame.closing}) &&
        head.finish().has_value();
    if (!head_read) {
      failed.store(true);
      share.stop.store(true);
    }
  } catch (...) {
    // A worker that could not start, or a fault in the first piece: the
    // workers started have been joined on the way out of the block.
    return std::nullopt;
  }
  if (failed.load()) return std::nullopt;
  return pieces;
}

}  // namespace

std::vector<std::size_t> worksheet_row_boundaries(std::string_view text, std::size_t from,
                                                  std::size_t pieces) {
  std::vector<std::size_t> boundaries;
  if (pieces < 2 || from >= text.size()) return boundaries;
  constexpr std::string_view kRowEnd = "row>";
  const std::size_t span = text.size() - from;
  std::size_t at = from;
  for (std::size_t k = 1; k < pieces; ++k) {
    at = std::max(at, from + span / pieces * k);
    for (;;) {
      const std::size_t found = text.find(kRowEnd, at);
      if (found == std::string_view::npos) return boundaries;
      at = found + 1;
      if (const std::size_t joint = row_joint(text, found); joint != std::string_view::npos) {
        boundaries.push_back(joint);
        at = joint + 1;
        break;
      }
    }
  }
  return boundaries;
}

Result<WorksheetReading> read_worksheet_part(std::string_view text, std::string_view part,
                                             SheetBuilder& builder,
                                             const WorksheetHandlerFactory& make_handler,
                                             const std::filesystem::path& path,
                                             const SheetBudget& budget, std::size_t piece_bytes) {
  const std::size_t processors = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t wanted = std::min(
      {processors, kMostPieces, piece_bytes == 0 ? std::size_t{1} : text.size() / piece_bytes});
  // A budget on a clock of its own (a test's) is read on one thread only.
  if (wanted >= 2 && !budget.clock && !has_xml_declarations(text)) {
    auto pieces =
        read_in_pieces(text, wanted, piece_bytes, make_handler, path, budget, builder.text_total());
    if (pieces) {
      std::vector<std::vector<Cell>> parts;
      parts.reserve(pieces->size());
      for (const std::unique_ptr<PieceCells>& piece : *pieces)
        parts.push_back(std::move(piece->cells()));
      QV_TRY(builder.store_cells(parts));
      return WorksheetReading::Pieces;
    }
  }
  const std::unique_ptr<xml::XmlHandler> handler = make_handler(builder, false);
  QV_TRY(read_sheet_part_xml(text, part, *handler, path, budget));
  return WorksheetReading::Whole;
}

}  // namespace quorvanta::core::sheet
