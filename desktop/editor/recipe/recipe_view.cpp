/*
 * Builds the widget tree of the recipe editor from the state and changes nothing itself.
 * recipe_view gathers what the parts read into a Scope, then places the header, title and canvas
 * beside the side panel, with the colour dialog on top while it is open. Buttons in the header and
 * panel wrap their message in FieldSubmitted with their id, so that recipe_update moves the focus
 * before acting. Those ids must match the ones in recipe_focus_order. recipe_plug_seams connects
 * the update and the view to the host.
 */
#include "desktop/editor/recipe/recipe_view.h"

#include <fmt/format.h>

#include "core/recipes/recipe_summary.h"
#include "core/texts/text_fitting.h"
#include "core/texts/text_wrap.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/recipe/recipe_canvas.h"
#include "desktop/editor/recipe/recipe_params.h"
#include "desktop/editor/recipe/recipe_update.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/look/builders.h"
#include "desktop/look/recipe_styles.h"

namespace quorvanta::desktop::editor::recipe {
namespace {

// Positions in the icon set that look::icon_text turns into glyph text.
constexpr std::size_t kInfoIcon = 63;
constexpr std::size_t kAlertIcon = 78;
// Button looks: plain and selected for the choices in the panel, primary for Save and Done,
// toolbar for the header.
constexpr look::ButtonKind kPlain = 0, kSelected = 1, kPrimary = 2, kToolbar = 5;

Message wrap(RecipeMessage m) { return msg::Recipe{std::move(m), {}}; }

// What every part of the view reads.
struct Scope {
  // References and not copies: a Scope lives for one recipe_view call and must not be captured by
  // a widget's callback.
  const EditorState& s;
  const RecipeState& r;
  const look::Theme& theme;
  look::AppPalette p;
  // False until the inputs have been read and again during a save. Buttons and checkboxes in the
  // panel and header then send nothing.
  bool enabled;
};

EditorElement label(std::string text, float size, ui::FontWeight weight, ui::Color color) {
  return look::label<Message>(std::move(text), size, weight, color);
}

EditorElement section(const Scope& c, std::string text) {
  return label(std::move(text), 11, ui::FontWeight::SemiBold, c.p.text_secondary);
}

// The panel's width less its 20 px of padding on each side; it has to follow a change of the
// padding in side_panel.
constexpr double kPanelText = kSidePanelWidth - 40;

// A label broken into lines of at most `width` px.
EditorElement paragraph(std::string_view text, float size, ui::Color color, double width) {
  // The breaks are measured with the regular face at this size, so the label has to use the same
  // weight and size or the lines would not fit the width.
  return label(core::wrap_text_to_width(text, size, assets::FontFace::InterRegular, width), size,
               ui::FontWeight::Regular, color);
}

EditorElement hint(const Scope& c, std::string text) {
  return paragraph(text, 12, c.p.text_secondary, kPanelText);
}

// An icon is a character of the "lucide" font, so it takes its size and colour as text does.
EditorElement icon(std::size_t index, float size, ui::Color color) {
  return ui::text<Message>(look::icon_text(index)).font(ui::Font{"lucide", ui::FontWeight::Regular, size, 1.3f}).color(color);
}

// Shortens text that is too wide for the given width. The cast drops fractions, so the size should
// be a whole number, as the 13 and 22 used here are.
std::string fit_to(std::string_view text, double size, double width) {
  return core::elide_file_name(text, static_cast<std::uint32_t>(size), assets::FontFace::InterRegular, width);
}

// Off and None look the same, as only On changes a button's look; None marks buttons that are
// never a selection.
enum class Toggle { None, Off, On };

// Every button but Save: its look from the id or the selection, pressed it
// hands the message to the host with its id.
EditorElement recipe_button(const Scope& c, const std::string& id, std::string text, Toggle selection,
                            std::optional<Message> message) {
  // The toolbar look goes by id, so a new header button has to be added to this list to match its
  // neighbours.
  const bool toolbar = id == "fit" || id == "next" || id == "previous" || id == "zoom-in" || id == "zoom-out";
  const look::ButtonKind kind = toolbar ? kToolbar : selection == Toggle::On ? kSelected : kPlain;
  const std::uint8_t size_class = toolbar ? 0 : (id == "reset" ? 2 : 1);
  std::optional<Message> press;
  // Left empty when the caller gives no message or the editor isn't enabled; the button is then
  // still drawn but sends nothing.
  if (message && c.enabled) press = Message(msg::FieldSubmitted{id, std::make_shared<const Message>(std::move(*message))});
  return look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::move(text), 0), c.theme, kind,
                                         c.s.focused_id == id, size_class, std::move(press))
      .id(id);
}

