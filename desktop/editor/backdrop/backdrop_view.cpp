/*
 * Builds the element tree of the add-background window from the editor state: the picture and its
 * toolbar on the left, the inspector and save block on the right, and a colour card over both
 * while a custom colour is edited. backdrop_view makes a View for one call, and its build method
 * gathers the sections, which read the state without changing it. What the user does comes back as
 * messages attached to the controls, and a control that may not act is given none. The same state
 * decides which message, selection mark and hint each part shows, so the parts agree within one
 * build.
 */
#include "desktop/editor/backdrop/backdrop_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/texts/text_fitting.h"
#include "desktop/editor/backdrop/backdrop.h"
#include "desktop/editor/backdrop/backdrop_controls.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/editor_view.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/look/backdrop_styles.h"
#include "desktop/look/builders.h"

namespace quorvanta::desktop::editor {
namespace {

namespace bm = backdrop_msg;
using ui::Length;

// Used both for the panel's fixed width and for the room left to the title, so the two stay in
// step.
constexpr float kPanelWidth = 300;
constexpr std::size_t kPlainPerRow = 6;
constexpr std::size_t kGradientPerRow = 5;
// Room kept clear of the inspector's scroll bar.
constexpr float kScrollBarRoom = 12;

// The word is the value compared with the state's output format, sent in the message and used in
// the button's id; the label is only what the user reads.
struct FormatChip {
  std::string_view word;
  std::string_view label;
};
constexpr FormatChip kFormatChips[] = {
    {"source", "Same as source"}, {"png", "PNG"}, {"jpg", "JPG"}, {"webp", "WebP"}, {"tiff", "TIFF"}};

EditorElement text_of(std::string text, float size, ui::FontWeight weight, ui::Color color) {
  return look::label<Message>(std::move(text), size, weight, color);
}

// Columns fill the width they are given, so sections and the controls in them line up with the
// panel's edges.
EditorElement column_of(std::vector<EditorElement> items, float spacing) {
  return ui::column<Message>(std::move(items)).spacing(spacing).width(Length::fill());
}

// Rows keep their default width. The toolbar, which needs spare room between its two groups, asks
// for the full width itself.
EditorElement row_of(std::vector<EditorElement> items, float spacing) {
  return ui::row<Message>(std::move(items)).spacing(spacing).align_y(ui::Align::Center);
}

// Items in rows of `per_row`, standing in for a wrapping row.
EditorElement wrapped(std::vector<EditorElement> items, std::size_t per_row, float spacing) {
  std::vector<EditorElement> rows;
  // Eight items at six per row give one row of six and one of two; no items give an empty column.
  // per_row must be above zero, or i would not advance and the loop would not end.
  for (std::size_t i = 0; i < items.size(); i += per_row) {
    std::vector<EditorElement> line;
    for (std::size_t j = i; j < std::min(items.size(), i + per_row); ++j) line.push_back(std::move(items[j]));
    rows.push_back(row_of(std::move(line), spacing));
  }
  return column_of(std::move(rows), spacing);
}

Message backdrop(BackdropMessage m) { return msg::Backdrop{std::move(m)}; }

// Turns a condition into a button's optional message. The message is built whether or not the
// condition holds, so building it must be harmless: the step of -1 is made even on the first input
// and then dropped.
template <class T>
std::optional<Message> when(bool on, T message) {
  if (!on) return std::nullopt;
  return Message(std::move(message));
}

// Holds references to the state and theme, so it must not outlive the call that made it. Closures
// stored in elements run later and have to capture copies of what they use, not this object.
class View {
 public:
  // Dereferences the backdrop state straight away; backdrop_view makes sure it is there before
  // constructing a View.
  View(const EditorState& s, const look::Theme& theme, ui::WindowSize size, BackdropClock now)
      : s_(s), b_(*s.backdrop), theme_(theme), c_(look::backdrop_colors(theme)), size_(size), now_(std::move(now)),
        enabled_(backdrop_controls_enabled(s)) {}

