/*
 * Splits decoded content bytes into operations in one left-to-right pass. ContentParser::run
 * chooses a reader by the first byte of each token; finished values go into the innermost open
 * container, or into the pending operands when none is open. A bare token that is neither a number
 * nor a keyword goes to operation, which hands it to the callback with those operands and then
 * empties them. The readers share one cursor, pos_, and leave it just after what they consumed.
 * For inline images measure_inline_image supplies the end of the data, and it parses the image
 * dictionary with this same parser in Stop mode.
 */
#include "core/pdf/pdf_content_parse.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/pdf/pdf_content_scan.h"

namespace quorvanta::core {

namespace {

// Counts tokens. Operators outside containers check the deadline themselves, so this stride covers
// long runs of values and stray operators that never reach that check.
constexpr std::size_t kDeadlineStride = 1024;

int hex_value(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// A number token: an optional sign, digits with at most one point, at least
// one digit, and optionally an exponent (e or E, an optional sign and at
// least one digit), which PDF writers sometimes emit and readers accept.
bool is_number(std::string_view token) {
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  bool digit = false;
  bool point = false;
  for (; i < token.size(); ++i) {
    if (token[i] >= '0' && token[i] <= '9') {
      digit = true;
    } else if (token[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit) return false;
  if (i == token.size()) return true;
  // The loop above stops at a second point as well as at a letter, so "1.2.3" is refused here and
  // run treats it as an operator.
  if (token[i] != 'e' && token[i] != 'E') return false;
  ++i;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  if (i == token.size()) return false;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
  }
  return true;
}

// Expects a token that is_number accepts; nothing here reports a malformed one. Without point or
// exponent it becomes an Integer if it fits 64 bits: 9223372036854775808 is one too large, so
// from_chars reports a range error and the token falls through to a Real.
PdfObject number_object(std::string_view token) {
  if (token.find_first_of(".eE") == std::string_view::npos) {
    std::string_view digits = token;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size()) return pdf_integer(value);
  }
  // strtod needs a terminating zero byte, which a view into the content does not have.
  const std::string text(token);
  const double value = std::strtod(text.c_str(), nullptr);
  // An exponent past the range of a real reads as its limit, as readers
  // clamp it; a zero stays zero.
  if (!std::isfinite(value)) return pdf_real(value > 0 ? std::numeric_limits<double>::max()
                                                       : std::numeric_limits<double>::lowest());
  return pdf_real(value);
}

// One open array or dictionary and the values collected in it.
struct Container {
  bool dictionary = false;
  // For a dictionary, keys and values alternate here in reading order and are paired only in
  // close.
  std::vector<PdfObject> items;
};

// Holds references to the budget, path and callback and a view of the content, so these must
// outlive run. The cursor and stacks are never reset, so one object serves one parse.
class ContentParser {
 public:
  ContentParser(std::string_view content, const PdfBudget& budget,
                const std::filesystem::path& path, PdfInlineImageData images,
                const PdfContentCallback& each)
      : in_(content), budget_(budget), path_(path), images_(images), each_(each) {}

  Result<void> run() {
    QV_TRY(pdf_check_deadline(budget_, path_));
    const std::uint64_t nesting = pdf_nesting_ceiling(budget_);
    while (true) {
      skip_space_and_comments();
      if (pos_ >= in_.size()) break;
      if (++tokens_ % kDeadlineStride == 0) QV_TRY(pdf_check_deadline(budget_, path_));
      const unsigned char byte = static_cast<unsigned char>(in_[pos_]);
      // Every delimiter is either skipped above or has its own case, so in the default case
      // regular takes at least one byte and the loop advances.
      switch (byte) {
        case '(':
          QV_TRY(add(pdf_string(QV_TRY(literal_string()))));
          break;
        case ')':
          return fail("unexpected ')'");
        case '<':
          if (pos_ + 1 < in_.size() && in_[pos_ + 1] == '<') {
            pos_ += 2;
            // Testing before the push keeps the stack within the ceiling: with a ceiling of 2, the
            // third open container fails.
            if (stack_.size() >= nesting) return fail("nesting limit exceeded");
            stack_.push_back(Container{true, {}});
          } else {
            QV_TRY(add(pdf_string(QV_TRY(hex_string()))));
          }
          break;
        case '>':
          if (pos_ + 1 >= in_.size() || in_[pos_ + 1] != '>') return fail("unexpected '>'");
          pos_ += 2;
          QV_TRY(close(true));
          break;
        case '[':
          ++pos_;
          if (stack_.size() >= nesting) return fail("nesting limit exceeded");
          stack_.push_back(Container{false, {}});
          break;
        case ']':
          ++pos_;
          QV_TRY(close(false));
          break;
        case '/':
          ++pos_;
          QV_TRY(add(pdf_name(QV_TRY(name()))));
          break;
        default: {
          const std::size_t start = pos_;
          const std::string_view token = regular();
          if (is_number(token)) {
            QV_TRY(add(number_object(token)));
          } else if (token == "true" || token == "false") {
            QV_TRY(add(PdfObject(std::in_place_type<bool>, token == "true")));
          } else if (token == "null") {
            QV_TRY(add(PdfObject()));
          } else {
            const bool stop = QV_TRY(operation(token, start));
            if (stop) return {};
          }
        }
      }
    }
    if (!stack_.empty()) return fail("unclosed array or dictionary");
    return {};
  }

 private:
  // The offset is where reading stood at the failure, not where the token began: for an unclosed
  // string it is the end of the content.
  Error error(std::string_view reason) const {
    return pdf_error(ErrorKind::DecodeFailed, path_,
                     "invalid PDF content: " + std::string(reason) + " at offset " +
                         std::to_string(pos_));
  }
  std::unexpected<Error> fail(std::string_view reason) const {
    return std::unexpected(error(reason));
  }

  void skip_space_and_comments() {
    while (pos_ < in_.size()) {
      const unsigned char byte = static_cast<unsigned char>(in_[pos_]);
      if (is_pdf_white_space(byte)) {
        ++pos_;
      } else if (byte == '%') {
        while (pos_ < in_.size() && in_[pos_] != '\r' && in_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  std::string_view regular() {
    const std::size_t start = pos_;
    while (pos_ < in_.size() && !is_pdf_delimiter(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    return in_.substr(start, pos_ - start);
  }

  Result<std::string> name() {
    const std::string_view raw = regular();
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // "#" is an escape only with two hex digits after it: "A#20B" gives "A B" (2 * 16 + 0 = 32),
      // while "A#2" keeps its "#" as an ordinary byte.
      if (raw[i] == '#' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
          hex_value(raw[i + 2]) >= 0) {
        out.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
        i += 2;
      } else {
        out.push_back(raw[i]);
      }
    }
    return out;
  }

  Result<std::string> literal_string() {
    const std::uint64_t nesting = pdf_nesting_ceiling(budget_);
    std::string out;
    // Already counts the opening parenthesis. Balanced inner ones belong to the text, so "(a(b)c)"
    // yields "a(b)c" and ends when the depth returns to 0.
    std::uint64_t depth = 1;
    ++pos_;
    while (pos_ < in_.size()) {
      const char byte = in_[pos_++];
      if (byte == '(') {
        if (++depth > nesting) return fail("string nesting limit exceeded");
        out.push_back(byte);
      } else if (byte == ')') {
        if (--depth == 0) return out;
        out.push_back(byte);
      } else if (byte == '\\') {
        // A backslash as the last byte leaves the loop and is reported as an unclosed string.
        if (pos_ >= in_.size()) break;
        const char next = in_[pos_++];
        switch (next) {
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          // A backslash before a line end adds nothing to the string. CR LF counts as one line
          // end, or its LF would end up in the text.
          case '\r':
            if (pos_ < in_.size() && in_[pos_] == '\n') ++pos_;
            break;
          case '\n': break;
          default:
            if (next >= '0' && next <= '7') {
              int value = next - '0';
              // Takes up to three octal digits: "\053" gives 5 * 8 + 3 = 43, a plus sign. Three
              // digits can reach 511, so the low eight bits are kept and "\777" gives 255.
              for (int k = 0; k < 2 && pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '7';
                   ++k) {
                value = value * 8 + (in_[pos_++] - '0');
              }
              out.push_back(static_cast<char>(value & 0xff));
            } else {
              // Covers escaped parentheses and backslashes, which enter the text without changing
              // depth; before any other byte the backslash is simply dropped.
              out.push_back(next);
            }
        }
      } else {
        out.push_back(byte);
      }
    }
    return fail("unclosed string");
  }

  Result<std::string> hex_string() {
    ++pos_;
    std::string out;
    int high = -1;
    while (pos_ < in_.size()) {
      const unsigned char byte = static_cast<unsigned char>(in_[pos_++]);
      if (byte == '>') {
        // An odd last digit is completed with 0: "<ABC>" gives the bytes AB and C0.
        if (high >= 0) out.push_back(static_cast<char>(high * 16));
        return out;
      }
      if (is_pdf_white_space(byte)) continue;
      const int value = hex_value(byte);
      if (value < 0) return fail("invalid hex string");
      if (high < 0) {
        high = value;
      } else {
        out.push_back(static_cast<char>(high * 16 + value));
        high = -1;
      }
    }
    return fail("unclosed hex string");
  }

  Result<void> add(PdfObject value) {
    if (stack_.empty()) {
      operands_.push_back(std::move(value));
    } else {
      stack_.back().items.push_back(std::move(value));
    }
    return {};
  }

  Result<void> close(bool dictionary) {
    if (stack_.empty() || stack_.back().dictionary != dictionary) {
      return fail("unbalanced array or dictionary");
    }
    // Taken off the stack before add runs, so the finished value lands in the enclosing container
    // or the operands.
    Container done = std::move(stack_.back());
    stack_.pop_back();
    if (!dictionary) return add(pdf_array(std::move(done.items)));
    if (done.items.size() % 2 != 0) return fail("dictionary without a value for its last key");
    PdfDictionary result;
    for (std::size_t i = 0; i < done.items.size(); i += 2) {
      const PdfName* key = done.items[i].get_if<PdfName>();
      if (key == nullptr) return fail("dictionary key is not a name");
      result.set(key->bytes, std::move(done.items[i + 1]));
    }
    return add(PdfObject(std::in_place_type<PdfDictionary>, std::move(result)));
  }

  // Hands one operation to the callback; true when the parse should stop.
  Result<bool> operation(std::string_view op, std::size_t start) {
    if (!stack_.empty()) {
      // Readers skip a stray operator among the items of an array (a TJ
      // array holding one, say) and keep the other items.
      const bool image = op == "BI" || op == "ID" || op == "EI";
      // Returning false leaves the stack and operands untouched, so "[1 Tj 2] TJ" hands TJ the
      // array [1 2]. The image operators fail even in an array, because skipping an "ID" would let
      // the image data after it be read as tokens.
      if (!stack_.back().dictionary && !image) return false;
      return fail("operator inside an array or dictionary");
    }
    QV_TRY(pdf_check_deadline(budget_, path_));
    // The operands are a view of operands_, valid only until the clear below, so a callback that
    // keeps them must copy them.
    PdfContentOperation current{op, operands_, start, pos_};
    if (op == "BI") {
      image_dictionary_start_ = pos_;
    } else if (op == "ID") {
      // Returns before any measuring, which keeps measure_inline_image, itself a user of this
      // mode, from being entered again for the same image.
      if (images_ == PdfInlineImageData::Stop) {
        QV_TRY(each_(current));
        return true;
      }
      if (!image_dictionary_start_) return fail("inline image data without a header");
      const std::string_view dictionary =
          in_.substr(*image_dictionary_start_, start - *image_dictionary_start_);
      // Cleared so that a second "ID" without a new "BI" fails instead of being measured with the
      // old dictionary.
      image_dictionary_start_.reset();
      pos_ = QV_TRY(measure_inline_image(in_, dictionary, pos_, budget_, path_));
      current.end = pos_;
    }
    QV_TRY(each_(current));
    operands_.clear();
    return false;
  }

  std::string_view in_;
  const PdfBudget& budget_;
  const std::filesystem::path& path_;
  PdfInlineImageData images_;
  const PdfContentCallback& each_;
  std::size_t pos_ = 0;
  std::uint64_t tokens_ = 0;
  std::vector<PdfObject> operands_;
  std::vector<Container> stack_;
  std::optional<std::size_t> image_dictionary_start_;
};

}  // namespace

std::optional<PdfObject> pdf_number_token(std::string_view token) {
  if (!is_number(token)) return std::nullopt;
  return number_object(token);
}

// A String counts only if it contains an e or E and is a number token as a whole: "6.12e2" gives
// 612, "612" gives none. The exponent also means that number_object returns a Real, so the last
// step tests for nothing else.
std::optional<double> pdf_lenient_number(const PdfObject& value) {
  if (const auto* integer = value.get_if<std::int64_t>()) return static_cast<double>(*integer);
  if (const auto* real = value.get_if<double>()) return *real;
  const auto* text = value.get_if<PdfString>();
  if (text == nullptr || text->bytes.find_first_of("eE") == std::string::npos) return std::nullopt;
  const std::optional<PdfObject> number = pdf_number_token(text->bytes);
  if (!number) return std::nullopt;
  if (const auto* real = number->get_if<double>()) return *real;
  return std::nullopt;
}

Result<void> pdf_parse_content(std::string_view content, const PdfBudget& budget,
                               const std::filesystem::path& path, PdfInlineImageData images,
                               const PdfContentCallback& each) {
  return ContentParser(content, budget, path, images, each).run();
}

Result<std::vector<PdfContentOperationCopy>> pdf_content_operations(
    std::string_view content, const PdfBudget& budget, const std::filesystem::path& path) {
  std::vector<PdfContentOperationCopy> operations;
  QV_TRY(pdf_parse_content(content, budget, path, PdfInlineImageData::Skip,
                           [&](const PdfContentOperation& operation) -> Result<void> {
                             operations.push_back(
                                 {std::string(operation.op),
                                  {operation.operands.begin(), operation.operands.end()}});
                             return {};
                           }));
  return operations;
}

}  // namespace quorvanta::core
