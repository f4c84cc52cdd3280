#include "desktop/duplicates_view/duplicates_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "desktop/look/builders.h"

namespace quorvanta::desktop::duplicates {

ui::Element<Message> duplicates_view(const DuplicatesWindow&, const look::Theme& theme) {
  return look::placeholder_view<Message>(theme, "Duplicates", "This window arrives in a later version.");
}

std::string duplicates_title(const DuplicatesWindow& d) {
  if (d.folder_count != 0) {
    return fmt::format("Duplicates · {} {}", d.folder_count, d.folder_count == 1 ? "folder" : "folders");
  }
  const std::uint64_t photos = std::max(d.photo_count_a, d.photo_count_b);
  return fmt::format("Duplicates · {} {}", photos, photos == 1 ? "photo" : "photos");
}

}  // namespace quorvanta::desktop::duplicates