  EditorElement build() {
    std::vector<EditorElement> row;
    row.push_back(left());
    // A one-pixel rule between the two halves. Its width is the 1 subtracted when the title's room
    // is worked out.
    row.push_back(ui::container<Message>(ui::space<Message>(Length::fixed(1), Length::fill()))
                      .width(Length::fixed(1))
                      .height(Length::fill())
                      .style(look::ContainerStyle{c_.neutral_border, std::nullopt, {}, std::nullopt}));
    row.push_back(panel());
    auto window = ui::container<Message>(ui::row<Message>(std::move(row)).width(Length::fill()).height(Length::fill()))
                      .width(Length::fill())
                      .height(Length::fill())
                      .style(look::ContainerStyle{look::app_theme_palette(theme_).background, std::nullopt, {},
                                                  std::nullopt});
    // With no colour being edited the window is returned by itself. Otherwise it becomes the lower
    // layer of a stack, and the outer element carries the same id in both cases.
    if (!b_.color_text) return std::move(window).id("backdrop-window");
    std::vector<EditorElement> layers;
    layers.push_back(std::move(window));
    layers.push_back(color_card());
    return ui::stack<Message>(std::move(layers)).width(Length::fill()).height(Length::fill()).id("backdrop-window");
  }

 private:
  ImageSize picture() const { return editor_image_size(s_); }

  std::string title() const {
    std::string text = "Backdrop · " + s_.source_name;
    // The index counts from zero and the title from one, so index 1 of five inputs reads "(2 of
    // 5)". A single input shows no count.
    if (s_.inputs.size() >= 2) text += fmt::format(" ({} of {})", s_.current_index + 1, s_.inputs.size());
    // The 48 is the left side's padding of 24 on both edges. A window 1200 wide leaves 1200 - 300
    // - 1 - 48 = 851 for the title, and a very narrow one is held at 0 instead of going negative.
    const double room = std::max(0.0, static_cast<double>(size_.width) - kPanelWidth - 1 - 48);
    // With no window width known there is nothing to fit to, so the whole text is used.
    if (size_.width <= 0) return text;
    // The size and font given here must match those left() draws the title with, or the text would
    // be shortened to the wrong width.
    return core::elide_file_name(text, 22, assets::FontFace::InterBold, room);
  }

  EditorElement left() {
    std::vector<EditorElement> parts;
    parts.push_back(ui::container<Message>(text_of(title(), 22, ui::FontWeight::Bold, c_.primary_text).id("backdrop-title"))
                        .height(Length::fixed(32))
                        .align_y(ui::Align::Center)
                        .width(Length::fill()));
    parts.push_back(toolbar());
    parts.push_back(canvas_area());
    // The keys are listed only while the canvas has the focus; otherwise the line explains the
    // preview.
    const bool on_canvas = s_.focused_id == kBackdropCanvasId;
    parts.push_back(text_of(on_canvas ? editor_key_hint_text("←/→ previous/next image · ⌘Z undo · ⌘0 fit · ⌘+ ⌘− zoom")
                                      : std::string("Adjust the background and frame. The preview shows the saved result."),
                            12, ui::FontWeight::Regular, c_.secondary_text)
                        .id("backdrop-hint"));
    return ui::container<Message>(column_of(std::move(parts), 8).height(Length::fill()))
        .padding(ui::Padding::all(24))
        .width(Length::fill())
        .height(Length::fill());
  }

  EditorElement toolbar() {
    std::vector<EditorElement> items;
    const std::size_t count = s_.inputs.size();
    if (count >= 2) {
      // The step buttons exist only for a batch, and at either end the button that would leave the
      // list stays in place without a message, so the toolbar does not shift.
      items.push_back(backdrop_text_button(s_, theme_, "previous", "‹", 2,
                                           when(enabled_ && s_.current_index > 0, backdrop(bm::StepInput{-1}))));
      items.push_back(backdrop_text_button(s_, theme_, "next", "›", 2,
                                           when(enabled_ && s_.current_index + 1 < count, backdrop(bm::StepInput{1}))));
    }
    // The stretching space takes all the spare width and pushes the zoom controls to the right
    // edge.
    items.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
    // The zoom factors are reciprocal, 0.8 * 1.25 = 1, so one step out and one step in cancel each
    // other.
    items.push_back(backdrop_text_button(s_, theme_, "zoom-out", "−", 2, when(enabled_, msg::ZoomBy{0.8})));
    // No view transform means the picture is fitted to the area. A transform with a scale of 0.5
    // reads "50%".
    const std::string zoom =
        s_.view_transform ? fmt::format("{:.0f}%", s_.view_transform->scale * 100) : std::string("Fit");
    items.push_back(backdrop_content_button(s_, theme_, "fit", zoom, when(enabled_, msg::ResetView{})));
    items.push_back(backdrop_text_button(s_, theme_, "zoom-in", "+", 2, when(enabled_, msg::ZoomBy{1.25})));
    return row_of(std::move(items), 6).width(Length::fill());
  }

