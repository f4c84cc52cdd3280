/*
 * Builds the colours editor's window from the state: a stage that takes the free width, a one
 * pixel rule and an inspector of fixed width. Nothing here changes the state; a press comes back
 * as a message, in most cases wrapped by `activate` with the id of its control. The same ids are
 * compared with `focused_id` to draw the focus, so they have to match the keyboard's focus chain.
 * `interactive` decides whether most controls are live. `colors_view` returns early without a
 * colours sub-state, and the row and group builders dereference `colors` on the strength of that.
 */
#include "desktop/editor/colors/colors_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/texts/text_fitting.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/colors/colors.h"
#include "desktop/editor/colors/colors_canvas.h"
#include "desktop/editor/editor_view.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/look/builders.h"
#include "desktop/look/swatch_styles.h"

namespace quorvanta::desktop::editor {
namespace {

namespace cm = colors_msg;
using ui::Length;
using El = EditorElement;

constexpr float kInspectorWidth = 300;
// Less than the 260 px that the inspector's 300 leave after 20 px of padding on both sides.
constexpr float kSavesAsWidth = 251;
// Both measured and printed by `colors_heading`, so the room worked out for the name follows any
// change to this text.
constexpr std::string_view kHeadingPrefix = "Colors \u00b7 ";

// Button kinds of the shared colours.
constexpr look::ButtonKind kChoice = 0, kChoiceSelected = 1, kPrimary = 2, kSecondary = 4, kQuiet = 5;

// The same condition as `usable` in the focus chain, which keeps mouse and keyboard in step: no
// preview or a running save turns both off.
bool interactive(const EditorState& s) { return s.preview.has_value() && !s.saving; }

// An unknown name yields kIconCount, one past the last glyph index.
std::size_t icon_index(std::string_view name) {
  for (std::size_t i = 0; i < look::kIconCount; ++i) {
    if (look::icon_glyph(i).name == name) return i;
  }
  return look::kIconCount;
}

El icon(std::string_view name, float size, ui::Color color) {
  return look::lucide_icon<Message>(icon_index(name))
      .font(ui::Font{"lucide", ui::FontWeight::Regular, size, 1.3f})
      .color(color);
}

// Names the control a press came from along with what it asks for. The inner message sits behind a
// shared pointer because a Message cannot contain another Message by value.
Message activate(std::string id, Message inner) {
  return msg::FieldSubmitted{std::move(id), std::make_shared<const Message>(std::move(inner))};
}

// Gives a button its message or none; a button that gets none is drawn disabled, so this is how
// the controls below are switched off in place instead of being removed.
std::optional<Message> when(bool on, Message m) { return on ? std::optional<Message>(std::move(m)) : std::nullopt; }

Message colors(ColorsMessage m) { return msg::Colors{std::move(m)}; }

El caption(std::string text, const look::AppPalette& p) {
  return look::label<Message>(std::move(text), 11, ui::FontWeight::SemiBold, p.text_secondary);
}

// The size is cut to whole pixels for measuring. A negative width is raised to 0 first; it comes
// up when the text around the name already needs more than the space there is.
std::string fitted_name(std::string_view name, double size, assets::FontFace face, double width) {
  return core::elide_file_name(name, static_cast<std::uint32_t>(size), face, std::max(0.0, width));
}

// The look and height of a button by its id.
struct ButtonLook {
  look::ButtonKind kind = kSecondary;
  std::uint8_t size_class = 1;
};
// The id alone picks the look, so an id not named here, such as "copy-all" or "save-one", gets the
// secondary look in size class 1. `choice` counts only for the count and format buttons: "count-6"
// with choice set gives kChoiceSelected, without it kChoice.
ButtonLook look_of(std::string_view id, bool choice) {
  if (id == "save") return {kPrimary, 2};
  if (id == "reset") return {kSecondary, 2};
  if (id == "previous" || id == "next" || id == "fit") return {kQuiet, 0};
  if (id.starts_with("count-") || id == "png" || id == "svg") return {choice ? kChoiceSelected : kChoice, 1};
  return {kSecondary, 1};
}

El styled(const EditorState& s, const look::Theme& theme, std::string id, El content, look::ButtonKind kind,
          std::uint8_t size_class, std::optional<Message> message) {
  // An empty `focused_id` equals no id, so without a focus no button is drawn focused.
  const bool focused = s.focused_id == id;
  std::optional<Message> press;
  // `activate` gets a copy of the id, since the button itself still needs it at the end.
  if (message) press = activate(id, std::move(*message));
  return look::ui_styled_button<Message>(std::move(content), theme, kind, focused, size_class, std::move(press))
      .id(std::move(id));
}

El toolbar(const EditorState& s, const look::Theme& theme) {
  std::vector<El> items;
  // With several inputs both steppers stay in the row and are only disabled at the ends: at index
  // 2 of 3 inputs, 2 + 1 < 3 is false and "next" has no message. They need no preview, unlike the
  // zoom buttons, so one can step away from a picture that failed to load.
  if (s.inputs.size() >= 2) {
    const bool can_step = !s.saving;
    items.push_back(colors_text_button(s, theme, "previous", "\u2039", false,
                                       when(can_step && s.current_index > 0, colors(cm::StepInput{-1}))));
    items.push_back(colors_text_button(s, theme, "next", "\u203a", false,
                                       when(can_step && s.current_index + 1 < s.inputs.size(), colors(cm::StepInput{1}))));
  }
  items.push_back(colors_zoom_button(s, theme, false));
  // The fit button doubles as the zoom display: a scale of 0.5 reads "50 %", and without a view
  // transform it reads "Fit". Pressing it resets the view in both cases.
  const std::string fit = s.view_transform ? fmt::format("{:.0f} %", s.view_transform->scale * 100) : "Fit";
  items.push_back(colors_text_button(s, theme, "fit", fit, false, when(interactive(s), Message(msg::ResetView{}))));
  items.push_back(colors_zoom_button(s, theme, true));
  return ui::row<Message>(std::move(items)).spacing(6).align_y(ui::Align::Center);
}

// The loading panel or the load failure, in place of the canvas.
El picture_placeholder(const EditorState& s, const look::Theme& theme, float width) {
  const look::AppPalette p = look::app_theme_palette(theme);
  // Leaves room for the inspector, the padding and the words around the name: in a 1000 px window
  // the column has 659 px and the name may take 600 of them.
  const double name_width = std::max(0.0, static_cast<double>(width) - 400);
  std::vector<El> items;
  // There is no preview when this is called, so the status text alone tells the two cases apart:
  // none means still loading, one means the load failed.
  if (!s.status_text) {
    items.push_back(ui::canvas<Message>(std::make_shared<const SpinnerCanvas<Message>>(p.text_secondary),
                                        Length::fixed(24), Length::fixed(24)));
    items.push_back(look::label<Message>(
        fmt::format("Loading {}\u2026", fitted_name(s.source_name, 14, assets::FontFace::InterRegular, name_width)),
        14, ui::FontWeight::Regular, p.text_secondary).id("colors-loading"));
  } else {
    items.push_back(icon("circle-alert", 28, theme.danger));
    items.push_back(look::label<Message>(
        fmt::format("Can't preview {}", fitted_name(s.source_name, 14, assets::FontFace::InterSemiBold, name_width)),
        14, ui::FontWeight::SemiBold, p.text).id("colors-failed"));
    items.push_back(look::label<Message>(*s.status_text, 12, ui::FontWeight::Regular, theme.danger).id("editor-status"));
    // These buttons get their message without asking `interactive`, which is false as long as
    // there is no preview and would leave the user without a way on.
    if (s.inputs.size() >= 2) {
      items.push_back(colors_text_button(s, theme, "skip", "Skip", false, Message(msg::NextInput{})));
    } else {
      items.push_back(colors_text_button(s, theme, "close", "Close", false, Message(msg::Close{})));
    }
  }
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8).align_x(ui::Align::Center))
      .padding(ui::Padding{48, 0, 0, 0})
      .align_x(ui::Align::Center)
      .width(Length::fill())
      .height(Length::fill());
}

