/*
 * Builds the trim window as a fresh element tree from the editor state; its controls answer
 * through messages alone. trim_view lays the parts out from top to bottom and makes one canvas
 * model that the preview, overlay, filmstrip and timeline canvases share. trim_can_edit is the
 * common gate: when it says no, the time fields, step buttons, Reset, save button and silence box
 * get no message to send. The step row and the save control take their ids as arguments, so
 * another view can place them under its own. The load panel covers the picture while there is none
 * and carries the failure text.
 */
#include "desktop/editor/timeline/trim_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "assets/fonts/fonts.h"
#include "core/texts/text_fitting.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/timeline/trim_canvas.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/look/builders.h"
#include "desktop/look/pill_style.h"

namespace quorvanta::desktop::editor {
namespace {

using E = EditorElement;
using ui::FontWeight;

constexpr std::size_t kIconStepBack = 14, kIconStepForward = 15, kIconAlert = 78;

// Splits 0xRRGGBB into its three bytes and ignores the bits above them: 0x2E3440 gives red 46,
// green 52, blue 64.
ui::Color hex(std::uint32_t v) { return ui::Color::rgb8((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

E label(std::string text, float size, FontWeight weight, ui::Color color) {
  return look::label<Message>(std::move(text), size, weight, color);
}

E spinner(const look::Theme& theme, float side) {
  const look::AppPalette p = look::app_theme_palette(theme);
  return ui::canvas<Message>(std::make_shared<SpinnerCanvas<Message>>(p.text_secondary), ui::Length::fixed(side),
                             ui::Length::fixed(side));
}

// Without a timeline there is no frame step to ask for, so 0.1 s stands in; the step buttons are
// disabled then, since trim_can_edit needs the timeline too.
double timeline_step(const EditorState& s) { return s.trim ? timeline_frame_step(*s.trim) : 0.1; }

E summary(const EditorState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  // Until the media is known there is no duration to state. The empty element keeps the summary's
  // id, so the id can be found in both cases.
  if (!s.trim || !s.trim->timeline_media) return ui::space<Message>(ui::Length::shrink(), ui::Length::shrink()).id(std::string(kTrimSummaryId));
  const MediaTimeline& t = *s.trim;
  // The label can be empty; an ellipsis then holds the name's place, so the sentence does not end
  // after "saves as".
  std::string name = jobs::editor_saves_as_label(true, s.output_name_label, s.plan.output_folder);
  if (name.empty()) name = "…";
  std::vector<E> parts;
  parts.push_back(label("Keeps ", 12, FontWeight::Regular, p.text_secondary));
  // The kept length is the end minus the start of the range: 2.0 to 7.5 in a 10 s clip reads
  // "Keeps 5.5 s of 10.0 s".
  parts.push_back(label(fmt::format("{:.1f} s", t.range_end - t.range_start), 12, FontWeight::SemiBold, p.text));
  parts.push_back(label(fmt::format(" of {:.1f} s · saves as {}", timeline_duration(t), name), 12, FontWeight::Regular,
                        p.text_secondary));
  return ui::row<Message>(std::move(parts)).id(std::string(kTrimSummaryId)).align_y(ui::Align::Center);
}

E save_control(const EditorState& s, const look::Theme& theme) {
  // The order matters: trim_can_edit is false without a timeline, which makes the dereference
  // after it valid. An untrimmed range leaves the button disabled, as there is nothing to cut.
  const bool ready = trim_can_edit(s) && timeline_trimmed(*s.trim);
  return trim_save_control(s, theme, kTrimSaveId, "Save trimmed copy", "Saving trimmed copy…", ready);
}

E reset_button(const EditorState& s, const look::Theme& theme) {
  std::optional<Message> press;
  // With no message set, the button is drawn but a press sends nothing.
  if (trim_can_edit(s)) press = Message(msg::Reset{});
  return look::ui_text_button<Message>("Reset", theme, 0, 2, std::move(press)).id(std::string(kTrimResetId));
}

// Dereferences the timeline without a check, so the caller must have made sure that it exists, as
// trim_view does first.
E timeline_section(const EditorState& s, const look::Theme& theme, const std::shared_ptr<const TrimCanvasModel>& model) {
  const bool audio = s.trim->audio_only;
  // An audio file has no picture above the timeline, so the timeline takes the free height; beside
  // a video it keeps 120 and leaves the rest to the picture. The container below follows the same
  // choice, as a filling canvas needs a parent that fills.
  const ui::Length height = audio ? ui::Length::fill() : ui::Length::fixed(120);
  std::vector<E> layers;
  // The order of the layers is the order of drawing: the filmstrip lies at the bottom and the
  // timeline canvas, which takes the presses, is on top.
  layers.push_back(ui::canvas<Message>(trim_filmstrip_canvas(model), ui::Length::fill(), height).id("trim-filmstrip"));
  // A press on the timeline takes the keyboard from the Start and End
  // fields, so that its keys work again.
  layers.push_back(ui::canvas<Message>(trim_timeline_canvas(model), ui::Length::fill(), height)
                       .id(std::string(kTrimTimelineCanvasId))
                       .focusable(true));
  const ui::ContainerStyle card{theme.dark ? hex(0x222731) : hex(0xFFFFFF), std::nullopt,
                                ui::Border{theme.dark ? hex(0x2E3440) : hex(0xE3E7EE), 1, 12}, std::nullopt};
  return ui::container<Message>(ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(height))
      .padding(ui::Padding{12, 20, 12, 20})
      .width(ui::Length::fill())
      .height(audio ? ui::Length::fill() : ui::Length::shrink())
      .style(card);
}

}  // namespace

EditorElement trim_frame_step_button(const look::Theme& theme, std::size_t icon, std::string tooltip, std::string id,
                                     double step, bool enabled) {
  // The message is set only when enabled. A negative step moves back and a positive one forward;
  // the sign comes from the caller.
  std::optional<Message> press;
  if (enabled) press = Message(msg::Trim{timeline::StepBy{step}});
  auto content = ui::container<Message>(look::lucide_icon<Message>(icon))
                     .align_x(ui::Align::Center)
                     .align_y(ui::Align::Center)
                     .width(ui::Length::fill())
                     .height(ui::Length::fill());
  return ui::button<Message>(std::move(content), std::move(press))
      .id(std::move(id))
      .width(ui::Length::fixed(30))
      .height(ui::Length::fixed(30))
      .tooltip(std::move(tooltip))
      .button_style([theme](ui::ButtonStatus s) { return look::style_button_pill(theme, s, false, 0); });
}

EditorElement trim_frame_step_row(const EditorState& s, const look::Theme& theme, std::string_view back_id,
                                  std::string_view forward_id) {
  // Both buttons share one step and differ only in its sign: with a step of 0.04 s they send
  // StepBy of -0.04 and 0.04.
  const double step = timeline_step(s);
  const bool edit = trim_can_edit(s);
  std::vector<E> steps;
  steps.push_back(trim_frame_step_button(theme, kIconStepBack, "Previous frame", std::string(back_id), -step, edit));
  steps.push_back(trim_frame_step_button(theme, kIconStepForward, "Next frame", std::string(forward_id), step, edit));
  return ui::row<Message>(std::move(steps)).spacing(8);
}

EditorElement trim_save_control(const EditorState& s, const look::Theme& theme, std::string_view id,
                                std::string_view text, std::string_view saving_text, bool ready) {
  const look::AppPalette p = look::app_theme_palette(theme);
  // The running save is tested before `ready`, because trim_can_edit is false during a save and
  // the button would otherwise just look disabled. The row with the spinner takes the button's id,
  // so the control is found under one id in both states.
  if (s.saving) {
    std::vector<E> items;
    items.push_back(spinner(theme, 18));
    items.push_back(label(std::string(saving_text), 13, FontWeight::SemiBold, p.text));
    return ui::row<Message>(std::move(items)).spacing(8).align_y(ui::Align::Center).id(std::string(id));
  }
  // The message and the style below both follow `ready`, so a button that looks primary is also
  // one that can be pressed.
  std::optional<Message> press;
  if (ready) press = Message(msg::Save{});
  auto content = ui::container<Message>(label(std::string(text), 13, FontWeight::SemiBold, p.on_accent))
                     .padding(ui::Padding::symmetric(0, 16))
                     .align_y(ui::Align::Center)
                     .height(ui::Length::fill());
  auto button = ui::button<Message>(std::move(content), std::move(press))
                    .id(std::string(id))
                    .height(ui::Length::fixed(40));
  if (ready) {
    // The style function is kept in the element and runs after this call has returned, so it holds
    // its own copy of the theme rather than the reference.
    return std::move(button).button_style([theme](ui::ButtonStatus st) { return look::style_primary_fixed(theme, st); });
  }
  return std::move(button).button_style(
      [theme](ui::ButtonStatus st) { return look::style_button_colors(theme, st, 3, false); });
}

bool trim_can_edit(const EditorState& s) {
  // The timeline is tested first, as the next term dereferences it. A status text blocks editing
  // even when the media has loaded.
  return s.trim && s.trim->timeline_media && !s.saving && !s.status_text;
}

EditorElement trim_time_field(const EditorState& s, const look::Theme& theme, bool is_start) {
  const look::AppPalette p = look::app_theme_palette(theme);
  // Loaded and editable are separate questions. During a save the media is still loaded, so the
  // field keeps its time format as placeholder but takes no input; before the load the placeholder
  // is a dash.
  const bool loaded = s.trim && s.trim->timeline_media;
  const bool editable = trim_can_edit(s);
  // The text comes from the state as it was typed, not from the range, so a half-written time such
  // as "0:0" survives the next rebuild of the view.
  const std::string value = s.trim ? (is_start ? s.trim->start_text : s.trim->end_text) : std::string();
  // The same handler serves both fields; `is_start` travels in the message and tells the receiver
  // which end was typed.
  std::function<Message(std::string)> on_input = [is_start](std::string text) -> Message {
    return msg::Trim{timeline::TimeTextEdited{std::move(text), is_start}};
  };
  // The two fields use the id functions of the crop editor's fields: width for Start and height
  // for End. Code that looks the fields up by id must use the same functions.
  auto input = ui::text_input<Message>(loaded ? "0:00.00" : "—", value, editable ? on_input : nullptr)
                   .id(is_start ? crop_width_field_id(s) : crop_height_field_id(s))
                   .font(ui::Font{"Inter", FontWeight::Regular, 14, 1.3f})
                   .padding(ui::Padding::symmetric(8, 10))
                   .width(ui::Length::fixed(120))
                   // The theme's text colour, so the dash of an empty field reads on either theme.
                   .color(editable ? p.text : p.text_secondary)
                   .enabled(editable);
  // Typing and submitting are separate messages: each keystroke sends the text, while a submit
  // carries only which field it was, so the text must already be in the state.
  if (editable) input.on_submit = Message(msg::Trim{timeline::TimeTextSubmitted{is_start}});
  std::vector<E> items;
  items.push_back(label(is_start ? "Start" : "End", 12, FontWeight::Medium, p.text_secondary));
  items.push_back(std::move(input));
  return ui::row<Message>(std::move(items)).spacing(8).align_y(ui::Align::Center);
}

EditorElement trim_load_panel(const EditorState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  E panel;
  // No status text means that the load is still running; a status text means that it failed, and
  // the panel names the file and gives the reason.
  if (!s.status_text) {
    std::vector<E> items;
    items.push_back(spinner(theme, 24));
    items.push_back(label(fmt::format("Loading {}…", s.source_name), 14, FontWeight::Regular, p.text));
    panel = ui::row<Message>(std::move(items)).spacing(8).align_y(ui::Align::Center);
  } else {
    // With two inputs or more the failed one can be passed over, so the button reads "Skip" and
    // sends NextInput. A single input leaves nothing to go on to, so it reads "Close" and closes
    // the editor.
    const bool batch = s.inputs.size() >= 2;
    std::vector<E> items;
    items.push_back(ui::text<Message>(look::icon_text(kIconAlert))
                        .font(ui::Font{"lucide", FontWeight::Regular, 28, 1.3f})
                        .color(theme.danger));
    items.push_back(label(fmt::format("Can\u2019t preview {}", s.source_name), 14, FontWeight::SemiBold, p.text));
    items.push_back(label(*s.status_text, 12, FontWeight::Regular, p.text_secondary).id("trim-status"));
    items.push_back(look::ui_styled_button<Message>(label(batch ? "Skip" : "Close", 13, FontWeight::Medium, p.text), theme,
                                                    0, false, 2,
                                                    batch ? Message(msg::NextInput{}) : Message(msg::Close{}))
                        .id(batch ? "trim-skip" : "trim-close"));
    panel = ui::column<Message>(std::move(items)).spacing(8).align_x(ui::Align::Center);
  }
  return ui::container<Message>(std::move(panel))
      .id(std::string(kTrimLoadPanelId))
      .padding(ui::Padding::all(8))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center);
}

EditorElement trim_view(const EditorState& s, const look::Theme& theme, ui::WindowSize size) {
  const look::AppPalette p = look::app_theme_palette(theme);
  // Everything below reads the timeline through a reference, so a state without one ends here with
  // an empty element.
  if (!s.trim) return ui::space<Message>();
  const MediaTimeline& t = *s.trim;
  const bool loaded = t.timeline_media.has_value();
  const bool edit = trim_can_edit(s);
  const double width = size.width;
  // The model is built once for each call and shared as const, so all canvases of one tree show
  // the same moment of the state, and it lives as long as a canvas holds it.
  auto model = std::make_shared<const TrimCanvasModel>(trim_canvas_model(s, theme.dark));

  std::vector<E> column;
  // Title: the name shortened in the middle to what fits beside "Trim · ".
  const double prefix = core::embedded_text_width("Trim · ", 22, assets::FontFace::InterBold);
  // 48 is the padding of 24 on both sides of the window. In a window 800 wide with a prefix of 80,
  // the name gets 672; a window too narrow gives 0 instead of a negative width.
  const std::string name =
      core::elide_file_name(s.source_name, 22, assets::FontFace::InterBold, std::max(width - 48 - prefix, 0.0));
  column.push_back(label("Trim · " + name, 22, FontWeight::Bold, p.text).id("trim-title"));

  if (!t.audio_only) {
    std::vector<E> layers;
    layers.push_back(ui::canvas<Message>(trim_preview_canvas(model), ui::Length::fill(), ui::Length::fill()).id("trim-preview"));
    layers.push_back(ui::canvas<Message>(trim_overlay_canvas(model), ui::Length::fill(), ui::Length::fill()).id("trim-overlay"));
    // For a video the panel stays until the first frame is there, not just until the media is
    // loaded, so no bare canvas shows in between. The empty element in the other branch keeps the
    // stack at three layers.
    if (s.status_text || !t.current_frame) {
      layers.push_back(trim_load_panel(s, theme));
    } else {
      layers.push_back(ui::space<Message>());
    }
    column.push_back(ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fill()));
  } else if (s.status_text || !loaded) {
    column.push_back(trim_load_panel(s, theme));
  }

  column.push_back(trim_frame_step_row(s, theme, kTrimStepBackId, kTrimStepForwardId));

  column.push_back(timeline_section(s, theme, model));

  std::vector<E> controls;
  std::vector<E> fields;
  fields.push_back(trim_time_field(s, theme, true));
  fields.push_back(trim_time_field(s, theme, false));
  controls.push_back(ui::row<Message>(std::move(fields)).spacing(12).align_y(ui::Align::Center));
  const bool wide = size.width >= kTrimWideLayout;
  if (wide) {
    controls.push_back(ui::container<Message>(summary(s, theme)).width(ui::Length::fill()).align_y(ui::Align::Center));
  } else {
    // In a narrow window the filling space takes the summary's place and pushes Reset and the save
    // button to the right edge. The summary then follows below the controls as a row of its own,
    // so it appears exactly once at either width.
    controls.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
  }
  controls.push_back(reset_button(s, theme));
  controls.push_back(save_control(s, theme));
  column.push_back(ui::row<Message>(std::move(controls))
                       .spacing(12)
                       .align_y(ui::Align::Center)
                       .height(ui::Length::fixed(40))
                       .width(ui::Length::fill())
                       .id(std::string(kTrimControlsId)));
  if (!wide) column.push_back(summary(s, theme));

  if (t.audio_only) {
    // The box is tied to the same edit gate as the other controls; when locked it still shows the
    // current choice.
    std::function<Message(bool)> toggle = [](bool on) -> Message { return msg::Trim{timeline::SetRemoveSilence{on}}; };
    column.push_back(ui::checkbox<Message>("Also trim silence at the edges", t.remove_silence, edit ? toggle : nullptr)
                         .id(std::string(kTrimSilenceId))
                         .enabled(edit));
  }

  // The keys while they work, whatever the range: they choose it too.
  const bool hint_keys = t.keys_active && edit;
  column.push_back(label(hint_keys ? "I start · O end · ← → step · ⇧ one second"
                                   : "Drag the handles to choose the part to keep.",
                         12, FontWeight::Regular, theme.dark ? hex(0xB0B9C8) : hex(0x566274))
                       .id(std::string(kTrimHintId)));

  return ui::container<Message>(ui::column<Message>(std::move(column)).spacing(16).width(ui::Length::fill()).height(ui::Length::fill()))
      .padding(ui::Padding::all(24))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .style(ui::ContainerStyle{p.background, p.text, {}, std::nullopt});
}

}  // namespace quorvanta::desktop::editor
