/*
 * Builds the annotation window's element tree from the editor state, without changing that state.
 * annotate_view packs the state, theme, palette and an enabled flag into one Ctx, which the
 * helpers in the unnamed namespace read to build the header row, tool strip, canvas area and
 * inspector. User input comes back as messages, and a labelled button's message is wrapped by
 * focus_then so that the control gains the focus before its action runs. The inspector and the
 * helpers that choose its sections follow the selected item if there is one, and the current tool
 * and style otherwise. The geometry of the in-place text entry is worked out apart from its
 * element, from the same canvas model that the two canvas layers share.
 */
#include "desktop/editor/annotate/annotate_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/texts/text_fitting.h"
#include "core/texts/text_wrap.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/editor_view.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/look/annotate_styles.h"
#include "desktop/look/builders.h"
#include "desktop/look/panel_styles.h"
#include "engines/imagetools/annotate_items.h"
#include "engines/imagetools/annotate_render.h"

namespace quorvanta::desktop::editor {

// The position in this table is cast to AnnotationKind when a tool is pressed and compared with
// the current tool when the strip is drawn, so the entries must keep the order of that enum. The
// name also serves as the control id, so renaming a tool changes its focus id too.
const std::array<AnnotateToolEntry, 9> kAnnotateTools = {{
    {"Select", "V", 7}, {"Arrow", "A", 8}, {"Line", "L", 9}, {"Rectangle", "R", 17}, {"Ellipse", "O", 10},
    {"Highlight", "H", 11}, {"Text", "T", 12}, {"Number", "N", 13}, {"Magnifier", "M", 77},
}};

// A swatch's id is built from its position, so reordering the presets moves the "color-N" ids to
// other colours.
const std::array<AnnotateSwatch, 8> kAnnotateSwatches = {{
    {"Red", {0xFF, 0x3B, 0x30}}, {"Orange", {0xFF, 0x95, 0x00}}, {"Yellow", {0xFF, 0xCC, 0x00}},
    {"Green", {0x34, 0xC7, 0x59}}, {"Blue", {0x00, 0x7A, 0xFF}}, {"Purple", {0xAF, 0x52, 0xDE}},
    {"Black", {0x00, 0x00, 0x00}}, {"White", {0xFF, 0xFF, 0xFF}},
}};

namespace {

namespace am = annotate_msg;
using E = EditorElement;
using ui::Length;

constexpr std::size_t kAlertIcon = 78;
// Only the length of this phrase is used, 20 bytes, as the threshold in output_line.
constexpr std::string_view kBeside = " beside the original";
// annotate_title subtracts this width as well, so the title's room follows a change made here.
constexpr double kInspectorWidth = 300;
// The inspector's column inside its 24 px padding.
constexpr double kInspectorText = kInspectorWidth - 48;

// Wraps an annotation message twice, first as an AnnotateMessage and then as the editor-wide
// Message that the elements carry.
Message annotate_message(AnnotateMessageVariant m) { return msg::Annotate{AnnotateMessage{std::move(m)}}; }

// A control's press: the host focuses the control, then handles `inner`.
Message focus_then(std::string id, Message inner) {
  // The inner message sits behind a shared pointer because a Message cannot hold another Message
  // by value.
  return msg::FieldSubmitted{std::move(id), std::make_shared<const Message>(std::move(inner))};
}

// What the builders need for one redraw. It holds references to the state and theme, so it must
// not outlive the annotate_view call; style callbacks that live on in the elements copy the theme
// out of it instead.
struct Ctx {
  const EditorState& s;
  const AnnotateState& a;
  const look::Theme& theme;
  look::AppPalette p;
  // True while a picture is shown and no save is running. Most controls lose their message when it
  // is false.
  bool enabled;
  bool focused(std::string_view id) const { return s.focused_id == id; }
};

// Gives null both when nothing is selected and when the index no longer fits the list: with 3
// items, a selection of 3 counts as none. The pointer goes into the item list and is valid only
// until that list changes.
const AnnotationItem* selected_item(const AnnotateState& a) {
  if (!a.selection || *a.selection >= a.items.size()) return nullptr;
  return &a.items[*a.selection];
}

E label(std::string text, float size, ui::FontWeight weight, ui::Color color) {
  return look::label<Message>(std::move(text), size, weight, color);
}

E secondary(const Ctx& c, std::string text) {
  return label(std::move(text), 12, ui::FontWeight::Regular, c.p.text_secondary);
}

E header(const Ctx& c, std::string text) {
  return label(std::move(text), 12, ui::FontWeight::Medium, c.p.text_secondary);
}

// Every labelled button of the editor: 34 px high, coloured by kind, with
// the focus ring while its id is the focused control.
E text_button(const Ctx& c, std::string id, std::string text, std::optional<Message> inner, look::ButtonKind kind,
              std::uint8_t size_class = 1) {
  std::optional<Message> press;
  // This copies the id, since it is still needed for the focus test and is moved into the element
  // only at the end of the chain.
  if (inner) press = focus_then(id, std::move(*inner));
  return look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::move(text), kind), c.theme, kind,
                                         c.focused(id), size_class, std::move(press))
      .id(std::move(id));
}

