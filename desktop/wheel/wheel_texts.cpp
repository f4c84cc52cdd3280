#include "desktop/wheel/wheel_texts.h"

#include <fmt/format.h>

#include <cctype>

#include "core/error/format_id.h"
#include "core/format/format_table.h"

namespace quorvanta::desktop::wheel {

std::string format_family_word(std::string_view format_id) {
  const core::FormatRecord* record = core::format_record(core::FormatId(format_id));
  if (record == nullptr) return "File";
  std::string word(core::format_category_name(record->category));
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

std::string job_operation_title(std::string_view operation_id) {
  const std::size_t dot = operation_id.rfind('.');
  std::string title(dot == std::string_view::npos ? operation_id : operation_id.substr(dot + 1));
  for (char& c : title) {
    if (c == '_') c = ' ';
  }
  if (!title.empty()) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  return title;
}

namespace {

// Byte offsets of the UTF-8 character starts of `text`.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

}  // namespace

std::string fit_file_name(std::string_view name, double max_width, int weight, double size,
                          const TextMeasure& measure) {
  if (!measure || measure(name, weight, size) <= max_width) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string_view::npos && dot > 0;
  const std::string_view ext = has_ext ? name.substr(dot) : std::string_view();
  const std::string_view stem = has_ext ? name.substr(0, dot) : name;
  const auto starts = char_starts(stem);
  // Keep the longest head of the stem that fits with "…" and the extension.
  std::string best = std::string("…") + std::string(ext);
  for (std::size_t n = 1; n < starts.size(); ++n) {
    std::string candidate = std::string(stem.substr(0, starts[n])) + "…" + std::string(ext);
    if (measure(candidate, weight, size) > max_width) break;
    best = std::move(candidate);
  }
  return best;
}

std::string wheel_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

}  // namespace quorvanta::desktop::wheel
