// The settings window's view: a sidebar of five pages and the page shown in
// the scrollable "settings-page", with the focus targets of that page in
// display order (the sidebar first). Every focusable control's widget id is
// "settings-" followed by its bare id. Pure function; interface thread.
#pragma once

#include <vector>

#include "desktop/look/palette.h"
#include "desktop/persist/settings_record.h"
#include "desktop/settings/settings_state.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::settings {

struct SettingsViewInput {
  const SettingsWindowState& state;
  const persist::SettingsRecord& prefs;
  bool show_progress = true;  // as the shell shows it
  bool wheels_available = false;  // the drag-gesture observer runs
  look::Theme theme;
};

struct SettingsView {
  ui::Element<Message> element;
  std::vector<FocusTarget> targets;
};

SettingsView settings_view(const SettingsViewInput& input);

// "General", "Gesture", "Output and naming", "Formats and engines", "About and licenses".
std::string_view page_name(std::uint8_t page);

}  // namespace quorvanta::desktop::settings
