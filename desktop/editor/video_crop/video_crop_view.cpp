/*
 * Builds the crop window's element tree from a read-only editor state. crop_view gathers the
 * state, the theme and two derived flags in a Scope, and the header, the canvas area and the
 * inspector are all built from it. Nothing is changed here: buttons send messages, mostly wrapped
 * in FieldSubmitted with the button's own id, and a button that may not act is built without one.
 * Whether video_crop is set decides between a picture's output size and format blocks and a
 * video's frame and size blocks.
 */
#include "desktop/editor/video_crop/video_crop_view.h"

#include <fmt/format.h>

#include <cmath>

#include "core/format/format_table.h"
#include "core/texts/text_fitting.h"
#include "core/texts/text_wrap.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/video_crop/video_crop.h"
#include "desktop/editor/video_crop/video_crop_canvas.h"
#include "desktop/editor/video_crop/video_crop_picture.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/look/annotate_styles.h"
#include "desktop/look/builders.h"

namespace quorvanta::desktop::editor::crop {
namespace {

constexpr std::size_t kAlertIcon = 78, kStepBackIcon = 14, kStepForwardIcon = 15;
constexpr look::ButtonKind kPlain = 0, kSelected = 1, kPrimary = 2, kToolbar = 5;
// The text width inside the inspector: 300 less its 20 px padding on both sides gives 260. It has
// to follow the padding set at the end of inspector().
constexpr double kPanelText = kInspectorWidth - 40;

// Holds references to the state and the theme, so it lives only as long as the crop_view call. A
// callback that runs later must copy what it needs, as crop_time_slider_style does.
struct Scope {
  const EditorState& s;
  const look::Theme& theme;
  look::AppPalette p;
  bool enabled;  // a picture is loaded and no save runs
  bool video;
};

EditorElement label(std::string text, float size, ui::FontWeight weight, ui::Color color) {
  return look::label<Message>(std::move(text), size, weight, color);
}

EditorElement section(const Scope& c, std::string text) {
  return label(std::move(text), 11, ui::FontWeight::SemiBold, c.p.text_secondary);
}

// Callers pass what is left of the window after fixed parts, which goes negative in a narrow
// window; the width is raised to at least 1 before the text is measured against it.
std::string fit_to(std::string_view text, double size, double width) {
  return core::elide_file_name(text, static_cast<std::uint32_t>(size), assets::FontFace::InterRegular,
                               std::max(width, 1.0));
}

// A text button that hands its action to the host with its id; inert
// without one.
EditorElement crop_text_button(const Scope& c, const std::string& id, std::string text,
                               std::optional<Message> action, look::ButtonKind kind, std::uint8_t size_class = 1) {
  std::optional<Message> press;
  if (action) press = Message(msg::FieldSubmitted{id, std::make_shared<const Message>(std::move(*action))});
  return look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::move(text), 0), c.theme, kind,
                                         c.s.focused_id == id, size_class, std::move(press))
      .id(id);
}

// Turns a condition into an optional action: when off, the result is empty and crop_text_button
// builds an inert button.
std::optional<Message> when(bool on, Message m) { return on ? std::optional<Message>(std::move(m)) : std::nullopt; }

// Without a view transform the picture is fitted and no number is shown. A scale of 0.333 reads
// "33 %", as the percentage is rounded to a whole number.
std::string zoom_text(const EditorState& s) {
  if (!s.view_transform) return "Fit";
  return fmt::format("{} %", static_cast<long long>(std::lround(s.view_transform->scale * 100)));
}

