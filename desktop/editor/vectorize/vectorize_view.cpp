/*
 * Builds the whole vectorize screen from the editor's state and keeps nothing between calls.
 * vectorize_view puts the title, presets, compare modes, canvas and status lines on the left and
 * the inspector, with its scrolling sections and fixed footer, on the right. Buttons wrap their
 * message in FieldSubmitted, so the host focuses the control and then runs the message, while
 * sliders send SetParam directly. Element ids tie this code to the keyboard: the focus ring, the
 * Tab order and the inspector's scrolling work only while they equal the ids in
 * vectorize_focus_targets.
 */
#include "desktop/editor/vectorize/vectorize_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/texts/labels.h"
#include "core/texts/text_fitting.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/vectorize/vectorize.h"
#include "desktop/editor/vectorize/vectorize_canvas.h"
#include "desktop/editor/vectorize/vectorize_keys.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/look/builders.h"
#include "desktop/look/panel_styles.h"
#include "engines/vector/preview/vector_preview.h"

namespace quorvanta::desktop::editor::vectorize {
namespace {

using ui::FontWeight;
using ui::Length;

constexpr std::size_t kIconZoomOut = 'L', kIconZoomIn = 'M', kIconAlert = 'N';
constexpr std::size_t kIconChevronLeft = 71, kIconChevronDown = 72;
constexpr std::string_view kTitlePrefix = "Vectorize \u00b7 ";

// The same condition under which vectorize_focus_targets lists the presets, sliders, Reset and
// Save, so a control that is disabled here is also left out of the Tab order.
bool controls_enabled(const EditorState& s) { return !s.saving && s.vectorize && s.vectorize->source; }

Message vec(VectorizeMessage m) { return msg::Vectorize{std::move(m)}; }

// The host answers FieldSubmitted by setting focused_id to this id and then passing the inner
// message to editor_update. Sent bare, the message would act but leave the keyboard focus on the
// previous control.
Message activate(const std::string& id, Message inner) {
  return msg::FieldSubmitted{id, std::make_shared<const Message>(std::move(inner))};
}

bool focused(const EditorState& s, std::string_view id) { return s.focused_id && *s.focused_id == id; }

std::string display_name(const EditorState& s) { return s.source_name; }

// Without a view transform the picture is fitted and has no percentage to show. Otherwise the
// scale is rounded to a whole percent: 1.25 reads "125%" and 0.333 reads "33%".
std::string zoom_label(const EditorState& s) {
  if (!s.view_transform) return "Fit";
  return fmt::format("{:.0f}%", s.view_transform->scale * 100);
}

EditorElement small_label(const look::Theme& theme, std::string text, float size, FontWeight weight = FontWeight::Regular,
                          bool secondary = false) {
  const look::AppPalette p = look::app_theme_palette(theme);
  return look::label<Message>(std::move(text), size, weight, secondary ? p.text_secondary : p.text);
}

// An empty press gives a button without an action, which is how callers disable it. The id is
// needed for the focus test and the wrapped message, so it is moved away only in the last call.
// Callers here pass kind 1 for a selected choice, 3 for Save and 0 for the rest.
EditorElement text_button(const EditorState& s, const look::Theme& theme, std::string id, std::string label,
                          std::optional<Message> press, look::ButtonKind kind, std::uint8_t size_class) {
  const bool is_focused = focused(s, id);
  std::optional<Message> action;
  if (press) action = activate(id, std::move(*press));
  return look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::move(label), 0), theme, kind, is_focused,
                                         size_class, std::move(action))
      .id(std::move(id));
}

