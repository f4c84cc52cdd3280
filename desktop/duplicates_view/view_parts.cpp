/*
 * Small builders used by the sidebar and the main view, plus two helpers that do real work:
 * summing the selection's bytes and breaking text into lines. The element builders take their
 * colours from the theme at each call and keep no state, so a theme change shows as soon as the
 * tree is built again.
 */
#include "desktop/duplicates_view/view_parts.h"

#include <string_view>
#include <unordered_set>

#include "core/texts/text_fitting.h"

namespace quorvanta::desktop::duplicates::view {

// Two separate sums over different lists: `all` goes over the scan's photos, `exact` over the
// members of the exact groups. A selected path that is in neither list adds nothing.
SelectedBytes selected_bytes(const DuplicatesWindow& w) {
  // The views point into the paths of w.selected, so they are valid only while that selection is
  // unchanged, which holds for the length of this call.
  std::unordered_set<std::string_view> chosen;
  chosen.reserve(w.selected.size());
  for (const Path& p : w.selected) chosen.insert(p.native());
  // Compares with the room left before adding, because the sum itself would wrap around; a total
  // past the limit stays at UINT64_MAX.
  const auto add = [](std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; };
  SelectedBytes sums;
  for (const dl::DuplicatePhoto& p : w.scan.photos) {
    if (chosen.contains(p.path.native())) sums.all = add(sums.all, p.size);
  }
  for (const dl::DuplicateGroup& g : w.scan.exact_groups) {
    for (const dl::DuplicatePhoto& m : g.members) {
      if (chosen.contains(m.path.native())) sums.exact = add(sums.exact, m.size);
    }
  }
  return sums;
}

ui::Color secondary(const look::Theme& theme) {
  return theme.dark ? ui::Color{0xB0 / 255.0F, 0xB9 / 255.0F, 0xC8 / 255.0F, 1}
                    : ui::Color{0x56 / 255.0F, 0x62 / 255.0F, 0x74 / 255.0F, 1};
}

E title_text(std::string text, const look::Theme& theme, float size) {
  return look::label<Message>(std::move(text), size, ui::FontWeight::SemiBold, look::app_theme_palette(theme).text);
}

E small_text(std::string text, const look::Theme& theme, bool muted) {
  return look::label<Message>(std::move(text), 12, ui::FontWeight::Regular,
                              muted ? secondary(theme) : look::app_theme_palette(theme).text);
}

E body_text(std::string text, const look::Theme& theme) {
  return look::label<Message>(std::move(text), 13, ui::FontWeight::Regular, look::app_theme_palette(theme).text);
}

E button(std::string label, const look::Theme& theme, look::ButtonKind kind, std::optional<Message> on_press,
         std::string id) {
  const std::uint8_t size_class = kind == 5 ? 0 : 2;
  auto e = look::ui_text_button<Message>(std::move(label), theme, kind, size_class, std::move(on_press));
  // An empty id is not set at all, so buttons without one do not share an empty id.
  if (!id.empty()) return std::move(e).id(std::move(id));
  return e;
}

E badge(std::string text, const look::Theme& theme, std::uint8_t style) {
  const look::AppPalette p = look::app_theme_palette(theme);
  const ui::ContainerStyle look_of =
      style == 1 ? look::style_accent_badge(theme)
                 : ui::ContainerStyle{p.surface_muted, p.text_secondary, ui::Border{p.border, 1, 10}, std::nullopt};
  return ui::container<Message>(
             ui::text<Message>(std::move(text)).font(ui::Font{"Inter", ui::FontWeight::Medium, 12, 1.3F}).color(
                 style == 1 ? p.accent : p.text_secondary))
      .padding(ui::Padding::symmetric(3, 6))
      .style(look_of);
}

// A name that is not found gives the glyph at index 0, not an error; check the spelling when an
// unexpected icon shows.
E icon(std::string_view name, float size, const look::Theme& theme) {
  std::size_t index = 0;
  for (std::size_t i = 0; i < look::kIconCount; ++i) {
    if (look::icon_glyph(i).name == name) index = i;
  }
  return ui::text<Message>(look::icon_text(index))
      .font(ui::Font{"lucide", ui::FontWeight::Regular, size, 1.0F})
      .color(secondary(theme));
}

// Sets the rule's width and height after building it, which makes it 1 px wide and as tall as its
// parent. The main view subtracts this pixel from the group view's width.
E vertical_rule(const look::Theme& theme) {
  auto e = ui::rule<Message>(look::app_theme_palette(theme).border, 1);
  e.props.width = ui::Length::fixed(1);
  e.props.height = ui::Length::fill();
  return e;
}

ui::ContainerStyle card_style(const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  return ui::ContainerStyle{p.surface, p.text, ui::Border{p.border, 1, 10}, std::nullopt};
}

// The size is cut to a whole number before measuring, so 12.5 is measured as 12.
std::string fitted(const std::string& text, float size, bool semibold, double width) {
  return core::elide_file_name(text, static_cast<std::uint32_t>(size),
                               semibold ? assets::FontFace::InterSemiBold : assets::FontFace::InterRegular, width);
}

// Greedy: a word joins the current line if the whole line still fits, otherwise the line is closed
// and the word starts the next. If "one two" fits and "one two three" does not, the result is "one
// two", a line break, then "three".
std::string wrapped(const std::string& text, float size, double width) {
  std::string out;
  std::string line;
  std::size_t at = 0;
  // `<=` lets the last word through when `end` is the text's length; `at` then becomes one more
  // than the length and ends the loop. An empty text runs once and gives an empty string.
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    const std::string candidate = line.empty() ? word : line + " " + word;
    // The test for an empty line keeps a single word that is too wide from producing a blank line
    // before it.
    if (!line.empty() && core::text_advance_width(candidate, size) > width) {
      out += line + "\n";
      line = word;
    } else {
      line = candidate;
    }
    at = end + 1;
  }
  return out + line;
}

}  // namespace quorvanta::desktop::duplicates::view
