#include "engines/vector/svg/scan.h"

#include <cstring>
#include <vector>

#include "engines/vector/svg/errors.h"

namespace quorvanta::vector::svg {

namespace {

using core::ErrorKind;

bool is_name_end(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

bool is_bad_name_byte(char c) {
  return c == '!' || c == '"' || c == '\'' || c == '<' || c == '=' || c == '?';
}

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
    if (starts(i, "<!--")) return after(i + 4, "-->");
    if (starts(i, "<![CDATA[")) return after(i + 9, "]]>");
    if (starts(i, "<?")) return after(i + 2, "?>");
    if (starts(i, "<!DOCTYPE")) return doctype(i + 9);
    return tag(i);
  }

  core::Result<std::size_t> doctype(std::size_t i) const {
    bool in_subset = false;
    char quote = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (quote != 0) {
        if (c == '<') {
          return std::unexpected(vector_error(ErrorKind::DecodeFailed, path_, kEntityMarkupText));
        }
        if (c == quote) quote = 0;
        ++i;
        continue;
      }
      if (starts(i, "<!--")) {
        while (starts(i, "<!--")) i = QV_TRY(after(i + 4, "-->"));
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
        return i + 1;
      }
      ++i;
    }
    return unsafe();
  }

  core::Result<std::size_t> tag(std::size_t lt) {
    std::size_t i = lt + 1;
    const bool end_tag = i < text_.size() && text_[i] == '/';
    if (end_tag) ++i;
    const std::size_t name_begin = i;
    while (i < text_.size() && !is_name_end(text_[i])) {
      if (is_bad_name_byte(text_[i])) return unsafe();
      ++i;
    }
    if (i == name_begin) return unsafe();
    const std::string_view name = text_.substr(name_begin, i - name_begin);
    char quote = 0;
    char last = 0;  // the byte before the current one
    for (;; ++i) {
      if (i >= text_.size()) return unsafe();
      const char c = text_[i];
      if (c == '<') return unsafe();
      if (quote != 0) {
        // A quoted value runs to its closing quote and holds no '<'.
        const std::string_view rest = text_.substr(i);
        const void* close = std::memchr(rest.data(), quote, rest.size());
        if (close == nullptr) return unsafe();
        const std::size_t length = static_cast<const char*>(close) - rest.data();
        if (std::memchr(rest.data(), '<', length) != nullptr) return unsafe();
        i += length;
        quote = 0;
        last = text_[i];
        continue;
      }
      if (c == '>') break;
      if (c == '"' || c == '\'') quote = c;
      last = c;
    }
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

  std::string_view text_;
  const std::filesystem::path& path_;
  std::vector<std::string_view> open_;
};

}  // namespace

core::Result<void> scan_svg_markup(std::string_view text, const std::filesystem::path& path) {
  return Scanner(text, path).run();
}

}  // namespace quorvanta::vector::svg