// Turns a condition into an optional press, where no message means a button that cannot be
// pressed. The message itself is built by the caller even when the condition is false.
std::optional<Message> when(bool active, Message m) {
  if (!active) return std::nullopt;
  return m;
}

E group_box(const Ctx& c, E content) {
  return ui::container<Message>(std::move(content))
      .padding(ui::Padding::all(3))
      .style(ui::ContainerStyle{c.p.surface_muted, c.p.text_secondary, ui::Border{{}, 0, 10}, std::nullopt});
}

// Builds three buttons that act as one choice. The position is the value: the third width button
// sends make(2) and has the id "width-Thick". If current is 3 or more, no button is shown as
// chosen.
template <class Make>
E choice_row(const Ctx& c, std::string_view prefix, std::array<std::string_view, 3> labels, std::uint64_t current,
             Make make) {
  std::vector<E> buttons;
  for (std::uint64_t i = 0; i < labels.size(); ++i) {
    // Kind 1 marks the chosen button and kind 0 the others, the same pair the tool strip uses.
    buttons.push_back(text_button(c, fmt::format("{}-{}", prefix, labels[i]), std::string(labels[i]),
                                  when(c.enabled, annotate_message(make(i))), i == current ? 1 : 0));
  }
  return group_box(c, ui::row<Message>(std::move(buttons)).spacing(4));
}

// The spinner: it starts turning as soon as it is laid out.
class BusySpinner final : public ui::CanvasProgram<Message> {
 public:
  explicit BusySpinner(ui::Color color) : inner_(color) {}
  ui::CanvasState initial_state() const override { return inner_.initial_state(); }
  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point> cursor,
             const ui::CanvasState& state) const override {
    inner_.paint(painter, bounds, cursor, state);
  }
  ui::CanvasReply<Message> handle(ui::CanvasState& state, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const override {
    // Resized is let through with RedrawRequested because it is what arrives at layout; it is
    // turned into a redraw tick below, so the inner spinner gets its first tick without waiting
    // for a redraw. Other events get an empty reply.
    if (event.type != ui::CanvasEvent::Type::Resized && event.type != ui::CanvasEvent::Type::RedrawRequested) return {};
    ui::CanvasEvent tick;
    tick.type = ui::CanvasEvent::Type::RedrawRequested;
    return inner_.handle(state, tick, bounds);
  }

 private:
  SpinnerCanvas<Message> inner_;
};

E spinner(ui::Color color, float side) {
  return ui::canvas<Message>(std::make_shared<BusySpinner>(color), Length::fixed(side), Length::fixed(side));
}

// Marks the current tool, not the kind of the selected item, so the strip can show Select while
// the inspector shows the settings of a selected rectangle.
E tool_strip(const Ctx& c) {
  std::vector<E> buttons;
  for (std::size_t i = 0; i < kAnnotateTools.size(); ++i) {
    const AnnotateToolEntry& tool = kAnnotateTools[i];
    const std::string id(tool.name);
    const look::ButtonKind kind = static_cast<std::size_t>(c.a.tool) == i ? 1 : 0;
    auto icon = ui::container<Message>(look::lucide_icon<Message>(tool.icon))
                    .width(Length::fill())
                    .height(Length::fill())
                    .align_x(ui::Align::Center)
                    .align_y(ui::Align::Center);
    // The press stays empty while the editor is disabled, yet the button is still built, so the
    // strip keeps its shape during loading and saving.
    std::optional<Message> press;
    if (c.enabled) press = focus_then(id, annotate_message(am::SelectTool{static_cast<AnnotationKind>(i)}));
    buttons.push_back(ui::button<Message>(std::move(icon), std::move(press))
                          .id(id)
                          .width(Length::fixed(32))
                          .height(Length::fixed(32))
                          .button_style(look::style_button_kind_active(c.theme, kind, c.focused(id)))
                          .focused_button_style(look::style_button_kind_active(c.theme, kind, true))
                          .tooltip(fmt::format("{} ({})", tool.name, tool.key)));
  }
  return group_box(c, ui::row<Message>(std::move(buttons)).spacing(2));
}

