/*
 * Works out what an ODS content part would expand to from its raw tags, and fails once that passes
 * a limit of the budget. account_ods_tag takes the tags in document order and keeps its place in
 * OdsContentState: opening tags set the repeat counts, read through read_repetition_attribute, and
 * closing row and table tags carry them into the totals. Row and column counters start again with
 * a new table, while cell_total and text_estimate run on through the whole part. An error can
 * leave the state partly updated.
 */
#include "core/sheet/ods_content.h"

#include <algorithm>
#include <limits>

#include "core/error/utf8.h"

namespace quorvanta::core::sheet {

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Saturates instead of wrapping, so a sum too large for 32 bits still compares above the row and
// column limits: 4294967295 + 2 stays 4294967295, where wrapping would give 1 and pass.
std::uint32_t add32(std::uint32_t a, std::uint32_t b) {
  std::uint32_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kU32Max : sum;
}

std::uint64_t add64(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kU64Max : sum;
}

std::uint64_t mul64(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kU64Max : product;
}

// The length of the white-space character at text[i], or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  // A length of 0 counts as no white space, and utf8_decode is then not called.
  const std::size_t length = utf8_sequence_length(text, i);
  if (length == 0) return 0;
  return is_unicode_white_space(utf8_decode(text, i, length)) ? length : 0;
}

std::string_view drop_leading_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = white_space_at(text, i);
    if (length == 0) break;
    i += length;
  }
  return text.substr(i);
}

std::string_view drop_trailing_white_space(std::string_view text) {
  // Walk forward so that multi-byte white space is recognised; remember
  // where the last non-white character ended.
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t space = white_space_at(text, i);
    if (space != 0) {
      i += space;
    } else {
      // At least one byte is stepped over even when no character is recognised; a step of 0 would
      // loop for ever.
      const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text, i), 1);
      i += length;
      end = i;
    }
  }
  return text.substr(0, end);
}

Error decode_failed(const std::filesystem::path& path, std::string_view detail) {
  return sheet_error(ErrorKind::DecodeFailed, path, std::string(detail));
}

std::optional<std::uint32_t> parse_repetition(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps n below 2^32, so the next n * 10 + 9 cannot overflow 64 bits.
    // 4294967296 is refused at its last digit, 0 after the loop, and 007 reads as 7.
    if (n > kU32Max) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// Whether a cell tag carries office:value-type (the reader's prefix for the
// office namespace is what the files use; the accounting scans raw tags).
bool has_value_type(std::string_view content) {
  for (std::size_t at = content.find("value-type"); at != std::string_view::npos;
       at = content.find("value-type", at + 1)) {
    const std::size_t end = at + 10;
    std::size_t i = end;
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t' || content[i] == '\n' || content[i] == '\r')) ++i;
    // The name must follow a colon and lead to '=', with white space allowed between:
    // office:value-type = "float" counts, office:value-types="x" does not. The prefix itself is
    // not compared.
    if (i < content.size() && content[i] == '=' && at > 0 && content[at - 1] == ':') return true;
  }
  return false;
}

bool is_cell(std::string_view name) {
  return name == "table:table-cell" || name == "table:covered-table-cell";
}

Error limits(const std::filesystem::path& path, std::string_view detail) {
  return sheet_error(ErrorKind::LimitsExceeded, path, std::string(detail));
}

Error unsupported(const std::filesystem::path& path, std::string_view detail) {
  return sheet_error(ErrorKind::UnsupportedInput, path, std::string(detail));
}

}  // namespace

Result<std::uint32_t> read_repetition_attribute(std::string_view content,
                                                std::string_view attribute,
                                                const std::filesystem::path& path) {
  std::size_t i = 0;
  while (i < content.size() && white_space_at(content, i) == 0) ++i;
  if (i == content.size()) return 1;
  std::string_view rest = content.substr(i);
  for (;;) {
    rest = drop_leading_white_space(rest);
    if (rest.empty()) return 1;
    if (rest.size() == 1) {
      // A lone slash is the end of a self-closing tag, whose content runs up to the '>'.
      if (rest == "/") return 1;
      return std::unexpected(
          decode_failed(path, rest == "=" ? "unquoted XML attribute" : "invalid XML attribute"));
    }
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) {
      return std::unexpected(decode_failed(path, "invalid XML attribute"));
    }
    const std::string_view name = drop_trailing_white_space(rest.substr(0, equals));
    const std::string_view value_part = drop_leading_white_space(rest.substr(equals + 1));
    if (value_part.empty() || (value_part[0] != '"' && value_part[0] != '\'')) {
      return std::unexpected(decode_failed(path, "unquoted XML attribute"));
    }
    const std::size_t close = value_part.find(value_part[0], 1);
    if (close == std::string_view::npos) {
      return std::unexpected(decode_failed(path, "unterminated XML attribute"));
    }
    // The first match ends the scan, so attributes behind it are not examined. A value out of
    // range is reported as a limit, not as broken XML.
    if (name == attribute) {
      const auto value = parse_repetition(value_part.substr(1, close - 1));
      if (!value) return std::unexpected(limits(path, "invalid or excessive ODS repetition"));
      return *value;
    }
    rest = value_part.substr(close + 1);
  }
}