EditorElement header(const Scope& c, double width) {
  const std::size_t count = c.s.inputs.size();
  std::vector<EditorElement> right;
  // Width set aside for the controls at the right. The title is shortened by measured text width
  // before layout, so this sum must grow with whatever is added to `right`.
  double right_width = 148;
  if (count >= 2) {
    // current_index counts from zero: index 0 of three inputs reads "1 of 3".
    std::string position = fmt::format("{} of {}", c.s.current_index + 1, count);
    right_width += core::text_advance_width(position, 12) + core::text_advance_width("Skip", 13) + 16 + 36;
    right.push_back(label(std::move(position), 12, ui::FontWeight::Medium, c.p.text_secondary).id("crop-position"));
    right.push_back(crop_text_button(c, "skip", "Skip", when(!c.s.saving, msg::NextInput{}), kPlain, 0));
  }
  // 0.8 and 1.25 are reciprocals (0.8 × 1.25 = 1), so as factors one step out and one step in
  // cancel out.
  right.push_back(crop_text_button(c, "zoom-out", "\u2212", when(c.enabled, msg::ZoomBy{0.8}), kToolbar, 0));
  right.push_back(crop_text_button(c, "fit", zoom_text(c.s), when(c.enabled, msg::ResetView{}), kToolbar, 0));
  right.push_back(crop_text_button(c, "zoom-in", "+", when(c.enabled, msg::ZoomBy{1.25}), kToolbar, 0));
  const std::string prefix = "Crop \u00b7 ";
  // What remains for the file name: the window less the inspector, the 40 px of side padding, a
  // gap, the prefix and the right-hand controls. For a single input in a 1000 px window that is
  // 1000 − 300 − 40 − 8 − 148 = 504, less the measured prefix.
  const double room = width - kInspectorWidth - 40 - 8 - core::text_advance_width(prefix, 22) - right_width;
  std::vector<EditorElement> items;
  items.push_back(label(prefix + fit_to(c.s.source_name, 22, room), 22, ui::FontWeight::SemiBold, c.p.text)
                      .id("crop-title"));
  // The stretching space takes up the slack, which keeps the controls at the right edge however
  // short the title is.
  items.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
  for (auto& e : right) items.push_back(std::move(e));
  return ui::row<Message>(std::move(items)).spacing(8).align_y(ui::Align::Center).width(ui::Length::fill());
}

std::string hint_text(const Scope& c, double width) {
  // Measured on the whole window, not on the canvas: at 900 px the canvas column itself has only
  // 560 px left for the longer line.
  const bool wide = width >= 900;
  // The key hints appear only while the canvas is the focused control, since the pointer hints are
  // the useful ones otherwise. For video the key hint is the same at both widths.
  if (c.s.focused_id == "crop-canvas") {
    if (c.video) return "Arrows move 2 px \u00b7 Shift: 10 px \u00b7 Enter saves";
    return wide ? "Arrow keys move 1 px \u00b7 Shift: 10 px \u00b7 Tab edits size \u00b7 Enter saves \u00b7 Esc closes"
                : "Arrows move \u00b7 Shift: 10 px \u00b7 Enter saves";
  }
  return wide ? "Drag to crop \u00b7 Shift keeps ratio \u00b7 Space-drag pans \u00b7 Scroll to zoom"
              : "Drag to crop \u00b7 Scroll to zoom";
}

EditorElement canvas_area(const Scope& c, double width) {
  // The inner width of the left column, used here only to shorten file names in the placeholder. A
  // 1000 px window gives 660.
  const double area = width - kInspectorWidth - 40;
  std::vector<EditorElement> items;
  if (c.s.preview) {
    // One copy of the state serves both layers, so the picture and the overlay are drawn from the
    // same view and crop. The copy is taken on each build; later changes show only after the view
    // is built again.
    auto shared = std::make_shared<const EditorState>(c.s);
    std::vector<EditorElement> layers;
    // The picture goes in first and the overlay after it; the other order would put the picture
    // over the crop border and handles.
    layers.push_back(editor_picture_layer(shared, c.theme.dark, "crop-picture"));
    layers.push_back(crop_canvas_overlay(shared, c.theme.dark));
    items.push_back(ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fill()));
    items.push_back(label(hint_text(c, width), 12, ui::FontWeight::Regular, c.p.text_secondary).id("crop-hint"));
  } else {
    std::vector<EditorElement> placeholder;
    // Without a preview, the status text tells the two cases apart: none means the picture is
    // still loading, any text means that loading failed and gives the reason.
    if (!c.s.status_text) {
      placeholder.push_back(ui::canvas<Message>(std::make_shared<SpinnerCanvas<Message>>(c.p.text_secondary),
                                                ui::Length::fixed(24), ui::Length::fixed(24))
                                .id("crop-spinner"));
      placeholder.push_back(label(fmt::format("Loading {}\u2026", fit_to(c.s.source_name, 13, area - 80)), 13,
                                  ui::FontWeight::Regular, c.p.text_secondary)
                                .id("crop-loading"));
    } else {
      placeholder.push_back(ui::text<Message>(look::icon_text(kAlertIcon))
                                .font(ui::Font{"lucide", ui::FontWeight::Regular, 28, 1.3f})
                                .color(c.p.text_secondary));
      placeholder.push_back(label(fmt::format("Can\u2019t preview {}", fit_to(c.s.source_name, 14, area - 100)), 14,
                                  ui::FontWeight::Medium, c.p.text)
                                .id("crop-cant-preview"));
      placeholder.push_back(label(*c.s.status_text, 13, ui::FontWeight::Regular, c.p.danger).id("editor-status"));
      // After a failure a batch can go on to the next input, while a single input has nowhere to
      // go, so its button closes the window instead.
      if (c.s.inputs.size() >= 2) {
        placeholder.push_back(crop_text_button(c, "skip", "Skip", msg::NextInput{}, kPlain));
      } else {
        placeholder.push_back(crop_text_button(c, "close", "Close", msg::Close{}, kPlain));
      }
    }
    items.push_back(
        ui::container<Message>(ui::column<Message>(std::move(placeholder)).spacing(12).align_x(ui::Align::Center))
            .align_x(ui::Align::Center)
            .align_y(ui::Align::Center)
            .width(ui::Length::fill())
            .height(ui::Length::fill())
            .id("crop-placeholder"));
  }
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill()).height(ui::Length::fill());
}