// Unlike a button, a checkbox sends its message without FieldSubmitted, so toggling it doesn't
// change the focused id in the state.
EditorElement checkbox(const Scope& c, const std::string& id, std::string text, bool checked,
                       std::function<Message(bool)> on_toggle) {
  auto box = ui::checkbox<Message>(std::move(text), checked, c.enabled ? std::move(on_toggle) : nullptr)
                 .font(ui::Font{"Inter", ui::FontWeight::Regular, 13, 1.3f})
                 .color(c.p.text)
                 .spacing(8)
                 .enabled(c.enabled)
                 .id(id);
  return box;
}

EditorElement header(const Scope& c) {
  std::vector<EditorElement> items;
  const std::size_t count = c.s.inputs.size();
  // A single input has nothing to step through, so the arrows and the counter are left out.
  if (count >= 2) {
    // At either end the button stays in place without a message, which keeps the header from
    // shifting. recipe_focus_order leaves the same button out, so Tab skips it.
    items.push_back(recipe_button(c, "previous", "\u2039", Toggle::None,
                                  c.s.current_index > 0 ? std::optional<Message>(wrap(m::StepPhoto{-1})) : std::nullopt));
    // The counter starts at one: index 0 of three inputs reads "1 of 3".
    items.push_back(label(fmt::format("{} of {}", c.s.current_index + 1, count), 13, ui::FontWeight::Medium, c.p.text)
                        .id("recipe-counter"));
    items.push_back(recipe_button(c, "next", "\u203a", Toggle::None,
                                  c.s.current_index + 1 < count ? std::optional<Message>(wrap(m::StepPhoto{1}))
                                                                : std::nullopt));
  }
  // The stretching space takes up the free width and so pushes the zoom buttons to the right edge.
  items.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
  items.push_back(recipe_button(c, "zoom-out", "\u2212", Toggle::None, Message(msg::ZoomBy{0.8})));
  items.push_back(recipe_button(c, "fit", "Fit", Toggle::None, Message(msg::ResetView{})));
  items.push_back(recipe_button(c, "zoom-in", "+", Toggle::None, Message(msg::ZoomBy{1.25})));
  return ui::row<Message>(std::move(items)).spacing(4).align_y(ui::Align::Center).width(ui::Length::fill());
}

// One input gives "name · file"; the second of five gives "name · file (2 of 5)".
std::string title_text(const Scope& c) {
  const std::string name = c.r.recipe ? c.r.recipe->name : std::string();
  if (c.s.inputs.size() < 2) return fmt::format("{} \u00b7 {}", name, c.s.source_name);
  return fmt::format("{} \u00b7 {} ({} of {})", name, c.s.source_name, c.s.current_index + 1, c.s.inputs.size());
}

// Tells whether the current photo can be drawn. "fill" needs only the decoded photo. Other fits
// need a successful preview of the present generation, so after a change of settings the old
// picture isn't shown as if it were current. The index test covers the time before the inputs are
// read, when the list is empty.
bool has_image(const Scope& c) {
  if (c.s.current_index >= c.r.photos.size()) return false;
  const RecipePhoto& photo = c.r.photos[c.s.current_index];
  if (c.r.fit == "fill") return photo.photo != nullptr;
  return photo.rendered && *photo.rendered && photo.rendered_generation == c.r.generation;
}

