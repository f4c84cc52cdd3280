/*
 * Checks the token structure of a content stream and finds where inline images end.
 * scan_pdf_content walks the bytes once and returns a copy of equal length in which white space,
 * comments and whole inline images are blanked to spaces, so offsets in the copy match the input.
 * Tokens add to one weighted sum, which is held against the token budget and drives the allocation
 * charge. At an "ID", measure_inline_image derives the data length from the image dictionary and
 * confirms that "EI" follows the data. The content parser relies on the same function, which in
 * turn reads the dictionary through that parser.
 */
#include "core/pdf/pdf_content_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/pdf/pdf_content_parse.h"

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kMaxContentTokens = 100000;
constexpr std::uint64_t kInlineDataCap = 33554432;
constexpr std::uint64_t kGiB = 1073741824;
constexpr std::size_t kDeadlineStride = 4096;

// The cast matters where char is signed: a byte of 0x80 or above would otherwise become a negative
// index.
constexpr std::array<bool, 256> byte_table(std::string_view bytes) {
  std::array<bool, 256> table{};
  for (const char byte : bytes) table[static_cast<unsigned char>(byte)] = true;
  return table;
}

// The length is spelled out because the first byte is NUL; a view built from the literal alone
// would be empty.
constexpr std::string_view kWhiteSpace{"\0\t\n\f\r ", 6};
constexpr std::array<bool, 256> kWhiteSpaceTable = byte_table(kWhiteSpace);
constexpr std::array<bool, 256> kDelimiterTable =
    byte_table(std::string_view{"\0\t\n\f\r %()/<>[]", 14});

Error content_error(const std::filesystem::path& path, std::string_view detail) {
  return pdf_error(ErrorKind::DecodeFailed, path, detail);
}

Error inconsistent_image(const std::filesystem::path& path) {
  return content_error(path, "Inline PDF image has unsupported or inconsistent data");
}

// The inline image's dictionary with abbreviated keys.
struct ImageDictionary {
  std::vector<std::pair<std::string, PdfObject>> entries;

  const PdfObject* find(std::string_view key) const {
    for (const auto& [name, value] : entries) {
      if (name == key) return &value;
    }
    return nullptr;
  }
};

// Maps the full and the short spelling to one key, so image_dictionary sees "/W 8 /Width 8" as a
// duplicate. Keys outside the table come back unchanged.
std::string abbreviated(std::string key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kShort = {{
      {"Width", "W"},
      {"Height", "H"},
      {"BitsPerComponent", "BPC"},
      {"ColorSpace", "CS"},
      {"Filter", "F"},
      {"ImageMask", "IM"},
  }};
  for (const auto& [full, brief] : kShort) {
    if (key == full) return std::string(brief);
  }
  return key;
}

// Takes the text between "BI" and "ID", puts an "ID" back at its end and parses it in Stop mode,
// so the keys and values arrive as the operands of that one operation.
Result<ImageDictionary> image_dictionary(std::string_view dictionary, const PdfBudget& budget,
                                         const std::filesystem::path& path) {
  std::string text(dictionary);
  // The text still ends with the delimiter that stood before "ID", so the operator cannot merge
  // with the last value.
  text += "ID";
  std::vector<PdfContentOperationCopy> operations;
  const Result<void> parsed =
      pdf_parse_content(text, budget, path, PdfInlineImageData::Stop,
                        [&](const PdfContentOperation& operation) -> Result<void> {
                          operations.push_back(
                              {std::string(operation.op),
                               {operation.operands.begin(), operation.operands.end()}});
                          return {};
                        });
  if (!parsed) {
    // Syntax errors take the common message for unusable image data; errors of other kinds, such
    // as budget failures, reach the caller unchanged.
    if (parsed.error().kind == ErrorKind::DecodeFailed) return std::unexpected(inconsistent_image(path));
    return std::unexpected(parsed.error());
  }
  // An operator among the keys would arrive as an operation of its own ahead of "ID", and an odd
  // operand count leaves a key without a value.
  if (operations.size() != 1 || operations[0].op != "ID" ||
      operations[0].operands.size() % 2 != 0) {
    return std::unexpected(inconsistent_image(path));
  }
  ImageDictionary result;
  std::vector<PdfObject>& operands = operations[0].operands;
  for (std::size_t i = 0; i < operands.size(); i += 2) {
    const PdfName* key = operands[i].get_if<PdfName>();
    if (key == nullptr) {
      return std::unexpected(
          content_error(path, pdf_type_mismatch("Name", operands[i].type()).description));
    }
    std::string name = abbreviated(key->bytes);
    // A repeated key is refused rather than resolved, since its two values could give two
    // different data lengths.
    if (result.find(name) != nullptr) return std::unexpected(inconsistent_image(path));
    result.entries.emplace_back(std::move(name), std::move(operands[i + 1]));
  }
  return result;
}

