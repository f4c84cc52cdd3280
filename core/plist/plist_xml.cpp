// The XML form of property lists, read as a plain scan of the text.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "core/error/result.h"
#include "core/error/utf8.h"
#include "core/plist/plist_read.h"

namespace quorvanta::core {

namespace {

std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Moves past Unicode white space.
void skip_white_space(std::string_view text, std::size_t& position) {
  while (position < text.size()) {
    const std::size_t length = utf8_sequence_length(text, position);
    if (length == 0 || !is_unicode_white_space(utf8_decode(text, position, length))) return;
    position += length;
  }
}

// The first run of characters of `tag` that are not white space.
std::string_view first_word(std::string_view tag) {
  std::size_t start = 0;
  skip_white_space(tag, start);
  std::size_t end = start;
  while (end < tag.size()) {
    const std::size_t length = utf8_sequence_length(tag, end);
    if (length == 0) {
      ++end;
      continue;
    }
    if (is_unicode_white_space(utf8_decode(tag, end, length))) break;
    end += length;
  }
  return tag.substr(start, end - start);
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  text = trim_unicode_white_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(magnitude, std::uint64_t{10}, &magnitude) ||
        __builtin_add_overflow(magnitude, std::uint64_t(c - '0'), &magnitude)) {
      return std::nullopt;
    }
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<double> parse_real(std::string_view text) {
  text = trim_unicode_white_space(text);
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Digits, an optional fraction, an optional exponent; at least one mantissa digit.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t digits_start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    if (i == digits_start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // from_chars takes no '+' in the exponent's place only; the mantissa sign is ours.
  double value = 0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, as a decimal-to-double conversion does.
    bool tiny = false;
    const std::size_t e = body.find_first_of("eE");
    if (e != std::string_view::npos) tiny = body[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::string plist_xml_unescape(std::string_view text) {
  std::string out(text);
  if (text.find('&') == std::string_view::npos) return out;
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, replacement] : kEntities) {
    std::string next;
    next.reserve(out.size());
    std::size_t from = 0;
    for (std::size_t at = out.find(entity); at != std::string::npos; at = out.find(entity, from)) {
      next.append(out, from, at - from);
      next.append(replacement);
      from = at + entity.size();
    }
    next.append(out, from);
    out = std::move(next);
  }
  return out;
}

PlistResult<std::string> plist_base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int value = 0;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') {
      continue;
    } else {
      return fail("XML property list: <data> is not base64");
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

PlistResult<PlistValue> plist_read_xml_value(std::string_view text, std::size_t& position,
                                             int level) {
  if (level > kPlistMaxDepth) return fail("XML property list nests too deeply");
  skip_white_space(text, position);
  if (position >= text.size() || text[position] != '<') {
    return fail("XML property list: expected a tag");
  }
  const std::size_t close = text.find('>', position);
  if (close == std::string_view::npos) return fail("XML property list: unterminated tag");
  const std::string_view tag = text.substr(position + 1, close - position - 1);
  position = close + 1;
  std::string name(first_word(tag));
  if (!tag.empty() && tag.back() == '/') {
    while (!name.empty() && name.back() == '/') name.pop_back();
    name += '/';
  }

  const auto element_text = [&]() -> PlistResult<std::string_view> {
    const std::string end_tag = "</" + name + ">";
    const std::size_t end = text.find(end_tag, position);
    if (end == std::string_view::npos)
      return fail(fmt::format("XML property list: no </{}>", name));
    const std::string_view content = text.substr(position, end - position);
    position = end + end_tag.size();
    return content;
  };

  if (name == "string" || name == "key") {
    return PlistValue::string(plist_xml_unescape(QV_TRY(element_text())));
  }
  if (name == "integer") {
    const auto value = parse_integer(QV_TRY(element_text()));
    if (!value) return fail("XML property list: bad <integer>");
    return PlistValue::integer(*value);
  }
  if (name == "real") {
    const auto value = parse_real(QV_TRY(element_text()));
    if (!value) return fail("XML property list: bad <real>");
    return PlistValue::real(*value);
  }
  if (name == "data") return PlistValue::data(QV_TRY(plist_base64_decode(QV_TRY(element_text()))));
  if (name == "true/") return PlistValue::boolean(true);
  if (name == "false/") return PlistValue::boolean(false);
  if (name == "string/" || name == "key/") return PlistValue::string("");
  if (name == "array/") return PlistValue::array();
  if (name == "dict/") return PlistValue::dictionary();
  if (name == "array") {
    PlistValue::Array items;
    for (;;) {
      skip_white_space(text, position);
      if (text.substr(position).starts_with("</array>")) {
        position += 8;
        return PlistValue::array(std::move(items));
      }
      items.push_back(QV_TRY(plist_read_xml_value(text, position, level + 1)));
    }
  }
  if (name == "dict") {
    PlistValue::Dictionary pairs;
    for (;;) {
      skip_white_space(text, position);
      if (text.substr(position).starts_with("</dict>")) {
        position += 7;
        return PlistValue::dictionary(std::move(pairs));
      }
      PlistValue key = QV_TRY(plist_read_xml_value(text, position, level + 1));
      auto* key_text = key.get<std::string>();
      if (key_text == nullptr) return fail("XML property list: dictionary key is not a <key>");
      PlistValue value = QV_TRY(plist_read_xml_value(text, position, level + 1));
      pairs.emplace_back(std::move(*key_text), std::move(value));
    }
  }
  return fail(fmt::format("XML property list: <{}> is a type this codec has not seen", name));
}

}  // namespace quorvanta::core
