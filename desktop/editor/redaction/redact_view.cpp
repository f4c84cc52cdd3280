/*
 * Builds the redaction window from the editor state: header and canvas on the left, inspector on
 * the right. redact_view derives one context from the state, theme and width, and the section
 * builders read it to decide what to show and what may act. The builders do not change the model;
 * controls carry messages, and a control given no message cannot act. The title width is computed
 * from the same sizes the header uses, so changes to one must be carried over to the other.
 */
#include "desktop/editor/redaction/redact_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/texts/text_fitting.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/redaction/redact_canvas.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/look/builders.h"
#include "desktop/look/redact_styles.h"

namespace quorvanta::desktop::editor::redact {
namespace view_kit {

using assets::FontFace;
using El = EditorElement;

constexpr std::size_t kIconZoomOut = 76, kIconZoomIn = 77, kIconAlert = 78, kIconWarning = 79;
constexpr std::string_view kProgressAll = "Looking for faces and private text\u2026";
constexpr std::string_view kNeedsMacos = "Face and QR code detection needs macOS.";

double measure(std::string_view text, double size, FontFace face) { return core::embedded_text_width(text, size, face); }

// Callers subtract fixed amounts from the window width, which can go below zero: a 400 px window
// minus 420 gives -20. Such widths become 0 here.
std::string elide(std::string_view name, std::uint32_t size, FontFace face, double width) {
  return core::elide_file_name(name, size, face, std::max(width, 0.0));
}


// Dereferences s.redact, so the caller must have checked it, as redact_view does.
Ctx context(const EditorState& s, const look::Theme& theme, float width) {
  const RedactState& m = s.redact->model;
  Ctx c{s, m, theme, look::app_theme_palette(theme), {}};
  c.secondary = theme.dark ? ui::Color::rgb8(0xB0, 0xB9, 0xC8) : ui::Color::rgb8(0x56, 0x62, 0x74);
  c.clean = m.clean.has_value();
  // Editing needs a preview and no save or batch in progress. The clean variant also waits for a
  // running scan, because redact_apply_scan replaces the region list when the answer lands and
  // edits made meanwhile would be lost.
  c.enabled = s.preview && !s.saving && !s.save_all_remaining && !(c.clean && m.scanning);
  c.narrow = width < kNarrowWidth;
  return c;
}

ui::Color accent(const look::Theme& theme) {
  return theme.dark ? ui::Color::rgb8(0x90, 0xB0, 0xFF) : ui::Color::rgb8(0x24, 0x57, 0xD6);
}


// Breaks a sentence into lines of at most `width` px at Inter 12 px (text
// widgets show one line per "\n").
std::string wrap(std::string_view text, double width) {
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    const std::string tried = line.empty() ? std::string(word) : line + " " + std::string(word);
    // The check for an empty line lets a word wider than the limit stand alone, uncut, without a
    // blank line in front of it.
    if (!line.empty() && measure(tried, 12, FontFace::InterRegular) > width) {
      out += line + "\n";
      line = std::string(word);
    } else {
      line = tried;
    }
    at = end + 1;
  }
  return out + line;
}

// Small secondary text, wrapped to the given width. Callers that want one line pass a width no
// text of theirs reaches, such as 10000.
El note(const Ctx& c, std::string text, double width) {
  return look::label<Message>(wrap(text, width), 12, ui::FontWeight::Regular, c.secondary);
}
El plain_line(const Ctx& c, std::string text) {
  return look::label<Message>(wrap(text, kInspectorText), 12, ui::FontWeight::Regular, c.theme.text);
}
El header(const Ctx& c, std::string text) { return look::label<Message>(std::move(text), 12, ui::FontWeight::SemiBold, c.secondary); }

// Wraps an action together with the id of the control that sent it, so one press reports both. The
// inner message is held by pointer because a message type cannot contain itself by value.
Message focus_then(std::string_view id, Message inner) {
  return msg::FieldSubmitted{std::string(id), std::make_shared<const Message>(std::move(inner))};
}
Message redact_msg(RedactMessage m) { return msg::Redact{std::move(m)}; }

// Maps the heights from redact_button_height to the builder's size classes: 30 gives 0, 34 gives 1
// and 40 gives 2. The two functions have to change together.
std::uint8_t size_class(float height) { return height <= 30 ? 0 : height <= 34 ? 1 : 2; }

// Without an inner message the press stays empty, which is how callers make a button that does not
// act. The height follows from the id, so renaming a button can change its size.
El text_button(const Ctx& c, std::string_view id, std::string label, std::optional<Message> inner, look::ButtonKind kind) {
  std::optional<Message> press;
  if (inner) press = focus_then(id, std::move(*inner));
  return look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::move(label), kind), c.theme, kind,
                                         c.focused(id), size_class(redact_button_height(id)), std::move(press))
      .id(std::string(id));
}

// Unlike text_button, this takes its message unconditionally and drops it itself when the context
// is disabled, so callers need no check of their own.
El chip_button(const Ctx& c, std::string_view id, std::string label, bool selected, Message inner) {
  std::optional<Message> press;
  if (c.enabled) press = focus_then(id, std::move(inner));
  const look::ButtonKind kind = selected ? 1 : 0;
  const bool focused = c.focused(id);
  // Theme, kind and focus are copied because the style callback is stored in the button and may
  // run after this context is gone.
  const look::Theme theme = c.theme;
  auto text = look::label<Message>(std::move(label), 13, selected ? ui::FontWeight::SemiBold : ui::FontWeight::Medium,
                                   theme.text)
                  .align_x(ui::Align::Center);
  auto inner_box = ui::container<Message>(std::move(text))
                       .align_x(ui::Align::Center)
                       .align_y(ui::Align::Center)
                       .width(ui::Length::fill())
                       .height(ui::Length::fill());
  return ui::button<Message>(std::move(inner_box), std::move(press))
      .id(std::string(id))
      .width(ui::Length::fill())
      .height(ui::Length::fixed(34))
      .padding(ui::Padding::all(4))
      .button_style([theme, kind, focused](ui::ButtonStatus status) {
        ui::ButtonStyle style = look::style_button_colors(theme, status, kind, focused);
        style.border.radius = 10;
        return style;
      });
}

