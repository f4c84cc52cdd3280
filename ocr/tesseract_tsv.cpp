/*
 * Parses tesseract's TSV table into the blocks, lines and word tokens of a page whose raster size
 * comes from a skeleton. parse_tesseract_tsv makes one pass: read_row checks a row by itself, then
 * its level opens a block, opens a line in a known block, or adds a word to a known line through
 * append_word. Two hash maps turn the table's numbers into vector indices, so a parent row must
 * precede its children but need not be next to them. The first bad row ends the parse with an
 * error and no page.
 */
#include "ocr/tesseract_tsv.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

namespace quorvanta::ocr {
namespace {

// Compared byte for byte, so a table with other columns is refused instead of being read with
// shifted fields.
constexpr std::string_view kHeader =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext";

struct BlockKey {
  std::uint32_t page = 0;
  std::uint32_t block = 0;
  bool operator==(const BlockKey&) const = default;
};
// Carries all four numbers because tesseract restarts line numbers in each paragraph and paragraph
// numbers in each block.
struct LineKey {
  std::uint32_t page = 0;
  std::uint32_t block = 0;
  std::uint32_t paragraph = 0;
  std::uint32_t line = 0;
  bool operator==(const LineKey&) const = default;
};
// Packs two 32-bit numbers into each 64-bit value without loss. Collisions between line keys cost
// only time, since equality compares the fields.
struct KeyHash {
  std::size_t operator()(const BlockKey& key) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{key.page} << 32) | key.block);
  }
  std::size_t operator()(const LineKey& key) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{key.page} << 32) | key.block) * 31 +
           std::hash<std::uint64_t>{}((std::uint64_t{key.paragraph} << 32) | key.line);
  }
};

