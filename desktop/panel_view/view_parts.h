// The pieces the panel view is built from, sharing one scope: the input,
// the palette and the focus order being built. Internal to panel_view.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/fonts/fonts.h"
#include "desktop/panel_view/panel_view.h"

namespace quorvanta::desktop::panel::view {

struct Scope {
  const PanelViewInput& in;
  const PanelState& state;
  look::AppPalette p;
  std::vector<FocusTarget>& focus;
  std::optional<FlaggedInputs> flagged;
  // The selection's records, read once under one try-lock; none while the
  // registry is busy.
  std::shared_ptr<const std::map<InputId, core::IntakeRecord>> records;
};

// A file name shortened in the middle to fit (`core::elide_file_name`, or
// with `head`, `core::elide_middle_of_head`), remembered for the rest of the
// process: the job list and the rows ask for the same names on every render.
std::string fitted_name(std::string_view name, std::uint32_t size, assets::FontFace face, double width,
                        std::optional<std::size_t> head = std::nullopt);

// The summary of an input from records already read.
InputSummary summary_of(const Scope& s, InputId id);

// The one builder of every clickable control: look, icon, size and
// tooltip from its id; it joins the focus order when enabled.
Element panel_button(Scope& s, const std::string& id, std::string label, std::optional<Message> message);

Element label(std::string text, float size, ui::FontWeight weight, ui::Color color);
Element icon(std::string_view name, float size, ui::Color color);

// A row of items that continues on further rows when the next item (of the
// given width) would pass `max_width`.
Element wrapping_row(std::vector<Element> items, const std::vector<double>& widths, double max_width, float spacing);

// The text broken into lines at spaces so that each fits `max_width` at
// `size` px (a word longer than a line keeps its own line).
std::string wrap_text(std::string_view text, double size, double max_width);
// A wrapped label.
Element paragraph(std::string_view text, float size, ui::Color color, double max_width);

// The width of each of the two cards side by side in the right column.
double half_card_width(const Scope& s);

// The width of a text button's label row at 13 px (padding included).
double button_width(std::string_view label);

// The width left for the cards of the right column.
double right_card_width(const Scope& s);

ui::ContainerStyle style_panel_card(const look::Theme& theme);

Element tools_list(Scope& s);
Element options_form(Scope& s);
Element output_section(Scope& s);
std::optional<Element> job_list(Scope& s);  // none when no job is visible

// The name the job list and the rows show for an input id.
std::string input_name(const Scope& s, InputId id);

}  // namespace quorvanta::desktop::panel::view