// With fill, the children share the whole width, which suits chips; without it, the box shrinks to
// its buttons, as for the drawing tools.
El group_box(const Ctx& c, std::vector<El> children, bool fill) {
  const ui::Length width = fill ? ui::Length::fill() : ui::Length::shrink();
  const ui::Color background = c.theme.dark ? ui::Color::rgb8(0x2A, 0x30, 0x3B) : ui::Color::rgb8(0xF2, 0xF4, 0xF8);
  return ui::container<Message>(ui::row<Message>(std::move(children)).spacing(4).width(width))
      .padding(ui::Padding::all(3))
      .width(width)
      .style(look::ContainerStyle{background, c.secondary, ui::Border{{}, 0, 10}, std::nullopt});
}

El icon(std::size_t index, float size, ui::Color color) {
  return look::lucide_icon<Message>(index).font(ui::Font{"lucide", ui::FontWeight::Regular, size, 1.3f}).color(color);
}

El warning_row(const Ctx& c, std::string text, std::string id) {
  std::vector<El> items;
  items.push_back(icon(kIconWarning, 18, c.secondary));
  // The 26 px taken off are the 18 px icon and the 8 px gap, so the text wraps where its column
  // ends.
  items.push_back(note(c, std::move(text), kInspectorText - 26).id(std::move(id)).width(ui::Length::fill()));
  return ui::row<Message>(std::move(items)).spacing(8).align_y(ui::Align::Center);
}

El spinner(const Ctx& c, float side) {
  return ui::canvas<Message>(std::make_shared<SpinnerCanvas<Message>>(c.secondary), ui::Length::fixed(side),
                             ui::Length::fixed(side));
}

El checkbox(const Ctx& c, std::string_view id, std::string label, bool checked, std::function<Message(bool)> toggle) {
  // Read before toggle is moved into the checkbox, since a moved-from std::function can no longer
  // be relied on to tell. An empty toggle gives a disabled box that still shows its tick.
  const bool acts = static_cast<bool>(toggle);
  auto box = ui::checkbox<Message>(std::move(label), checked, std::move(toggle))
                 .enabled(acts)
                 .id(std::string(id))
                 .font(ui::Font{"Inter", ui::FontWeight::Regular, 12, 1.3f})
                 .color(c.theme.text);
  // The focus ring is drawn by a container around the checkbox, with an empty border when there is
  // no focus.
  const ui::Border ring = c.focused(id) ? ui::Border{accent(c.theme), 2, 4} : ui::Border{};
  return ui::container<Message>(std::move(box)).style(look::ContainerStyle{std::nullopt, std::nullopt, ring, std::nullopt});
}

El icon_button(const Ctx& c, std::string_view id, std::size_t glyph, std::string tip, std::optional<Message> inner) {
  std::optional<Message> press;
  if (inner) press = focus_then(id, std::move(*inner));
  const look::Theme theme = c.theme;
  const bool focused = c.focused(id);
  auto content = ui::container<Message>(icon(glyph, 18, c.theme.text))
                     .align_x(ui::Align::Center)
                     .align_y(ui::Align::Center)
                     .width(ui::Length::fill())
                     .height(ui::Length::fill());
  return ui::button<Message>(std::move(content), std::move(press))
      .id(std::string(id))
      .width(ui::Length::fixed(30))
      .height(ui::Length::fixed(30))
      .tooltip(std::move(tip))
      .button_style([theme, focused](ui::ButtonStatus status) { return look::style_button_colors(theme, status, 5, focused); })
      .focused_button_style([theme](ui::ButtonStatus status) { return look::style_button_colors(theme, status, 5, true); });
}

El zoom_button(const Ctx& c, bool in) {
  std::optional<Message> zoom;
  // Zooming does not use c.enabled, so it still works while a clean scan blocks editing. The
  // factors are inverses, 1.25 * 0.8 = 1, so one step in and one step out return to the same
  // scale.
  if (c.s.preview && !c.s.saving) zoom = msg::ZoomBy{in ? 1.25 : 0.8};
  return icon_button(c, in ? "zoom-in" : "zoom-out", in ? kIconZoomIn : kIconZoomOut, in ? "Zoom in" : "Zoom out",
                     std::move(zoom));
}

El save_button(const Ctx& c, std::string label, bool acts) {
  std::vector<El> content;
  if (c.s.saving) content.push_back(spinner(c, 12));
  content.push_back(look::ui_styled_text<Message>(std::move(label), 2));
  std::optional<Message> save;
  if (acts) save = focus_then("save", msg::Save{});
  auto save_content = ui::container<Message>(ui::row<Message>(std::move(content)).spacing(4).align_y(ui::Align::Center))
                          .align_x(ui::Align::Center)
                          .align_y(ui::Align::Center)
                          .width(ui::Length::fill())
                          .height(ui::Length::fill());
  return ui::button<Message>(std::move(save_content), std::move(save))
      .id("save")
      .width(ui::Length::fill(2))
      .height(ui::Length::fixed(40))
      .padding(ui::Padding::all(2))
      .button_style(look::style_editor_save(c.theme, c.s.saving, c.focused("save")))
      .focused_button_style(look::style_editor_save(c.theme, c.s.saving, true));
}

