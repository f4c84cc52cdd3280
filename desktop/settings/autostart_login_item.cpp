/*
 * Maps the login-item interface onto the platform's autostart calls, using the variants that take
 * a path when executable_ is set. Nothing is cached, so each status call asks the platform again.
 */
#include "desktop/settings/autostart_login_item.h"

#include "platform/autostart/autostart.h"

namespace quorvanta::desktop::settings {

jobs::LoginItemStatus AutostartLoginItemService::login_item_status() {
  const bool inactive = executable_ ? platform::launch_at_login_inactive_for(*executable_)
                                    : platform::launch_at_login_inactive();
  // The platform answers the opposite question, so true becomes Off.
  return inactive ? jobs::LoginItemStatus::Off : jobs::LoginItemStatus::On;
}

std::expected<void, std::string> AutostartLoginItemService::login_item_set(std::uint8_t request) {
  const bool enable = request != 0;
  const auto changed = executable_ ? platform::set_launch_at_login_for(enable, *executable_)
                                   : platform::set_launch_at_login(enable);
  if (!changed) return std::unexpected(platform::autostart_error_text(changed.error()));
  return {};
}

std::expected<void, std::string> AutostartLoginItemService::login_item_open_settings() {
  // Fails on every call, which gives the caller a text to show.
  return std::unexpected(std::string("Not available on this system"));
}

}  // namespace quorvanta::desktop::settings