// source_color is the colour the inspector follows, that of the selected item or of the current
// style. A custom colour that equals no preset leaves the swatches without a ring, apart from a
// focused one.
E swatch(const Ctx& c, std::size_t index, const AnnotationColor& source_color) {
  const AnnotateSwatch& preset = kAnnotateSwatches[index];
  const std::string id = fmt::format("color-{}", index);
  // The ring stands for two things, being the colour in use and having the focus.
  const bool selected = preset.color == source_color || c.focused(id);
  // The theme and colour are copied because the style callback below is called later, when the Ctx
  // is gone.
  const look::Theme theme = c.theme;
  const AnnotationColor color = preset.color;
  std::optional<Message> press;
  if (c.enabled) press = focus_then(id, annotate_message(am::SetColor{preset.color}));
  // Makes a style callback for a given ring state, so the normal and focused looks differ only in
  // that flag.
  auto chip = [theme, color](bool ringed) {
    return [theme, color, ringed](ui::ButtonStatus status) {
      return look::style_colour_chip(theme, status, color.red, color.green, color.blue, 255, ringed);
    };
  };
  // The 24 px space plus 2 px of padding on each side fills the 28 px button.
  return ui::button<Message>(ui::space<Message>(Length::fixed(24), Length::fixed(24)), std::move(press))
      .id(id)
      .width(Length::fixed(28))
      .height(Length::fixed(28))
      .padding(ui::Padding::all(2))
      .button_style(chip(selected))
      .focused_button_style(chip(true))
      .tooltip(std::string(preset.name));
}

