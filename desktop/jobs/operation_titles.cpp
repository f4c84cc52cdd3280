/*
 * Turns operation ids into the titles shown for operations and jobs. Conversion ids are split into
 * their two formats and worded from the format names; other ids are looked up in a fixed table,
 * with a general word as the last resort.
 */
#include "desktop/jobs/operation_titles.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/format/format_table.h"

namespace quorvanta::desktop::jobs {
namespace {

// Matched on the whole id, and only after split_convert has declined it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTitles{{
    {"tool.image.compress", "Compress"},
    {"tool.image.edit_metadata", "Remove metadata"},
    {"tool.image.remove_background", "Remove background"},
    {"tool.image.crop", "Crop"},
    {"tool.video.extract_frames", "Extract frames"},
    {"tool.archive.extract", "Extract"},
    {"tool.archive.compress", "Archive"},
    {"tool.pdf.merge", "Merge PDFs"},
    {"convert.folder.zip", "ZIP"},
    {"action.checksums", "Checksums"},
    {"action.copy", "Copy"},
    {"action.move", "Move"},
}};

// For "convert.jpeg.png" the rest is "jpeg.png", split at its first dot into "jpeg" and "png".
// Both halves must be known formats; otherwise the id is left to the table.
std::optional<std::pair<std::string_view, std::string_view>> split_convert(std::string_view id) {
  constexpr std::string_view prefix = "convert.";
  if (!id.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = id.substr(prefix.size());
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto from = core::canonical_format_id(rest.substr(0, dot));
  const auto to = core::canonical_format_id(rest.substr(dot + 1));
  if (!from || !to) return std::nullopt;
  return std::pair{from->as_str(), to->as_str()};
}

}  // namespace

std::string operation_title(std::string_view operation_id) {
  if (const auto pair = split_convert(operation_id)) {
    return fmt::format("To {}", core::format_display_name(pair->second));
  }
  for (const auto& [id, title] : kTitles) {
    if (id == operation_id) return std::string(title);
  }
  // The same word a JobGroup carries before it has a title.
  return "Operation";
}

std::string job_operation_title(std::string_view operation_id, const std::optional<std::string>& subject) {
  // Has to come before the general conversion wording: "convert.folder.zip" becomes "Convert
  // folder to ZIP".
  if (operation_id.starts_with("convert.folder.")) {
    return "Convert folder to " + operation_title(operation_id);
  }
  if (const auto pair = split_convert(operation_id)) {
    return fmt::format("Convert {} to {}", core::format_display_name(pair->first),
                       core::format_display_name(pair->second));
  }
  // Reached by ids that are not conversions; a conversion's title leaves the subject out.
  const std::string title = operation_title(operation_id);
  if (!subject) return title;
  // The dot separates the two parts, since "Remove background photo.png" would read as one phrase,
  // unlike "Compress 3 items".
  if (operation_id == "tool.image.remove_background") return fmt::format("{} · {}", title, *subject);
  return fmt::format("{} {}", title, *subject);
}

}  // namespace quorvanta::desktop::jobs