EditorElement canvas_area(const Scope& c) {
  std::vector<EditorElement> items;
  if (has_image(c)) {
    // The layers get a copy of the state taken now, so they don't depend on a reference that may
    // be gone by the time they draw. Sharing one copy also keeps the image and the frame in step.
    auto shared = std::make_shared<const EditorState>(c.s);
    std::vector<EditorElement> layers;
    layers.push_back(recipe_image_layer(shared, c.theme.dark));
    // Comes after the image so that the frame is drawn over it.
    layers.push_back(recipe_frame_overlay(shared, c.theme.dark));
    items.push_back(ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fill()));
  } else {
    std::vector<EditorElement> placeholder;
    // Without a status text the picture is taken to be on its way and a spinner is shown; with
    // one, the text is shown as the reason why there is no picture.
    if (!c.s.status_text) {
      placeholder.push_back(ui::canvas<Message>(std::make_shared<SpinnerCanvas<Message>>(c.p.text_secondary),
                                                ui::Length::fixed(24), ui::Length::fixed(24))
                                .id("recipe-spinner"));
      placeholder.push_back(label(fmt::format("Loading {}\u2026", c.s.source_name), 12, ui::FontWeight::Regular,
                                  c.p.text_secondary));
    } else {
      placeholder.push_back(icon(kAlertIcon, 28, c.p.text_secondary));
      placeholder.push_back(label(fmt::format("Can\u2019t preview {}", c.s.source_name), 14, ui::FontWeight::Medium,
                                  c.p.text));
      placeholder.push_back(paragraph(*c.s.status_text, 13, c.p.danger, 520).id("recipe-error"));
    }
    items.push_back(ui::container<Message>(ui::column<Message>(std::move(placeholder)).spacing(12).align_x(ui::Align::Center))
                        .align_x(ui::Align::Center)
                        .align_y(ui::Align::Center)
                        .width(ui::Length::fill())
                        .height(ui::Length::fill())
                        .id("recipe-placeholder"));
  }
  // The hint describes how to work with a photo, so it waits until the inputs have been read. Its
  // wording follows the fit: a movable frame for "fill", a finished composition otherwise.
  if (!c.r.photos.empty()) {
    items.push_back(label(c.r.fit == "fill" ? "Drag the frame to choose what stays \u00b7 Arrow keys move it 1%, \u21e7 10%"
                                            : "Composed preview \u00b7 Scroll to zoom",
                          12, ui::FontWeight::Regular, c.p.text_secondary)
                        .id("recipe-canvas-hint"));
  }
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill()).height(ui::Length::fill());
}

bool same(core::ParamColor a, core::ParamColor b) { return a == b; }

// Groups widgets into one section of the panel; an empty id leaves the section without one.
EditorElement block(std::vector<EditorElement> items, std::string id = {}) {
  auto e = ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
  if (!id.empty()) return std::move(e).id(std::move(id));
  return e;
}

