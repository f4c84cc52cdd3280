// The colour search of the current picture, shared by the colours editor
// (its swatches and cards) and the add-background editor (its "From photo"
// swatches): the dominant colours of a small preview, searched once per
// input and count, and the answer stored in the window's state. Interface
// thread; the search works on a copy of the preview and shares only the
// cancel flag.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/imaging/preview.h"
#include "core/job/cancel_flag.h"
#include "desktop/editor/color_search/colors_result.h"
#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

inline constexpr std::uint32_t kColorsDefaultCount = 6;
inline constexpr std::uint32_t kColorsMaxPreviewSide = 1600;

// The count searches are keyed by: the colours editor's, or 6 without one.
std::uint32_t colors_count(const EditorState& state);

// The dominant colours of a preview of at most 1,600 px a side; a picture
// without visible pixels gives no colours. Failures are the sentences shown.
std::expected<std::vector<PaletteColor>, std::string> colors_find(const core::PreviewImage& picture,
                                                                  std::uint32_t count,
                                                                  const core::CancelFlag& cancel);

// The colours as the tools' colour parameters.
std::vector<core::ParamColor> colors_params(const std::vector<PaletteColor>& list);

// Starts the search of the current input and count unless it is cached, in
// flight, or no preview is loaded (then it only refreshes `colors_found`).
EditorTask colors_request(EditorState& state, ui::WindowId window);

// Stores a finished search of this window's current source: in the colours
// editor's cache when it is one, and its Ready colours in the host's table.
EditorTask colors_search_found(EditorState& state, const colors_msg::ColorsFound& found);

}  // namespace quorvanta::desktop::editor
