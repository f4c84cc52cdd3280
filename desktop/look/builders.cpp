/*
 * Maps a fixed table index to an icon name, then to a code point in the lucide font, then to UTF-8
 * text. A bad index or a name the font lacks becomes code point 0 on the way and ends as an empty
 * string, so callers need no error path.
 */
#include "desktop/look/builders.h"

#include <array>

#include "assets/fonts/fonts.h"
#include "core/error/utf8.h"

namespace quorvanta::desktop::look {
namespace {

// Position is the icon's identity: callers pass bare indices, so inserting or reordering names
// changes the icons they show. Append new names and raise `kIconCount` with them; a count larger
// than the list would leave empty names at the end.
constexpr std::array<std::string_view, kIconCount> kIconNames = {
    "rectangle-vertical", "fingerprint", "rectangle-horizontal", "smartphone",
    "circle-user-round", "image", "star", "mouse-pointer-2", "move-up-right", "minus", "circle",
    "highlighter", "type", "circle-dot", "step-back", "step-forward", "play", "square", "crop",
    "proportions", "wand-sparkles", "spline", "shrink", "minimize-2", "tag", "palette", "layers",
    "scan-qr-code", "eye-off", "shield-check", "pen-line", "file-stack", "layout-grid", "archive",
    "package-open", "volume-x", "gauge", "images", "split", "scissors", "merge", "rows-3",
    "list-ordered", "stamp", "scan-text", "volume-2", "audio-waveform", "blend", "audio-lines",
    "folder-input", "copy", "check", "link", "send", "pin", "square-terminal", "wrench",
    "circle-ellipsis", "undo-2", "sliders-horizontal", "mouse-pointer-click", "folder-output",
    "blocks", "info", "circle-check", "settings", "upload", "file", "x", "folder",
    "folder-search", "chevron-left", "chevron-down", "arrow-right", "arrow-up", "arrow-down",
    "zoom-out", "zoom-in", "circle-alert", "triangle-alert"};

}  // namespace

IconRecord icon_glyph(std::size_t index) {
  if (index >= kIconCount) return {};
  const std::string_view name = kIconNames[index];
  return IconRecord{name, assets::lucide_code_point(name).value_or(0)};
}

std::string icon_text(std::size_t index) {
  const IconRecord icon = icon_glyph(index);
  return icon.code_point == 0 ? std::string() : core::utf8_encode(icon.code_point);
}

}  // namespace quorvanta::desktop::look