std::vector<E> inspector_sections(const Ctx& c) {
  // Both values come from the same lookup, so the style shown belongs to the kind that decides
  // which sections appear.
  const AnnotationStyle& style = annotate_style_source(c.a);
  const AnnotationKind kind = annotate_inspector_kind(c.a);
  std::vector<E> items;
  items.push_back(header(c, "COLOR"));
  std::vector<E> swatches;
  for (std::size_t i = 0; i < kAnnotateSwatches.size(); ++i) swatches.push_back(swatch(c, i, style.color));
  items.push_back(ui::row<Message>(std::move(swatches)).spacing(2));
  items.push_back(text_button(c, "custom", "Custom…", when(c.enabled, annotate_message(am::EditHex{})), 5));
  // The hex entry exists only while hex_field holds a text, and it shows that text as typed, even
  // when it is not yet a full colour.
  if (c.a.hex_field) {
    // An empty function is passed while the editor is disabled, so that typing then has no message
    // to send.
    std::function<Message(std::string)> typed;
    if (c.enabled) typed = [](std::string text) -> Message { return annotate_message(am::HexChanged{std::move(text)}); };
    items.push_back(ui::text_input<Message>("#RRGGBB", *c.a.hex_field, std::move(typed))
                        .id("annotate-color")
                        .font(ui::Font{"Inter", ui::FontWeight::Regular, 14, 1.3f})
                        .padding(ui::Padding::symmetric(6, 8))
                        .width(Length::fill())
                        .color(c.p.text)
                        .style(ui::ContainerStyle{c.p.surface, c.p.text,
                                                  ui::Border{c.focused("annotate-color") ? c.p.accent : c.p.border_strong,
                                                             1, 8},
                                                  std::nullopt}));
  }
  // The three tests decide the sections by kind. A rectangle gets WIDTH and FILL, a number gets
  // only TEXT, and a highlight gets none of them and keeps colour and items.
  if (annotate_shows_width(kind)) {
    items.push_back(header(c, "WIDTH"));
    items.push_back(choice_row(c, "width", {"Thin", "Medium", "Thick"}, style.width,
                               [](std::uint64_t i) { return am::SetWidth{i}; }));
  }
  if (annotate_shows_fill(kind)) {
    items.push_back(header(c, "FILL"));
    items.push_back(choice_row(c, "fill", {"None", "Solid", "25%"}, style.fill,
                               [](std::uint64_t i) { return am::SetFill{i}; }));
  }
  if (annotate_shows_text(kind)) {
    items.push_back(header(c, "TEXT"));
    items.push_back(choice_row(c, "size", {"Small", "Medium", "Large"}, style.text_size,
                               [](std::uint64_t i) { return am::SetTextSize{i}; }));
    // The plate behind the letters is offered for Text alone, though Number shares the size
    // choice.
    if (kind == AnnotationKind::Text) {
      std::function<Message(bool)> toggled;
      if (c.enabled) {
        // The toggle sends the new value and also takes the focus, as the buttons do.
        toggled = [](bool on) -> Message { return focus_then("background", annotate_message(am::SetTextBackground{on})); };
      }
      items.push_back(ui::checkbox<Message>("Background", style.text_background, std::move(toggled))
                          .id("background")
                          .enabled(c.enabled)
                          .font(ui::Font{"Inter", ui::FontWeight::Regular, 13, 1.3f})
                          .color(c.p.text));
    }
  }
  if (kind == AnnotationKind::Magnifier) {
    items.push_back(header(c, "MAGNIFIER"));
    items.push_back(secondary(c, fmt::format("{:.1f}×", style.magnification)).color(c.p.text));
    const auto moved = look::annotate_zoom_input<Message>([](std::string id, double value) -> Message {
      return focus_then(std::move(id), annotate_message(am::SetMagnification{value}));
    });
    // The value is clamped to the slider's own range before it is handed over, so a stored
    // magnification of 1.0 puts the handle at 1.5.
    items.push_back(ui::slider<Message>(1.5, 4.0, std::clamp(style.magnification, 1.5, 4.0), moved)
                        .id("magnifier-zoom")
                        .step(0.1)
                        .own_keys(false)
                        .width(Length::fill())
                        .height(Length::fixed(16))
                        .slider_style(look::style_option_slider(c.theme, c.focused("magnifier-zoom"))));
  }
  items.push_back(header(c, "ITEMS"));
  const std::size_t count = c.a.items.size();
  std::vector<E> count_row;
  count_row.push_back(secondary(c, fmt::format("{} {}", count, count == 1 ? "item" : "items")).width(Length::fill()));
  count_row.push_back(
      text_button(c, "clear", "Clear all", when(c.enabled && count > 0, annotate_message(am::ClearAll{})), 5));
  items.push_back(ui::row<Message>(std::move(count_row)).spacing(8).width(Length::fill()));
  // The status is shown here only when there is a picture. Without one, canvas_area shows the same
  // text as the load error, so the two places never show it together.
  if (c.s.preview && c.s.status_text) {
    // A save's failure can run long: it is broken into the column's width.
    items.push_back(secondary(c, core::wrap_text_to_width(*c.s.status_text, 12, assets::FontFace::InterRegular,
                                                          kInspectorText))
                        .id("annotate-status"));
  }
  return items;
}

// The button has three looks: ready, disabled because annotate_ready_to_save says no, and saving,
// where it has a spinner and another label.
E save_button(const Ctx& c) {
  std::vector<E> content;
  if (c.s.saving) content.push_back(spinner(c.p.on_accent, 12));
  content.push_back(look::ui_styled_text<Message>(c.s.saving ? "Saving annotated copy…" : "Save annotated copy", 2));
  // A running save makes c.enabled false, so a second save cannot be started from this button.
  const bool can_save = c.enabled && annotate_ready_to_save(c.a);
  // The callbacks below capture these copies rather than the Ctx, which ends with the redraw.
  const look::Theme theme = c.theme;
  const bool saving = c.s.saving;
  const bool ring = c.focused("save");
  // While saving the button keeps its active colours.
  auto look_of = [theme, saving](bool active) {
    return [theme, saving, active](ui::ButtonStatus status) {
      // A saving button has no press and would be drawn as disabled. The status is replaced by
      // Idle to keep its colours.
      if (saving && status == ui::ButtonStatus::Disabled) status = ui::ButtonStatus::Idle;
      return look::style_button_colors(theme, status, 2, active);
    };
  };
  auto inner = ui::container<Message>(ui::row<Message>(std::move(content)).spacing(4).align_y(ui::Align::Center))
                   .width(Length::fill())
                   .height(Length::fill())
                   .align_x(ui::Align::Center)
                   .align_y(ui::Align::Center)
                   .padding(ui::Padding{0, 8, 0, 8});
  std::optional<Message> press;
  if (can_save) press = focus_then("save", msg::Save{});
  return ui::button<Message>(std::move(inner), std::move(press))
      .id("save")
      .padding(ui::Padding::all(2))
      .width(Length::fill(2))
      .height(Length::fixed(40))
      .button_style(look_of(ring))
      .focused_button_style(look_of(true));
}

