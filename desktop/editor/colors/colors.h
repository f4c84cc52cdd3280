// The colour palette editor's behaviour (the colour search itself is shared,
// in color_search/): copying HEX codes with a short-lived check mark,
// stepping between inputs while keeping the card settings, the card settings
// themselves, and saving one card or every card through tool.image.palette. The host offers every
// message of a colours window here first (`colors_update`); none means the
// host handles it. Interface thread; the search and save tasks work on
// copies and share only the cancel flag.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/editor/color_search/color_search.h"
#include "desktop/editor/editor_host.h"
#include "desktop/jobs/planning_members.h"

namespace quorvanta::desktop::editor {

inline constexpr std::string_view kColorsCanvasId = "colors-canvas";
inline constexpr std::string_view kNoVisiblePixelsText = "This image has no visible pixels.";

// "#RRGGBB" in upper case.
std::string colors_hex(const PaletteColor& color);
// Whether a count is one the editor offers (4, 6, 8, 10).
bool colors_count_allowed(std::uint32_t count);

// The current cache entry, or none without a preview or an entry.
const ColorsResult* colors_cache_entry(const EditorState& state);
// The Ready colours of the current input and count; empty otherwise.
std::vector<PaletteColor> colors_current(const EditorState& state);
// A preview, no save running, and a non-empty Ready entry.
bool colors_has_colors(const EditorState& state);

// Clears the check mark and the note; bumps the note generation.
void colors_clear_copy(ColorsState& colors);
// The clipboard text of colour `index` (or of all colours when none),
// updating the copy state; none (and nothing changed) when there is nothing
// to copy.
std::optional<std::string> colors_copy_text(ColorsState& colors, const std::vector<PaletteColor>& list,
                                            std::optional<std::size_t> index);

// One prepared tool.image.palette request per input, in input order, each
// with the colours last shown for it ("colors" empty for an input never
// shown, so the tool finds them itself).
struct ColorsCardSettings {
  std::uint32_t count = kColorsDefaultCount;
  bool include_photo = true;
  std::string format = "png";
};
std::expected<std::vector<jobs::PreparedRequest>, std::string> colors_save_job(
    inputs::InputRegistry& registry, const std::vector<EditorInput>& inputs,
    const std::map<std::size_t, std::vector<PaletteColor>>& found, const ColorsCardSettings& settings,
    const core::PlanOptions& options);

// The editor's part of the host's routing.
std::optional<EditorTask> colors_update(EditorHost& host, ui::WindowId window, const Message& message);

}  // namespace quorvanta::desktop::editor