  EditorElement centred(EditorElement content) {
    return ui::container<Message>(std::move(content))
        .width(Length::fill())
        .height(Length::fill())
        .align_x(ui::Align::Center)
        .align_y(ui::Align::Center);
  }

  // Shows one of three things, in this order: the preview if there is one, else the failure text
  // with its buttons, else a spinner. A status text that arrives while a preview exists does not
  // replace the picture; panel() shows it instead.
  EditorElement canvas_area() {
    if (s_.preview) {
      auto canvas = ui::canvas<Message>(std::make_shared<BackdropCanvas>(backdrop_canvas_model(s_, theme_.dark), now_),
                                        Length::fill(), Length::fill())
                        .id(std::string(kBackdropCanvasId))
                        .focusable(true);
      // A running render keeps the canvas redrawing its busy indicator.
      canvas.props.redraw_on_apply = b_.preview_started.has_value();
      return canvas;
    }
    if (s_.status_text) {
      std::vector<EditorElement> items;
      items.push_back(text_of(*s_.status_text, 14, ui::FontWeight::Regular, c_.primary_text).id("backdrop-failure"));
      std::vector<EditorElement> buttons;
      // Close is offered without regard to enabled_, so a failed load can always be left from
      // here.
      buttons.push_back(backdrop_text_button(s_, theme_, "close", "Close", 2, Message(msg::Close{})));
      // A batch can still reach its other inputs.
      if (s_.inputs.size() >= 2 && !s_.saving) {
        buttons.push_back(backdrop_text_button(s_, theme_, "skip", "Skip", 2, Message(msg::NextInput{})));
      }
      items.push_back(row_of(std::move(buttons), 8));
      return centred(ui::column<Message>(std::move(items)).spacing(12).align_x(ui::Align::Center));
    }
    std::vector<EditorElement> items;
    items.push_back(ui::canvas<Message>(std::make_shared<SpinnerCanvas<Message>>(c_.accent), Length::fixed(24),
                                        Length::fixed(24))
                        .id("backdrop-loading"));
    items.push_back(text_of("Loading " + s_.source_name + "…", 12, ui::FontWeight::Regular, c_.secondary_text));
    return centred(ui::column<Message>(std::move(items)).spacing(12).align_x(ui::Align::Center));
  }

  // The title goes in front of the items already gathered, so callers pass only the controls.
  EditorElement section(std::string title, std::vector<EditorElement> items) {
    items.insert(items.begin(), text_of(std::move(title), 12, ui::FontWeight::Regular, c_.secondary_text));
    return column_of(std::move(items), 8);
  }

  EditorElement photo_label() { return text_of("From photo", 12, ui::FontWeight::Regular, c_.secondary_text); }

  std::vector<EditorElement> plain_items() {
    std::vector<EditorElement> items, swatches;
    for (const BackdropSwatch& swatch : kBackdropSwatches) {
      // The colour is given twice because the same button also draws gradients, which have a start
      // and an end; the false after them marks a flat swatch. The selection mark comes from
      // comparing colours, so a photo colour equal to a fixed swatch marks both.
      swatches.push_back(backdrop_swatch_button(s_, theme_, swatch.name, swatch.color, swatch.color, false,
                                                b_.plain_color == swatch.color, bm::PickColor{false, swatch.color}));
    }
    items.push_back(wrapped(std::move(swatches), kPlainPerRow, 7));
    const std::vector<BackdropRgb> photo = backdrop_photo_colors(s_);
    // The label and its row are left out together when the photo gives no colours, so no heading
    // stands over nothing.
    if (!photo.empty()) {
      items.push_back(photo_label());
      std::vector<EditorElement> found;
      for (const BackdropRgb& color : photo) {
        found.push_back(backdrop_swatch_button(s_, theme_, "From photo " + backdrop_hex(color), color, color, false,
                                               b_.plain_color == color, bm::UsePhotoColor{color}));
      }
      items.push_back(wrapped(std::move(found), kPlainPerRow, 7));
    }
    items.push_back(backdrop_text_button(s_, theme_, "custom", "Custom…", 2,
                                         when(enabled_, backdrop(bm::EditColor{false}))));
    return items;
  }