El canvas_column(const EditorState& s, const look::Theme& theme, float width) {
  const look::AppPalette p = look::app_theme_palette(theme);
  // Takes off the inspector, the rule of 1 px and the column's own padding of 20 px on both sides:
  // 1000 px leave 659.
  const float column_width = std::max(0.0f, width - kInspectorWidth - 1 - 40);
  // The width set aside for the toolbar, larger when the two steppers are in it. In the 659 px
  // column with several inputs the heading gets 659 - 216 - 12 = 431 px. Adding a button to the
  // toolbar means raising these numbers, or the heading's name is shortened too late.
  const float toolbar_width = (s.inputs.size() >= 2 ? 216.0f : 144.0f);
  std::vector<El> items;
  items.push_back(ui::row<Message>({colors_heading(s, theme, std::max(0.0f, column_width - toolbar_width - 12)),
                                    ui::space<Message>(Length::fill(), Length::shrink()), toolbar(s, theme)})
                      .spacing(12)
                      .align_y(ui::Align::Center)
                      .width(Length::fill()));
  // The canvas carries the id of the chain's first record, which is what lets Tab reach it and the
  // hint line notice that it has the focus.
  if (s.preview) {
    items.push_back(ui::canvas<Message>(colors_canvas(s, theme), Length::fill(), Length::fill())
                        .id(std::string(kColorsCanvasId))
                        .focusable(true));
  } else {
    items.push_back(picture_placeholder(s, theme, width));
  }
  const ColorsResult* entry = colors_cache_entry(s);
  // Null both while there is no result yet and when the search failed. The hint line is left out
  // then, and with it any note that `colors_hint_text` would show there.
  const auto* ready = entry ? std::get_if<ColorsReady>(entry) : nullptr;
  if (ready && !ready->colors.empty()) {
    items.push_back(look::label<Message>(colors_hint_text(s, width), 12, ui::FontWeight::Regular, p.text_secondary)
                        .id("colors-hint"));
  }
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8).width(Length::fill()).height(Length::fill()))
      .padding(ui::Padding::all(20))
      .width(Length::fill())
      .height(Length::fill());
}