// Buttons in rows of `per_row`, a short last row padded with empty cells.
EditorElement button_rows(std::vector<EditorElement> buttons, std::size_t per_row) {
  std::vector<EditorElement> rows;
  std::vector<EditorElement> row;
  auto flush = [&] {
    while (!row.empty() && row.size() < per_row) row.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
    if (!row.empty()) rows.push_back(ui::row<Message>(std::move(row)).spacing(6).width(ui::Length::fill()));
    // The row was moved from, which leaves its content unspecified; clearing it makes it empty for
    // the next buttons.
    row.clear();
  };
  for (auto& b : buttons) {
    row.push_back(std::move(b).width(ui::Length::fill()));
    if (row.size() == per_row) flush();
  }
  // Handles the unfinished last row. When the count divides evenly the row is already empty and
  // nothing is added.
  flush();
  return ui::column<Message>(std::move(rows)).spacing(6).width(ui::Length::fill());
}

EditorElement block(std::vector<EditorElement> items, std::string id) {
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill()).id(std::move(id));
}

EditorElement size_field(const Scope& c, bool width) {
  const std::string id = crop_size_field_id(c.s, width);
  // Stays empty while the editor is disabled, so the field is built without an edit callback.
  std::function<Message(std::string)> on_input;
  if (c.enabled) {
    if (width) {
      on_input = [](std::string t) -> Message { return msg::WidthEdited{std::move(t)}; };
    } else {
      on_input = [](std::string t) -> Message { return msg::HeightEdited{std::move(t)}; };
    }
  }
  auto field = look::ui_text_field<Message>("", width ? c.s.width_text : c.s.height_text, std::move(on_input));
  // Enter in the field reports only the field's id, with a null action, where the buttons send an
  // action along with theirs.
  field.on_submit = Message(msg::FieldSubmitted{id, nullptr});
  std::vector<EditorElement> items;
  items.push_back(label(width ? "Width (px)" : "Height (px)", 12, ui::FontWeight::Medium, c.p.text_secondary));
  items.push_back(std::move(field).id(id).width(ui::Length::fill()));
  return ui::column<Message>(std::move(items)).spacing(4).width(ui::Length::fill());
}

// A 30 × 30 px frame button; sends its step while enabled.
EditorElement crop_frame_step_button(const Scope& c, bool enabled, const std::string& id, std::size_t icon,
                                     double step, std::string tooltip) {
  std::optional<Message> press;
  if (enabled) {
    // The step is signed: frame_section passes a negative one for the previous frame. It is
    // wrapped with the button's id in the same way as the text buttons' actions.
    press = Message(msg::FieldSubmitted{id, std::make_shared<const Message>(video_frame_message({StepFrame{step}}))});
  }
  auto content = ui::container<Message>(look::lucide_icon<Message>(icon))
                     .align_x(ui::Align::Center)
                     .align_y(ui::Align::Center)
                     .width(ui::Length::fill())
                     .height(ui::Length::fill());
  return ui::button<Message>(std::move(content), std::move(press))
      .id(id)
      .width(ui::Length::fixed(30))
      .height(ui::Length::fixed(30))
      .tooltip(std::move(tooltip))
      .button_style(look::style_button_kind_active(c.theme, kPlain, c.s.focused_id == id))
      .focused_button_style(look::style_button_kind_active(c.theme, kPlain, true));
}