  std::vector<EditorElement> gradient_items() {
    std::vector<EditorElement> items, presets;
    for (std::size_t i = 0; i < kBackdropPresets.size(); ++i) {
      const BackdropPreset& p = kBackdropPresets[i];
      // A preset is marked only if both of its ends match the current gradient. The message
      // carries the index, so whoever handles it must look it up in the same table in the same
      // order.
      presets.push_back(backdrop_swatch_button(s_, theme_, p.name, p.start, p.end, true,
                                               b_.gradient_start == p.start && b_.gradient_end == p.end,
                                               bm::ApplyPreset{i}));
    }
    items.push_back(wrapped(std::move(presets), kGradientPerRow, 8));
    const auto gradients = backdrop_photo_gradients(s_);
    if (!gradients.empty()) {
      items.push_back(photo_label());
      std::vector<EditorElement> found;
      for (std::size_t i = 0; i < gradients.size(); ++i) {
        const auto [start, end] = gradients[i];
        // Names count from one. Unlike a preset, the message carries the two colours themselves,
        // since these gradients come from the photo and not from a fixed table.
        found.push_back(backdrop_swatch_button(s_, theme_, "From photo gradient " + std::to_string(i + 1), start, end,
                                               true, b_.gradient_start == start && b_.gradient_end == end,
                                               bm::UsePhotoGradient{start, end}));
      }
      items.push_back(row_of(std::move(found), 8));
    }
    std::vector<EditorElement> chips;
    // The 0 and 1 pick the two ends of the gradient, start and end, each with its own control.
    chips.push_back(backdrop_gradient_colors_view(s_, theme_, 0, enabled_));
    chips.push_back(backdrop_gradient_colors_view(s_, theme_, 1, enabled_));
    items.push_back(row_of(std::move(chips), 6));
    items.push_back(backdrop_labelled_slider(s_, theme_, "gradient_angle", "Angle",
                                             fmt::format("{:.0f}°", b_.gradient_angle), b_.gradient_angle, 360));
    return items;
  }

  std::vector<EditorElement> image_items() {
    std::vector<EditorElement> items;
    // While a choice is already in progress the button has no message, so a second one cannot be
    // started from here. Both branches below share this message and the id "choose"; only the
    // label differs.
    const auto choose = when(enabled_ && !b_.choosing, backdrop(bm::ChooseImage{}));
    if (b_.image_path) {
      const std::string name = input_file_name(*b_.image_path);
      // 240 is the width left inside the inspector: the panel's 300 less 24 of padding on each
      // side and 12 for the scroll bar.
      items.push_back(text_of(core::elide_file_name(name, 12, assets::FontFace::InterRegular, 240), 12,
                              ui::FontWeight::Regular, c_.secondary_text)
                          .id("backdrop-image-name"));
      items.push_back(backdrop_text_button(s_, theme_, "choose", "Replace", 2, choose));
    } else {
      items.push_back(backdrop_text_button(s_, theme_, "choose", "Choose image…", 2, choose));
    }
    // The error stands beside the chosen name, and saving_block also reads it to hold back saving.
    if (b_.image_error) {
      items.push_back(text_of(*b_.image_error, 12, ui::FontWeight::Regular, c_.error_text).id("backdrop-image-error"));
    }
    items.push_back(backdrop_labelled_slider(s_, theme_, "blur", "Blur", fmt::format("{:.0f}", b_.blur), b_.blur, 100));
    return items;
  }