// Builds the settings panel from top to bottom. Sections appear only when they apply, under the
// same conditions as their entries in recipe_focus_order, so a change to one has to be made in the
// other.
EditorElement side_panel(const Scope& c) {
  std::vector<EditorElement> blocks;
  const core::Recipe* recipe = c.r.recipe;
  {
    std::vector<EditorElement> items;
    items.push_back(section(c, "RECIPE"));
    items.push_back(label(recipe ? recipe->name : std::string(), 15, ui::FontWeight::SemiBold, c.p.text));
    if (recipe) {
      items.push_back(hint(c, core::recipe_made_for_text(*recipe)));
      items.push_back(hint(c, core::recipe_step_summary(*recipe)));
    }
    blocks.push_back(block(std::move(items), "recipe-block"));
  }
  // A recipe with an inside fit leaves no choice between fill and pad, and SetFit would be
  // ignored, so the section is left out.
  if (!recipe_fit_is_inside(recipe)) {
    std::vector<EditorElement> items;
    items.push_back(section(c, "FIT"));
    std::vector<EditorElement> fits;
    fits.push_back(recipe_button(c, "fill", "Fill", c.r.fit == "fill" ? Toggle::On : Toggle::Off, wrap(m::SetFit{"fill"})));
    fits.push_back(recipe_button(c, "pad", "Pad", c.r.fit == "pad" ? Toggle::On : Toggle::Off, wrap(m::SetFit{"pad"})));
    items.push_back(ui::row<Message>(std::move(fits)).spacing(8));
    if (c.r.fit == "pad") {
      // The stored colour outlives a switch to blur, so comparing colours alone isn't enough: with
      // white stored and blur chosen, White must not look selected.
      const bool color = c.r.pad == "color";
      std::vector<EditorElement> pads;
      pads.push_back(recipe_button(c, "white", "White", color && same(c.r.color, core::kParamWhite) ? Toggle::On : Toggle::Off,
                                   wrap(m::SetPad{"color", core::kParamWhite})));
      pads.push_back(recipe_button(c, "black", "Black", color && same(c.r.color, core::kParamBlack) ? Toggle::On : Toggle::Off,
                                   wrap(m::SetPad{"color", core::kParamBlack})));
      // Sends the present colour along, because SetPad overwrites the stored one.
      pads.push_back(recipe_button(c, "blur", "Blurred photo", c.r.pad == "blur" ? Toggle::On : Toggle::Off,
                                   wrap(m::SetPad{"blur", c.r.color})));
      items.push_back(ui::row<Message>(std::move(pads)).spacing(8));
      // Never drawn as selected, even when a custom colour is in use. A typed #FFFFFF or #000000
      // lights up White or Black instead.
      items.push_back(recipe_button(c, "custom", "Custom\u2026", Toggle::None, wrap(m::OpenCustomColor{})));
    }
    blocks.push_back(block(std::move(items), "fit-block"));
  }
  if (const auto text = recipe_enlarge_hint(c.s)) {
    std::vector<EditorElement> items;
    std::vector<EditorElement> line;
    line.push_back(icon(kInfoIcon, 16, c.p.warning));
    // The text gives up 24 px to its left neighbour: 16 for the icon and 8 for the spacing of the
    // row.
    line.push_back(paragraph(*text, 13, c.p.text, kPanelText - 24).id("enlarge-hint"));
    items.push_back(ui::row<Message>(std::move(line)).spacing(8));
    items.push_back(checkbox(c, "enlarge", "Allow enlarging", c.r.enlarge,
                             [](bool on) { return wrap(m::SetEnlarge{on}); }));
    blocks.push_back(block(std::move(items), "enlarge-block"));
  }
  // Only a recipe that has a guide gets the switch; recipe_focus_order tests the same thing.
  if (recipe && !std::holds_alternative<core::NoGuide>(recipe->guide)) {
    std::vector<EditorElement> items;
    items.push_back(section(c, "GUIDE"));
    items.push_back(checkbox(c, "guide", "Show safe-zone guide", c.r.show_guide,
                             [](bool on) { return wrap(m::SetGuide{on}); }));
    items.push_back(hint(c, "A guide only: nothing is drawn on the photo, and the platform\u2019s buttons may still cover parts."));
    blocks.push_back(block(std::move(items), "guide-block"));
  }
  blocks.push_back(hint(c, "Saves a copy without location or camera details."));
  if (c.r.rendering) blocks.push_back(hint(c, "Rendering preview\u2026").id("recipe-rendering"));
  // Before any photo has been read, the same text appears in the canvas placeholder, so it isn't
  // repeated here.
  if (!c.r.photos.empty() && c.s.status_text) {
    blocks.push_back(paragraph(*c.s.status_text, 13, c.p.danger, kPanelText).id("recipe-status"));
  }
  {
    std::vector<EditorElement> items;
    items.push_back(section(c, "SAVES AS"));
    const std::string name = jobs::editor_saves_as_label(true, c.s.output_name_label, c.s.plan.output_folder);
    items.push_back(label(fit_to(name, 13, 259), 13, ui::FontWeight::Regular, c.p.text).id("recipe-output-name"));
    blocks.push_back(block(std::move(items), "saves-as-block"));
  }
  // Used twice below: to give Save its message and to explain why it has none.
  const bool ready = recipe_ready_to_save(c.r);
  {
    std::vector<EditorElement> buttons;
    buttons.push_back(recipe_button(c, "reset", "Reset", Toggle::None, Message(msg::Reset{})));
    const std::size_t count = c.s.inputs.size();
    // A running save takes precedence over the count. Otherwise one input gives "Save copy" and
    // three give "Save 3 copies".
    const std::string text = c.s.saving ? "Saving copy\u2026" : count < 2 ? "Save copy" : fmt::format("Save {} copies", count);
    std::optional<Message> press;
    // Built by hand because recipe_button has no primary look, but wrapped in FieldSubmitted in
    // the same way. Without a message the button can't start a save that Update::save would turn
    // down anyway.
    if (c.enabled && ready) press = Message(msg::FieldSubmitted{"save", std::make_shared<const Message>(msg::Save{})});
    buttons.push_back(look::ui_styled_button<Message>(look::ui_styled_text<Message>(text, 0), c.theme, kPrimary,
                                                      c.s.focused_id == "save", 2, std::move(press))
                          .id("save"));
    blocks.push_back(ui::row<Message>(std::move(buttons)).spacing(8));
  }
  // Not shown while the inputs are being read or saved, since the user can do nothing about it
  // then. The extra checkbox below appears only without the enlarge section above, so the id
  // "enlarge" occurs once in the panel.
  if (c.enabled && !ready) {
    blocks.push_back(hint(c, recipe_not_ready_text(c.r)).id("recipe-not-ready"));
    // The box the hint names, when the photo on show has none of its own.
    if (!recipe_enlarge_hint(c.s) && recipe_photo_needing_enlarge(c.r)) {
      blocks.push_back(checkbox(c, "enlarge", "Allow enlarging", c.r.enlarge,
                                [](bool on) { return wrap(m::SetEnlarge{on}); }));
    }
  }
  auto column = ui::column<Message>(std::move(blocks)).spacing(20).padding(ui::Padding::all(20)).width(ui::Length::fill());
  // The content scrolls inside a container of fixed width, so a long panel doesn't squeeze the
  // canvas.
  return ui::container<Message>(look::ui_scroll_area<Message>(std::move(column), "recipe-panel-scroll"))
      .width(ui::Length::fixed(kSidePanelWidth))
      .height(ui::Length::fill())
      .style(look::ContainerStyle{c.p.surface, c.p.text, ui::Border{c.p.border, 1, 0}, std::nullopt})
      .id("recipe-panel");
}