// An unsigned 32-bit number: optional "+", then digits only.
std::optional<std::uint32_t> parse_u32(std::string_view field) {
  // from_chars accepts no plus sign, so it is removed here. A lone "+", a minus sign and
  // 4294967296, which overflows, all give no value.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// A decimal floating-point number, read without the locale (a desktop may
// have set one with a decimal comma): optional sign, digits, fraction,
// exponent, or inf / NaN, which the range check then refuses.
std::optional<double> parse_conf(std::string_view field) {
  // The plus stays when another sign follows, so that "+-5" is refused instead of being read as
  // -5.
  if (field.size() > 1 && field.front() == '+' && field[1] != '-' && field[1] != '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(field.data(), field.data() + field.size(), value, std::chars_format::general);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// Does this code point belong to the scripts written without spaces?
bool joins_without_space(char32_t c) {
  // The ranges cover CJK radicals, kana and ideographs, Hangul syllables, compatibility
  // ideographs, full-width and half-width forms, and ideographs beyond the basic plane.
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x323AF);
}

// Decodes one UTF-8 sequence starting at `at` (the text is valid UTF-8).
char32_t decode_at(std::string_view text, std::size_t at) {
  // The lead byte gives the length and each following byte adds six bits: E4 B8 AD becomes 0x4E2D.
  // The size tests keep a cut sequence from being read past the end; its lead byte is returned
  // instead.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead;
  if ((lead >> 5) == 0x6 && at + 1 < text.size()) return ((lead & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
  if ((lead >> 4) == 0xE && at + 2 < text.size()) {
    return ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
  }
  if ((lead >> 3) == 0x1E && at + 3 < text.size()) {
    return ((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  }
  return lead;
}

char32_t last_code_point(std::string_view text) {
  // The text must not be empty, or the subtraction wraps. The loop then steps back over
  // continuation bytes to the lead byte.
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return decode_at(text, at);
}

// The sum is taken in 64 bits, so it cannot wrap past the limit. A box may touch the edge: start
// 90 with extent 10 fits a limit of 100.
bool box_fits(std::uint32_t start, std::uint32_t extent, std::uint32_t limit) {
  const std::uint64_t end = std::uint64_t{start} + extent;
  return end <= std::numeric_limits<std::uint32_t>::max() && end <= limit;
}

// The numbers keep the header's column order, with left, top, width and height at 6 to 9. The text
// is a view into the table and is valid only as long as the table is.
struct Row {
  std::array<std::uint32_t, 10> numbers{};
  double conf = 0;
  std::string_view text;
  std::uint32_t level() const { return numbers[0]; }
  BlockKey block() const { return {numbers[1], numbers[2]}; }
  LineKey line() const { return {numbers[1], numbers[2], numbers[3], numbers[4]}; }
  Quad quad() const { return quad_from_box(numbers[6], numbers[7], numbers[8], numbers[9]); }
};

std::optional<Row> read_row(std::string_view line, const OcrPage& page) {
  Row row;
  std::array<std::string_view, 12> fields;
  // Eleven tabs are required; what follows the last one is the text, including further tabs.
  for (std::size_t i = 0; i < 11; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[11] = line;
  for (std::size_t i = 0; i < 10; ++i) {
    const auto number = parse_u32(fields[i]);
    if (!number) return std::nullopt;
    row.numbers[i] = *number;
  }
  if (row.level() < 1 || row.level() > 5) return std::nullopt;
  if (!box_fits(row.numbers[6], row.numbers[8], page.raster_width) ||
      !box_fits(row.numbers[7], row.numbers[9], page.raster_height)) {
    return std::nullopt;
  }
  const auto conf = parse_conf(fields[10]);
  // Exactly -1 marks a row without a confidence. NaN and infinities fail the test along with
  // values outside 0 to 100.
  if (!conf || !(*conf == -1.0 || (std::isfinite(*conf) && *conf >= 0.0 && *conf <= 100.0))) return std::nullopt;
  row.conf = *conf;
  row.text = fields[11];
  return row;
}

// The row's text must not be empty, because its first code point is decoded; the caller skips
// empty words. "Hello" and "world" are joined with a space, while an ideograph on either side
// suppresses it.
void append_word(Line& line, const Row& row) {
  if (!line.text.empty() &&
      !joins_without_space(last_code_point(line.text)) && !joins_without_space(decode_at(row.text, 0))) {
    line.text.push_back(' ');
  }
  line.text.append(row.text);
  // Only a line of a single word has a confidence: the first word sets it and a second clears it.
  // The token must be appended after this test, which relies on the list still being empty.
  if (row.conf >= 0 && line.tokens.empty()) {
    line.confidence = Confidence{row.conf, std::string(kTesseractConfidenceScale)};
  } else {
    line.confidence.reset();
  }
  line.tokens.push_back(Token{std::string(row.text), row.quad(), BoxPrecision::word});
}

}  // namespace

std::string TsvError::text() const {
  if (kind == Kind::resource_limit) return "parse OCR TSV: resource limit exceeded";
  return fmt::format("parse OCR TSV: invalid row {}", line);
}

std::expected<OcrPage, TsvError> parse_tesseract_tsv(std::string_view text, OcrPage skeleton) {
  if (text.size() > kTsvTextLimit) return std::unexpected(TsvError{TsvError::Kind::resource_limit, 0});
  OcrPage page = std::move(skeleton);
  page.blocks.clear();

  // Lines split at LF, one CR before it dropped; a final LF starts no row.
  std::size_t at = 0;
  auto next_line = [&]() -> std::optional<std::string_view> {
    if (at >= text.size()) return std::nullopt;
    const std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    // A CR is dropped only when an LF followed it; on a last line without LF it stays in the text.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  const auto invalid = [](std::uint64_t line) { return std::unexpected(TsvError{TsvError::Kind::invalid_row, line}); };

  const auto header = next_line();
  if (!header || *header != kHeader) return invalid(1);

  std::unordered_map<BlockKey, std::size_t, KeyHash> blocks;
  std::unordered_map<LineKey, std::pair<std::size_t, std::size_t>, KeyHash> lines;
  std::uint64_t row_number = 0;
  for (auto line = next_line(); line; line = next_line(), ++row_number) {
    if (row_number >= kTsvRowLimit || line->size() > kTsvRowBytesLimit) {
      return std::unexpected(TsvError{TsvError::Kind::resource_limit, 0});
    }
    const std::uint64_t file_line = row_number + 2;
    const auto row = read_row(*line, page);
    if (!row) return invalid(file_line);
    switch (row->level()) {
      case 2: {
        // The index is taken before the push, when the size equals the new block's position. A
        // repeated block number is invalid.
        if (!blocks.try_emplace(row->block(), page.blocks.size()).second) return invalid(file_line);
        page.blocks.push_back(Block{BlockKind::text, row->quad(), {}});
        break;
      }
      case 4: {
        const auto block = blocks.find(row->block());
        if (block == blocks.end()) return invalid(file_line);
        auto& block_lines = page.blocks[block->second].lines;
        // Stores positions, not pointers, since both vectors may reallocate as they grow.
        if (!lines.try_emplace(row->line(), block->second, block_lines.size()).second) return invalid(file_line);
        block_lines.push_back(Line{{}, row->quad(), LineDirection::unknown, std::nullopt, {}});
        break;
      }
      case 5: {
        const auto found = lines.find(row->line());
        if (found == lines.end()) return invalid(file_line);
        // Tested after the lookup, so an empty word in an unknown line is still an error.
        if (row->text.empty()) break;
        append_word(page.blocks[found->second.first].lines[found->second.second], *row);
        break;
      }
      // Page and paragraph rows are validated like the others but add nothing.
      default: break;
    }
  }

  // Lines go first, because a block may become empty only through their removal. This must wait
  // until all rows are read: erasing shifts the positions stored in the maps.
  for (Block& block : page.blocks) std::erase_if(block.lines, [](const Line& line) { return line.text.empty(); });
  std::erase_if(page.blocks, [](const Block& block) { return block.lines.empty(); });
  page.outcome = page.blocks.empty() ? OcrOutcome::no_text_detected : OcrOutcome::complete;
  return page;
}

}  // namespace quorvanta::ocr