// An absent key, zero, a negative value and a Real such as 8.0 all give none, so the products in
// image_data_length start from factors of at least 1.
std::optional<std::int64_t> positive_integer(const PdfObject* value) {
  if (value == nullptr) return std::nullopt;
  const std::int64_t* integer = value->get_if<std::int64_t>();
  if (integer == nullptr || *integer <= 0) return std::nullopt;
  return *integer;
}

// The exact byte length of the image's data.
Result<std::uint64_t> image_data_length(const ImageDictionary& image, const PdfBudget& budget,
                                        const std::filesystem::path& path) {
  const std::optional<std::int64_t> width = positive_integer(image.find("W"));
  const std::optional<std::int64_t> height = positive_integer(image.find("H"));
  if (!width || !height) return std::unexpected(inconsistent_image(path));
  std::uint64_t components = 0;
  std::optional<std::int64_t> bits;
  const PdfObject* mask = image.find("IM");
  const bool* is_mask = mask != nullptr ? mask->get_if<bool>() : nullptr;
  if (mask != nullptr && is_mask == nullptr) return std::unexpected(inconsistent_image(path));
  if (is_mask != nullptr && *is_mask) {
    // A mask has one component of one bit. BPC may be left out, but if present it must be 1; CS is
    // not consulted.
    components = 1;
    const PdfObject* bpc = image.find("BPC");
    bits = bpc == nullptr ? std::optional<std::int64_t>(1) : positive_integer(bpc);
    if (!bits || *bits != 1) return std::unexpected(inconsistent_image(path));
  } else {
    static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 6> kSpaces = {{
        {"G", 1},
        {"RGB", 3},
        {"CMYK", 4},
        {"DeviceGray", 1},
        {"DeviceRGB", 3},
        {"DeviceCMYK", 4},
    }};
    const PdfObject* space = image.find("CS");
    const PdfName* space_name = space != nullptr ? space->get_if<PdfName>() : nullptr;
    if (space_name == nullptr) return std::unexpected(inconsistent_image(path));
    for (const auto& [name, count] : kSpaces) {
      if (space_name->bytes == name) components = count;
    }
    if (components == 0) return std::unexpected(inconsistent_image(path));
    bits = positive_integer(image.find("BPC"));
    if (!bits) return std::unexpected(inconsistent_image(path));
  }
  if (*bits != 1 && *bits != 2 && *bits != 4 && *bits != 8 && *bits != 16) {
    return std::unexpected(inconsistent_image(path));
  }
  std::uint64_t row_bits = 0;
  std::uint64_t length = 0;
  // Each row is rounded up to whole bytes: 10 RGB pixels at 1 bit take 10 * 3 * 1 = 30 bits, hence
  // 30 / 8 + 1 = 4 bytes, and 5 rows make 20. Without the overflow checks a huge product could
  // wrap to a small length and pass the limit test.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(*width), components, &row_bits) ||
      __builtin_mul_overflow(row_bits, static_cast<std::uint64_t>(*bits), &row_bits) ||
      __builtin_mul_overflow(static_cast<std::uint64_t>(*height), row_bits / 8 + (row_bits % 8 != 0),
                             &length) ||
      length > pdf_inline_image_data_limit(budget)) {
    return std::unexpected(inconsistent_image(path));
  }
  return length;
}

