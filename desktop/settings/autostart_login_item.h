// Launch at login on Linux: the login-item service over the desktop's
// autostart entry. On exactly when our own current entry is in place; an
// entry of that name that belongs to another program is never changed, and
// its refusal comes back as the error text. Each call does file work: run it
// on a background task. Thread-compatible (no state besides the program).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/jobs/planning_members.h"

namespace quorvanta::desktop::settings {

class AutostartLoginItemService final : public jobs::LoginItemService {
 public:
  // `executable`: the program the entry starts; none for the running one.
  explicit AutostartLoginItemService(std::optional<std::filesystem::path> executable = std::nullopt)
      : executable_(std::move(executable)) {}

  jobs::LoginItemStatus login_item_status() override;
  // 0 turns launch at login off, any other request on.
  std::expected<void, std::string> login_item_set(std::uint8_t request) override;
  std::expected<void, std::string> login_item_open_settings() override;

 private:
  std::optional<std::filesystem::path> executable_;
};

}  // namespace quorvanta::desktop::settings
