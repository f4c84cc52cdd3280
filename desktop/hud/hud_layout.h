// What the HUD does with a row: how its title and status line are fitted,
// which buttons it offers, and how tall the 360 px window must be for its
// rows. Pure functions of the rows and a text measure; interface thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "desktop/hud/hud_message.h"
#include "desktop/hud/text_measure.h"
#include "desktop/jobs/hud_model.h"

namespace quorvanta::desktop::hud {

using jobs::HudRow;
using jobs::HudState;

inline constexpr float kHudWindowWidth = 360;
inline constexpr float kHudTextColumn = 244;
inline constexpr float kHudDetailWidth = 296;
inline constexpr float kHudNoteWidth = 266;
inline constexpr float kHudStatusLine = 15.6F;

float hud_trailing_width(const HudRow& row, const TextMeasure& measure);

// The title as drawn: fitted into 244 − trailing width at 14 px semibold,
// shortening only the file name at its end when there is one.
std::string hud_fit_title(const HudRow& row, const TextMeasure& measure);

// The text cut at a word with "…" so that it wraps into at most `lines`
// lines of 12 px text in `width`.
std::string hud_clamp_lines(std::string_view text, int lines, float width, const TextMeasure& measure);

float hud_text_height(std::string_view text, const ui::Font& font, float width, const TextMeasure& measure);

// Lines the status takes: 3 for failed and partly failed rows, 2 otherwise.
int hud_status_lines(const HudRow& row);

std::vector<std::pair<std::string, HudMessage>> hud_row_actions(const HudRow& row, const TextMeasure& measure);

float hud_window_height(const HudState& hud, const TextMeasure& measure);

// Middle-shortening of a file name that keeps its extension ("{}…{}{}"),
// or an empty text when nothing fits.
std::string fit_file_name(std::string_view text, const ui::Font& font, float max_width, const TextMeasure& measure);

}  // namespace quorvanta::desktop::hud