// Checks the deadline whenever `position` is a multiple of the stride.
Result<void> stride_check(std::size_t position, const PdfBudget& budget,
                          const std::filesystem::path& path) {
  if (position % kDeadlineStride == 0) return pdf_check_deadline(budget, path);
  return {};
}

// ASCIIHex data up to ">": the position after ">".
Result<std::size_t> hex_data_end(std::string_view content, std::size_t position,
                                 std::uint64_t length, const PdfBudget& budget,
                                 const std::filesystem::path& path) {
  std::uint64_t digits = 0;
  for (; position < content.size(); ++position) {
    QV_TRY(stride_check(position, budget, path));
    const unsigned char byte = static_cast<unsigned char>(content[position]);
    if (byte == '>') {
      // An odd last digit still makes a byte, so 5 digits decode to 3 bytes.
      if ((digits + 1) / 2 != length) return std::unexpected(inconsistent_image(path));
      return position + 1;
    }
    if (std::isxdigit(byte) != 0) {
      ++digits;
    } else if (!kWhiteSpaceTable[byte]) {
      return std::unexpected(inconsistent_image(path));
    }
  }
  return std::unexpected(inconsistent_image(path));
}

// ASCII85 data up to "~>": the position after "~>".
Result<std::size_t> ascii85_data_end(std::string_view content, std::size_t position,
                                     std::uint64_t length, const PdfBudget& budget,
                                     const std::filesystem::path& path) {
  std::uint64_t total = 0;
  // Holds up to five base-85 digits. Their largest value, 85^5 - 1 = 4437053124, exceeds 32 bits,
  // hence the wider type and the range checks below.
  std::uint64_t group = 0;
  int count = 0;
  for (; position < content.size(); ++position) {
    QV_TRY(stride_check(position, budget, path));
    const unsigned char byte = static_cast<unsigned char>(content[position]);
    if (byte == '~') {
      // A single leftover digit cannot encode a byte, so a final partial group needs at least two.
      if (position + 1 >= content.size() || content[position + 1] != '>' || count == 1) {
        return std::unexpected(inconsistent_image(path));
      }
      if (count > 0) {
        // A partial group is filled up with the highest digit, 84, for the range check and yields
        // one byte fewer than its digits: three digits add 2.
        for (int pad = count; pad < 5; ++pad) group = group * 85 + 84;
        if (group > 0xffffffffULL) return std::unexpected(inconsistent_image(path));
        total += static_cast<std::uint64_t>(count - 1);
      }
      if (total != length) return std::unexpected(inconsistent_image(path));
      return position + 2;
    }
    if (kWhiteSpaceTable[byte]) continue;
    // "z" stands for four zero bytes and is accepted only between groups; inside one it lies above
    // 'u' and is refused below.
    if (byte == 'z' && count == 0) {
      total += 4;
    } else if (byte >= '!' && byte <= 'u') {
      group = group * 85 + (byte - '!');
      if (++count == 5) {
        if (group > 0xffffffffULL) return std::unexpected(inconsistent_image(path));
        total += 4;
        group = 0;
        count = 0;
      }
    } else {
      return std::unexpected(inconsistent_image(path));
    }
    if (total > length) return std::unexpected(inconsistent_image(path));
  }
  return std::unexpected(inconsistent_image(path));
}

}  // namespace

bool is_pdf_white_space(unsigned char byte) { return kWhiteSpaceTable[byte]; }

bool is_pdf_delimiter(unsigned char byte) { return kDelimiterTable[byte]; }

// An entry limit of 1000 gives 16000; from 6250 on the cap of 100000 applies. Saturating keeps a
// huge limit from wrapping to a small budget.
std::uint64_t pdf_content_token_budget(const PdfBudget& budget) {
  return std::min(pdf_saturating_mul(budget.entry_limit, 16), kMaxContentTokens);
}

// The two branches meet at the threshold, as 1 GiB / 32 is 33554432, the fixed cap.
std::uint64_t pdf_inline_image_data_limit(const PdfBudget& budget) {
  return budget.allocation_limit < kGiB ? budget.allocation_limit / 32 : kInlineDataCap;
}