// Rectangle and Brush are the two values of one flag, so exactly one of them is drawn as current,
// even while both are disabled.
El tool_buttons(const Ctx& c) {
  const auto tool = [&](std::string_view id, std::string label, bool brush) {
    std::optional<Message> inner;
    if (c.enabled) inner = redact_msg(SetBrush{brush});
    return text_button(c, id, std::move(label), std::move(inner), c.m.brush == brush ? 1 : 0);
  };
  std::vector<El> items;
  items.push_back(tool("rectangle", "Rectangle", false));
  items.push_back(tool("brush", "Brush", true));
  return group_box(c, std::move(items), false);
}

// Lays out the title, drawing tools and view controls in one of three ways, depending on variant
// and width. redact_title_width reserves room for the same three cases, so a control added or
// resized here needs the same change there.
El header_block(const Ctx& c, float width) {
  auto title = look::label<Message>(redact_title(c.s, width), 22, ui::FontWeight::Bold, c.theme.text)
                   .id("redact-title")
                   .width(ui::Length::fill());
  std::vector<El> controls;
  if (c.s.inputs.size() >= 2) {
    controls.push_back(note(c, fmt::format("{} of {}", c.s.current_index + 1, c.s.inputs.size()), 10000).id("batch-label"));
    std::optional<Message> skip;
    // Does not ask for a preview, so an image that failed to load can still be passed over.
    if (!c.s.saving && !c.s.save_all_remaining) skip = msg::NextInput{};
    controls.push_back(text_button(c, "skip", "Skip", std::move(skip), 5));
  }
  controls.push_back(zoom_button(c, false));
  std::optional<Message> fit;
  if (c.enabled) fit = msg::ResetView{};
  // The fixed width keeps the row still while the label changes between "Fit" and a percentage. It
  // is also part of the 148 px in redact_title_width.
  controls.push_back(text_button(c, "fit", redact_zoom_label(c.s), std::move(fit), 5).width(ui::Length::fixed(72)));
  controls.push_back(zoom_button(c, true));
  auto controls_row = ui::row<Message>(std::move(controls)).spacing(8).align_y(ui::Align::Center);
  std::vector<El> items;
  if (!c.clean && !c.narrow) {
    items.push_back(std::move(title));
    items.push_back(tool_buttons(c));
    items.push_back(std::move(controls_row));
    return ui::row<Message>(std::move(items)).spacing(8).width(ui::Length::fill()).align_y(ui::Align::Center);
  }
  // The narrow clean window puts the controls on a second line, where a filling space pushes them
  // to the right. The cases left over share one row without tools: redact_view places them below
  // the header in the narrow Redact window, and regions_section shows them in the clean variant.
  if (c.clean && c.narrow) {
    items.push_back(std::move(title));
    std::vector<El> second;
    second.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
    second.push_back(std::move(controls_row));
    items.push_back(ui::row<Message>(std::move(second)).width(ui::Length::fill()));
    return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
  }
  items.push_back(std::move(title));
  items.push_back(std::move(controls_row));
  return ui::row<Message>(std::move(items)).spacing(8).width(ui::Length::fill()).align_y(ui::Align::Center);
}

// Shows one of three things: the image once there is a preview, a loading line while there is
// neither preview nor status text, or the failure with its reason.
El canvas_area(const Ctx& c, float width) {
  const ui::Color area = c.theme.dark ? ui::Color::rgb8(0x2A, 0x30, 0x3B) : ui::Color::rgb8(0xF2, 0xF4, 0xF8);
  if (c.s.preview) {
    // Both canvases share this one scene, so the picture and the interactive layer above it are
    // drawn from the same state. The upper layer holds the focus, which redact_hint looks for by
    // id.
    auto scene = std::make_shared<const RedactScene>(redact_scene(c.s));
    std::vector<El> layers;
    layers.push_back(ui::canvas<Message>(redact_preview_program(scene, c.theme.dark), ui::Length::fill(), ui::Length::fill())
                         .id("redact-preview"));
    layers.push_back(ui::canvas<Message>(redact_canvas_program(scene, c.theme.dark), ui::Length::fill(), ui::Length::fill())
                         .id(std::string(kRedactCanvasId))
                         .focusable(true));
    return ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fill());
  }
  std::vector<El> items;
  if (!c.s.status_text) {
    items.push_back(spinner(c, 24));
    items.push_back(look::label<Message>(fmt::format("Loading {}\u2026", elide(c.s.source_name, 14, FontFace::InterRegular, width - 420)),
                                         14, ui::FontWeight::Regular, c.theme.text));
  } else {
    const ui::Color alert = c.theme.dark ? ui::Color::rgb8(0xFF, 0x8A, 0x80) : ui::Color::rgb8(0xB4, 0x23, 0x18);
    items.push_back(icon(kIconAlert, 28, alert));
    items.push_back(look::label<Message>(
        fmt::format("Can\u2019t preview {}", elide(c.s.source_name, 14, FontFace::InterRegular, width - 440)), 14,
        ui::FontWeight::Regular, c.theme.text));
    // The wrap width does not fall below 200 px: a 600 px window would leave 160, so 200 is used.
    items.push_back(note(c, *c.s.status_text, std::max(width - 440.0, 200.0)).id("redact-preview-failure"));
    // With a single image there is nothing to skip to, so the way out is to close the window.
    if (c.s.inputs.size() < 2) {
      items.push_back(text_button(c, "close", "Close", Message(msg::Close{}), 4));
    } else {
      items.push_back(text_button(c, "skip", "Skip", Message(msg::NextInput{}), 4));
    }
  }
  auto column = ui::column<Message>(std::move(items)).spacing(c.s.status_text ? 8 : 12).align_x(ui::Align::Center);
  return ui::container<Message>(std::move(column))
      .padding(ui::Padding::all(20))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .style(look::ContainerStyle{area, std::nullopt, {}, std::nullopt});
}