// The frame slider's look: the accent rail and handle, grey while disabled.
std::function<ui::SliderStyle(ui::ButtonStatus)> crop_time_slider_style(const Scope& c, bool enabled) {
  // The style function is called after this one has returned, so the palette and the dark flag are
  // captured by value; a captured Scope reference would dangle.
  const look::AppPalette p = c.p;
  const bool dark = c.theme.dark;
  return [p, dark, enabled](ui::ButtonStatus status) {
    ui::SliderStyle style;
    style.rail_height = 4;
    style.rail_radius = 2;
    style.handle_radius = 7;
    if (!enabled) {
      style.handle = dark ? ui::Color::rgb8(0xB0, 0xB9, 0xC8) : ui::Color::rgb8(0x56, 0x62, 0x74);
      // Both halves of the rail share one grey, so while disabled only the handle marks the
      // position.
      style.rail_filled = style.rail_empty = dark ? ui::Color::rgb8(0x2E, 0x34, 0x40) : ui::Color::rgb8(0xE3, 0xE7, 0xEE);
      return style;
    }
    style.rail_filled = p.accent;
    style.rail_empty = p.border;
    // Everything but Idle takes the hover accent, pressing included; pressing is told apart by the
    // 2 px ring set next.
    style.handle = status == ui::ButtonStatus::Idle ? p.accent : p.accent_hover;
    style.handle_border = ui::Border{p.surface, status == ui::ButtonStatus::Pressed ? 2.0f : 0.0f, 0};
    return style;
  };
}

// The frame slider with the time shown and the step buttons.
EditorElement frame_section(const Scope& c) {
  // Dereferences video_crop, so this may be called only for a video; inspector() does so in its
  // video branch alone.
  const VideoCropState& frames = *c.s.video_crop;
  // Needs the media info but not a loaded preview, unlike Scope::enabled, so the slider can work
  // before the first picture is there.
  const bool enabled = !c.s.saving && frames.media_info.has_value();
  // The tiny floor keeps the slider's range above zero when the length is zero or unknown, and
  // keeps the lower bound of the clamp below the upper one.
  const double duration = frames.media_info ? std::max(frames.media_info->duration(), 1e-6) : 1e-6;
  const double step = video_frame_step_size(frames);
  // std::clamp passes NaN through, so a time that is not finite becomes 0 first. A time of 12 s in
  // a 10 s video puts the handle at 10.
  const double value = std::clamp(std::isfinite(frames.frame_time) ? frames.frame_time : 0.0, 0.0, duration);
  std::function<Message(double)> on_change;
  if (enabled) on_change = [](double t) { return video_frame_message({SeekFrame{t}}); };
  std::vector<EditorElement> row;
  row.push_back(ui::slider<Message>(0, duration, value, std::move(on_change))
                    .step(step)
                    .slider_style(crop_time_slider_style(c, enabled))
                    .width(ui::Length::fill())
                    .id("frame-slider"));
  std::vector<EditorElement> controls;
  controls.push_back(label(media_time_format(frames.frame_time), 13, ui::FontWeight::Medium, c.p.text).id("frame-time"));
  controls.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
  // Both buttons use the slider's step size, so one press and one slider notch cover the same
  // time.
  controls.push_back(crop_frame_step_button(c, enabled, "frame-previous", kStepBackIcon, -step, "Previous frame"));
  controls.push_back(crop_frame_step_button(c, enabled, "frame-next", kStepForwardIcon, step, "Next frame"));
  std::vector<EditorElement> items;
  items.push_back(section(c, "FRAME"));
  items.push_back(ui::row<Message>(std::move(row)).width(ui::Length::fill()));
  items.push_back(ui::row<Message>(std::move(controls)).spacing(6).align_y(ui::Align::Center).width(ui::Length::fill()));
  return block(std::move(items), "crop-frame");
}