// Skip appears only in a batch of two or more inputs and is disabled during a save, while Close
// stays active throughout. The id "failure-skip" differs from the batch row's "skip" because both
// buttons are on screen when an input of a batch fails.
EditorElement failure_panel(const EditorState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<EditorElement> buttons;
  if (s.inputs.size() >= 2) {
    buttons.push_back(text_button(s, theme, "failure-skip", "Skip",
                                  s.saving ? std::nullopt : std::optional<Message>(msg::NextInput{}), 0, 1));
  }
  buttons.push_back(text_button(s, theme, "close", "Close", Message(msg::Close{}), 0, 1));
  std::vector<EditorElement> items;
  items.push_back(look::lucide_icon<Message>(kIconAlert)
                      .font(ui::Font{"lucide", FontWeight::Regular, 28, 1.3f})
                      .color(theme.danger));
  items.push_back(small_label(theme, "Can\u2019t preview " + display_name(s), 14, FontWeight::SemiBold));
  items.push_back(look::label<Message>(s.status_text.value_or(""), 12, FontWeight::Regular, p.text_secondary)
                      .id("vector-failure-text"));
  items.push_back(ui::row<Message>(std::move(buttons)).spacing(8));
  // The panel fills the whole area and paints the page background, which hides the canvas lying
  // under it.
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(12).align_x(ui::Align::Center))
      .id("vector-failure")
      .width(Length::fill())
      .height(Length::fill())
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .style(look::ContainerStyle{p.background, p.text, {}, std::nullopt});
}

EditorElement loading_panel(const EditorState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<EditorElement> items;
  items.push_back(ui::canvas<Message>(std::make_shared<const SpinnerCanvas<Message>>(p.accent), Length::fixed(24),
                                      Length::fixed(24)));
  items.push_back(small_label(theme, "Loading " + display_name(s) + "\u2026", 14));
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(12).align_x(ui::Align::Center))
      .id("vector-loading")
      .width(Length::fill())
      .height(Length::fill())
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .style(look::ContainerStyle{p.background, p.text, {}, std::nullopt});
}

// The file name gets whatever width the other parts of the row leave. If the window less the
// inspector is 900 wide, the zoom text 30 and the prefix 130, the room is 900 - 40 - (30 + 104) -
// 130 = 596. The floor of 0 covers windows too narrow for the fixed parts.
EditorElement header(const EditorState& s, const look::Theme& theme, float width) {
  const std::string zoom = zoom_label(s);
  const double zoom_width = core::text_advance_width(zoom, 13);
  const double prefix_width = core::embedded_text_width(kTitlePrefix, 22, assets::FontFace::InterBold);
  const double room = std::max(0.0, width - kInspectorWidth - 40 - (zoom_width + 60 + 20 + 24) - prefix_width);
  // Measured with the same face and size as the title label below; a change to one without the
  // other would cut the name at the wrong place.
  const std::string name = core::elide_file_name(display_name(s), 22, assets::FontFace::InterBold, room);
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<EditorElement> items;
  items.push_back(look::label<Message>(std::string(kTitlePrefix) + name, 22, FontWeight::Bold, p.text).id("vector-title"));
  // The stretching space pushes the zoom controls to the right edge.
  items.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
  items.push_back(vectorize_zoom_button(s, theme, true));
  // This button doubles as the zoom display: it shows the current scale, and pressing it sends
  // ResetView.
  items.push_back(text_button(s, theme, "fit", zoom, controls_enabled(s) ? std::optional<Message>(msg::ResetView{}) : std::nullopt, 0, 0));
  items.push_back(vectorize_zoom_button(s, theme, false));
  return ui::row<Message>(std::move(items)).spacing(4).align_y(ui::Align::Center).width(Length::fill());
}

EditorElement batch_row(const EditorState& s, const look::Theme& theme) {
  std::vector<EditorElement> items;
  // current_index counts from 0, so the first of three inputs reads "1 of 3".
  items.push_back(small_label(theme, fmt::format("{} of {}", s.current_index + 1, s.inputs.size()), 13,
                              FontWeight::Medium, true)
                      .id("vector-position"));
  // Only a running save disables Skip. It does not wait for controls_enabled, so an input that is
  // still loading or has failed can be passed over.
  items.push_back(text_button(s, theme, "skip", "Skip", s.saving ? std::nullopt : std::optional<Message>(msg::NextInput{}), 0, 0));
  return ui::row<Message>(std::move(items)).spacing(8).align_y(ui::Align::Center);
}

// Reads s.vectorize without a test, as do the compare row and the inspector; vectorize_view
// returns early when it is null, so call them only from behind that check.
EditorElement preset_row(const EditorState& s, const look::Theme& theme) {
  std::vector<EditorElement> items;
  for (std::string_view word : kPresetWords) {
    items.push_back(vectorize_action_button(s, theme, "preset-" + std::string(word),
                                            std::string(vectorize_preset_label(word)),
                                            vec(SelectPreset{std::string(word)}), s.vectorize->preset == word));
  }
  return ui::row<Message>(std::move(items)).spacing(8);
}