El brush_section(const Ctx& c) {
  // A size of 0 means none has been set, so the default is shown. SetBrushSize clamps to the
  // minimum, so it is the model's starting state, not the slider, that this covers.
  const double size = c.m.brush_size == 0 ? kDefaultBrushSize : c.m.brush_size;
  std::vector<El> items;
  items.push_back(header(c, "BRUSH"));
  items.push_back(note(c, fmt::format("Size: {:.0f} px", size)).id("brush-size-label"));
  auto slider = ui::slider<Message>(kMinBrushSize, kMaxBrushSize, std::clamp(size, kMinBrushSize, kMaxBrushSize),
                                    look::redact_slider_input<Message>([](double v) { return redact_msg(SetBrushSize{v}); }))
                    .id("brush-size")
                    .step(1)
                    .height(ui::Length::fixed(16))
                    .own_keys(false)
                    .slider_style(look::style_inspector_slider(c.theme, c.enabled, c.focused("brush-size")));
  items.push_back(std::move(slider));
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
}

El style_section(const Ctx& c) {
  std::vector<El> items;
  items.push_back(header(c, "STYLE"));
  std::vector<El> chips;
  chips.push_back(chip_button(c, "solid", "Solid", c.m.style == RedactStyle::Solid, redact_msg(SetStyle{RedactStyle::Solid})));
  chips.push_back(chip_button(c, "pixelate", "Pixelate", c.m.style == RedactStyle::Pixelate, redact_msg(SetStyle{RedactStyle::Pixelate})));
  chips.push_back(chip_button(c, "blur", "Blur", c.m.style == RedactStyle::Blur, redact_msg(SetStyle{RedactStyle::Blur})));
  items.push_back(group_box(c, std::move(chips)));
  // Colour applies to the Solid style, so the other two show the warning in place of the colour
  // controls and end here.
  if (c.m.style != RedactStyle::Solid) {
    items.push_back(warning_row(c, "Not secure: hidden details can sometimes be recovered. Use Solid for private information.", "style-warning"));
    return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
  }
  // The presence of hex text is what marks custom mode. While it is set, Black and White are not
  // shown as selected even if the colour equals one of them; picking either clears the text and
  // closes the field.
  const bool hex = c.m.hex_text.has_value();
  std::vector<El> colours;
  colours.push_back(chip_button(c, "black", "Black", !hex && c.m.color == core::kParamBlack, redact_msg(SetColor{core::kParamBlack})));
  colours.push_back(chip_button(c, "white", "White", !hex && c.m.color == core::kParamWhite, redact_msg(SetColor{core::kParamWhite})));
  colours.push_back(chip_button(c, "custom", "Custom\u2026", hex, redact_msg(EditHex{})));
  items.push_back(ui::row<Message>(std::move(colours)).spacing(4).width(ui::Length::fill()));
  if (hex) {
    items.push_back(note(c, "RGB hex color"));
    std::function<Message(std::string)> input;
    if (c.enabled) input = look::redact_text_input<Message>([](std::string t) { return redact_msg(HexChanged{std::move(t)}); });
    items.push_back(look::ui_text_field<Message>("#RRGGBB", *c.m.hex_text, std::move(input))
                        .id(fmt::format("crop-{}-width", c.s.widget_serial))
                        .enabled(c.enabled));
    // The hint follows the typed text, not the colour, which redact_update leaves at the last
    // value that parsed.
    if (!redact_hex_text_ok(*c.m.hex_text)) items.push_back(note(c, "Enter six hexadecimal digits, e.g. #204060.").id("hex-hint"));
  }
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
}

El regions_section(const Ctx& c) {
  std::vector<El> items;
  items.push_back(header(c, "REGIONS"));
  // The clean header has no drawing tools, so they appear here together with the brush size. In
  // the Redact window, sections adds the brush part itself.
  if (c.clean) {
    items.push_back(tool_buttons(c));
    if (c.m.brush) items.push_back(brush_section(c));
  }
  const std::size_t n = c.m.regions.size();
  std::vector<El> line;
  line.push_back(note(c, fmt::format("{} {}", n, n == 1 ? "region" : "regions")).id("region-count").width(ui::Length::fill()));
  std::optional<Message> clear;
  if (c.enabled && n > 0) clear = redact_msg(ClearAll{});
  line.push_back(text_button(c, "clear", "Clear all", std::move(clear), 5));
  items.push_back(ui::row<Message>(std::move(line)).width(ui::Length::fill()).align_y(ui::Align::Center));
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
}

// The notes about detectors that could not run.
void problem_notes(const Ctx& c, std::vector<El>& items) {
  using engines::vision::DetectionKind;
  // Outcomes are looked at once the matching scan has run; before that they describe nothing. Both
  // the suggestion list and the clean sections end up here.
  if (c.m.faces_scanned) {
    const auto& faces = c.m.faces_outcome;
    const auto& codes = c.m.codes_outcome;
    if (faces.kind == DetectionKind::unavailable || codes.kind == DetectionKind::unavailable) {
      // This build detects faces and codes itself: an unavailable detector
      // says why (a missing face model), not that another system is needed.
      const auto& which = faces.kind == DetectionKind::unavailable ? faces : codes;
      items.push_back(note(c, which.message.empty() ? std::string(kNeedsMacos) : which.message).id("faces-note"));
    } else if (faces.kind != DetectionKind::none || codes.kind != DetectionKind::none) {
      items.push_back(note(c, "Couldn\u2019t detect faces or codes in this image.").id("faces-note"));
    }
  }
  if (c.m.text_scanned && c.m.text_outcome.kind != DetectionKind::none) {
    items.push_back(note(c, "Couldn\u2019t read text in this image.").id("text-note"));
  }
}