  EditorElement background_section() {
    std::vector<EditorElement> items, modes;
    constexpr std::pair<std::string_view, std::string_view> kModes[] = {
        {"Solid", "plain"}, {"Gradient", "gradient"}, {"Image", "image"}};
    for (const auto& [label, word] : kModes) {
      // The 1 or 0 tells the button whether its mode is the chosen one; buttons with no such
      // state, like Reset, pass 2. The word must be spelt as the tests on b_.mode spell it.
      modes.push_back(backdrop_text_button(s_, theme_, label, std::string(label), b_.mode == word ? 1 : 0,
                                           when(enabled_, backdrop(bm::SetMode{std::string(word)}))));
    }
    items.push_back(row_of(std::move(modes), 4));
    // Any mode other than "plain" or "gradient" falls through to the image controls.
    std::vector<EditorElement> mode_items = b_.mode == "plain"      ? plain_items()
                                            : b_.mode == "gradient" ? gradient_items()
                                                                    : image_items();
    for (EditorElement& item : mode_items) items.push_back(std::move(item));
    return section("BACKGROUND", std::move(items));
  }

  EditorElement frame_section() {
    const ImageSize p = picture();
    const double w = p.width, h = p.height;
    std::vector<EditorElement> items;
    // The slider's range follows the picture: half the longer side, at most 16384. A 4000 by 3000
    // photo allows a spacing up to 2000, and the cap takes over once the longer side passes 32768.
    items.push_back(backdrop_labelled_slider(s_, theme_, "spacing", "Spacing", fmt::format("{} px", b_.spacing),
                                             b_.spacing, std::min(std::max(w, h) * 0.5, 16384.0)));
    // Corners go up to a quarter of the shorter side, at most 8192, so the same 4000 by 3000 photo
    // allows 750.
    items.push_back(backdrop_labelled_slider(s_, theme_, "corners", "Corners", fmt::format("{:.0f} px", b_.corners),
                                             b_.corners, std::min(std::min(w, h) * 0.25, 8192.0)));
    // The value is shown as a word, while the slider itself still runs over the number up to 100.
    items.push_back(backdrop_labelled_slider(s_, theme_, "shadow", "Shadow", backdrop_shadow_word(b_.shadow),
                                             b_.shadow, 100));
    return section("FRAME", std::move(items));
  }

  EditorElement aspect_section() {
    std::vector<EditorElement> tiles;
    for (std::size_t i = 0; i < kBackdropAspects.size(); ++i) {
      // The label serves as text, element id and focus key at once, so two aspects must not share
      // one.
      const std::string label(kBackdropAspects[i].label);
      const bool focused = s_.focused_id == label, selected = b_.aspect == i;
      // Copied so that the style closure below owns its theme; it is called when the button is
      // drawn, after this View is gone.
      const look::Theme theme = theme_;
      auto content = ui::container<Message>(
                         ui::text<Message>(label).font(ui::Font{"Inter", ui::FontWeight::Medium, 13, 1.3f}))
                         .align_y(ui::Align::Center)
                         .height(Length::fill());
      std::optional<Message> press;
      // Without this the press stays empty, and the tile is drawn but sends nothing. The message
      // names the aspect by its index in kBackdropAspects, the same number the selected test
      // compares.
      if (enabled_) press = backdrop_activate(label, backdrop(bm::SetCanvasAspect{i}));
      tiles.push_back(ui::button<Message>(std::move(content), std::move(press))
                          .padding(ui::Padding{0, 5, 0, 5})
                          .height(Length::fixed(34))
                          .button_style([theme, focused, selected](ui::ButtonStatus status) {
                            return look::aspect_tile_style(theme, status, focused, selected);
                          })
                          .id(label));
    }
    std::vector<EditorElement> items;
    items.push_back(row_of(std::move(tiles), 2));
    return section("ASPECT", std::move(items));
  }

  EditorElement format_section() {
    std::vector<EditorElement> chips;
    for (const FormatChip& chip : kFormatChips) {
      chips.push_back(backdrop_text_button(s_, theme_, "format-" + std::string(chip.word), std::string(chip.label),
                                           s_.output_format == chip.word ? 1 : 0,
                                           when(enabled_, msg::OutputFormatChosen{chip.word})));
    }
    std::vector<EditorElement> items;
    // Five chips at three per row make a row of three and a row of two.
    items.push_back(wrapped(std::move(chips), 3, 4));
    return section("FORMAT", std::move(items));
  }