EditorElement compare_row(const EditorState& s, const look::Theme& theme) {
  constexpr std::pair<std::string_view, CompareMode> kModes[] = {
      {"Before", CompareMode::Before}, {"Split", CompareMode::Split}, {"After", CompareMode::After}};
  std::vector<EditorElement> items;
  for (const auto& [label, mode] : kModes) {
    std::string id(label);
    // Lower-casing the label yields the ids "before", "split" and "after" that the focus order
    // uses, so renaming a label also changes its id. The lambda takes an unsigned char because
    // std::tolower is undefined for negative values other than EOF.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    items.push_back(vectorize_action_button(s, theme, id, std::string(label), vec(SetCompareMode{mode}),
                                            s.vectorize->compare_mode == mode));
  }
  return ui::row<Message>(std::move(items)).spacing(8);
}

EditorElement compare_area(const EditorState& s, const look::Theme& theme) {
  // The canvas lies under a panel, so it keeps reporting its size while the
  // panel takes the pointer.
  std::vector<EditorElement> layers;
  layers.push_back(vectorize_compare_canvas(s, theme));
  // The error is tested before the missing preview because a failed load has both. In the other
  // order the spinner would stay up and the failure would never be shown.
  if (s.status_text) {
    layers.push_back(failure_panel(s, theme));
  } else if (!s.preview) {
    layers.push_back(loading_panel(s, theme));
  }
  return ui::stack<Message>(std::move(layers)).width(Length::fill()).height(Length::fill());
}

// Puts together what text_button does by hand, since this button holds a row with a chevron
// instead of a plain label. It therefore has to wrap its own message with activate and leave the
// action empty when the controls are disabled.
EditorElement advanced_header(const EditorState& s, const look::Theme& theme) {
  const VectorizeState& v = *s.vectorize;
  std::vector<EditorElement> inner;
  inner.push_back(look::ui_styled_text<Message>("ADVANCED", 0).font(ui::Font{"Inter", FontWeight::SemiBold, 12, 1.3f}));
  inner.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
  inner.push_back(look::lucide_icon<Message>(v.advanced_open ? kIconChevronDown : kIconChevronLeft)
                      .font(ui::Font{"lucide", FontWeight::Regular, 16, 1.0f})
                      .width(Length::fixed(16))
                      .height(Length::fixed(16))
                      .id("advanced-mark"));
  std::optional<Message> action;
  if (controls_enabled(s)) action = activate("advanced", vec(ToggleAdvanced{}));
  return look::ui_styled_button<Message>(ui::row<Message>(std::move(inner)).align_y(ui::Align::Center).width(Length::fill()),
                                         theme, 5, focused(s, "advanced"), 0, std::move(action))
      .width(Length::fill())
      .id("advanced");
}