// The pairs must stay in RedactSuggestionKind order, the same order as suggestion_kind_name. The
// modulo wraps a value beyond the last kind instead of reading past the table.
std::string_view kind_word(RedactSuggestionKind kind, bool one) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"face", "faces"}, {"QR code", "QR codes"}, {"code", "codes"}, {"email", "emails"}, {"phone", "phones"},
      {"card", "cards"}, {"ID", "IDs"}, {"text region", "text regions"}, {"name", "names"}, {"address", "addresses"}};
  const auto& w = kWords[static_cast<std::size_t>(kind) % kSuggestionKindCount];
  return one ? w.first : w.second;
}

// Wording for the user. category_name supplies the short words used in widget ids, so this text
// can change without changing an id.
std::string_view category_label(RedactCategory category) {
  switch (category) {
    case RedactCategory::Faces: return "Faces";
    case RedactCategory::Names: return "Names and ID numbers";
    case RedactCategory::Cards: return "Card and bank numbers";
    case RedactCategory::Contacts: return "Emails and phone numbers";
    case RedactCategory::Addresses: return "Addresses";
    case RedactCategory::Codes: return "QR codes and barcodes";
  }
  return "Faces";
}

// Stacks the scrolling part of the inspector. The Redact window offers style, brush, suggestions
// and regions; the clean variant replaces the first three with its category switches.
El sections(const Ctx& c) {
  std::vector<El> items;
  if (!c.clean) {
    items.push_back(style_section(c));
    if (c.m.brush) items.push_back(brush_section(c));
    items.push_back(redact_suggestions_section(c.s, c.theme, c.enabled));
    items.push_back(regions_section(c));
    std::vector<El> privacy;
    privacy.push_back(header(c, "PRIVACY"));
    privacy.push_back(note(c, "Location and camera details are always removed from the redacted copy.").width(ui::Length::fill()));
    items.push_back(ui::column<Message>(std::move(privacy)).spacing(8).width(ui::Length::fill()));
  } else {
    items.push_back(redact_clean_sections(c.s, c.theme, c.enabled));
    items.push_back(regions_section(c));
  }
  // Status text appears here once there is a preview. Without one, canvas_area shows the same text
  // as the reason for the failure.
  if (c.s.preview && c.s.status_text) items.push_back(note(c, *c.s.status_text).id("redact-status"));
  return ui::column<Message>(std::move(items)).spacing(20).width(ui::Length::fill());
}

// Builds the fixed lower part of the inspector: output name, Reset and Save, and for the clean
// variant the batch button and the format chips as well. Saving needs both an enabled context and
// a model that redact_save_ready accepts.
El footer(const Ctx& c) {
  const bool ready = redact_save_ready(c.m);
  std::vector<El> output;
  output.push_back(header(c, "SAVES AS"));
  output.push_back(look::label<Message>(redact_output_line(c.s), 13, ui::FontWeight::Medium, c.theme.text).id("redact-output"));
  std::vector<El> buttons;
  std::optional<Message> reset;
  if (c.enabled) reset = msg::Reset{};
  buttons.push_back(text_button(c, "reset", "Reset", std::move(reset), 4).width(ui::Length::fill(1)));
  const std::string label = c.clean ? (c.s.saving ? "Saving clean copy\u2026" : "Save clean copy")
                                    : (c.s.saving ? "Saving redacted copy\u2026" : "Save redacted copy");
  buttons.push_back(save_button(c, label, c.enabled && ready));
  std::vector<El> block;
  block.push_back(ui::column<Message>(std::move(output)).spacing(8).width(ui::Length::fill()));
  block.push_back(ui::row<Message>(std::move(buttons)).spacing(8).width(ui::Length::fill()));
  // The Redact window is complete here; what follows is for the clean variant.
  if (!c.clean) {
    if (c.m.regions.empty() && c.s.preview) block.push_back(note(c, "Draw a box over what you want to hide.").id("save-hint"));
    return ui::column<Message>(std::move(block)).spacing(20).width(ui::Length::fill());
  }
  const std::size_t count = c.s.inputs.size(), index = c.s.current_index;
  if (c.s.save_all_remaining) {
    block.push_back(note(c, fmt::format("Cleaning {} of {}\u2026", index + 1, count)).id("cleaning-line"));
  } else if (index < count && count != index + 1) {
    std::optional<Message> all;
    if (c.enabled && ready) all = msg::SaveAllRemaining{};
    // The number includes the current image: with 5 inputs and index 1 the button reads "Clean all
    // 4", for the second image and the three after it.
    block.push_back(text_button(c, "clean-all", fmt::format("Clean all {}", count - index), std::move(all), 4)
                        .width(ui::Length::fill()));
  }
  std::vector<El> format;
  format.push_back(header(c, "FORMAT"));
  const auto chip = [&](std::string_view word, std::string label) {
    // The iterator is dereferenced in the message without a check, so a word passed to this helper
    // has to be an entry of kCleanFormatWords.
    const auto it = std::find(kCleanFormatWords.begin(), kCleanFormatWords.end(), word);
    return chip_button(c, fmt::format("format-{}", word), std::move(label), c.s.output_format == word,
                       msg::OutputFormatChosen{*it});
  };
  std::vector<El> first, second;
  first.push_back(chip("source", "Source"));
  first.push_back(chip("jpg", "JPG"));
  first.push_back(chip("png", "PNG"));
  second.push_back(chip("webp", "WebP"));
  second.push_back(chip("tiff", "TIFF"));
  format.push_back(ui::row<Message>(std::move(first)).spacing(4).width(ui::Length::fill()));
  format.push_back(ui::row<Message>(std::move(second)).spacing(4).width(ui::Length::fill()));
  // The format chips are built last but placed first, above the output name and the buttons.
  std::vector<El> all;
  all.push_back(ui::column<Message>(std::move(format)).spacing(8).width(ui::Length::fill()));
  all.push_back(ui::column<Message>(std::move(block)).spacing(20).width(ui::Length::fill()));
  return ui::column<Message>(std::move(all)).spacing(12).width(ui::Length::fill());
}

