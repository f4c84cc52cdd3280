#include "cli/present/display_text.h"

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::cli {
namespace {

// Appends `text` (valid UTF-8) with its controls escaped; `keep_layout` keeps
// tab and line feed as they are.
void append_escaped(std::string& out, std::string_view text, bool keep_layout) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      if (keep_layout && (byte == '\t' || byte == '\n')) {
        out.push_back(static_cast<char>(byte));
      } else {
        out += fmt::format("\\x{:02x}", byte);
      }
      continue;
    }
    // C1 controls are U+0080 to U+009F, encoded C2 80 to C2 9F.
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        out += fmt::format("\\u{{{:02x}}}", next);
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(byte));
  }
}

}  // namespace

std::string path_lossy_text(const std::filesystem::path& path) {
  return core::utf8_lossy(path.native());
}

std::string display_text(std::string_view text) {
  std::string out;
  append_escaped(out, core::utf8_lossy(text), false);
  return out;
}

std::string display_path(const std::filesystem::path& path) { return display_text(path.native()); }

std::string raw_text_for(std::string_view text, bool terminal) {
  if (!terminal) return std::string(text);
  std::string out;
  append_escaped(out, core::utf8_lossy(text), true);
  return out;
}

}  // namespace quorvanta::cli
