// The HUD window's widget tree: at most three row cards and, with more rows,
// a footer that opens the results page. A pure function of the HUD state and
// the look; every interaction is a HudViewMessage. Interface thread only.
#pragma once

#include <string>

#include "desktop/hud/hud_layout.h"
#include "desktop/hud/hud_look.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::hud {

using HudElement = ui::Element<HudViewMessage>;

HudElement hud_window_view(const HudState& hud, const HudLook& look,
                           const TextMeasure& measure = default_text_measure());

// The HUD's text button: 13 px, semibold and primary for RevealPath, medium
// and standard otherwise, faded by the opacity.
HudElement hud_small_button(std::string label, HudMessage message, float opacity, const HudLook& look);

// "{} more {}": 12 px in `color`, 30 px high, no border; sends Details.
HudElement hud_more_button(std::string label, const HudRow& row, ui::Color color, const HudLook& look);

// A text element of one lucide glyph.
HudElement hud_glyph(char32_t code_point, float size, ui::Color color);

// The code point as UTF-8.
std::string glyph_text(char32_t code_point);

inline constexpr char32_t kGlyphInfo = 0xE0F9;
inline constexpr char32_t kGlyphCircleCheck = 0xE226;
inline constexpr char32_t kGlyphX = 0xE1B2;
inline constexpr char32_t kGlyphFolderSearch = 0xE339;
inline constexpr char32_t kGlyphChevronLeft = 0xE06E;
inline constexpr char32_t kGlyphCircleAlert = 0xE077;
inline constexpr char32_t kGlyphCanceled = 0xE402;

// "job" for 1, "jobs" otherwise, and the like.
std::string count_word(std::uint64_t n, std::string_view one, std::string_view many);

}  // namespace quorvanta::desktop::hud
