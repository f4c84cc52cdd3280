/*
 * Rewrites numbers such as "1e2" as plain decimals by moving the point among their digits as text,
 * so no floating-point rounding can change a value. plain_number_edits walks the masked content
 * token by token and records replacements in rising offset order, giving up on all of them if one
 * number has no plain form. apply_plain_numbers then splices them into a piece of that content,
 * and relies on that order.
 */
#include "engines/pdf/pdf_plain_numbers.h"

#include <algorithm>

#include "core/pdf/pdf_content_parse.h"
#include "core/pdf/pdf_content_scan.h"

namespace quorvanta::engines::pdf {

namespace {

// Past this exponent no plain form fits kMaxPlainNumberBytes.
constexpr long kExponentCap = 1000;

}  // namespace

std::optional<std::string> plain_number(std::string_view token) {
  const std::size_t mark = token.find_first_of("eE");
  // The front() calls below need characters on both sides of the mark, so the token check has to
  // come first.
  if (mark == std::string_view::npos || !core::pdf_number_token(token)) return std::nullopt;
  std::string_view mantissa = token.substr(0, mark);
  std::string_view exponent = token.substr(mark + 1);
  bool negative = false;
  if (mantissa.front() == '+' || mantissa.front() == '-') {
    negative = mantissa.front() == '-';
    mantissa.remove_prefix(1);
  }
  bool exponent_negative = false;
  if (exponent.front() == '+' || exponent.front() == '-') {
    exponent_negative = exponent.front() == '-';
    exponent.remove_prefix(1);
  }
  long shift = 0;
  for (const char c : exponent) {
    // Capping after each digit keeps a long exponent from overflowing: "99999" stops at 1000.
    shift = std::min(shift * 10 + (c - '0'), kExponentCap);
  }
  if (exponent_negative) shift = -shift;

  // The digits without the point, and where the point falls among them
  // once the exponent has moved it.
  std::string digits;
  const std::size_t dot = mantissa.find('.');
  digits.append(mantissa.substr(0, dot));
  if (dot != std::string_view::npos) digits.append(mantissa.substr(dot + 1));
  // For "1.5E-3" the digits are "15" and the point is 1 - 3 = -2, which is written as "0.", two
  // zeros and "15".
  long point = static_cast<long>(std::min(dot, mantissa.size())) + shift;
  // Leading zeros of the whole part and trailing zeros of the fraction carry
  // no value.
  const std::size_t leading = std::min(digits.find_first_not_of('0'), digits.size());
  digits.erase(0, leading);
  // Each zero taken off the front moves the point back by one: "0.05e1" goes from "005" with the
  // point at 2 to "5" with the point at 0, or "0.5".
  point -= static_cast<long>(leading);
  const std::size_t whole = static_cast<std::size_t>(std::max(point, 0L));
  const std::size_t last = digits.find_last_not_of('0');
  // Zeros are cut only after the point. "2.50e1" has its point at 2, so "250" becomes "25", while
  // "100e0" keeps all three digits.
  digits.resize(std::min(digits.size(), std::max(whole, last == std::string::npos ? 0 : last + 1)));
  // A zero loses its sign here: "-0e5" gives "0".
  if (digits.empty()) return std::string("0");

  const long size = static_cast<long>(digits.size());
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= size) {
    out += digits;
    out.append(static_cast<std::size_t>(point - size), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  // The limit counts sign and point too: "1e39" takes exactly 40 bytes and passes, "1e40" takes
  // 41.
  if (out.size() > kMaxPlainNumberBytes) return std::nullopt;
  return out;
}

core::Result<std::optional<std::vector<PlainNumberEdit>>> plain_number_edits(std::string_view masked,
                                                                             const core::PdfBudget& budget,
                                                                             const std::filesystem::path& path) {
  const auto delimiter = [&](std::size_t at) { return core::is_pdf_delimiter(static_cast<unsigned char>(masked[at])); };
  std::vector<PlainNumberEdit> edits;
  const std::size_t size = masked.size();
  std::size_t pos = 0;
  // The same tokens the scanner saw: it has already refused unbalanced
  // strings and containers, so every string here closes.
  while (pos < size) {
    const char byte = masked[pos];
    if (core::is_pdf_white_space(static_cast<unsigned char>(byte))) {
      ++pos;
      continue;
    }
    QV_TRY(core::pdf_check_deadline(budget, path));
    if (byte == '(') {
      std::size_t depth = 1;
      for (++pos; pos < size && depth > 0; ++pos) {
        const char c = masked[pos];
        // The byte after a backslash is skipped, so an escaped parenthesis doesn't change the
        // depth.
        if (c == '\\') {
          ++pos;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')') {
          --depth;
        }
      }
      continue;
    }
    if (byte == '<') {
      // Only the two opening bytes of a dictionary are passed, so the numbers inside it are still
      // read. A hex string is passed whole, since <1e2> would look like a number.
      if (pos + 1 < size && masked[pos + 1] == '<') {
        pos += 2;
      } else {
        const std::size_t close = masked.find('>', pos + 1);
        pos = close == std::string_view::npos ? size : close + 1;
      }
      continue;
    }
    if (byte == '/') {
      for (++pos; pos < size && !delimiter(pos); ++pos) {
      }
      continue;
    }
    // A single delimiter must be stepped over here: the token loop below stops at one without
    // advancing.
    if (delimiter(pos)) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < size && !delimiter(pos)) ++pos;
    const std::string_view token = masked.substr(start, pos - start);
    if (token.find_first_of("eE") == std::string_view::npos || !core::pdf_number_token(token)) continue;
    std::optional<std::string> plain = plain_number(token);
    // An empty optional means the content can't be rewritten; an empty vector means that nothing
    // needs to be.
    if (!plain) return std::optional<std::vector<PlainNumberEdit>>{};
    edits.push_back(PlainNumberEdit{start, token.size(), std::move(*plain)});
  }
  return std::optional<std::vector<PlainNumberEdit>>{std::move(edits)};
}

std::string apply_plain_numbers(std::string_view content, std::size_t begin,
                                const std::vector<PlainNumberEdit>& edits) {
  std::string out;
  out.reserve(content.size());
  std::size_t kept = 0;
  for (const PlainNumberEdit& edit : edits) {
    // An edit that lies outside the piece or crosses its end is passed over. Testing against begin
    // first keeps the subtraction from wrapping.
    if (edit.offset < begin || edit.offset - begin + edit.length > content.size()) continue;
    const std::size_t at = edit.offset - begin;
    out.append(content.substr(kept, at - kept));
    out += edit.text;
    // Marks the end of the last replaced token, from where the untouched bytes are copied next.
    kept = at + edit.length;
  }
  out.append(content.substr(kept));
  return out;
}

}  // namespace quorvanta::engines::pdf