// The sections run in the same order as the focus targets, so Tab moves down the inspector. The
// numbers given to vectorize_param_slider are positions in vectorize_param_specs(): reordering
// that table would move sliders into other sections.
EditorElement inspector(const EditorState& s, const look::Theme& theme) {
  const VectorizeState& v = *s.vectorize;
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<EditorElement> sections;
  sections.push_back(small_label(theme, vectorize_inspector_status(v), 13, FontWeight::Medium).id("vector-preset-status"));
  {
    std::vector<EditorElement> content;
    content.push_back(vectorize_option_row(s, theme, "color_mode"));
    content.push_back(vectorize_param_slider(s, theme, 0));
    content.push_back(vectorize_param_slider(s, theme, 1));
    sections.push_back(vectorize_section(theme, "COLORS", std::move(content)));
  }
  {
    std::vector<EditorElement> content;
    content.push_back(vectorize_param_slider(s, theme, 2));
    sections.push_back(vectorize_section(theme, "DETAIL", std::move(content)));
  }
  {
    std::vector<EditorElement> content;
    content.push_back(vectorize_option_row(s, theme, "mode"));
    content.push_back(vectorize_param_slider(s, theme, 3));
    sections.push_back(vectorize_section(theme, "SHAPE", std::move(content)));
  }
  {
    std::vector<EditorElement> content;
    content.push_back(advanced_header(s, theme));
    // These rows exist only while the section is open, under the same flag that adds their ids to
    // the focus order; the two lists must stay in step.
    if (v.advanced_open) {
      content.push_back(vectorize_param_slider(s, theme, 4));
      content.push_back(vectorize_param_slider(s, theme, 5));
      content.push_back(vectorize_param_slider(s, theme, 6));
      content.push_back(small_label(theme, "Layering", 12));
      content.push_back(vectorize_option_row(s, theme, "hierarchical"));
    }
    sections.push_back(ui::column<Message>(std::move(content)).spacing(8).width(Length::fill()));
  }
  // Only the sections scroll; the footer is added outside this area, so Reset and Save stay in
  // sight. The id is the one vectorize_field_scroll_offset names when Tab reaches a control that
  // is out of view.
  auto scroll = look::ui_scroll_area<Message>(
      ui::container<Message>(ui::column<Message>(std::move(sections)).spacing(20).width(Length::fill()))
          .padding(ui::Padding{0, 12, 0, 0})
          .width(Length::fill()),
      std::string(kInspectorId));

  const std::string saves_as = jobs::editor_saves_as_label(s.preview.has_value(), s.output_name_label, s.plan.output_folder);
  std::vector<EditorElement> footer;
  footer.push_back(small_label(theme, "SAVES AS", 12, FontWeight::SemiBold, true));
  // The name is fitted to 259 pixels, measured in the same regular 13 pixel face the label uses.
  footer.push_back(small_label(theme, core::elide_file_name(saves_as, 13, assets::FontFace::InterRegular, 259), 13)
                       .id("vector-saves-as"));
  std::vector<EditorElement> buttons;
  buttons.push_back(text_button(s, theme, "reset", "Reset", controls_enabled(s) ? std::optional<Message>(msg::Reset{}) : std::nullopt, 0, 2));
  // During a save the button keeps its id and its place but has no action, so pressing it again
  // cannot ask for a second save. Reset beside it is disabled by controls_enabled.
  if (s.saving) {
    std::vector<EditorElement> busy;
    busy.push_back(ui::canvas<Message>(std::make_shared<const SpinnerCanvas<Message>>(p.on_accent), Length::fixed(12),
                                       Length::fixed(12)));
    busy.push_back(look::ui_styled_text<Message>("Saving SVG\u2026", 0));
    buttons.push_back(look::ui_styled_button<Message>(ui::row<Message>(std::move(busy)).spacing(6).align_y(ui::Align::Center),
                                                      theme, 3, false, 2, std::nullopt)
                          .width(Length::fill())
                          .id("save"));
  } else {
    buttons.push_back(text_button(s, theme, "save", "Save SVG", controls_enabled(s) ? std::optional<Message>(msg::Save{}) : std::nullopt,
                                  3, 2)
                          .width(Length::fill()));
  }
  footer.push_back(ui::row<Message>(std::move(buttons)).spacing(8).width(Length::fill()));

  std::vector<EditorElement> column;
  column.push_back(std::move(scroll));
  column.push_back(ui::column<Message>(std::move(footer)).spacing(6).width(Length::fill()));
  return ui::column<Message>(std::move(column)).spacing(20).width(Length::fill()).height(Length::fill());
}

}  // namespace

// Anything after "Trace complete" is cut off, as the figures have their own line under the canvas.
// With the preset "custom", a status of "Trace complete in 2 s" becomes "Custom · Trace complete".
// The text kCustomSettings is left without the prefix.
std::string vectorize_inspector_status(const VectorizeState& v) {
  std::string text = v.preset_status;
  if (text.starts_with("Trace complete")) text = "Trace complete";
  if (v.preset == "custom" && text != kCustomSettings) text = "Custom \u00b7 " + text;
  return text;
}

// Empty while an error is set, since the failure panel shows that text, and also before the first
// trace has arrived.
std::string vectorize_status_line(const EditorState& s) {
  if (s.status_text || !s.vectorize) return {};
  const VectorizeState& v = *s.vectorize;
  // Tested before the trace, because an earlier trace may still be held while a new one runs and
  // its figures would then be out of date.
  if (v.tracing || v.rendering) return "Updating\u2026";
  if (v.trace) {
    return core::vector_summary_label(v.trace->paths, v.trace->fill_colours, v.trace->svg.size(), v.trace->elapsed);
  }
  return {};
}