El color_row(const EditorState& s, const look::Theme& theme, std::size_t k, const PaletteColor& c) {
  const look::AppPalette p = look::app_theme_palette(theme);
  const std::string hex = colors_hex(c);
  const bool on = interactive(s);
  // `copied` holds the index of a row, so at most one row swaps its copy icon for the check mark.
  const bool copied = s.colors->copied == k;
  El swatch = ui::container<Message>(ui::space<Message>(Length::fixed(30), Length::fixed(30)))
                  .width(Length::fixed(32))
                  .height(Length::fixed(32))
                  .style(look::style_swatch(theme, c.red, c.green, c.blue));
  El texts = ui::column<Message>({look::label<Message>(hex, 13, ui::FontWeight::SemiBold, p.text),
                                  look::label<Message>(fmt::format("RGB {} {} {}", c.red, c.green, c.blue), 12,
                                                       ui::FontWeight::Regular, p.text_secondary)})
                 .spacing(2);
  // The share is a fraction, rounded for display: 0.256 reads "26%".
  El share = look::label<Message>(fmt::format("{:.0f}%", static_cast<double>(c.share) * 100), 12,
                                  ui::FontWeight::Regular, p.text_secondary);
  // Sends the copy message directly, without `activate`, and its id is not in the focus chain. The
  // keyboard thus stops once per colour, on the row, and not a second time on this icon.
  El copy = ui::button<Message>(ui::container<Message>(icon(copied ? "check" : "copy", 14, p.text))
                                    .align_x(ui::Align::Center)
                                    .align_y(ui::Align::Center)
                                    .width(Length::fill())
                                    .height(Length::fill()),
                                when(on, colors(cm::CopyColor{k})))
                .width(Length::fixed(30))
                .height(Length::fixed(30))
                .tooltip(fmt::format("Copy {}", hex))
                .button_style([theme](ui::ButtonStatus status) { return look::style_button_colors(theme, status, kQuiet, false); })
                .id(fmt::format("color-{}-copy", k));
  El content = ui::row<Message>({std::move(swatch), std::move(texts), ui::space<Message>(Length::fill(), Length::shrink()),
                                 std::move(share), std::move(copy)})
                   .spacing(10)
                   .align_y(ui::Align::Center)
                   .width(Length::fill());
  // The whole row is a button around the smaller one, under the id the focus chain uses. A click
  // on the row copies the same colour as its icon does.
  const std::string id = fmt::format("color-{}", k);
  const bool focused = s.focused_id == id;
  std::optional<Message> press;
  if (on) press = activate(id, colors(cm::CopyColor{k}));
  return ui::button<Message>(ui::container<Message>(std::move(content)).padding(ui::Padding::symmetric(4, 6)).width(Length::fill()),
                             std::move(press))
      .width(Length::fill())
      .button_style([theme, focused](ui::ButtonStatus status) { return look::style_button_colors(theme, status, kQuiet, focused); })
      .focused_button_style([theme](ui::ButtonStatus status) { return look::style_button_colors(theme, status, kQuiet, true); })
      .id(id);
}

