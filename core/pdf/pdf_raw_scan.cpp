#include "core/pdf/pdf_raw_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace quorvanta::core {

namespace {

constexpr std::size_t kLongestScannedToken = 21;

bool name_delimiter(std::uint8_t byte) {
  switch (byte) {
    case '\t': case '\n': case '\f': case '\r': case ' ':
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']':
      return true;
    default:
      return false;
  }
}

bool pdf_whitespace(std::uint8_t byte) {
  return byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

int hex_value(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// The two bytes after a "#" as one byte: two hexadecimal digits, or "+" and
// one digit.
std::optional<std::uint8_t> escaped_byte(std::uint8_t first, std::uint8_t second) {
  const int low = hex_value(second);
  if (low < 0) return std::nullopt;
  if (first == '+') return static_cast<std::uint8_t>(low);
  const int high = hex_value(first);
  if (high < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

// One name token starting after the "/" at `start`: its end and decoded text
// when it may read as one of the words the scans look for ("Encrypt", "Type",
// "XRef"), that is when it is short enough to be examined and starts with
// one of their first letters or an escape. The text lives in the token: the
// scans meet a name every few hundred bytes of stream data, and none of them
// may cost an allocation.
struct NameToken {
  std::size_t end = 0;
  bool examined = false;
  std::size_t length = 0;
  std::array<char, kLongestScannedToken> text{};

  bool is(std::string_view word) const {
    return examined && std::string_view(text.data(), length) == word;
  }
};

NameToken read_name_token(std::span<const std::uint8_t> bytes, std::size_t start) {
  NameToken token;
  if (start >= bytes.size()) return token;
  const std::uint8_t lead = bytes[start];
  if (lead != 'E' && lead != 'T' && lead != 'X' && lead != '#') return token;
  const std::size_t stop = std::min(bytes.size(), start + kLongestScannedToken + 1);
  std::size_t end = start;
  while (end < stop && !name_delimiter(bytes[end])) ++end;
  if (end - start > kLongestScannedToken) return token;
  token.end = end;
  for (std::size_t i = start; i < end; ++i) {
    if (bytes[i] == '#' && end - i >= 3) {
      if (const auto value = escaped_byte(bytes[i + 1], bytes[i + 2])) {
        token.text[token.length++] = static_cast<char>(*value);
        i += 2;
        continue;
      }
    }
    token.text[token.length++] = static_cast<char>(bytes[i]);
  }
  token.examined = true;
  return token;
}

// Calls `visit(slash, token)` for every "/" of the bytes, in order.
template <class Visit>
void for_each_name(std::span<const std::uint8_t> bytes, Visit&& visit) {
  std::size_t position = 0;
  while (position < bytes.size()) {
    const void* found = std::memchr(bytes.data() + position, '/', bytes.size() - position);
    if (found == nullptr) return;
    const std::size_t slash = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) -
                                                       bytes.data());
    if (!visit(slash, read_name_token(bytes, slash + 1))) return;
    position = slash + 1;
  }
}

bool is_keyword_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view word) {
  if (at + word.size() > bytes.size()) return false;
  if (std::memcmp(bytes.data() + at, word.data(), word.size()) != 0) return false;
  const std::size_t after = at + word.size();
  return after == bytes.size() || pdf_whitespace(bytes[after]) || name_delimiter(bytes[after]);
}

std::optional<std::size_t> find_text(std::span<const std::uint8_t> bytes, std::size_t from,
                                     std::size_t to, std::string_view text) {
  if (to > bytes.size() || from >= to) return std::nullopt;
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(to);
  const auto it = std::search(begin, end, text.begin(), text.end());
  if (it == end) return std::nullopt;
  return static_cast<std::size_t>(it - bytes.begin());
}

std::optional<std::size_t> rfind_text(std::span<const std::uint8_t> bytes, std::size_t from,
                                      std::size_t to, std::string_view text) {
  if (to > bytes.size() || from >= to || to - from < text.size()) return std::nullopt;
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(to);
  const auto it = std::find_end(begin, end, text.begin(), text.end());
  if (it == end) return std::nullopt;
  return static_cast<std::size_t>(it - bytes.begin());
}

// How far back from a /Type /XRef pair the "obj" keyword is looked for.
constexpr std::size_t kXrefDictionaryWindow = 65536;

}  // namespace

namespace {

// Follows the name tokens of a file in order and keeps every /Type /XRef
// pair that opens a stream dictionary.
class XrefStreamFinder {
 public:
  explicit XrefStreamFinder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  void visit(std::size_t slash, const NameToken& token) {
    const bool after_type =
        type_end_ != kNoType &&
        std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(type_end_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(slash),
                    [](std::uint8_t byte) { return pdf_whitespace(byte); });
    type_end_ = kNoType;
    if (!token.examined) return;
    if (token.is("Type")) {
      type_end_ = token.end;
      return;
    }
    if (!token.is("XRef") || !after_type || slash < last_data_) return;
    // The dictionary opens after the nearest "obj" keyword before the pair.
    const std::size_t window_start = slash > kXrefDictionaryWindow ? slash - kXrefDictionaryWindow : 0;
    std::optional<std::size_t> obj;
    std::size_t search_end = slash;
    while (true) {
      obj = rfind_text(bytes_, window_start, search_end, "obj");
      if (!obj) break;
      const bool ends_endobj = *obj >= 3 && std::memcmp(bytes_.data() + *obj - 3, "end", 3) == 0;
      if (!ends_endobj && is_keyword_at(bytes_, *obj, "obj")) break;
      if (ends_endobj) {
        obj.reset();
        break;
      }
      search_end = *obj;
    }
    if (!obj) return;
    const std::size_t dictionary = *obj + 3;
    // The data follows the next "stream" keyword before any "endobj".
    const std::size_t limit = std::min(bytes_.size(), token.end + kXrefDictionaryWindow);
    const auto stream = find_text(bytes_, token.end, limit, "stream");
    const auto endobj = find_text(bytes_, token.end, limit, "endobj");
    if (!stream || (endobj && *endobj < *stream)) return;
    std::size_t data = *stream + 6;
    if (data < bytes_.size() && bytes_[data] == '\r') ++data;
    if (data < bytes_.size() && bytes_[data] == '\n') ++data;
    found_.push_back(PdfRawXrefStream{dictionary, data});
    last_data_ = data;
  }