  EditorElement saving_block() {
    std::vector<EditorElement> items;
    items.push_back(text_of("SAVES AS", 12, ui::FontWeight::Regular, c_.secondary_text));
    const std::string name =
        jobs::editor_saves_as_label(s_.preview.has_value(), s_.output_name_label, s_.plan.output_folder);
    // This block lies outside the scroll area, so it has 300 - 48 = 252 to use, and 251 leaves one
    // pixel over. Size and weight match the text drawn, as the measuring needs.
    items.push_back(text_of(core::elide_file_name(name, 13, assets::FontFace::InterMedium, 251), 13,
                            ui::FontWeight::Medium, c_.primary_text)
                        .id("backdrop-saves-as"));
    // Only image mode can lack its picture: either none was chosen or the chosen one gave an
    // error. The plain and gradient modes ignore a leftover image error.
    const bool image_missing = b_.mode == "image" && (!b_.image_path || b_.image_error);
    // While a save runs, the progress box takes the place of both buttons, so neither a second
    // save nor a reset can be sent from this block.
    if (s_.saving) {
      std::vector<EditorElement> box;
      box.push_back(ui::canvas<Message>(std::make_shared<SpinnerCanvas<Message>>(c_.accent), Length::fixed(12),
                                        Length::fixed(12)));
      box.push_back(text_of("Saving copy with background…", 13, ui::FontWeight::SemiBold, c_.primary_text));
      items.push_back(ui::container<Message>(row_of(std::move(box), 6))
                          .height(Length::fixed(40))
                          .padding(ui::Padding::symmetric(5, 10))
                          .align_y(ui::Align::Center)
                          .id("backdrop-saving"));
    } else {
      std::vector<EditorElement> buttons;
      buttons.push_back(backdrop_text_button(s_, theme_, "reset", "Reset", 2, when(enabled_, msg::Reset{})));
      // One input, or none, reads "Save with background"; three read "Save 3 copies".
      const std::string label = s_.inputs.size() < 2 ? std::string("Save with background")
                                                      : fmt::format("Save {} copies", s_.inputs.size());
      // Saving needs the controls enabled and, in image mode, a usable picture. The hint further
      // down says which of the two image problems is holding it back.
      buttons.push_back(
          backdrop_content_button(s_, theme_, "save", label, when(enabled_ && !image_missing, msg::Save{})));
      items.push_back(row_of(std::move(buttons), 8));
    }
    if (image_missing) {
      items.push_back(text_of(b_.image_error ? "Choose another background image." : "Choose a background image.", 12,
                              ui::FontWeight::Regular, c_.secondary_text)
                          .id("backdrop-save-hint"));
    }
    return column_of(std::move(items), 8);
  }

  EditorElement panel() {
    std::vector<EditorElement> sections;
    sections.push_back(background_section());
    sections.push_back(frame_section());
    sections.push_back(aspect_section());
    sections.push_back(format_section());
    // Shown here only when a preview exists, because canvas_area() shows the same text itself when
    // there is none. The two conditions are opposites, so the message appears in one place.
    if (s_.preview && s_.status_text) {
      sections.push_back(text_of(*s_.status_text, 12, ui::FontWeight::Regular, c_.error_text).id("backdrop-status"));
    }
    std::vector<EditorElement> parts;
    auto inspector = ui::container<Message>(column_of(std::move(sections), 24))
                         .padding(ui::Padding{0, kScrollBarRoom, 0, 0})
                         .width(Length::fill());
    // Only the sections scroll. The save block is added after the scroll area, so it stays in view
    // however far the inspector is scrolled.
    parts.push_back(look::ui_scroll_area<Message>(std::move(inspector), "backdrop-inspector"));
    parts.push_back(saving_block());
    // Holds the keyboard focus for the window's key map while a control
    // other than the canvas or the hex field is the focused one.
    parts.push_back(ui::canvas<Message>(std::make_shared<ui::CanvasProgram<Message>>(), Length::fixed(0),
                                        Length::fixed(0))
                        .id(std::string(kBackdropControlsId))
                        .focusable(true));
    return ui::container<Message>(column_of(std::move(parts), 16).height(Length::fill()))
        .padding(ui::Padding::all(24))
        .width(Length::fixed(kPanelWidth))
        .height(Length::fill())
        .style(look::style_panel_surface(theme_));
  }