El colours_group(const EditorState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  const ColorsState& c = *s.colors;
  const bool on = interactive(s);
  std::vector<El> items;
  items.push_back(caption("COLORS", p));
  std::vector<El> counts;
  for (const std::uint8_t n : {4, 6, 8, 10}) {
    counts.push_back(colors_text_button(s, theme, fmt::format("count-{}", n), std::to_string(n), c.count == n,
                                        when(on, colors(cm::SetCount{n})))
                         .width(Length::fill()));
  }
  items.push_back(ui::row<Message>(std::move(counts)).spacing(6).width(Length::fill()));
  // Null until a result for the present picture and settings is there. The branches below go
  // through the cases in turn: load failed, still searching, search failed, search done.
  const ColorsResult* entry = colors_cache_entry(s);
  // A picture that failed to load is never searched: its failure stands on
  // the stage and the list stays empty.
  const bool load_failed = !s.preview && s.status_text;
  if (!entry && load_failed) {
  } else if (!entry) {
    items.push_back(colors_note_text("Finding colors\u2026", p.text_secondary).id("colors-finding"));
    // Always six blocks, whatever count is chosen; they only hold the place of the rows to come.
    for (int i = 0; i < 6; ++i) {
      items.push_back(ui::container<Message>(ui::space<Message>(Length::fill(), Length::fixed(38)))
                          .width(Length::fill())
                          .height(Length::fixed(38))
                          .style(look::style_panel_muted_rounded(theme)));
    }
  } else if (const auto* failed = std::get_if<ColorsFailed>(entry)) {
    items.push_back(colors_note_text(failed->text, p.text_secondary).id("colors-failure"));
  } else {
    // std::get throws on the wrong alternative; the branch above has already taken the failed one.
    const auto& list = std::get<ColorsReady>(*entry).colors;
    if (list.empty()) items.push_back(colors_note_text(std::string(kNoVisiblePixelsText), p.text_secondary).id("colors-empty"));
    for (std::size_t k = 0; k < list.size(); ++k) items.push_back(color_row(s, theme, k, list[k]));
    // Explains a list shorter than asked for: 8 chosen and 5 found gives "This image has only 5
    // distinct colors." An empty list already has its own note.
    if (!list.empty() && list.size() < c.count) {
      items.push_back(colors_note_text(fmt::format("This image has only {} distinct colors.", list.size()),
                                       p.text_secondary)
                          .id("colors-distinct"));
    }
  }
  // Stands below the list in every case and is only disabled without colours, whereas the focus
  // chain leaves it out.
  items.push_back(colors_text_button(s, theme, "copy-all", "Copy all", false,
                                     when(colors_has_colors(s), colors(cm::CopyAll{}))));
  return ui::column<Message>(std::move(items)).spacing(8).width(Length::fill());
}

El card_group(const EditorState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  const ColorsState& c = *s.colors;
  const bool on = interactive(s);
  std::vector<El> items;
  items.push_back(caption("CARD", p));
  // A click hands over the new checked value, so the message carries that and not the opposite of
  // the state, as the keyboard's record does.
  items.push_back(ui::checkbox<Message>("Include the photo", c.include_photo,
                                        [](bool checked) { return activate("include-photo", colors(cm::SetIncludePhoto{checked})); })
                      .font(ui::Font{"Inter", ui::FontWeight::Regular, 13, 1.3f})
                      .color(p.text)
                      .spacing(8)
                      .enabled(on)
                      .id("include-photo"));
  items.push_back(caption("FORMAT", p));
  // SetFormat keeps a string_view. The literals here live as long as the program, so the message
  // may outlast this call; a string built on the spot would leave it dangling.
  items.push_back(ui::row<Message>({colors_text_button(s, theme, "png", "PNG", c.format == "png",
                                                       when(on, colors(cm::SetFormat{"png"})))
                                        .width(Length::fill()),
                                    colors_text_button(s, theme, "svg", "SVG", c.format == "svg",
                                                       when(on, colors(cm::SetFormat{"svg"})))
                                        .width(Length::fill())})
                      .spacing(6)
                      .width(Length::fill()));
  return ui::column<Message>(std::move(items)).spacing(8).width(Length::fill());
}

