/*
 * Translates the application's availability classes into the standings the settings window shows,
 * and hands that translation over as a callback when the window's state is created, so the
 * settings code needs no knowledge of the classes.
 */
#include "desktop/app/settings_window.h"

#include "desktop/app/operation_availability.h"

namespace quorvanta::desktop::app {

settings::OperationStanding settings_operation_standing(const core::EngineRegistry& engines,
                                                        const core::OperationRecord& record) {
  switch (operation_availability_class(engines, record)) {
    case AvailabilityClass::Available: return settings::OperationStanding::Available;
    case AvailabilityClass::Excluded: return settings::OperationStanding::Planned;
    case AvailabilityClass::NeedsComponent: return settings::OperationStanding::NeedsProgram;
    // Leaves the switch for the shared Unavailable result; without a default label, compilers can
    // warn when a new class is not handled.
    case AvailabilityClass::Unsupported: break;
  }
  return settings::OperationStanding::Unavailable;
}

settings::SettingsWindowState app_settings_state(const core::EngineRegistry& engines,
                                                 std::shared_ptr<jobs::LoginItemService> login_service) {
  return settings::settings_state_new(engines, settings_operation_standing, std::move(login_service));
}

}  // namespace quorvanta::desktop::app
