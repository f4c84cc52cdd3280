/*
 * Builds the window's first state from the engine registry and supplies the ring titles, which
 * settings_keys.cpp also puts into its "change-" focus ids.
 */
#include "desktop/settings/settings_state.h"

#include "desktop/settings/family_rows.h"

namespace quorvanta::desktop::settings {

SettingsWindowState settings_state_new(const core::EngineRegistry& engines, StandingOf standing,
                                       std::shared_ptr<jobs::LoginItemService> login_service) {
  SettingsWindowState state;
  state.standing = std::move(standing);
  // Calling an empty std::function throws, so without a classing the rows stay empty. The member
  // is tested because the parameter has already been moved from.
  if (state.standing) state.family_rows = settings_family_rows(engines, state.standing);
  state.engine_credits = settings_engine_credits(engines);
  state.login_service = std::move(login_service);
  return state;
}

std::string_view ring_title(persist::WheelRing ring) {
  switch (ring) {
    case persist::WheelRing::Convert: return "Convert";
    case persist::WheelRing::Tools: return "Tools";
    case persist::WheelRing::Actions: return "Actions";
    case persist::WheelRing::Recipes: return "Recipes";
  }
  return "Convert";
}

}  // namespace quorvanta::desktop::settings
