#include "engines/vector/svg/scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engines/vector/svg/errors.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;

// What a byte means to the tag scan, as bits of one table entry.
constexpr std::uint8_t kNameEnd = 1;   // ends a tag's name
constexpr std::uint8_t kBadName = 2;   // may not stand in a tag's name
constexpr std::uint8_t kTagByte = 4;   // ends a stretch of plain bytes inside a tag
constexpr std::uint8_t kValueEnd = 8;  // ends a quoted value's plain bytes

constexpr std::array<std::uint8_t, 256> kByteKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (const char c : {'\t', '\n', '\f', '\r', ' ', '/', '>'})
    kinds[static_cast<unsigned char>(c)] |= kNameEnd;
  for (const char c : {'!', '"', '\'', '<', '=', '?'})
    kinds[static_cast<unsigned char>(c)] |= kBadName;
  for (const char c : {'<', '>', '"', '\''}) kinds[static_cast<unsigned char>(c)] |= kTagByte;
  for (const char c : {'<', '"', '\''}) kinds[static_cast<unsigned char>(c)] |= kValueEnd;
  return kinds;
}();

std::uint8_t kind_of(char c) { return kByteKinds[static_cast<unsigned char>(c)]; }

// The first byte at or after `i` that ends a stretch of plain bytes inside a
// tag ('<', '>' or a quote), or text.size(). Attribute names and the spaces
// between them are most of a tag of short values: sixteen bytes are compared
// at once where the processor allows it.
std::size_t next_tag_byte(std::string_view text, std::size_t i) {
#ifdef __SSE2__
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lt), _mm_cmpeq_epi8(block, gt)),
                     _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, apostrophe)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < text.size() && (kind_of(text[i]) & kTagByte) == 0) ++i;
  return i;
}

// Quoted values this long or shorter are read a byte at a time; past it, two
// memchr calls cost less.
constexpr std::size_t kShortValue = 16;

class Scanner {
 public:
  Scanner(std::string_view text, const std::filesystem::path& path) : text_(text), path_(path) {}

  core::Result<void> run() {
    std::size_t i = 0;
    while (i < text_.size()) {
      const std::size_t lt = text_.find('<', i);
      if (lt == std::string_view::npos) break;
      i = QV_TRY(markup(lt));
    }
    if (!open_.empty()) return unsafe();
    return {};
  }

 private:
  std::unexpected<core::Error> unsafe() const {
    return std::unexpected(vector_error(ErrorKind::DecodeFailed, path_, kMarkupUnsafeText));
  }

  bool starts(std::size_t i, std::string_view s) const { return text_.substr(i).starts_with(s); }

  // Position after `terminator`, searched from `from`.
  core::Result<std::size_t> after(std::size_t from, std::string_view terminator) const {
    const std::size_t at = text_.find(terminator, from);
    if (at == std::string_view::npos) return unsafe();
    return at + terminator.size();
  }

  core::Result<std::size_t> markup(std::size_t i) {
    // Only '!' and '?' start anything but a tag.
    if (i + 1 < text_.size() && text_[i + 1] != '!' && text_[i + 1] != '?') return tag(i);
    if (starts(i, "<!--")) return after(i + 4, "-->");
    if (starts(i, "<![CDATA[")) return after(i + 9, "]]>");
    if (starts(i, "<?")) return after(i + 2, "?>");
    if (starts(i, "<!DOCTYPE")) return doctype(i + 9);
    return tag(i);
  }

