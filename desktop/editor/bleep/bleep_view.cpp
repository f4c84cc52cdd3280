/*
 * Turns one EditorState into the bleep window's element tree and routes the messages back into
 * that state. bleep_view checks that the timeline and bleep states exist and picks the load panel
 * or the editor, so the private builders below it dereference both without checking again. The
 * controls only carry messages. bleep_offer passes a bleep message to bleep_update, and sends a
 * key's meaning through editor_update like any other message. bleep_plug_seams connects these
 * functions to the host.
 */
#include "desktop/editor/bleep/bleep_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "assets/fonts/fonts.h"
#include "core/texts/operation_titles.h"
#include "core/texts/text_fitting.h"
#include "desktop/editor/bleep/bleep_canvas.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/timeline/trim_update.h"
#include "desktop/editor/timeline/trim_view.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/look/bleep_styles.h"
#include "desktop/look/builders.h"
#include "desktop/look/pill_style.h"

namespace quorvanta::desktop::editor {
namespace {

using E = EditorElement;
using ui::FontWeight;

constexpr std::size_t kIconRemove = 68;  // "x"
// Applied on every side of the window. The literal 48 in bleep_view's title width is this padding
// twice, so the two must change together.
constexpr double kPadding = 24;

// Takes a packed 0xRRGGBB value: 0xB42318 gives red 180, green 35, blue 24.
ui::Color hex(std::uint32_t v) { return ui::Color::rgb8((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }
ui::Color hint_color(const look::Theme& theme) { return theme.dark ? hex(0xB0B9C8) : hex(0x566274); }
ui::Color error_color(const look::Theme& theme) { return theme.dark ? hex(0xFF8A80) : hex(0xB42318); }

E label(std::string text, float size, FontWeight weight, ui::Color color) {
  return look::label<Message>(std::move(text), size, weight, color);
}

Message bleep_message(BleepMessage m) { return msg::Bleep{std::move(m)}; }

// An index can outlast the list it points into, so a selection counts only while it is below the
// size. The indexing in bleep_waveform_section relies on this.
bool selection_inside(const BleepState& b) { return b.selected_bleep && *b.selected_bleep < b.bleeps.size(); }

bool can_edit(const EditorState& s) { return trim_can_edit(s); }

E sound_button(const EditorState& s, const look::Theme& theme, BleepSound sound) {
  const bool chosen = s.bleep->bleep_sound == sound;
  // Stays empty while editing is blocked, so the button then carries no message. The chosen
  // sound's own button still sends one.
  std::optional<Message> press;
  if (can_edit(s)) press = bleep_message(bleep::SetBleepSound{sound});
  return look::ui_text_button<Message>(sound == BleepSound::Tone ? "Tone" : "Silence", theme, chosen ? 1 : 0, 2,
                                       std::move(press))
      .id(std::string(sound == BleepSound::Tone ? kBleepToneId : kBleepSilenceId));
}

E save_control(const EditorState& s, const look::Theme& theme) {
  // With no passage marked there is nothing to bleep, so an empty list keeps the save control from
  // being ready.
  const bool ready = can_edit(s) && !s.bleep->bleeps.empty();
  return trim_save_control(s, theme, kBleepSaveId, "Save bleeped copy", "Saving bleeped copy…", ready);
}

E summary(const EditorState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  double marked = 0;
  // Lengths are added passage by passage: 1.0 to 2.5 and 4.0 to 4.5 show as 2.0 s. Overlapping
  // spans would count their shared part twice.
  for (const BleepSpan& b : s.bleep->bleeps) marked += b.end - b.start;
  std::string name = jobs::editor_saves_as_label(true, s.output_name_label, s.plan.output_folder);
  // Keeps the line from ending in a bare "saves as" while there is no name to show.
  if (name.empty()) name = "…";
  std::vector<E> parts;
  const std::size_t count = s.bleep->bleeps.size();
  // The count is a label of its own so that it can be heavier and darker than the rest. The next
  // text therefore starts with a space.
  parts.push_back(label(fmt::format("{}", count), 12, FontWeight::SemiBold, p.text));
  parts.push_back(label(fmt::format(" {} · {:.1f} s · saves as {}", core::count_word(count, "bleep", "bleeps"),
                                    std::max(marked, 0.0), name),
                        12, FontWeight::Regular, p.text_secondary));
  return ui::row<Message>(std::move(parts)).id(std::string(kBleepSummaryId)).align_y(ui::Align::Center);
}

// The limit outranks the key hint, so it shows even while the keys work.
std::string_view hint_text(const EditorState& s) {
  if (s.bleep->limit_reached) return kBleepLimitHint;
  // The keys while they work, from the start: B, I and O mark the first passage.
  if (s.trim->keys_active && can_edit(s)) return kBleepKeysHint;
  return kBleepDragHint;
}

// Lays the same controls out in one row or two. The width is the whole window's, padding included,
// because bleep_view passes it on unreduced.
E controls(const EditorState& s, const look::Theme& theme, double width) {
  std::vector<E> fields;
  fields.push_back(bleep_time_fields(s, theme, true));
  fields.push_back(bleep_time_fields(s, theme, false));
  auto field_row = ui::row<Message>(std::move(fields)).spacing(12).align_y(ui::Align::Center);
  // A stretching spacer that pushes what follows it to the right end of the row. It is a lambda
  // because each layout needs its own element to move in.
  const auto fill = [] { return ui::space<Message>(ui::Length::fill(), ui::Length::shrink()); };
  const auto row_of = [](std::vector<E> items) {
    return ui::row<Message>(std::move(items))
        .spacing(12)
        .align_y(ui::Align::Center)
        .height(ui::Length::fixed(40))
        .width(ui::Length::fill());
  };
  std::vector<E> rows;
  // Exactly one branch runs, so field_row is moved from once. A control added to one branch has to
  // be added to the other as well.
  if (width >= kBleepWideLayout) {
    std::vector<E> one;
    one.push_back(std::move(field_row));
    one.push_back(fill());
    one.push_back(sound_button(s, theme, BleepSound::Tone));
    one.push_back(sound_button(s, theme, BleepSound::Silence));
    one.push_back(look::ui_text_button<Message>("Reset", theme, 0, 2,
                                                can_edit(s) ? std::optional(bleep_message(bleep::ClearBleeps{})) : std::nullopt)
                      .id(std::string(kBleepResetId)));
    one.push_back(save_control(s, theme));
    rows.push_back(row_of(std::move(one)));
  } else {
    std::vector<E> first;
    first.push_back(std::move(field_row));
    rows.push_back(row_of(std::move(first)));
    std::vector<E> second;
    second.push_back(sound_button(s, theme, BleepSound::Tone));
    second.push_back(sound_button(s, theme, BleepSound::Silence));
    second.push_back(fill());
    second.push_back(look::ui_text_button<Message>("Reset", theme, 0, 2,
                                                   can_edit(s) ? std::optional(bleep_message(bleep::ClearBleeps{})) : std::nullopt)
                         .id(std::string(kBleepResetId)));
    second.push_back(save_control(s, theme));
    rows.push_back(row_of(std::move(second)));
  }
  return ui::column<Message>(std::move(rows)).spacing(12).width(ui::Length::fill()).id(std::string(kBleepControlsId));
}

}  // namespace

// The track is taken as inset by 8 on both sides, so a time lies at 8 + (width - 16) * time /
// duration. Subtracting 32 leaves room for the 24 wide button and a gap of 8. With width 816, end
// 5 and duration 10 the end lies at 408 and the button starts at 376.
double bleep_remove_button_x(double width, double end, double duration) {
  // The floors keep a section narrower than its insets from giving a negative track, and a
  // duration of 0 from dividing by zero.
  const double x = std::max(width - 16, 1.0) * end / std::max(duration, 0.001) + 8 - 32;
  // The upper bound is itself kept at 8 or more, since std::clamp is undefined when its low bound
  // exceeds its high one.
  return std::clamp(x, 8.0, std::max(width - 32, 8.0));
}

EditorElement bleep_time_fields(const EditorState& s, const look::Theme& theme, bool is_start) {
  if (!s.bleep) return ui::space<Message>(ui::Length::shrink(), ui::Length::shrink());
  const look::AppPalette p = look::app_theme_palette(theme);
  const BleepState& b = *s.bleep;
  // Typing needs an existing selected passage, no save under way and no failure text. Otherwise
  // the field is still built, but disabled and without handlers.
  const bool editable = selection_inside(b) && !s.saving && !s.status_text;
  std::function<Message(std::string)> on_input;
  if (editable) {
    on_input = look::bleep_time_input<Message>(is_start, [](std::string text, bool start) -> Message {
      return msg::Bleep{bleep::BleepTimeText{std::move(text), start}};
    });
  }
  // The ids come from the crop field helpers, width for Start and height for End, so a change to
  // either helper renames these fields too.
  auto input = ui::text_input<Message>("—", is_start ? b.bleep_start_text : b.bleep_end_text, std::move(on_input))
                   .id(is_start ? crop_width_field_id(s) : crop_height_field_id(s))
                   .font(ui::Font{"Inter", FontWeight::Regular, 13, 1.3f})
                   .padding(ui::Padding::symmetric(8, 10))
                   .width(ui::Length::fixed(120))
                   // The theme's text colour, so the dash of an empty field reads on either theme.
                   .color(editable ? p.text : p.text_secondary)
                   .enabled(editable);
  // Typing sends BleepTimeText with the raw text, while submitting sends this separate message,
  // which names only the field.
  if (editable) input.on_submit = bleep_message(bleep::BleepTimeSubmit{is_start});
  std::vector<E> items;
  items.push_back(label(is_start ? "Start" : "End", 12, FontWeight::Medium, p.text_secondary));
  items.push_back(std::move(input));
  return ui::row<Message>(std::move(items)).spacing(8).align_y(ui::Align::Center);
}

// The width must be the one the section is really laid out at. The canvas stretches by itself, but
// the remove button is placed from this number.
EditorElement bleep_waveform_section(const EditorState& s, const look::Theme& theme, double width) {
  auto model = std::make_shared<const BleepCanvasModel>(bleep_canvas_model(s, theme.dark));
  std::vector<E> layers;
  layers.push_back(ui::canvas<Message>(bleep_waveform_canvas(model), ui::Length::fill(), ui::Length::fill())
                       .id(std::string(kBleepWaveformId)));
  // The button goes away whenever its removal could not apply, and selection_inside makes the
  // indexing below valid.
  if (s.trim && s.bleep && selection_inside(*s.bleep) && !s.saving && !s.status_text) {
    const double end = s.bleep->bleeps[*s.bleep->selected_bleep].end;
    const double x = bleep_remove_button_x(width, end, timeline_duration(*s.trim));
    auto icon = ui::container<Message>(ui::text<Message>(look::icon_text(kIconRemove))
                                           .font(ui::Font{"lucide", FontWeight::Regular, 14, 1.3f}))
                    .align_x(ui::Align::Center)
                    .align_y(ui::Align::Center)
                    .width(ui::Length::fill())
                    .height(ui::Length::fill());
    // The style callback captures the theme by value because it may run after this function has
    // returned, when the reference could be gone.
    auto remove = ui::button<Message>(std::move(icon), bleep_message(bleep::RemoveBleep{}))
                      .id(std::string(kBleepRemoveId))
                      .width(ui::Length::fixed(24))
                      .height(ui::Length::fixed(24))
                      .tooltip("Remove bleep")
                      .button_style([theme](ui::ButtonStatus st) { return look::style_button_pill(theme, st, false, 0); });
    // The button is positioned by padding its full-size container, with x as the left padding.
    std::vector<E> place;
    place.push_back(std::move(remove));
    // Only the button takes the pointer; the rest of the layer lets it
    // through to the waveform.
    layers.push_back(ui::container<Message>(ui::row<Message>(std::move(place)))
                         .padding(ui::Padding{28, 0, 0, static_cast<float>(x)})
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .pass_through(true));
  }
  return ui::stack<Message>(std::move(layers))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .id(std::string(kBleepSectionId));
}

EditorElement bleep_view(const EditorState& s, const look::Theme& theme, double width) {
  if (!s.trim || !s.bleep) return ui::space<Message>();
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<E> column;
  // Measured in the title's own font and size, so the file name is shortened to what is left
  // beside the prefix. A window 600 wide with a prefix of 80 leaves 472.
  const double prefix = core::embedded_text_width("Bleep · ", 22, assets::FontFace::InterBold);
  const std::string name =
      core::elide_file_name(s.source_name, 22, assets::FontFace::InterBold, std::max(width - 48 - prefix, 0.0));
  column.push_back(label("Bleep · " + name, 22, FontWeight::Bold, p.text).id(std::string(kBleepTitleId)));

  // A failure text brings up the load panel even when the timeline has loaded, so a failure hides
  // the editor.
  if (s.status_text || !timeline_loaded(*s.trim)) {
    column.push_back(trim_load_panel(s, theme));
  } else {
    column.push_back(trim_frame_step_row(s, theme, kBleepStepBackId, kBleepStepForwardId));
    // The section lies inside the padding, so it gets the reduced width: 1060 becomes 1012.
    column.push_back(bleep_waveform_section(s, theme, std::max(width - 2 * kPadding, 0.0)));
    column.push_back(controls(s, theme, width));
    column.push_back(summary(s, theme));
    column.push_back(label(std::string(hint_text(s)), 12, FontWeight::Regular, hint_color(theme)).id(std::string(kBleepHintId)));
    if (s.bleep->save_hint) {
      column.push_back(label(*s.bleep->save_hint, 12, FontWeight::Regular, error_color(theme)).id(std::string(kBleepSaveHintId)));
    }
  }
  return ui::container<Message>(
             ui::column<Message>(std::move(column)).spacing(16).width(ui::Length::fill()).height(ui::Length::fill()))
      .padding(ui::Padding::all(static_cast<float>(kPadding)))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .style(ui::ContainerStyle{p.background, p.text, {}, std::nullopt});
}

// Fits bleep_view to the seam's signature; the height is not used.
EditorElement bleep_view_element(const EditorState& state, const look::Theme& theme, ui::WindowSize size) {
  return bleep_view(state, theme, size.width);
}

// An empty result means the message was not taken. EditorTask::none() means it was handled with
// nothing further to run.
std::optional<EditorTask> bleep_offer(EditorHost& host, ui::WindowId window, const Message& message) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end() || !it->second.bleep || !it->second.trim) return std::nullopt;
  EditorState& s = it->second;
  if (const auto* m = std::get_if<msg::Bleep>(&message.value)) {
    bleep_update(*s.bleep, m->message, *s.trim);
    return EditorTask::none();
  }
  if (const auto* key = std::get_if<msg::KeyWithFocus>(&message.value)) {
    auto meant = bleep_key_message(*s.bleep, *s.trim, key->key, key->modifiers);
    // A key without a meaning here still counts as taken, so it is not reported as unhandled.
    if (!meant) return EditorTask::none();
    // A key is handled as the control that sends the same message.
    if (auto* own = std::get_if<BleepMessage>(&*meant)) return editor_update(host, window, msg::Bleep{std::move(*own)});
    // The variant holds a timeline message once the bleep case is ruled out; std::get would throw
    // on anything else.
    return editor_update(host, window, msg::Trim{std::get<TimelineMessage>(std::move(*meant))});
  }
  return std::nullopt;
}

void bleep_plug_seams(EditorSeams& seams) {
  seams.bleep_update = bleep_offer;
  seams.bleep_view = bleep_view_element;
  seams.check_bleeps = [](const BleepState& state, const MediaTimeline& timeline) {
    return check_bleeps(state, timeline_duration(timeline));
  };
  // The capture copies the earlier callback before the assignment replaces it, so resets plugged
  // in before this one still run, and run first.
  seams.reset_tool_states = [earlier = seams.reset_tool_states](EditorState& s) {
    if (earlier) earlier(s);
    // The state is replaced, not removed: a bleep window stays one after a reset, and other
    // windows do not gain a bleep state.
    if (s.bleep) s.bleep = BleepState{};
  };
}

}  // namespace quorvanta::desktop::editor