// A focused divider takes precedence over the width, as the arrow keys matter most then. Otherwise
// the longer text needs a width of at least kWideHintWidth; the width passed in is that of the
// window, not of the canvas column.
std::string vectorize_hint_line(const EditorState& s, float width) {
  if (!s.preview) return {};
  if (focused(s, kDividerId)) return "Arrow keys move the divider \u00b7 Enter saves \u00b7 Esc closes";
  if (width >= kWideHintWidth) return "Drag the divider to compare \u00b7 Drag to pan \u00b7 Scroll to zoom \u00b7 Enter saves";
  return "Drag divider \u00b7 Drag to pan \u00b7 Scroll to zoom";
}

EditorElement vectorize_zoom_button(const EditorState& s, const look::Theme& theme, bool zoom_out) {
  const std::string id = zoom_out ? "zoom-out" : "zoom-in";
  std::optional<Message> action;
  // The factors equal those of the Ctrl keys and the focus targets. As 0.8 × 1.25 = 1, one step
  // out cancels one step in.
  if (controls_enabled(s)) action = activate(id, msg::ZoomBy{zoom_out ? 0.8 : 1.25});
  auto icon = look::lucide_icon<Message>(zoom_out ? kIconZoomOut : kIconZoomIn);
  // The style callbacks run after this function has returned, so they hold the theme and the focus
  // flag by value. A reference to either would dangle.
  return ui::button<Message>(ui::container<Message>(std::move(icon))
                                 .width(Length::fill())
                                 .height(Length::fill())
                                 .align_x(ui::Align::Center)
                                 .align_y(ui::Align::Center),
                             std::move(action))
      .width(Length::fixed(30))
      .height(Length::fixed(30))
      .button_style([theme, f = focused(s, id)](ui::ButtonStatus st) { return look::style_button_colors(theme, st, 0, f); })
      .focused_button_style([theme](ui::ButtonStatus st) { return look::style_button_colors(theme, st, 0, true); })
      .tooltip(zoom_out ? "Zoom out" : "Zoom in")
      .id(id);
}

// Callers pass the message unconditionally; it is dropped here when the controls are disabled, so
// they need no test of their own.
EditorElement vectorize_action_button(const EditorState& s, const look::Theme& theme, std::string id, std::string label,
                                      Message action, bool selected) {
  return text_button(s, theme, std::move(id), std::move(label),
                     controls_enabled(s) ? std::optional<Message>(std::move(action)) : std::nullopt, selected ? 1 : 0, 0);
}

EditorElement vectorize_option_row(const EditorState& s, const look::Theme& theme, std::string_view key) {
  std::vector<EditorElement> items;
  const core::ParamValue* value = s.vectorize ? core::params_lookup(s.vectorize->params, key) : nullptr;
  // Stays null when the state or the parameter is missing or the value is not text. The row is
  // still drawn then, with no option marked as selected.
  const std::string* current = value ? value->as_any_text() : nullptr;
  for (const OptionWord& w : vectorize_option_words(key)) {
    const std::string id = std::string(key) + "-" + std::string(w.word);
    items.push_back(vectorize_action_button(s, theme, id, std::string(w.label),
                                            vec(SetOption{std::string(key), std::string(w.word)}),
                                            current && *current == w.word));
  }
  return ui::row<Message>(std::move(items)).spacing(8);
}