// Joins a divider line and the inspector column in a panel of fixed width. The sections scroll,
// while the caveat and the footer stay outside the scroll area, so the save button remains in view
// however long the list grows.
El inspector(const Ctx& c) {
  const ui::Color panel = c.theme.dark ? ui::Color::rgb8(0x22, 0x27, 0x31) : ui::Color::rgb8(0xFF, 0xFF, 0xFF);
  const ui::Color divider = c.theme.dark ? ui::Color::rgb8(0x2E, 0x34, 0x40) : ui::Color::rgb8(0xE3, 0xE7, 0xEE);
  std::vector<El> column;
  // The sections keep clear of the scroll bar.
  column.push_back(look::ui_scroll_area<Message>(ui::container<Message>(sections(c)).padding(ui::Padding{0, 14, 0, 0}).width(ui::Length::fill()),
                                                 "redact-inspector")
                       .height(ui::Length::fill()));
  if (c.clean) {
    std::vector<El> caveat;
    caveat.push_back(note(c, "Detection can miss things. Check the preview before sharing.").width(ui::Length::fill()));
    column.push_back(ui::column<Message>(std::move(caveat)).spacing(8).width(ui::Length::fill()));
  }
  column.push_back(footer(c));
  std::vector<El> row;
  row.push_back(ui::rule<Message>(divider, 1).width(ui::Length::fixed(1)).height(ui::Length::fill()));
  row.push_back(ui::container<Message>(ui::column<Message>(std::move(column)).spacing(20).width(ui::Length::fill()).height(ui::Length::fill()))
                    .padding(ui::Padding::all(20))
                    .width(ui::Length::fill())
                    .height(ui::Length::fill()));
  return ui::container<Message>(ui::row<Message>(std::move(row)).width(ui::Length::fill()).height(ui::Length::fill()))
      .width(ui::Length::fixed(kInspectorWidth))
      .height(ui::Length::fill())
      .style(look::ContainerStyle{panel, std::nullopt, {}, std::nullopt});
}

// Puts the left column and the side panel in one row. The left part fills what the side leaves
// over, and its 20 px padding on both sides is the 40 that redact_title_width subtracts.
EditorElement window_frame(const look::Theme& theme, std::vector<EditorElement> left, float spacing,
                           EditorElement side) {
  std::vector<EditorElement> root;
  root.push_back(ui::container<Message>(
                     ui::column<Message>(std::move(left)).spacing(spacing).width(ui::Length::fill()).height(ui::Length::fill()))
                     .padding(ui::Padding::all(20))
                     .width(ui::Length::fill())
                     .height(ui::Length::fill()));
  root.push_back(std::move(side));
  const ui::Color background = theme.dark ? ui::Color::rgb8(0x17, 0x1A, 0x20) : ui::Color::rgb8(0xF7, 0xF8, 0xFA);
  const ui::Color text = theme.dark ? ui::Color::rgb8(0xF1, 0xF4, 0xF8) : ui::Color::rgb8(0x18, 0x20, 0x2A);
  return ui::container<Message>(ui::row<Message>(std::move(root)).width(ui::Length::fill()).height(ui::Length::fill()))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .style(look::ContainerStyle{background, text, ui::Border{{}, 0, 16}, std::nullopt});
}

}  // namespace view_kit

using namespace view_kit;

// Gives the button height by id, with 34 as the default. text_button turns it into a size class,
// so a new height also needs a look at size_class.
float redact_button_height(std::string_view id) {
  if (id == "fit" || id == "skip" || id == "brush" || id == "rectangle" || id.starts_with("zoom-")) return 30;
  if (id == "save" || id == "reset" || id == "close") return 40;
  return 34;
}

bool redact_save_ready(const RedactState& model) { return redact_can_save(model); }

// Leading '#' signs are dropped, however many there are, and exactly six digits must remain:
// "#204060" and "204060" pass, "#2040" does not. The explicit character ranges avoid the
// classification functions, whose result is undefined for negative char values.
bool redact_hex_text_ok(std::string_view text) {
  while (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
  });
}

// Computes the room for the file name alone: the window minus the inspector, the padding, the
// header controls and the fixed words in front of the name. It has to mirror header_block.
double redact_title_width(const EditorState& s, float width) {
  const bool clean = s.redact && s.redact->model.clean;
  const bool narrow = width < kNarrowWidth;
  // Two zoom buttons of 30, the 72 px zoom label and two gaps of 8 make 148.
  double reserve = 148;
  // A batch adds the position label and the Skip button to the row; the 16 covers the two further
  // gaps.
  if (s.inputs.size() >= 2) {
    reserve += measure(fmt::format("{} of {}", s.current_index + 1, s.inputs.size()), 12, FontFace::InterRegular) +
               measure("Skip", 13, FontFace::InterMedium) + 20 + 16;
  }
  double w = static_cast<double>(width) - kInspectorWidth - 40;
  if (clean && narrow) {
    // the controls sit on their own line
  } else if (!clean && !narrow) {
    // The wide Redact header also holds the drawing tools, which the extra 160 px stand for.
    w -= reserve + 160;
  } else {
    w -= reserve;
  }
  const std::string word = fmt::format("{} \u00B7 ", clean ? "Clean for sharing" : "Redact");
  // The leading 8 is the gap between the title and what follows it in the row.
  w -= 8 + measure(word, 22, FontFace::InterBold);
  return std::max(w, 0.0);
}

// The name alone is shortened, so the words saying which variant is open stay whole in a small
// window.
std::string redact_title(const EditorState& s, float width) {
  const bool clean = s.redact && s.redact->model.clean;
  return fmt::format("{} \u00B7 {}", clean ? "Clean for sharing" : "Redact",
                     elide(s.source_name, 22, FontFace::InterBold, redact_title_width(s, width)));
}