EditorElement inspector(const Scope& c) {
  std::vector<EditorElement> blocks;
  const ImageSize image = editor_image_size(c.s);
  {
    std::vector<EditorElement> buttons;
    for (std::size_t i = 0; i < std::size(kAspectLabels); ++i) {
      const std::string id = fmt::format("aspect-{}", kAspectLabels[i]);
      // The index doubles as the preset value, in the cast and in the comparison for the selected
      // look. kAspectLabels must therefore keep the order of AspectPreset.
      buttons.push_back(crop_text_button(c, id, std::string(kAspectLabels[i]),
                                         when(c.enabled, msg::AspectPresetChosen{static_cast<AspectPreset>(i)}),
                                         c.s.aspect_preset == i ? kSelected : kPlain));
    }
    std::vector<EditorElement> items;
    items.push_back(section(c, c.video ? "ASPECT" : "ASPECT RATIO"));
    items.push_back(button_rows(std::move(buttons), 4));
    blocks.push_back(block(std::move(items), "crop-aspect"));
  }
  // Only a picture has editable output fields and a format choice; a video shows its crop size as
  // plain text further down.
  if (!c.video) {
    std::vector<EditorElement> items;
    items.push_back(section(c, "OUTPUT SIZE"));
    std::vector<EditorElement> fields;
    fields.push_back(size_field(c, true));
    fields.push_back(size_field(c, false));
    items.push_back(ui::row<Message>(std::move(fields)).spacing(12).width(ui::Length::fill()));
    if (c.s.preview) {
      items.push_back(label(fmt::format("Source {} \u00d7 {} px \u00b7 original quality", image.width, image.height),
                            12, ui::FontWeight::Regular, c.p.text_secondary)
                          .id("crop-source-size"));
    }
    blocks.push_back(block(std::move(items), "crop-size"));

    // Indexed by the position in kFormatWords, so both lists must keep the same order and this one
    // needs an entry for each word there.
    static constexpr std::string_view kFormatLabels[] = {"Keep", "JPEG", "PNG", "WEBP", "TIFF"};
    std::vector<EditorElement> buttons;
    for (std::size_t i = 0; i < std::size(kFormatWords); ++i) {
      std::string text(kFormatLabels[i]);
      // Entry 0 keeps the source format. Once a picture is loaded the button names the format that
      // the lookup gives for it; until then it reads just "Keep".
      if (i == 0 && c.s.preview) {
        text = fmt::format("Keep {}", core::format_display_name(jobs::editor_output_format_lookup("source", c.s.preview->format)));
      }
      buttons.push_back(crop_text_button(c, fmt::format("format-{}", kFormatWords[i]), std::move(text),
                                         when(c.enabled, msg::OutputFormatChosen{kFormatWords[i]}),
                                         c.s.output_format == kFormatWords[i] ? kSelected : kPlain));
    }
    std::vector<EditorElement> format;
    format.push_back(section(c, "FORMAT"));
    format.push_back(button_rows(std::move(buttons), 3));
    format.push_back(label("HEIC encoder unavailable", 12, ui::FontWeight::Regular, c.p.text_secondary));
    blocks.push_back(block(std::move(format), "crop-format"));
  } else {
    blocks.push_back(frame_section(c));
    std::vector<EditorElement> items;
    items.push_back(section(c, "SIZE"));
    items.push_back(label(fmt::format("{} \u00d7 {} px", c.s.width_text, c.s.height_text), 13, ui::FontWeight::Regular,
                          c.p.text)
                        .id("crop-video-size"));
    // Shown only over an existing preview, because the canvas placeholder already reports loading
    // when there is none.
    if (c.s.preview && c.s.video_crop->frame_request_pending) {
      items.push_back(label("Loading frame\u2026", 12, ui::FontWeight::Regular, c.p.text_secondary));
    }
    // The same guard keeps the error from appearing twice: without a preview, the placeholder
    // shows it under the same id.
    if (c.s.preview && c.s.status_text) {
      items.push_back(label(*c.s.status_text, 12, ui::FontWeight::Regular, c.p.danger).id("editor-status"));
    }
    blocks.push_back(block(std::move(items), "crop-video-size-block"));
  }
  if (!c.video && c.s.preview && c.s.status_text) {
    // A picture's status text is wrapped beforehand to the 260 px the panel has for text.
    blocks.push_back(label(core::wrap_text_to_width(*c.s.status_text, 13, assets::FontFace::InterRegular, kPanelText), 13,
                           ui::FontWeight::Regular, c.p.danger)
                         .id("editor-status"));
  }
  {
    std::vector<EditorElement> items;
    items.push_back(section(c, "SAVES AS"));
    std::string name = jobs::editor_saves_as_label(c.s.preview.has_value(), c.s.output_name_label, c.s.plan.output_folder);
    // The text expected at the end of the label, cut off below so that only the name is shown.
    // "cat.png beside the original" becomes "cat.png": 27 characters less a tail of 20 leaves 7.
    const std::string tail = c.s.plan.output_folder
                                 ? fmt::format(" in {}", c.s.plan.output_folder->filename().string())
                                 : std::string(" beside the original");
    // A label that does not end in the tail stays whole, and the size test keeps one that consists
    // of nothing but the tail.
    if (name.size() > tail.size() && name.ends_with(tail)) name.resize(name.size() - tail.size());
    items.push_back(label(fit_to(name, 13, kPanelText), 13, ui::FontWeight::Regular, c.p.text).id("editor-output-name"));
    // A video also needs its frame request settled and a crop smaller than the frame. A picture
    // may be saved uncropped, since its size or format can still change. The c.video test comes
    // first because video_crop is empty for pictures.
    const bool can_save = c.enabled && (!c.video || (!c.s.video_crop->frame_request_pending && !crop_is_full_frame(c.s)));
    std::vector<EditorElement> content;
    if (c.s.saving) {
      content.push_back(ui::canvas<Message>(std::make_shared<SpinnerCanvas<Message>>(c.p.text_secondary),
                                            ui::Length::fixed(12), ui::Length::fixed(12)));
    }
    content.push_back(look::ui_styled_text<Message>(c.s.saving ? "Saving cropped copy\u2026" : "Save cropped copy", 0));
    std::optional<Message> press;
    // Wrapped by hand as crop_text_button would do it, since this button holds a row with a
    // spinner rather than plain text.
    if (can_save) press = Message(msg::FieldSubmitted{"save", std::make_shared<const Message>(msg::Save{})});
    items.push_back(look::ui_styled_button<Message>(ui::row<Message>(std::move(content)).spacing(8).align_y(ui::Align::Center),
                                                    c.theme, kPrimary, c.s.focused_id == "save", 2, std::move(press))
                        .width(ui::Length::fill())
                        .id("save"));
    items.push_back(crop_text_button(c, "reset", "Reset", when(c.enabled, msg::Reset{}), kPlain));
    // Says why Save is inert for an uncropped video. It is left out during a save, when the button
    // is inert for another reason.
    if (c.video && !c.s.saving && crop_is_full_frame(c.s)) {
      items.push_back(label(std::string(kFullFrameText), 12, ui::FontWeight::Regular, c.p.text_secondary)
                          .id("crop-full-frame"));
    }
    blocks.push_back(block(std::move(items), "crop-save"));
  }
  // The 20 px padding here is what kPanelText subtracts twice.
  auto column = ui::column<Message>(std::move(blocks)).spacing(20).padding(ui::Padding::all(20)).width(ui::Length::fill());
  return ui::container<Message>(look::ui_scroll_area<Message>(std::move(column), "crop-inspector"))
      .width(ui::Length::fixed(kInspectorWidth))
      .height(ui::Length::fill())
      .style(look::ContainerStyle{c.p.surface, c.p.text, ui::Border{c.p.border, 1, 0}, std::nullopt});
}

}  // namespace