// Expects after_id just behind "ID" and returns the position just behind "EI". The length is
// settled before the data is read, so an "EI" that occurs inside binary data is not taken for the
// end.
Result<std::size_t> measure_inline_image(std::string_view content, std::string_view dictionary,
                                         std::size_t after_id, const PdfBudget& budget,
                                         const std::filesystem::path& path) {
  const ImageDictionary image = QV_TRY(image_dictionary(dictionary, budget, path));
  const std::uint64_t length = QV_TRY(image_data_length(image, budget, path));
  // Exactly one white-space byte separates "ID" from the data. A further one already counts as
  // data when there is no filter, while the two ASCII filters skip it.
  if (after_id >= content.size() || !kWhiteSpaceTable[static_cast<unsigned char>(content[after_id])]) {
    return std::unexpected(inconsistent_image(path));
  }
  std::size_t position = after_id + 1;
  const PdfObject* filter = image.find("F");
  if (filter != nullptr) {
    if (const PdfArray* list = filter->get_if<PdfArray>()) {
      if (list->size() != 1) return std::unexpected(inconsistent_image(path));
      filter = &list->front();
    }
    const PdfName* name = filter->get_if<PdfName>();
    if (name == nullptr) return std::unexpected(inconsistent_image(path));
    if (name->bytes == "AHx" || name->bytes == "ASCIIHexDecode") {
      position = QV_TRY(hex_data_end(content, position, length, budget, path));
    } else if (name->bytes == "A85" || name->bytes == "ASCII85Decode") {
      position = QV_TRY(ascii85_data_end(content, position, length, budget, path));
    } else {
      // Other filters are refused because the computed length is that of the decoded data and does
      // not tell how long the encoded data is.
      return std::unexpected(inconsistent_image(path));
    }
  } else {
    if (length > content.size() - position) return std::unexpected(inconsistent_image(path));
    QV_TRY(pdf_check_deadline(budget, path));
    position += static_cast<std::size_t>(length);
  }
  while (position < content.size() && kWhiteSpaceTable[static_cast<unsigned char>(content[position])]) {
    ++position;
  }
  if (content.size() - position < 2 || content.substr(position, 2) != "EI") {
    return std::unexpected(inconsistent_image(path));
  }
  position += 2;
  // "EI" must also end as a token; in "EIx" it is only the start of a longer one.
  if (position < content.size() && !kDelimiterTable[static_cast<unsigned char>(content[position])]) {
    return std::unexpected(inconsistent_image(path));
  }
  return position;
}