Result<void> account_ods_tag(OdsContentState& state, const SheetXmlTag& tag,
                             const std::filesystem::path& path, const SheetBudget& budget) {
  if (tag.name == "table:table") {
    if (tag.closing) {
      // Charges the table to cell_total as one rectangle: the rows up to the last valued one times
      // the widest valued row.
      QV_TRY(check_sheet_cells(budget, state.value_rows, state.widest_value_row, state.cell_total, path));
      state.in_table = false;
      return {};
    }
    if (state.in_table) return std::unexpected(unsupported(path, "nested ODS tables are unsupported"));
    state.tables += 1;
    if (state.tables > budget.entry_limit()) {
      return std::unexpected(limits(path, "worksheet count limit exceeded"));
    }
    state.widest_row = 0;
    state.rows = 0;
    state.widest_value_row = 0;
    state.value_rows = 0;
    state.in_table = !tag.self_closing;
    return {};
  }
  if (tag.name == "table:table-row") {
    if (tag.closing) {
      // Must run before rows moves on, or this row's repeats would be counted twice. One valued
      // row followed by a blank row repeated 1048575 times leaves value_rows at 1, so the blank
      // tail costs no cells.
      if (state.row_value_end > 0) {
        state.value_rows = add32(state.rows, state.row_repeat);
        state.widest_value_row = std::max(state.widest_value_row, state.row_value_end);
      }
      state.rows = add32(state.rows, state.row_repeat);
      state.widest_row = std::max(state.widest_row, state.row_columns);
      state.in_row = false;
      return {};
    }
    if (state.in_row) return std::unexpected(unsupported(path, "nested ODS rows are unsupported"));
    state.row_repeat = QV_TRY(read_repetition_attribute(tag.content, "table:number-rows-repeated", path));
    if (add32(state.rows, state.row_repeat) > kSheetMaxRows) {
      return std::unexpected(limits(path, "repeated ODS row limit exceeded"));
    }
    state.in_row = !tag.self_closing;
    state.row_columns = 0;
    state.row_value_end = 0;
    // A self-closing row has no closing tag to add its repeats, so they are added here; holding no
    // cells, it leaves value_rows alone.
    if (tag.self_closing) state.rows = add32(state.rows, state.row_repeat);
    return {};
  }
  if (is_cell(tag.name) && tag.closing) {
    state.in_cell = false;
    state.cell_has_value = false;
    return {};
  }
  if (!state.in_row) return {};
  if (tag.name == "text:s" && !tag.closing) {
    if (!state.cell_has_value) return {};
    const std::uint32_t c = QV_TRY(read_repetition_attribute(tag.content, "text:c", path));
    // A space is one byte in each copy of the cell: text:c="10" in a cell repeated 3 times, in a
    // row repeated 100 times, adds 3000 bytes.
    state.text_estimate = add64(
        state.text_estimate, mul64(mul64(state.row_repeat, c), state.cell_repeat));
    return charge_sheet_bytes(budget, state.text_estimate, path);
  }
  if (is_cell(tag.name) && !tag.closing) {
    if (state.in_cell) return std::unexpected(unsupported(path, "nested ODS cells are unsupported"));
    state.cell_repeat =
        QV_TRY(read_repetition_attribute(tag.content, "table:number-columns-repeated", path));
    state.row_columns = add32(state.row_columns, state.cell_repeat);
    if (state.row_columns > kSheetMaxColumns) {
      return std::unexpected(limits(path, "row or column limit exceeded"));
    }
    state.in_cell = !tag.self_closing;
    // Only a cell with a value type becomes a value; any other is skipped
    // by the reader, text and all.
    state.cell_has_value = has_value_type(tag.content);
    if (!state.cell_has_value) return {};
    // Blank cells to the left are included: a blank cell repeated 5 times and a valued one
    // repeated twice give 7.
    state.row_value_end = state.row_columns;
    // The check adds to the total it is given, so a copy is passed. This tries the rectangle
    // reached so far and fails at the offending cell; the real total is charged once, when the
    // table closes.
    std::uint64_t scratch = state.cell_total;
    QV_TRY(check_sheet_cells(budget, add32(state.rows, state.row_repeat),
                             std::max(state.widest_value_row, state.row_value_end), scratch, path));
    std::uint64_t span = 0;
    if (!tag.self_closing) {
      const std::size_t next = tag.following.find("</table:");
      span = next == std::string_view::npos ? tag.following.size() : next;
    }
    // Markup is counted with the text: a 40-byte tag with 10 bytes up to the next "</table:", in a
    // row repeated 100 times and a cell repeated 20 times, adds 50 * 100 * 20 = 100000 bytes.
    state.text_estimate =
        add64(state.text_estimate,
              mul64(mul64(add64(tag.length, span), state.row_repeat), state.cell_repeat));
    QV_TRY(charge_sheet_bytes(budget, state.text_estimate, path));
  }
  return {};
}

}  // namespace quorvanta::core::sheet