  // Called only while b_.color_text is set, since the field below dereferences it.
  EditorElement color_card() {
    // In gradient mode color_end chooses which end is edited; in any other mode the plain colour
    // is shown.
    const BackdropRgb shown = b_.mode == "gradient" ? (b_.color_end ? b_.gradient_end : b_.gradient_start) : b_.plain_color;
    const bool end = b_.color_end;
    std::vector<EditorElement> items;
    items.push_back(text_of("Custom color", 22, ui::FontWeight::Bold, c_.primary_text));
    // A thin ring keeps a white or card-coloured swatch visible on the card.
    items.push_back(ui::container<Message>(ui::canvas<Message>(std::make_shared<ColorSwatch>(false, shown, shown),
                                                               Length::fixed(40), Length::fixed(40))
                                               .id("backdrop-color-swatch"))
                        .style(look::ContainerStyle{std::nullopt, std::nullopt, ui::Border{c_.tile_border, 1, 20},
                                                    std::nullopt}));
    items.push_back(text_of("Hex color", 12, ui::FontWeight::Regular, c_.secondary_text));
    // Left empty while the controls are disabled, so typing in the field sends no message.
    std::function<Message(std::string)> on_input;
    if (enabled_) {
      // The end flag is captured by value: the callback runs long after this View is gone, and the
      // message has to name the end that was being edited when the card was built.
      on_input = [end](std::string text) -> Message { return msg::Backdrop{bm::ColorTextChanged{std::move(text), end}}; };
    }
    auto field = look::ui_text_field<Message>("#FFFFFF", *b_.color_text, std::move(on_input))
                     .id(std::string(kBackdropColorFieldId))
                     .width(Length::fill());
    // Pressing Enter in the field sends the same message as the Done button, so both close the
    // card alike.
    field.on_submit = Message(msg::Backdrop{bm::CloseColorEditor{}});
    items.push_back(std::move(field));
    items.push_back(backdrop_text_button(s_, theme_, "color-done", "Done", 2, Message(backdrop(bm::CloseColorEditor{}))));
    auto card = ui::container<Message>(column_of(std::move(items), 12))
                    .width(Length::fixed(280))
                    .padding(ui::Padding::all(24))
                    .style(look::color_card_style(theme_))
                    .id("backdrop-color-card");
    // The outer container covers the whole window, which lets it centre the card and lay the scrim
    // over everything behind it.
    return ui::container<Message>(std::move(card))
        .width(Length::fill())
        .height(Length::fill())
        .align_x(ui::Align::Center)
        .align_y(ui::Align::Center)
        .style(look::backdrop_scrim_style(theme_));
  }

  const EditorState& s_;
  const BackdropState& b_;
  const look::Theme& theme_;
  look::BackdropColors c_;
  ui::WindowSize size_;
  BackdropClock now_;
  // Worked out once in the constructor, so all controls of one build agree on whether they can
  // act.
  bool enabled_;
};

}  // namespace

// The number is cut to a whole one before it is compared, so 0.9 reads "None", 39.9 "Soft", 40
// "Medium" and 70 "Strong". NaN is tested apart because clamp would let it through and casting it
// is undefined; the upper bound likewise keeps the cast in range.
std::string backdrop_shadow_word(double shadow) {
  const double clamped = std::isnan(shadow) ? 0 : std::clamp(shadow, 0.0, 4294967295.0);
  const auto t = static_cast<std::uint64_t>(clamped);
  if (t == 0) return "None";
  if (t < 40) return "Soft";
  if (t < 70) return "Medium";
  return "Strong";
}

// Without backdrop state the result is an element of no size, so a caller can place it without
// testing first.
EditorElement backdrop_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size,
                            BackdropClock now) {
  if (!state.backdrop) return ui::space<Message>(Length::fixed(0), Length::fixed(0));
  return View(state, theme, size, std::move(now)).build();
}

}  // namespace quorvanta::desktop::editor