Result<std::string> scan_pdf_content(std::string_view content, const PdfBudget& budget,
                                     const std::filesystem::path& path) {
  const std::uint64_t input_charge = pdf_saturating_mul(content.size(), 4);
  QV_TRY(pdf_charge_allocation(budget, input_charge, path));
  std::string out(content);
  const std::uint64_t token_budget = pdf_content_token_budget(budget);
  const std::uint64_t nesting = pdf_nesting_ceiling(budget);
  // Holds the closing byte expected for each open container, so a close needs only one comparison
  // with the top.
  std::vector<char> stack;
  std::uint64_t sum = 0;
  std::optional<std::size_t> image_start;  // the "B" of an open "BI"
  std::size_t image_dictionary = 0;        // just after that "BI"
  const std::size_t size = content.size();
  std::size_t pos = 0;

  // Runs after each token, with weight 1 for strings, names and brackets and the byte count for
  // bare tokens, so "12.75" costs 5. The charge covers the running total, not an increment: a sum
  // of 10 in 100 bytes of content charges 10 * 256 + 400 = 2960. A push is tested here too, just
  // after it happens.
  const auto after_token = [&](std::uint64_t weight) -> Result<void> {
    sum = pdf_saturating_add(sum, weight);
    if (sum > token_budget || stack.size() > nesting) {
      return std::unexpected(content_error(path, "PDF content token/nesting limit exceeded"));
    }
    return pdf_charge_allocation(budget, pdf_saturating_add(pdf_saturating_mul(sum, 256), input_charge),
                                 path);
  };

  while (pos < size) {
    QV_TRY(pdf_check_deadline(budget, path));
    const unsigned char byte = static_cast<unsigned char>(content[pos]);
    if (kWhiteSpaceTable[byte]) {
      while (pos < size && kWhiteSpaceTable[static_cast<unsigned char>(content[pos])]) out[pos++] = ' ';
      continue;
    }
    switch (byte) {
      case '%':
        while (pos < size && content[pos] != '\r' && content[pos] != '\n') out[pos++] = ' ';
        continue;
      case '(': {
        std::uint64_t depth = 1;
        ++pos;
        while (true) {
          if (pos >= size) return std::unexpected(content_error(path, "Unclosed PDF content string"));
          QV_TRY(stride_check(pos, budget, path));
          const char c = content[pos++];
          if (c == '\\') {
            // Skips the escaped byte, so "\)" does not close the string; the digits of an octal
            // escape need no care, as they do not affect depth. After a final backslash pos passes
            // size, which the check at the loop's top catches.
            ++pos;
          } else if (c == '(') {
            if (++depth > nesting) {
              return std::unexpected(content_error(path, "PDF content string nesting limit exceeded"));
            }
          } else if (c == ')' && --depth == 0) {
            break;
          }
        }
        QV_TRY(after_token(1));
        continue;
      }
      case ')':
        return std::unexpected(content_error(path, "Unexpected PDF content string delimiter"));
      case '<':
        if (pos + 1 < size && content[pos + 1] == '<') {
          // One '>' stands for the pair; the closing case then requires the second one.
          stack.push_back('>');
          pos += 2;
        } else {
          const std::size_t close = content.find('>', pos + 1);
          if (close == std::string_view::npos) {
            return std::unexpected(content_error(path, "Unclosed PDF content hex string"));
          }
          pos = close + 1;
        }
        QV_TRY(after_token(1));
        continue;
      case '[':
        stack.push_back(']');
        ++pos;
        QV_TRY(after_token(1));
        continue;
      case ']':
      case '>':
        if (stack.empty() || stack.back() != static_cast<char>(byte)) {
          return std::unexpected(content_error(path, "Unbalanced PDF content container"));
        }
        stack.pop_back();
        ++pos;
        if (byte == '>') {
          if (pos >= size || content[pos] != '>') {
            return std::unexpected(content_error(path, "Unclosed PDF content dictionary"));
          }
          ++pos;
        }
        QV_TRY(after_token(1));
        continue;
      case '/':
        ++pos;
        while (pos < size && !kDelimiterTable[static_cast<unsigned char>(content[pos])]) ++pos;
        QV_TRY(after_token(1));
        continue;
      default:
        break;
    }
    // The cases above take every delimiter, so this token has at least one byte and the loop
    // advances.
    const std::size_t start = pos;
    while (pos < size && !kDelimiterTable[static_cast<unsigned char>(content[pos])]) ++pos;
    const std::string_view token = content.substr(start, pos - start);
    if (stack.empty() && token.size() == 2) {
      if (token == "BI") {
        if (image_start) return std::unexpected(content_error(path, "Nested inline PDF image"));
        image_start = start;
        image_dictionary = pos;
      } else if (token == "ID") {
        if (!image_start) {
          return std::unexpected(content_error(path, "Inline PDF image data without a header"));
        }
        const std::size_t end = QV_TRY(measure_inline_image(
            content, content.substr(image_dictionary, start - image_dictionary), pos, budget, path));
        // Blanks everything from the "B" of "BI" through "EI". With pos moved behind it, the image
        // data is not tokenised and its "EI" never appears as a token.
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(*image_start),
                  out.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        image_start.reset();
        pos = end;
      }
    }
    QV_TRY(after_token(token.size()));
  }
  // A "BI" whose "ID" never came is reported here too, with the same message as an open container.
  if (!stack.empty() || image_start) {
    return std::unexpected(content_error(path, "Unclosed PDF content container"));
  }
  QV_TRY(pdf_check_deadline(budget, path));
  return out;
}

}  // namespace quorvanta::core
