// The add-background editor's behaviour: how each of its messages changes
// the window's settings, undo and redo with one step per slider drag, the
// background picture's choice and load, stepping between inputs, the
// parameter map of tool.image.add_background, the photo colour suggestions,
// and the live preview (one render per window plus one waiting request,
// composed from a cached downscale). Interface thread, except
// backdrop_render_preview, which runs on a background task with its
// request's shared, read-only pictures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/dialogs/dialog_request.h"
#include "desktop/editor/editor_host.h"
#include "engines/imagetools/backdrop.h"

namespace quorvanta::desktop::editor {

inline constexpr std::string_view kChooseBackgroundTitle = "Choose background image";
inline constexpr std::string_view kBackdropCanvasId = "backdrop-canvas";
inline constexpr std::string_view kBackdropControlsId = "backdrop-controls";
inline constexpr std::string_view kBackdropColorFieldId = "backdrop-color";
// The longer side of a composed preview.
inline constexpr std::uint32_t kBackdropPreviewSide = 1600;

using BackdropRender = std::function<jobs::ImageResult(const BackdropPreviewRequest&, const core::CancelFlag&)>;

// What the editor reaches outside the window's state: the file dialog, the
// preview composer (tests hand in a fake one) and the monotonic clock.
struct BackdropServices {
  dialogs::DialogFacility dialogs;
  BackdropRender render;  // none: backdrop_render_preview
  std::function<std::chrono::steady_clock::time_point()> now;  // none: the steady clock
};

// ---- settings and history ----

// Back to the defaults (spacing and corners as suggested); an open dialog's
// answer is ignored from then on. The history stays.
void backdrop_reset(BackdropState& state);
BackdropSnapshot backdrop_snapshot(const BackdropState& state, std::string_view format);
// Applies a snapshot and answers its output format word.
std::string backdrop_restore_snapshot(BackdropState& state, const BackdropSnapshot& snapshot);
// Pushes `before` unless nothing changed or a slider drag already recorded
// its step; at most 100 entries; a new entry clears redo.
void backdrop_record_undo(BackdropState& state, BackdropSnapshot before, std::string_view format,
                          const BackdropMessage& message);
// The map of tool.image.add_background for the settings and format word.
core::ParamMap backdrop_build_params(const BackdropState& state, std::string_view format);
// The first picture of a window suggests spacing and corners (8 % and 3 %)
// and resets to them; every picture gives a fresh source copy and cache.
void backdrop_image_loaded(EditorState& state);
// The value of a slider key, or none for other keys.
std::optional<std::pair<std::string, double>> backdrop_slider_value(const BackdropState& state, std::string_view key);

// Colours found in the current picture (the colour search's ready list for
// the window's count, 6 unless a colours sub-state says otherwise), and the
// gradients made of their first three as (1st, 2nd), (1st, 3rd), (2nd, 3rd).
std::vector<BackdropRgb> backdrop_photo_colors(const EditorState& state);
std::vector<std::pair<BackdropRgb, BackdropRgb>> backdrop_photo_gradients(const EditorState& state);

// ---- preview ----

// A new revision: cancels the running render, refreshes canvas_pixels and
// queues the request (none without a picture, or in image mode without a
// loaded background).
EditorTask backdrop_request_preview(EditorState& state, const BackdropServices& services);
// Starts the waiting request unless a render runs.
EditorTask backdrop_start_preview(BackdropState& state, const BackdropServices& services);
// One render: a downscale whose laid-out canvas is at most 1600 px, taken
// from the request's cache when the size matches, composed by the tool's
// preview.
jobs::ImageResult backdrop_render_preview(const BackdropPreviewRequest& request, const core::CancelFlag& cancel);
// The tool's row, the map validated and parsed; or the failure's text.
std::expected<engines::imagetools::BackdropParams, std::string> backdrop_find_operation(const core::ParamMap& params);

// ---- the host's seams ----

// Applies one message to the window's editor; none when the window has no
// add-background editor or the message is not the editor's.
std::optional<EditorTask> backdrop_update(EditorHost& host, ui::WindowId window, const Message& message,
                                          const BackdropServices& services);
void backdrop_plug_seams(EditorSeams& seams, BackdropServices services);

}  // namespace quorvanta::desktop::editor