El save_block(const EditorState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  const bool has = colors_has_colors(s);
  const bool several = s.inputs.size() >= 2;
  std::vector<El> items;
  items.push_back(caption("SAVES AS", p));
  const std::string saves_as = jobs::editor_saves_as_label(s.preview.has_value(), s.output_name_label, s.plan.output_folder);
  // Shortened with the size and face the label is drawn in; changing one without the other would
  // let the text overflow or cut it too early.
  items.push_back(look::label<Message>(fitted_name(saves_as, 13, assets::FontFace::InterMedium, kSavesAsWidth), 13,
                                       ui::FontWeight::Medium, p.text)
                      .id("colors-saves-as"));
  El reset = colors_text_button(s, theme, "reset", "Reset", false, when(interactive(s), Message(msg::Reset{})))
                 .width(Length::fill(1));
  El save;
  // During a save the button keeps its id, look and place but gets no message, so a second press
  // cannot start another save. It is built directly because its content is a spinner with text,
  // which `colors_text_button` does not take.
  if (s.saving) {
    El busy = ui::row<Message>({ui::canvas<Message>(std::make_shared<const SpinnerCanvas<Message>>(p.text_secondary),
                                                    Length::fixed(12), Length::fixed(12)),
                                look::ui_styled_text<Message>("Saving color card\u2026", 0)})
                  .spacing(8)
                  .align_y(ui::Align::Center);
    save = look::ui_styled_button<Message>(std::move(busy), theme, kPrimary, false, 2, std::nullopt).id("save");
  } else {
    const std::string label = several ? fmt::format("Save {} cards", s.inputs.size()) : std::string("Save color card");
    save = colors_text_button(s, theme, "save", label, false,
                              when(has, several ? colors(cm::SaveAll{}) : Message(msg::Save{})));
  }
  // The widths are shares of 1 and 3: of the 260 px inside the padding, 8 go to the gap, 63 to
  // "reset" and 189 to "save".
  items.push_back(ui::row<Message>({std::move(reset), std::move(save).width(Length::fill(3))}).spacing(8).width(Length::fill()));
  // With several inputs the button above saves all of them, so saving just the present card needs
  // its own button.
  if (several) {
    items.push_back(colors_text_button(s, theme, "save-one", "Save color card", false, when(has, Message(msg::Save{})))
                        .width(Length::fill()));
  }
  return ui::column<Message>(std::move(items)).spacing(8).width(Length::fill());
}

El inspector(const EditorState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<El> groups;
  groups.push_back(colours_group(s, theme));
  groups.push_back(card_group(s, theme));
  // With a preview the status text goes here; without one the placeholder on the stage shows it
  // under the same id. The two conditions exclude each other, so the id occurs once.
  if (s.preview && s.status_text) {
    groups.push_back(colors_note_text(*s.status_text, theme.danger).id("editor-status"));
  }
  // The scroll bar keeps its own lane beside the groups.
  El scroll = look::ui_scroll_area<Message>(ui::container<Message>(ui::column<Message>(std::move(groups)).spacing(20).width(Length::fill()))
                                                .padding(ui::Padding{0, 12, 0, 0})
                                                .width(Length::fill()),
                                            "colors-inspector");
  // The save block comes after the scroll area and not inside it, so it stays in view however long
  // the list of colours grows.
  return ui::container<Message>(ui::column<Message>({std::move(scroll), save_block(s, theme)})
                                    .spacing(20)
                                    .width(Length::fill())
                                    .height(Length::fill()))
      .padding(ui::Padding::all(20))
      .width(Length::fixed(kInspectorWidth))
      .height(Length::fill())
      .style(look::ContainerStyle{p.surface, p.text, {}, std::nullopt});
}

}  // namespace

EditorElement colors_view_element(const EditorState& state, const look::Theme& theme, ui::WindowSize size) {
  return colors_view(state, theme, static_cast<float>(size.width));
}