  core::Result<std::size_t> doctype(std::size_t i) {
    bool in_subset = false;
    char quote = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
        ++i;
        continue;
      }
      if (starts(i, "<!--")) {
        while (starts(i, "<!--")) i = QV_TRY(after(i + 4, "-->"));
        continue;
      }
      if (in_subset && starts(i, "<!ENTITY")) {
        i = entity_declaration(i + 8);
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '%') {
        return unsafe();
      } else if (c == '[') {
        in_subset = true;
      } else if (c == ']') {
        in_subset = false;
      } else if (c == '>' && !in_subset) {
        QV_TRY(check_entity_expansion());
        return i + 1;
      }
      ++i;
    }
    return unsafe();
  }

  // Records `<!ENTITY name "value"` (its literal may hold markup, which the
  // XML reader expands) and returns the position after the literal; for
  // anything else (a parameter entity, an external one) the position where
  // the declaration's own scan goes on.
  std::size_t entity_declaration(std::size_t i) {
    const auto space = [&](std::size_t at) {
      return at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' || text_[at] == '\r');
    };
    while (space(i)) ++i;
    const std::size_t name_begin = i;
    while (i < text_.size() && !space(i) && text_[i] != '"' && text_[i] != '\'' && text_[i] != '>' &&
           text_[i] != '%') {
      ++i;
    }
    const std::string_view name = text_.substr(name_begin, i - name_begin);
    while (space(i)) ++i;
    if (name.empty() || i >= text_.size() || (text_[i] != '"' && text_[i] != '\'')) return i;
    const std::size_t close = text_.find(text_[i], i + 1);
    if (close == std::string_view::npos) return i;  // the scan finds it unterminated
    // The first declaration of a name holds, as in XML.
    entities_.emplace(name, text_.substr(i + 1, close - i - 1));
    return close + 1;
  }

  // An entity that expands past kEntityExpansionBytes or through a chain of
  // more than kEntityNestingLimit entities is an expansion attack; every
  // other entity, markup and all, is left for the XML reader to expand.
  core::Result<void> check_entity_expansion() const {
    std::map<std::string_view, Expansion> known;
    for (const auto& [name, value] : entities_) {
      const Expansion e = expansion(name, known);
      if (e.bytes > kEntityExpansionBytes || e.chain > kEntityNestingLimit) {
        return std::unexpected(repetition_error(path_));
      }
    }
    return {};
  }

  struct Expansion {
    std::uint64_t bytes = 0;  // kEntityExpansionBytes + 1 once past the limit
    std::size_t chain = 0;    // entities in the longest chain of references from here
  };

  // A recursive entity (one met again while it is measured) counts as past
  // both limits.
  Expansion expansion(std::string_view name, std::map<std::string_view, Expansion>& known) const {
    constexpr Expansion kTooMuch{kEntityExpansionBytes + 1, kEntityNestingLimit + 1};
    if (const auto found = known.find(name); found != known.end()) return found->second;
    known[name] = kTooMuch;
    const std::string_view value = entities_.at(name);
    Expansion total{0, 1};
    for (std::size_t i = 0; i < value.size() && total.bytes <= kEntityExpansionBytes;) {
      const std::size_t amp = value.find('&', i);
      if (amp == std::string_view::npos) {
        total.bytes += value.size() - i;
        break;
      }
      total.bytes += amp - i;
      const std::size_t semi = value.find(';', amp);
      if (semi == std::string_view::npos) {
        total.bytes += value.size() - amp;
        break;
      }
      const std::string_view ref = value.substr(amp + 1, semi - amp - 1);
      i = semi + 1;
      if (ref.empty() || ref.front() == '#' || !entities_.contains(ref)) {
        total.bytes += semi + 1 - amp;
        continue;
      }
      const Expansion inner = expansion(ref, known);
      total.bytes += inner.bytes;
      total.chain = std::max(total.chain, inner.chain + 1);
    }
    total.bytes = std::min(total.bytes, kTooMuch.bytes);
    known[name] = total;
    return total;
  }

  core::Result<std::size_t> tag(std::size_t lt) {
    std::size_t i = lt + 1;
    const bool end_tag = i < text_.size() && text_[i] == '/';
    if (end_tag) ++i;
    const std::size_t name_begin = i;
    const std::size_t size = text_.size();
    for (; i < size; ++i) {
      const std::uint8_t kind = kind_of(text_[i]);
      if (kind == 0) continue;
      if ((kind & kNameEnd) != 0) break;
      if ((kind & kBadName) != 0) return unsafe();
    }
    if (i == name_begin) return unsafe();
    const std::string_view name = text_.substr(name_begin, i - name_begin);
    for (;; ++i) {
      i = next_tag_byte(text_, i);
      if (i >= size) return unsafe();
      const char c = text_[i];
      if (c == '<') return unsafe();
      if (c == '>') break;
      // A quoted value runs to its closing quote and holds no '<'.
      i = QV_TRY(value_end(i + 1, c));
    }
    // The byte before the '>' ends an empty-element tag when it is a '/'
    // (never a byte of the name: a '/' ends the name).
    const char last = text_[i - 1];
    if (end_tag) {
      if (open_.empty() || open_.back() != name) return unsafe();
      open_.pop_back();
    } else {
      if (open_.size() > kScanOpenElementLimit) {
        return std::unexpected(nesting_depth_error(path_));
      }
      if (last != '/') open_.push_back(name);
    }
    return i + 1;
  }

  // The position of the quote that closes a value begun at `i`.
  core::Result<std::size_t> value_end(std::size_t i, char quote) const {
    const std::size_t size = text_.size();
    const std::size_t short_end = std::min(size, i + kShortValue);
    for (; i < short_end; ++i) {
      const char c = text_[i];
      if ((kind_of(c) & kValueEnd) == 0) continue;
      if (c == quote) return i;
      if (c == '<') return unsafe();
    }
    const std::string_view rest = text_.substr(i);
    const void* close = std::memchr(rest.data(), quote, rest.size());
    if (close == nullptr) return unsafe();
    const std::size_t length = static_cast<const char*>(close) - rest.data();
    if (std::memchr(rest.data(), '<', length) != nullptr) return unsafe();
    return i + length;
  }

  std::string_view text_;
  const std::filesystem::path& path_;
  std::vector<std::string_view> open_;
  std::map<std::string_view, std::string_view> entities_;  // name -> literal, as written
};

}  // namespace

core::Result<void> scan_svg_markup(std::string_view text, const std::filesystem::path& path) {
  return Scanner(text, path).run();
}

}  // namespace quorvanta::vector::svg