  std::vector<PdfRawXrefStream> take() { return std::move(found_); }

 private:
  static constexpr std::size_t kNoType = static_cast<std::size_t>(-1);
  std::span<const std::uint8_t> bytes_;
  std::size_t type_end_ = kNoType;  // end of the last token that read "Type"
  std::size_t last_data_ = 0;
  std::vector<PdfRawXrefStream> found_;
};

}  // namespace

bool pdf_bytes_name_encrypt(std::span<const std::uint8_t> bytes) {
  bool found = false;
  for_each_name(bytes, [&](std::size_t, const NameToken& token) {
    found = token.is("Encrypt");
    return !found;
  });
  return found;
}

std::vector<PdfRawXrefStream> pdf_find_xref_streams(std::span<const std::uint8_t> bytes) {
  XrefStreamFinder finder(bytes);
  for_each_name(bytes, [&](std::size_t slash, const NameToken& token) {
    finder.visit(slash, token);
    return true;
  });
  return finder.take();
}

PdfRawNames pdf_scan_raw_names(std::span<const std::uint8_t> bytes,
                               const PdfSourceBytes* release_behind) {
  // Pages well behind the scan (past the finder's look-back window) go back
  // as it moves on; a later read of them only faults them in again.
  constexpr std::size_t kStep = std::size_t{8} << 20;
  std::size_t released = 0;
  PdfRawNames names;
  XrefStreamFinder finder(bytes);
  for_each_name(bytes, [&](std::size_t slash, const NameToken& token) {
    names.encrypt = token.is("Encrypt");
    if (names.encrypt) return false;
    finder.visit(slash, token);
    if (release_behind != nullptr && slash >= released + 2 * kStep) {
      release_behind->release(bytes.subspan(released, kStep));
      released += kStep;
    }
    return true;
  });
  if (!names.encrypt) names.xref_streams = finder.take();
  return names;
}

std::optional<PdfLastXref> pdf_find_last_xref(std::span<const std::uint8_t> bytes) {
  const auto at = rfind_text(bytes, 0, bytes.size(), "startxref");
  if (!at) return std::nullopt;
  std::size_t position = *at + 9;
  while (position < bytes.size() && pdf_whitespace(bytes[position])) ++position;
  std::uint64_t offset = 0;
  std::size_t digits = 0;
  while (position < bytes.size() && bytes[position] >= '0' && bytes[position] <= '9' &&
         digits < 19) {
    offset = offset * 10 + (bytes[position] - '0');
    ++position;
    ++digits;
  }
  if (digits == 0 || offset >= bytes.size()) return std::nullopt;
  PdfLastXref last;
  last.offset = offset;
  std::size_t section = static_cast<std::size_t>(offset);
  while (section < bytes.size() && pdf_whitespace(bytes[section])) ++section;
  last.kind = is_keyword_at(bytes, section, "xref") ? PdfXrefKind::Table : PdfXrefKind::Stream;
  return last;
}

}  // namespace quorvanta::core