// A label longer than 20 bytes is rewritten by editor_saves_as_label, while one of 20 bytes or
// fewer is taken as it stands. Either is then elided to 251 px, which fits the 252 px column on a
// single line.
std::string output_line(const EditorState& s) {
  std::string text = s.output_name_label;
  if (text.size() > kBeside.size()) text = jobs::editor_saves_as_label(true, text, std::nullopt);
  return core::elide_file_name(text, 13, assets::FontFace::InterMedium, 251);
}

// The settings scroll in their own area, while the output name, Reset and Save are placed below it
// and so stay in view however long the settings grow.
E inspector(const Ctx& c) {
  auto sections = ui::container<Message>(ui::column<Message>(inspector_sections(c)).spacing(12).width(Length::fill()))
                      .padding(ui::Padding::all(24))
                      .width(Length::fill());
  std::vector<E> bottom;
  bottom.push_back(header(c, "SAVES AS"));
  bottom.push_back(label(output_line(c.s), 13, ui::FontWeight::Medium, c.p.text).id("annotate-output"));
  std::vector<E> buttons;
  // Reset takes one share of the row's width and Save two, through their fill factors.
  buttons.push_back(text_button(c, "reset", "Reset", when(c.enabled, msg::Reset{}), 4, 2).width(Length::fill(1)));
  buttons.push_back(save_button(c));
  bottom.push_back(ui::row<Message>(std::move(buttons)).spacing(8).width(Length::fill()));
  // The starting advice goes away with the first item, and it is not shown while there is no
  // picture to draw on.
  if (c.a.items.empty() && c.s.preview) bottom.push_back(secondary(c, "Pick a tool and draw on the picture."));
  std::vector<E> parts;
  parts.push_back(look::ui_scroll_area<Message>(std::move(sections), "annotate-inspector"));
  parts.push_back(ui::container<Message>(ui::column<Message>(std::move(bottom)).spacing(12).width(Length::fill()))
                      .padding(ui::Padding::all(24))
                      .width(Length::fill()));
  return ui::container<Message>(ui::column<Message>(std::move(parts)).width(Length::fill()).height(Length::fill()))
      .width(Length::fixed(kInspectorWidth))
      .height(Length::fill())
      .style(look::style_panel_surface(c.theme));
}

// The widths here are counted again in annotate_title: 32 + 64 + 32 px for the zoom controls and
// two gaps of 2 px make the 132 px it subtracts. Change both together.
E header_row(const Ctx& c, double window_width) {
  std::vector<E> controls;
  // 0.8 is the inverse of the 1.25 used for zooming in, so one step in and one step out return to
  // the same scale, unless a limit comes between.
  controls.push_back(text_button(c, "zoom-out", "\u2212", when(c.enabled, msg::ZoomBy{0.8}), 5).width(Length::fixed(32)));
  std::optional<Message> fit;
  if (c.enabled) fit = focus_then("fit", msg::ResetView{});
  // This button shows the current zoom and resets the view when pressed. Its width is fixed, so a
  // label that changes from "Fit" to "125%" does not move its neighbours.
  controls.push_back(ui::button<Message>(ui::container<Message>(label(annotate_zoom_label(c.s), 13, ui::FontWeight::Medium, c.p.text))
                                             .width(Length::fill())
                                             .height(Length::fill())
                                             .align_x(ui::Align::Center)
                                             .align_y(ui::Align::Center),
                                         std::move(fit))
                         .id("fit")
                         .padding(ui::Padding::all(2))
                         .width(Length::fixed(64))
                         .height(Length::fixed(34))
                         .button_style(look::style_button_kind_active(c.theme, 5, c.focused("fit")))
                         .focused_button_style(look::style_button_kind_active(c.theme, 5, true)));
  controls.push_back(text_button(c, "zoom-in", "+", when(c.enabled, msg::ZoomBy{1.25}), 5).width(Length::fixed(32)));
  if (c.s.inputs.size() > 1) {
    controls.push_back(secondary(c, fmt::format("{} of {}", c.s.current_index + 1, c.s.inputs.size())).id("annotate-batch"));
    // Skip depends on saving only and not on c.enabled, because it must work when a picture of the
    // batch is still loading or has failed, and then there is no preview.
    controls.push_back(text_button(c, "skip", "Skip", when(!c.s.saving, msg::NextInput{}), 5));
  }
  std::vector<E> row;
  row.push_back(label(annotate_title(c.s, window_width), 22, ui::FontWeight::Bold, c.p.text)
                    .id("annotate-title")
                    .width(Length::fill()));
  row.push_back(ui::row<Message>(std::move(controls)).spacing(2));
  return ui::row<Message>(std::move(row)).spacing(8).width(Length::fill());
}

