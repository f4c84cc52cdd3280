// The settings window's state as the shell creates it: the format rows and
// credits of the application's engines, classed by the shell's operation
// availability, and the launch-at-login service. Interface thread.
#pragma once

#include <memory>

#include "desktop/settings/settings_state.h"

namespace quorvanta::desktop::app {

// How the formats page counts an operation: served, planned for another
// platform, waiting for an outside program, or not possible here.
settings::OperationStanding settings_operation_standing(const core::EngineRegistry& engines,
                                                        const core::OperationRecord& record);

settings::SettingsWindowState app_settings_state(const core::EngineRegistry& engines,
                                                 std::shared_ptr<jobs::LoginItemService> login_service);

}  // namespace quorvanta::desktop::app