// The row must be a valid position in vectorize_param_specs(), as it is used as an index without a
// check.
EditorElement vectorize_param_slider(const EditorState& s, const look::Theme& theme, std::size_t row) {
  const VectorizeParamSpec& spec = vectorize_param_specs()[row];
  double value = spec.min;
  if (s.vectorize) {
    // With state present, a missing parameter counts as 0 and the clamp below lifts it into range:
    // for a range of 2 to 8 it shows 2. Without state the slider rests at its minimum.
    value = 0;
    if (const core::ParamValue* v = core::params_lookup(s.vectorize->params, spec.key)) {
      if (const auto n = v->as_int()) value = static_cast<double>(*n);
      if (const auto f = v->as_float()) value = *f;
    }
  }
  // Only the displayed value is clamped; the stored parameter stays as it is until the slider
  // sends a new one.
  value = std::clamp(value, spec.min, spec.max);
  // The length threshold keeps one decimal, so 4 reads "4.0"; the other sliders are rounded to
  // whole numbers and would show "4".
  const bool one_decimal = spec.key == "length_threshold";
  const std::string label = fmt::format("{}: {}", spec.label, one_decimal ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value));
  const std::string key(spec.key);
  const bool enabled = controls_enabled(s);
  // The callback outlives this call, so it captures its own copy of the key. It sends SetParam
  // bare, without the FieldSubmitted wrapper the buttons use.
  auto slider = ui::slider<Message>(spec.min, spec.max, value,
                                    [key](double v) -> Message { return msg::Vectorize{SetParam{key, v}}; })
                    .step(spec.step)
                    .own_keys(false)  // the editor's keyboard moves it
                    .slider_style(look::style_option_slider(theme, focused(s, key)))
                    .enabled(enabled)
                    .width(Length::fill())
                    .id(key);
  std::vector<EditorElement> items;
  items.push_back(small_label(theme, label, 12).id(key + "-label"));
  items.push_back(std::move(slider));
  return ui::column<Message>(std::move(items)).spacing(4).width(Length::fill());
}

// The advanced section does not use this, because its title is itself a button.
EditorElement vectorize_section(const look::Theme& theme, std::string title, std::vector<EditorElement> content) {
  std::vector<EditorElement> items;
  items.push_back(small_label(theme, std::move(title), 12, FontWeight::Bold, true));
  items.push_back(ui::column<Message>(std::move(content)).spacing(8).width(Length::fill()));
  return ui::column<Message>(std::move(items)).spacing(8).width(Length::fill());
}

EditorElement vectorize_view(const EditorState& s, const look::Theme& theme, float width) {
  // Everything below relies on this test and reads the vectorize state freely; an editor without
  // it gets an element of no size.
  if (!s.vectorize) return ui::space<Message>(Length::fixed(0), Length::fixed(0));
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<EditorElement> left;
  left.push_back(header(s, theme, width));
  // Must agree with the test for "skip" in vectorize_focus_targets, or Tab would stop at a button
  // that is not drawn.
  if (s.inputs.size() > 1) left.push_back(batch_row(s, theme));
  left.push_back(preset_row(s, theme));
  left.push_back(compare_row(s, theme));
  left.push_back(compare_area(s, theme));
  // Added even when the text is empty, so "vector-status" is present in each layout, unlike the
  // hint below, which needs a preview.
  left.push_back(small_label(theme, vectorize_status_line(s), 13, FontWeight::Regular, true).id("vector-status"));
  if (s.preview) left.push_back(small_label(theme, vectorize_hint_line(s, width), 12, FontWeight::Regular, true).id("vector-hint"));

  // Setting a width of 1 and a full height turns the rule into the vertical line between the
  // canvas side and the inspector.
  auto rule = ui::rule<Message>(p.border);
  rule.props.width = Length::fixed(1);
  rule.props.height = Length::fill();
  std::vector<EditorElement> block;
  block.push_back(std::move(rule));
  block.push_back(ui::container<Message>(inspector(s, theme))
                      .padding(ui::Padding{0, 0, 0, 20})
                      .width(Length::fill())
                      .height(Length::fill()));

  std::vector<EditorElement> columns;
  columns.push_back(ui::column<Message>(std::move(left)).spacing(12).width(Length::fill()).height(Length::fill()));
  // The inspector's width is fixed and the left column takes the rest. header subtracts the same
  // constant when it works out the room for the title.
  columns.push_back(ui::row<Message>(std::move(block)).width(Length::fixed(kInspectorWidth)).height(Length::fill()));
  return ui::container<Message>(ui::row<Message>(std::move(columns)).spacing(20).width(Length::fill()).height(Length::fill()))
      .padding(ui::Padding::all(20))
      .width(Length::fill())
      .height(Length::fill())
      .style(look::ContainerStyle{p.background, p.text, {}, std::nullopt});
}

// Fits the view to the seam's signature. Only the width is passed on, for the title and the hint;
// the height is left to the filling containers.
EditorElement vectorize_view_element(const EditorState& state, const look::Theme& theme, ui::WindowSize size) {
  return vectorize_view(state, theme, static_cast<float>(size.width));
}

}  // namespace quorvanta::desktop::editor::vectorize
