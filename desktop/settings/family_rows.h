// The "Formats and engines" rows and the About page's engine credits,
// computed from an engine registry and the operation catalog. Pure
// functions; safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "core/engine/engine_registry.h"
#include "desktop/settings/settings_state.h"

namespace quorvanta::desktop::settings {

inline constexpr std::uint8_t kFamilyCount = 6;

// "Images", "PDF", "Spreadsheets", "Documents and text", "Archives", "Video and audio".
std::string_view family_name(std::uint8_t family);

FormatFamilyStatus settings_family_status(std::uint8_t family, const core::EngineRegistry& engines,
                                          const StandingOf& standing);
std::vector<FormatFamilyStatus> settings_family_rows(const core::EngineRegistry& engines,
                                                     const StandingOf& standing);

// "{n} available", then " · {m} planned" when m is not 0.
std::string settings_available_label(const FormatFamilyStatus& row);

std::vector<EngineCredit> settings_engine_credits(const core::EngineRegistry& engines);

}  // namespace quorvanta::desktop::settings