std::string redact_zoom_label(const EditorState& s) {
  // No stored transform means the image is fitted to the view; otherwise a scale of 1.25 reads
  // "125 %".
  if (!s.view_transform) return "Fit";
  return fmt::format("{:.0f} %", s.view_transform->scale * 100);
}

// Keyboard shortcuts are mentioned while the canvas has the focus, pointer use otherwise, each
// with a shorter form for narrow windows.
std::string_view redact_hint(const EditorState& s, float width) {
  const bool narrow = width < kNarrowWidth;
  const bool canvas = s.focused_id == kRedactCanvasId;
  if (canvas && narrow) return "R box \u00B7 B brush \u00B7 Delete \u00B7 Ctrl+Z undo";
  if (canvas) return "R rectangle \u00B7 B brush \u00B7 Delete remove \u00B7 Ctrl+Z undo";
  if (narrow) return "Drag to cover \u00B7 Scroll to zoom";
  return "Drag to cover what you want to hide. Delete removes the selected box.";
}

std::string redact_output_line(const EditorState& s) {
  const std::string label = jobs::editor_saves_as_label(s.preview.has_value(), s.output_name_label, s.plan.output_folder);
  return elide(label, 13, FontFace::InterMedium, 259);
}

EditorElement redact_suggestions_section(const EditorState& s, const look::Theme& theme, bool enabled) {
  // The width passed here just makes narrow false, which nothing in this section reads. The
  // enabled flag computed by context is then replaced by the caller's.
  Ctx c = context(s, theme, kNarrowWidth);
  c.enabled = enabled;
  const RedactState& m = c.m;
  std::vector<El> items;
  items.push_back(header(c, "SUGGESTIONS"));
  if (m.scanning) {
    // The lines are indexed by the numeric value of the running scan kind; std::min keeps larger
    // values on the last entry.
    static constexpr std::string_view kProgress[] = {kProgressAll, "Scanning faces\u2026", "Scanning text\u2026"};
    std::vector<El> progress;
    progress.push_back(spinner(c, 12));
    progress.push_back(note(c, std::string(kProgress[std::min<std::size_t>(m.scan_running, 2)])).id("scan-progress"));
    items.push_back(ui::row<Message>(std::move(progress)).spacing(8).align_y(ui::Align::Center));
  }
  // Matches redact_update, which ignores a Scan message while a scan is running.
  const bool can_scan = enabled && !m.scanning;
  std::vector<El> scans;
  scans.push_back(text_button(c, "scan-faces", "Scan faces",
                              can_scan ? std::optional<Message>(redact_msg(Scan{kScanFacesAndCodes})) : std::nullopt, 4));
  scans.push_back(text_button(c, "scan-text", "Scan text",
                              can_scan ? std::optional<Message>(redact_msg(Scan{kScanText})) : std::nullopt, 4));
  items.push_back(ui::row<Message>(std::move(scans)).spacing(8));
  if (!m.auto_scan_done && !m.scanning) items.push_back(note(c, "Scan to find faces and private text.").id("scan-prompt"));
  std::function<Message(bool)> on_open;
  if (enabled) on_open = [](bool on) -> Message { return redact_msg(SetScanOnOpen{on}); };
  // A preference that has not been set counts as on, so the box starts ticked.
  items.push_back(checkbox(c, "scan-on-open", "Scan when Redact opens", m.scan_on_open.value_or(true), std::move(on_open)));

  using engines::vision::DetectionKind;
  // Tests the full suggestion list, not the pending groups. Once the user has accepted each
  // finding the groups are empty too, but saying that nothing was found would be wrong.
  if (m.auto_scan_done && !m.scanning && m.suggestions.empty()) {
    const bool face_problem = m.faces_outcome.kind != DetectionKind::none || m.codes_outcome.kind != DetectionKind::none;
    const bool text_problem = m.text_outcome.kind != DetectionKind::none;
    std::optional<std::string_view> line;
    // The two empty branches keep the line back when a scan had a problem, and they must stay
    // ahead of the success cases. If faces were scanned well but the text scan failed, no line is
    // chosen here and problem_notes reports the text instead.
    if (m.faces_scanned && face_problem) {
    } else if (m.faces_scanned && m.text_scanned && text_problem) {
    } else if (m.faces_scanned && m.text_scanned) {
      line = "No faces or private text found.";
    } else if (m.faces_scanned) {
      line = "No faces or codes found. Scan text to check for private text.";
    } else if (m.text_scanned && !text_problem) {
      line = "No private text found. Scan faces to check for faces and codes.";
    }
    if (line) items.push_back(plain_line(c, std::string(*line)).id("scan-nothing"));
  }
  // Holds pending suggestions, so a row disappears once its kind has been added or covered by
  // regions.
  const auto groups = redact_suggestion_groups(m);
  for (const SuggestionGroup& group : groups) {
    std::vector<El> row;
    row.push_back(note(c, fmt::format("{} {}", group.count, kind_word(group.kind, group.count == 1)))
                      .id(fmt::format("suggest-count-{}", suggestion_kind_name(group.kind)))
                      .width(ui::Length::fill()));
    std::optional<Message> add;
    // The kind travels as a plain byte; redact_update checks its range before casting it back.
    if (enabled) add = redact_msg(AddSuggestionGroup{static_cast<std::uint8_t>(group.kind)});
    row.push_back(text_button(c, fmt::format("suggest-{}", suggestion_kind_name(group.kind)), "Add", std::move(add), 5));
    items.push_back(ui::row<Message>(std::move(row)).width(ui::Length::fill()).align_y(ui::Align::Center));
  }
  if (!groups.empty()) {
    std::optional<Message> all;
    if (enabled) all = redact_msg(AddAllSuggestions{});
    items.push_back(text_button(c, "suggest-all", "Add all", std::move(all), 4).width(ui::Length::fill()));
  }
  if (m.text_hard_to_read) items.push_back(note(c, "Some numbers were hard to read. Check them carefully."));
  problem_notes(c, items);
  std::function<Message(bool)> on_names, on_all;
  if (enabled) {
    on_names = [](bool on) -> Message { return redact_msg(SetSuggestNames{on}); };
    on_all = [](bool on) -> Message { return redact_msg(SetSuggestAllText{on}); };
  }
  // The model stores the opposite of this tick: hide_names is true when the box is empty.
  items.push_back(checkbox(c, "names", "Name", !m.hide_names, std::move(on_names)));
  items.push_back(checkbox(c, "all-text", "Also suggest all other text", m.suggest_all_text, std::move(on_all)));
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
}

