#include "desktop/settings/settings_view.h"

#include "desktop/look/builders.h"

namespace quorvanta::desktop::settings {

ui::Element<Message> settings_view(const look::Theme& theme, const std::optional<std::string>& notice) {
  std::string detail = "This window arrives in a later version.";
  if (notice) detail = *notice;
  return look::placeholder_view<Message>(theme, "Settings", std::move(detail)).id("settings-page");
}

}  // namespace quorvanta::desktop::settings