EditorElement colors_view(const EditorState& state, const look::Theme& theme, float width) {
  // Has to come first: the inspector's groups dereference `colors` without a check of their own.
  if (!state.colors) return ui::space<Message>();
  const look::AppPalette p = look::app_theme_palette(theme);
  // Its width is the 1 that `canvas_column` subtracts from the window's width; the two change
  // together.
  El rule = ui::container<Message>(ui::space<Message>(Length::fixed(1), Length::fill()))
                .width(Length::fixed(1))
                .height(Length::fill())
                .style(look::style_divider(theme));
  return ui::container<Message>(
             ui::row<Message>({canvas_column(state, theme, width), std::move(rule), inspector(state, theme)})
                 .width(Length::fill())
                 .height(Length::fill()))
      .width(Length::fill())
      .height(Length::fill())
      .style(look::ContainerStyle{p.background, p.text, {}, std::nullopt});
}

EditorElement colors_heading(const EditorState& state, const look::Theme& theme, float width) {
  const look::AppPalette p = look::app_theme_palette(theme);
  // Counts from 1 for the reader: index 0 of 3 inputs gives " (1 of 3)". A single input gets no
  // counter.
  const std::string counter =
      state.inputs.size() < 2 ? std::string() : fmt::format(" ({} of {})", state.current_index + 1, state.inputs.size());
  // The prefix and counter are measured first and the name gets what is left, so only the name is
  // ever shortened. With 431 px and 150 used, it has 281.
  const double used = core::embedded_text_width(std::string(kHeadingPrefix) + counter, 22, assets::FontFace::InterBold);
  const std::string name = fitted_name(state.source_name, 22, assets::FontFace::InterBold, width - used);
  return look::label<Message>(fmt::format("{}{}{}", kHeadingPrefix, name, counter), 22, ui::FontWeight::Bold, p.text)
      .id("colors-heading");
}

EditorElement colors_text_button(const EditorState& state, const look::Theme& theme, std::string id, std::string label,
                                 bool choice, std::optional<Message> message) {
  // Read before the id is moved into `styled`. The kind then goes to both the text and the button,
  // so the label's look matches its background.
  const ButtonLook lk = look_of(id, choice);
  return styled(state, theme, std::move(id), look::ui_styled_text<Message>(std::move(label), lk.kind), lk.kind,
                lk.size_class, std::move(message));
}

EditorElement colors_zoom_button(const EditorState& state, const look::Theme& theme, bool zoom_in) {
  const look::AppPalette p = look::app_theme_palette(theme);
  // The id is also the name of the icon, so renaming it changes the glyph that is looked up and
  // breaks the match with the focus chain.
  std::string id = zoom_in ? "zoom-in" : "zoom-out";
  El glyph = ui::container<Message>(icon(id, 18, p.text))
                 .align_x(ui::Align::Center)
                 .align_y(ui::Align::Center)
                 .width(Length::fill())
                 .height(Length::fill());
  const bool focused = state.focused_id == id;
  std::optional<Message> press;
  // The same factors as the keyboard uses. They are reciprocal, 1.25 × 0.8 = 1, so a step in and a
  // step out cancel.
  if (interactive(state)) press = activate(id, Message(msg::ZoomBy{zoom_in ? 1.25 : 0.8}));
  return ui::button<Message>(std::move(glyph), std::move(press))
      .width(Length::fixed(30))
      .height(Length::fixed(30))
      .button_style([theme, focused](ui::ButtonStatus status) { return look::style_button_colors(theme, status, kQuiet, focused); })
      .focused_button_style([theme](ui::ButtonStatus status) { return look::style_button_colors(theme, status, kQuiet, true); })
      .tooltip(zoom_in ? "Zoom in" : "Zoom out")
      .id(std::move(id));
}

EditorElement colors_note_text(std::string text, ui::Color color) {
  return look::label<Message>(std::move(text), 12, ui::FontWeight::Regular, color);
}

std::string colors_hint_text(const EditorState& state, float width) {
  // A note goes before either hint. `colors` is checked here because this function can also be
  // called outside `colors_view`.
  if (state.colors && state.colors->note) return *state.colors->note;
  if (state.focused_id == kColorsCanvasId) {
    // `width` is that of the whole window, not of the column; below 900 the shorter wording is
    // used.
    if (width < 900) return editor_key_hint_text("\u2190/\u2192 images \u00b7 \u23180 fit \u00b7 \u2318\u00b1 zoom");
    return editor_key_hint_text("\u2190/\u2192 previous/next image \u00b7 \u23180 fit \u00b7 \u2318+ \u2318\u2212 zoom");
  }
  return "Click a color to copy its HEX code.";
}

}  // namespace quorvanta::desktop::editor