EditorElement crop_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size) {
  // Controls that edit are open only with a preview and no save running. The palette is worked out
  // once here and shared by all the parts.
  const Scope c{state, theme, look::app_theme_palette(theme), state.preview.has_value() && !state.saving,
                state.video_crop.has_value()};
  const double width = size.width;
  std::vector<EditorElement> left;
  left.push_back(header(c, width));
  left.push_back(canvas_area(c, width));
  // The 20 px padding on both sides is the 40 that header() and canvas_area() subtract from the
  // window width; the three must change together.
  auto main = ui::container<Message>(
                  ui::column<Message>(std::move(left)).spacing(12).width(ui::Length::fill()).height(ui::Length::fill()))
                  .padding(ui::Padding::all(20))
                  .width(ui::Length::fill())
                  .height(ui::Length::fill());
  std::vector<EditorElement> columns;
  columns.push_back(std::move(main));
  // The inspector has a fixed width and the main column fills the rest, so a change in window
  // width goes to the canvas alone.
  columns.push_back(inspector(c));
  return ui::container<Message>(ui::row<Message>(std::move(columns)).width(ui::Length::fill()).height(ui::Length::fill()))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .style(look::ContainerStyle{c.p.background, c.p.text, {}, std::nullopt});
}

}  // namespace quorvanta::desktop::editor::crop
