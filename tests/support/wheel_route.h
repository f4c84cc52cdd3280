// Where a drop must land on the wheel for a named operation: the wheel a
// modifier opens under the settings, the session the program builds for the
// dragged files (the same wheel code, engines and settings), and the slots
// the pointer visits: the More slot of each page before the operation's page
// (dwelt on to turn the page), then the operation's own slot.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine_registry.h"
#include "desktop/persist/settings_record.h"
#include "desktop/wheel/wheel_session.h"

#pragma push_macro("slots")
#undef slots

namespace quorvanta::testing {

enum class Modifier { Shift, Ctrl, Alt };

// "Shift", "Ctrl", "Alt".
std::string_view modifier_name(Modifier modifier);

// The wheel the modifier opens during a drag; None while the wheels are
// hidden or the key is unbound.
desktop::wheel::WheelKind wheel_for_modifier(const desktop::persist::SettingsRecord& settings,
                                             Modifier modifier);

// The session the program shows for `files` on `kind`, its rings built.
desktop::wheel::WheelSession wheel_session_for(const desktop::persist::SettingsRecord& settings,
                                               const core::EngineRegistry& engines,
                                               const std::vector<std::filesystem::path>& files,
                                               desktop::wheel::WheelKind kind);

// A slot to point at: its page, its index there and its centre in wheel
// canvas units (checked with the hit test the program uses).
struct WheelStop {
  std::size_t page = 0;
  std::size_t slot = 0;
  desktop::wheel::WheelPoint centre;
};

struct WheelRoute {
  std::vector<WheelStop> pages;  // the More slot of every page before the target's
  WheelStop target;
};

// The route to `operation` ("recipe:<id>" for a starred recipe) in the
// session's rings; an error text naming the offered operations when it is
// not among them.
std::expected<WheelRoute, std::string> wheel_route(const desktop::wheel::WheelSession& session,
                                                   std::string_view operation);

// The centre of slot `slot` of the layout, halfway between the rings' radii.
desktop::wheel::WheelPoint slot_centre(const desktop::wheel::WheelLayout& layout, std::size_t slot);

}  // namespace quorvanta::testing

#pragma pop_macro("slots")