// Has three states: a preview gives the canvas stack, no preview and no status gives the loading
// spinner, and no preview with a status gives the failure panel.
E canvas_area(const Ctx& c, const look::Theme& theme) {
  if (c.s.preview) {
    // The text entry is placed in pixels, so the stack needs the size of the area, taken here from
    // the stored viewport size.
    const auto [w, h] = c.s.viewport_size;
    return annotate_canvas_stack(c.s, theme, w, h);
  }
  std::vector<E> items;
  if (!c.s.status_text) {
    items.push_back(spinner(c.p.text_secondary, 24));
    items.push_back(label("Loading image…", 14, ui::FontWeight::Regular, c.p.text));
  } else {
    items.push_back(look::lucide_icon<Message>(kAlertIcon).font(ui::Font{"lucide", ui::FontWeight::Regular, 28, 1.3f}).color(c.p.text_secondary));
    items.push_back(label("Can\u2019t preview this image", 14, ui::FontWeight::Regular, c.p.text));
    items.push_back(secondary(c, *c.s.status_text).id("annotate-error"));
    // Close has its message without a test of c.enabled, which is false on this panel for want of
    // a preview.
    items.push_back(text_button(c, "close", "Close", Message(msg::Close{}), 4));
  }
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(12).align_x(ui::Align::Center))
      .width(Length::fill())
      .height(Length::fill())
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .style(look::style_panel_muted(theme));
}

}  // namespace

// Returns a reference into the given state, either to an item's style or to the current one, so
// the state must outlive its use and must not be changed meanwhile.
const AnnotationStyle& annotate_style_source(const AnnotateState& state) {
  const AnnotationItem* item = selected_item(state);
  return item ? item->style : state.style;
}

AnnotationKind annotate_inspector_kind(const AnnotateState& state) {
  const AnnotationItem* item = selected_item(state);
  return item ? item->kind : state.tool;
}

bool annotate_shows_width(AnnotationKind kind) {
  const auto k = static_cast<int>(kind);
  // Kinds 0 to 4 are Select, Arrow, Line, Rectangle and Ellipse in the tool table, so inserting a
  // kind among them changes this range. Magnifier lies outside it and is named on its own.
  return k <= 4 || kind == AnnotationKind::Magnifier;
}
bool annotate_shows_fill(AnnotationKind kind) { return kind == AnnotationKind::Rectangle || kind == AnnotationKind::Ellipse; }
bool annotate_shows_text(AnnotationKind kind) { return kind == AnnotationKind::Text || kind == AnnotationKind::Number; }

// The first case that applies wins: the full list, then text being typed, then the focused canvas,
// then the general advice. A full list therefore hides the typing hint.
std::string annotate_hint(const EditorState& state) {
  if (!state.annotate) return {};
  const AnnotateState& a = *state.annotate;
  std::string_view hint = "Pick a tool, then drag on the picture. V selects; Delete removes.";
  // The index is checked against the list before the item is read, and an item that is not a text
  // does not count as text editing.
  const bool text_editing = a.text_edit && a.text_edit->item < a.items.size() &&
                            std::holds_alternative<geometry::Text>(a.items[a.text_edit->item].geometry);
  if (a.items.size() >= engines::imagetools::kMaxAnnotations) {
    hint = "Up to 200 annotations per image.";
  } else if (text_editing) {
    hint = "\u2318\u21A9 finishes text \u00B7 Esc cancels an empty item";
  } else if (state.focused_id == "annotate-canvas") {
    hint = "V select \u00B7 A arrow \u00B7 R rectangle \u00B7 T text \u00B7 N number \u00B7 \u2318Z undo";
  }
  return editor_key_hint_text(hint);
}