// Builds the category switches of the clean variant, the scan state and, if faces were found, the
// choice of face style.
EditorElement redact_clean_sections(const EditorState& s, const look::Theme& theme, bool enabled) {
  Ctx c = context(s, theme, kNarrowWidth);
  c.enabled = enabled;
  const RedactState& m = c.m;
  // Stands in when the model has no clean set, so the code below finds no items and needs no
  // further checks.
  const RedactCleanSet empty;
  const RedactCleanSet& clean = m.clean ? *m.clean : empty;
  std::vector<El> items;
  items.push_back(header(c, "CLEANS"));
  // A null toggle makes this a fixed tick: it tells the user what happens but cannot be switched
  // off.
  items.push_back(checkbox(c, "clean-location", "Location and camera details", true, nullptr));
  items.push_back(note(c, "Always removed"));
  if (m.scanning) {
    std::vector<El> progress;
    progress.push_back(spinner(c, 12));
    progress.push_back(note(c, std::string(kProgressAll)).id("scan-progress"));
    items.push_back(ui::row<Message>(std::move(progress)).spacing(8).align_y(ui::Align::Center));
  }
  // Counted from the detected items rather than the regions on show, so a category keeps its row
  // and number while it is off. With three faces found the label stays at "(3)" either way.
  std::array<std::size_t, kCategoryCount> counts{};
  for (const RedactCleanItem& item : clean.items) ++counts[static_cast<std::size_t>(item.category)];
  for (std::uint8_t i = 0; i < kCategoryCount; ++i) {
    if (counts[i] == 0) continue;
    const auto category = static_cast<RedactCategory>(i);
    const std::string id = fmt::format("clean-{}", category_name(category));
    std::function<Message(bool)> toggle;
    // The id and index are captured by value because the callback outlives this loop. The index
    // goes out as a byte, and redact_update checks its range.
    if (enabled) toggle = [id, i](bool on) -> Message { return focus_then(id, redact_msg(SetCategory{i, on})); };
    items.push_back(checkbox(c, id, fmt::format("{} ({})", category_label(category), counts[i]), clean.enabled[i],
                             std::move(toggle)));
  }
  if (m.auto_scan_done && !m.scanning && clean.items.empty()) {
    items.push_back(plain_line(c, "No faces or private text found.").id("scan-nothing"));
  }
  problem_notes(c, items);
  std::vector<El> out;
  out.push_back(ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill()));
  // Index 0 is the Faces category, the one category whose style can be chosen; category_style
  // gives the others Solid.
  if (counts[0] > 0) {
    std::vector<El> faces;
    faces.push_back(header(c, "FACES"));
    std::vector<El> chips;
    const auto chip = [&](std::string_view id, std::string label, RedactStyle style) {
      return chip_button(c, id, std::move(label), clean.face_style == style, redact_msg(SetFaceStyle{style}));
    };
    chips.push_back(chip("blur", "Blur", RedactStyle::Blur));
    chips.push_back(chip("pixelate", "Pixelate", RedactStyle::Pixelate));
    chips.push_back(chip("solid", "Solid", RedactStyle::Solid));
    faces.push_back(group_box(c, std::move(chips)));
    // Blur and Pixelate each get a warning of their own; Solid gets none.
    if (clean.face_style == RedactStyle::Blur) {
      faces.push_back(warning_row(c, "Blurred faces can sometimes be recovered. Use Solid for full privacy.", "faces-warning"));
    } else if (clean.face_style == RedactStyle::Pixelate) {
      faces.push_back(warning_row(c, "Pixelated faces can sometimes be recovered. Use Solid for full privacy.", "faces-warning"));
    }
    out.push_back(ui::column<Message>(std::move(faces)).spacing(8).width(ui::Length::fill()).id("faces-section").width(ui::Length::fill()));
  }
  return ui::column<Message>(std::move(out)).spacing(20).width(ui::Length::fill());
}

EditorElement redact_view(const EditorState& s, const look::Theme& theme, float width) {
  // Has to come before context, which dereferences s.redact. Without a redaction model the view is
  // an empty space.
  if (!s.redact) return ui::space<Message>(ui::Length::shrink(), ui::Length::shrink());
  const Ctx c = context(s, theme, width);
  std::vector<El> left;
  left.push_back(header_block(c, width));
  // Completes the narrow Redact layout, where header_block has left the drawing tools out.
  if (!c.clean && c.narrow) left.push_back(tool_buttons(c));
  left.push_back(canvas_area(c, width));
  // The hint describes working on the picture, so it waits for a preview. The large wrap width
  // keeps it on one line.
  if (s.preview) left.push_back(note(c, std::string(redact_hint(s, width)), 10000).id("redact-hint"));
  return window_frame(theme, std::move(left), 8, inspector(c));
}

EditorElement redact_view_element(const EditorState& s, const look::Theme& theme, ui::WindowSize size) {
  return redact_view(s, theme, static_cast<float>(size.width));
}

}  // namespace quorvanta::desktop::editor::redact