// Must be called only while custom_color_text is present, because the field reads it without a
// test. Field and button send their messages directly, so the focused id stays what it was when
// the dialog opened.
EditorElement colour_dialog(const Scope& c) {
  std::vector<EditorElement> items;
  items.push_back(label("Custom color", 22, ui::FontWeight::SemiBold, c.p.text));
  items.push_back(ui::container<Message>(ui::space<Message>(ui::Length::fixed(40), ui::Length::fixed(40)))
                      .width(ui::Length::fixed(40))
                      .height(ui::Length::fixed(40))
                      .style(look::style_swatch_rgba({c.r.color.red, c.r.color.green, c.r.color.blue}))
                      .id("recipe-swatch"));
  items.push_back(label("Hex color", 13, ui::FontWeight::Medium, c.p.text_secondary));
  // The field shows the raw text from the state, so incomplete input stays visible while the
  // swatch keeps its colour.
  auto field = look::ui_text_field<Message>(
      "#FFFFFF", *c.r.custom_color_text,
      look::recipe_text_input<Message>([](std::string text) { return wrap(m::CustomColorText{std::move(text)}); }));
  // Enter in the field does the same as Done; the colour has been applied by then.
  field.on_submit = wrap(m::CloseCustomColor{});
  items.push_back(std::move(field).id("recipe-color").width(ui::Length::fixed(220)));
  items.push_back(look::ui_text_button<Message>("Done", c.theme, kPrimary, 1, wrap(m::CloseCustomColor{})).id("color-done"));
  auto card = ui::container<Message>(ui::column<Message>(std::move(items)).spacing(12))
                  .padding(ui::Padding::all(24))
                  .style(look::ContainerStyle{c.p.surface, c.p.text, ui::Border{c.p.border, 1, 12}, std::nullopt})
                  .id("recipe-color-dialog");
  // The outer container fills the window with the scrim and centres the card on it.
  return ui::container<Message>(std::move(card))
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .style(look::style_scrim())
      .id("recipe-scrim");
}

}  // namespace

// Builds the whole window for the present state and size. A state without a recipe part gives an
// empty space.
EditorElement recipe_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size) {
  if (!state.recipe) return ui::space<Message>();
  const Scope c{state, *state.recipe, theme, look::app_theme_palette(theme),
                !state.recipe->photos.empty() && !state.saving};
  std::vector<EditorElement> left;
  left.push_back(header(c));
  // What remains beside the side panel after 20 px of padding on each side. In a window narrower
  // than that the result would be negative, so it is held at 1 or more.
  const double title_width = std::max<double>(size.width - kSidePanelWidth - 40, 1);
  left.push_back(label(fit_to(title_text(c), 22, title_width), 22, ui::FontWeight::SemiBold, c.p.text).id("recipe-title"));
  left.push_back(canvas_area(c));
  auto main = ui::container<Message>(ui::column<Message>(std::move(left)).spacing(12).width(ui::Length::fill()).height(ui::Length::fill()))
                  .padding(ui::Padding::all(20))
                  .width(ui::Length::fill())
                  .height(ui::Length::fill());
  std::vector<EditorElement> columns;
  columns.push_back(std::move(main));
  columns.push_back(side_panel(c));
  auto body = ui::container<Message>(ui::row<Message>(std::move(columns)).width(ui::Length::fill()).height(ui::Length::fill()))
                  .width(ui::Length::fill())
                  .height(ui::Length::fill())
                  .style(look::ContainerStyle{c.p.background, c.p.text, {}, std::nullopt});
  if (!state.recipe->custom_color_text) return body;
  std::vector<EditorElement> layers;
  layers.push_back(std::move(body));
  // Added last so that it lies above the body, which stays visible behind the scrim.
  layers.push_back(colour_dialog(c));
  return ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fill());
}

// Has to run before the host can use the recipe editor through these two seams.
void recipe_plug_seams(EditorSeams& seams) {
  seams.recipe_update = recipe_update;
  seams.recipe_view = recipe_view;
}

}  // namespace quorvanta::desktop::editor::recipe