std::string annotate_zoom_label(const EditorState& state) {
  // No transform means the picture is fitted to the view. Otherwise a scale of 1.25 gives "125%"
  // and 0.333 gives "33%".
  if (!state.view_transform) return "Fit";
  return fmt::format("{:.0f}%", state.view_transform->scale * 100);
}

std::string annotate_title(const EditorState& state, double window_width) {
  constexpr std::string_view kWord = "Annotate \u00B7 ";
  // Takes away the inspector, 24 px of padding on both sides, the zoom controls and the 8 px gap
  // before them. A window 1200 px wide leaves 1200 - 300 - 48 - 132 - 8 = 712 px.
  double room = window_width - kInspectorWidth - 48 - 132 - 8;
  // In a batch the counter and the Skip button share the row, so their measured widths come off
  // too. The counter must be formatted exactly as in header_row, or the measured width will be
  // another.
  if (state.inputs.size() > 1) {
    const std::string batch = fmt::format("{} of {}", state.current_index + 1, state.inputs.size());
    room -= core::text_advance_width(batch, 12);
    room -= core::embedded_text_width("Skip", 13, assets::FontFace::InterMedium) + 20;
  }
  room -= core::embedded_text_width(kWord, 22, assets::FontFace::InterBold);
  // In a narrow window the sum can fall below zero, and the name is then elided to a width of 0.
  room = std::max(room, 0.0);
  return std::string(kWord) + core::elide_file_name(state.source_name, 22, assets::FontFace::InterBold, room);
}

// Works in view pixels: the item's anchor and text size are scaled from picture pixels, and the
// result is then held inside the w × h area. Gives nothing when no text is being edited.
std::optional<AnnotateTextEntryPlace> annotate_text_entry_place(const AnnotateCanvasModel& model, double w, double h) {
  const std::optional<std::size_t> edited = annotate_edited_text(model);
  if (!edited) return std::nullopt;
  const AnnotationItem& item = model.items[*edited];
  // std::get throws for any other geometry, so this relies on annotate_edited_text naming only
  // items that hold a text.
  const auto& text = std::get<geometry::Text>(item.geometry);
  const ViewTransform t = annotate_transform(model, w, h);
  const double s = annotation_text_size(item.style.text_size, model.image.width, model.image.height) * t.scale;
  const double g = annotation_baseline_ratio();
  // Picture to view: an anchor at x 200 with a scale of 0.5 and an offset of 30 lands at 130.
  const double ax = text.at.x * t.scale + t.offset_x;
  const double ay = text.at.y * t.scale + t.offset_y;
  AnnotateTextEntryPlace place;
  place.size = s;
  // Moves the top down by the part of the size that the baseline ratio leaves, then keeps it
  // between 0 and h - s - 12. With h 600 and s 20 the top is at most 568. The inner max keeps that
  // limit from going below 0 in a very low area.
  place.top = std::min(std::max(h - s - 12, 0.0), std::max(ay + s - g * s, 0.0));
  // The 40 px held back at the right edge are the smallest entry width, 32, plus the 8 px margin
  // used below.
  place.left = std::min(std::max(w - 40, 0.0), std::max(ax, 0.0));
  // An empty text is measured as its placeholder, so the entry is wide enough to show "Type here".
  const double measured = engines::imagetools::annotation_text_width(text.text.empty() ? "Type here" : text.text, s);
  // Room for the text and 16 px more, cut at the right edge but never below 32. With w 800, left
  // 700 and a text of 150 px, 166 is wanted and 92 is given.
  place.width = std::min(std::max(measured + 16, 32.0), std::max(w - place.left - 8, 32.0));
  return place;
}

EditorElement annotate_canvas_stack(const EditorState& state, const look::Theme& theme, double width, double height,
                                    const ui::ClickClock& clock) {
  // One immutable model is shared by both layers and also places the entry, so all three agree on
  // the same state within a redraw.
  auto model = std::make_shared<const AnnotateCanvasModel>(annotate_canvas_model(state, theme));
  std::vector<E> layers;
  layers.push_back(ui::canvas<Message>(std::make_shared<AnnotateImageLayer>(model), Length::fill(), Length::fill())
                       .id("annotate-picture"));
  std::shared_ptr<const AnnotateCanvasCell> cell;
  if (state.annotate) cell = state.annotate->canvas_cell;
  // The canvas lies over the picture layer and is the focusable one; its id is what annotate_hint
  // compares with the focused control.
  layers.push_back(ui::canvas<Message>(std::make_shared<AnnotateCanvas>(model, clock, cell), Length::fill(), Length::fill())
                       .id("annotate-canvas")
                       .focusable(true));
  // The entry exists only while a text is edited, and the unchecked reads of text_edit and of the
  // text geometry below depend on that.
  if (const auto place = annotate_text_entry_place(*model, width, height)) {
    const AnnotationItem& item = model->items[*model->text_edit];
    const AnnotationColor& color = item.style.color;
    const bool black_plate = annotation_text_plate(color).starts_with("#000000");
    // No plate gives a fully transparent background. Otherwise it is black or white at 70 percent,
    // following the plate that annotation_text_plate picks for the text colour.
    const ui::Color background = !item.style.text_background ? ui::Color{0, 0, 0, 0}
                                 : black_plate              ? ui::Color{0, 0, 0, 0.7f}
                                                            : ui::Color{1, 1, 1, 0.7f};
    const look::AppPalette p = look::app_theme_palette(theme);
    auto entry = ui::text_input<Message>(
                     "Type here", std::get<geometry::Text>(item.geometry).text,
                     look::annotate_text_input<Message>([](std::string text) -> Message {
                       return annotate_message(am::TextChanged{std::move(text)});
                     }))
                     .id("annotate-text")
                     .font(ui::Font{"Inter", ui::FontWeight::Regular, static_cast<float>(std::max(place->size, 1.0)), 1.3f})
                     .padding(ui::Padding::all(0))
                     .width(Length::fixed(static_cast<float>(place->width)))
                     .color(ui::Color::rgb8(color.red, color.green, color.blue))
                     .style(ui::ContainerStyle{background, std::nullopt, ui::Border{p.border_strong, 1, 2}, std::nullopt});
    // Submitting the entry finishes the text; it is sent directly and not through focus_then.
    entry.on_submit = annotate_message(am::FinishText{});
    // The container covers the whole stack only to position the entry by its top and left padding.
    // Because it lies over the canvas, it is marked to pass events through.
    layers.push_back(ui::container<Message>(std::move(entry))
                         .padding(ui::Padding{static_cast<float>(place->top), 0, 0, static_cast<float>(place->left)})
                         .width(Length::fill())
                         .height(Length::fill())
                         .pass_through(true));
  }
  return ui::stack<Message>(std::move(layers)).width(Length::fill()).height(Length::fill());
}

EditorElement annotate_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size) {
  // A window without annotation state gets an empty column, so the dereference below always has a
  // value.
  if (!state.annotate) return ui::column<Message>({});
  // The members are filled by position, so this list must keep the order in which Ctx declares
  // them.
  const Ctx c{state, *state.annotate, theme, look::app_theme_palette(theme), state.preview.has_value() && !state.saving};
  std::vector<E> left;
  left.push_back(header_row(c, size.width));
  left.push_back(tool_strip(c));
  left.push_back(canvas_area(c, theme));
  left.push_back(secondary(c, annotate_hint(state)).id("annotate-hint"));
  std::vector<E> root;
  root.push_back(ui::container<Message>(ui::column<Message>(std::move(left)).spacing(12).width(Length::fill()).height(Length::fill()))
                     .padding(ui::Padding::all(24))
                     .width(Length::fill())
                     .height(Length::fill()));
  // The inspector has a fixed width and the left side fills the rest, which is the split
  // annotate_title counts on.
  root.push_back(inspector(c));
  return ui::container<Message>(ui::row<Message>(std::move(root)).width(Length::fill()).height(Length::fill()))
      .width(Length::fill())
      .height(Length::fill())
      .style(ui::ContainerStyle{c.p.background, c.p.text, ui::Border{{}, 0, 16}, std::nullopt});
}

}  // namespace quorvanta::desktop::editor
