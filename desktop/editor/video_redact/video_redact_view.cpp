/*
 * Builds the editor's window as an element tree from a const EditorState, so nothing here changes
 * the state; controls act by the messages they carry. video_redact_view first works out one View
 * (what may be edited, whether the frame may be moved, the selected box), and the section builders
 * read it and return their part of the tree. A control that may not act is given an empty message
 * or callback, or, for a slider, a covering layer. The coloured time span takes a separate path:
 * video_redact_span_bar copies its numbers out of the state, and video_redact_timeline_draw paints
 * from that copy when the canvas is drawn.
 */
#include "desktop/editor/video_redact/video_redact_view.h"

#include <QPainter>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/texts/text_fitting.h"
#include "desktop/editor/redaction/redact_view.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/video_redact/video_redact.h"
#include "desktop/look/builders.h"
#include "desktop/look/redact_styles.h"

namespace quorvanta::desktop::editor::video_redact {
namespace {

using assets::FontFace;
using core::RedactStyle;
using El = EditorElement;
using namespace redact::view_kit;

constexpr std::size_t kIconStepBack = 14, kIconStepForward = 15, kIconZoomOut = 76, kIconZoomIn = 77;
// These belong together: a 16 px slider with 2 px of padding above and below fills the 20 px bar.
// The span is painted from y 6 and is 8 high, which centres it in the same 20 px, so a new bar
// height needs new numbers in video_redact_timeline_draw as well.
constexpr float kSliderHeight = 16, kBarHeight = 20, kHandleInset = 7;

ui::Color accent_color(const look::Theme& theme) { return accent(theme); }

// Made afresh by each call of video_redact_view and passed by const reference to the section
// builders. It holds references and a pointer into the editor state, so it must not be kept after
// the tree is built.
struct View {
  Ctx c;
  // Needs a preview, no save in progress and no frame still loading.
  bool editable = false;
  // Looser than editable: a frame that is still loading does not stop the user from moving on to
  // another one.
  bool navigable = false;
  double frame = 0.1;
  double duration = 0;
  // Null when nothing is selected or the selected index is out of range. Points into the model's
  // regions vector, so a change to that vector would leave it dangling.
  const core::RedactRegion* box = nullptr;
};

// Two message families share this window: the boxes, style and colour go out as the redaction
// model's messages, while time ranges and blur strength are this editor's own. Each wrapper puts
// its family into the host's Message.
Message redact_msg(redact::RedactMessage m) { return msg::Redact{std::move(m)}; }
Message own(VideoRedactMessage m) { return msg::VideoRedact{std::move(m)}; }

// A transparent layer over a slider that takes its pointer input.
El blocked(El slider) {
  // Push order is stacking order, so the empty layer has to come last to lie over the slider. It
  // is needed because the sliders here are built with their change callback even when they may not
  // act.
  std::vector<El> layers;
  layers.push_back(std::move(slider));
  layers.push_back(ui::container<Message>(ui::space<Message>(ui::Length::fill(), ui::Length::fixed(kBarHeight)))
                       .width(ui::Length::fill())
                       .height(ui::Length::fixed(kBarHeight)));
  return ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fixed(kBarHeight));
}

class SpanBarCanvas final : public ui::CanvasProgram<Message> {
 public:
  // Bar and theme are held by value because the program is shared with the canvas and draws after
  // the function that made it has returned.
  SpanBarCanvas(VideoRedactSpanBar bar, look::Theme theme) : bar_(bar), theme_(std::move(theme)) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    video_redact_timeline_draw(painter, bar_, theme_, bounds);
  }

 private:
  VideoRedactSpanBar bar_;
  look::Theme theme_;
};

El frame_section(const View& v) {
  const EditorState& s = v.c.s;
  std::vector<El> items;
  items.push_back(header(v.c, "FRAME"));
  // A duration of 0 would give the slider an empty range, so the top is kept just above zero. It
  // also keeps the bounds of the clamp below in order.
  const double top = std::max(v.duration, 0.000001);
  const double value = std::clamp(video_redact_position(s), 0.0, top);
  auto slider = ui::slider<Message>(0, top, value, [](double t) { return video_redact_seek(t); })
                    .id("frame-slider")
                    .width(ui::Length::fill())
                    .step(v.frame)
                    .height(ui::Length::fixed(kSliderHeight))
                    .own_keys(false)
                    .slider_style(look::style_inspector_slider(v.c.theme, v.navigable, v.c.focused("frame-slider")));
  // The span bar lies under the slider; the slider is centred in the bar's row.
  std::vector<El> layers;
  layers.push_back(ui::canvas<Message>(std::make_shared<SpanBarCanvas>(video_redact_span_bar(s), v.c.theme),
                                       ui::Length::fill(), ui::Length::fixed(kBarHeight))
                       .id("video-redact-span-bar"));
  layers.push_back(ui::container<Message>(std::move(slider))
                       .padding(ui::Padding{2, 0, 2, 0})
                       .width(ui::Length::fill())
                       .height(ui::Length::fixed(kBarHeight)));
  El track = ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fixed(kBarHeight));
  // Covers the finished stack, so the blocking layer ends up above both the span bar and the
  // slider.
  if (!v.navigable) track = blocked(std::move(track));
  std::vector<El> slider_row;
  slider_row.push_back(std::move(track));
  // Shows the position as it is, without the clamp used for the slider. The fixed width keeps the
  // slider from changing length as the digits change.
  slider_row.push_back(look::label<Message>(media_time_format(video_redact_position(s)), 12, ui::FontWeight::Regular,
                                            v.c.theme.text)
                           .id("frame-time")
                           .width(ui::Length::fixed(52)));
  items.push_back(ui::row<Message>(std::move(slider_row)).spacing(8).width(ui::Length::fill()).align_y(ui::Align::Center));
  std::vector<El> steps;
  std::optional<Message> back, next;
  // Both messages stay empty while the frame may not be moved. One step is one frame duration, the
  // same amount as the slider's step.
  if (v.navigable) {
    back = video_redact_step(-v.frame);
    next = video_redact_step(v.frame);
  }
  steps.push_back(icon_button(v.c, "frame-previous", kIconStepBack, "Previous frame", std::move(back)));
  steps.push_back(icon_button(v.c, "frame-next", kIconStepForward, "Next frame", std::move(next)));
  items.push_back(ui::row<Message>(std::move(steps)).spacing(8));
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
}

El time_row(const View& v, bool is_start) {
  const EditorState& s = v.c.s;
  // Taken from the function that also names this field for the keyboard focus order, so the two
  // stay in agreement. The id contains a serial and must not be written out by hand here.
  const std::string id = video_redact_time_field_id(s, is_start);
  std::function<Message(std::string)> input;
  if (v.editable) {
    input = look::redact_text_input<Message>(
        [is_start](std::string text) { return own(BoxTimeText{std::move(text), is_start}); });
  }
  // The text comes from the editor's own start_text and end_text, not from the box's range, so
  // half-typed input survives a rebuild of the view. video_redact_sync_time_texts is what brings
  // the texts back in line with the box.
  auto field = look::ui_text_field<Message>("0:00.00", is_start ? s.video_redact->start_text : s.video_redact->end_text,
                                            std::move(input))
                   .id(id)
                   .enabled(v.editable)
                   .width(ui::Length::fill());
  if (v.editable) field.on_submit = own(BoxTimeSubmit{is_start});
  std::optional<Message> here;
  if (v.editable) here = own(BoxTimeHere{is_start});
  std::vector<El> line;
  line.push_back(std::move(field));
  line.push_back(icon_button(v.c, is_start ? "start-here" : "end-here", is_start ? kIconStepBack : kIconStepForward,
                             is_start ? "Start here" : "End here", std::move(here)));
  std::vector<El> items;
  items.push_back(look::label<Message>(is_start ? "Start" : "End", 12, ui::FontWeight::Regular, v.c.secondary));
  items.push_back(ui::row<Message>(std::move(line)).spacing(8).width(ui::Length::fill()).align_y(ui::Align::Center));
  return ui::column<Message>(std::move(items)).spacing(4).width(ui::Length::fill());
}

El time_section(const View& v) {
  std::vector<El> items;
  items.push_back(header(v.c, "TIME"));
  // A box without a time range is hidden for the whole video, so the switch is on when the range
  // is missing. With no box selected it is also on, but has no callback, and the Start and End
  // rows are left out.
  const bool has_span = v.box && v.box->time_range;
  std::function<Message(bool)> toggle;
  if (v.editable && v.box) toggle = [](bool whole) { return own(SetBoxWholeVideo{whole}); };
  items.push_back(checkbox(v.c, "whole", "Whole video", !has_span, std::move(toggle)));
  if (has_span) {
    items.push_back(time_row(v, true));
    items.push_back(time_row(v, false));
  }
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
}

El style_section(const View& v) {
  const redact::RedactState& m = v.c.m;
  const Ctx& c = v.c;
  std::vector<El> items;
  items.push_back(header(c, "STYLE"));
  std::vector<El> chips;
  // The style and colour chips get their messages without a check of v.editable, unlike the text
  // fields and buttons; what they are told about it is c.enabled, which video_redact_view sets
  // from the same flag.
  chips.push_back(chip_button(c, "solid", "Solid", m.style == RedactStyle::Solid, redact_msg(redact::SetStyle{RedactStyle::Solid})));
  chips.push_back(chip_button(c, "blur", "Blur", m.style == RedactStyle::Blur, redact_msg(redact::SetStyle{RedactStyle::Blur})));
  items.push_back(group_box(c, std::move(chips)));
  if (m.style == RedactStyle::Blur) {
    // Clamped once so that label and slider agree: a stored 130 shows as 100 in both. The label
    // rounds to a whole number, so 19.6 reads as 20.
    const double strength = std::clamp(v.c.s.video_redact->blur_strength, 0.0, 100.0);
    items.push_back(note(c, fmt::format("Strength \u00b7 {:.0f}", strength)).id("strength-label"));
    auto slider = ui::slider<Message>(0, 100, strength, look::redact_slider_input<Message>([](double value) {
                                        return own(SetBlurStrength{value});
                                      }))
                      .id("blur-strength")
                      .width(ui::Length::fill())
                      .step(1)
                      .height(ui::Length::fixed(kSliderHeight))
                      .own_keys(false)
                      .slider_style(look::style_inspector_slider(c.theme, v.editable, c.focused("blur-strength")));
    items.push_back(v.editable ? std::move(slider) : blocked(std::move(slider)));
    items.push_back(warning_row(c, "Not secure: hidden details can sometimes be recovered. Use Solid for private information.",
                                "style-warning"));
    // Blur has no colour, so the colour chips and the hex field below are built for the other
    // style alone.
    return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
  }
  // The presence of the hex text, even an empty one, is what marks the custom mode. It outranks
  // the colour itself: with "#000000" typed, Custom is highlighted and Black is not, although the
  // colour may be the same.
  const bool hex = m.hex_text.has_value();
  std::vector<El> colours;
  colours.push_back(chip_button(c, "black", "Black", !hex && m.color == core::kParamBlack, redact_msg(redact::SetColor{core::kParamBlack})));
  colours.push_back(chip_button(c, "white", "White", !hex && m.color == core::kParamWhite, redact_msg(redact::SetColor{core::kParamWhite})));
  colours.push_back(chip_button(c, "custom", "Custom\u2026", hex, redact_msg(redact::EditHex{})));
  items.push_back(ui::row<Message>(std::move(colours)).spacing(4).width(ui::Length::fill()));
  if (hex) {
    std::function<Message(std::string)> input;
    if (v.editable) {
      input = look::redact_text_input<Message>([](std::string t) { return redact_msg(redact::HexChanged{std::move(t)}); });
    }
    // The id comes from crop_width_field_id, so code that focuses or looks for the hex field has
    // to use that function too.
    items.push_back(look::ui_text_field<Message>("#000000", *m.hex_text, std::move(input))
                        .id(crop_width_field_id(c.s))
                        .enabled(v.editable));
  }
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
}

El boxes_section(const View& v) {
  const Ctx& c = v.c;
  const std::size_t n = c.m.regions.size();
  std::vector<El> items;
  items.push_back(header(c, "BOXES"));
  std::vector<El> line;
  line.push_back(note(c, fmt::format("{} {}", n, n == 1 ? "box" : "boxes")).id("box-count").width(ui::Length::fill()));
  std::optional<Message> clear;
  // With no boxes there is nothing to clear, so the button gets no message.
  if (v.editable && n > 0) clear = redact_msg(redact::ClearAll{});
  line.push_back(text_button(c, "clear", "Clear all", std::move(clear), 5));
  items.push_back(ui::row<Message>(std::move(line)).width(ui::Length::fill()).align_y(ui::Align::Center));
  // Appears at the limit itself, not past it: 49 boxes show no note, 50 do.
  if (n >= kMaxBoxes) items.push_back(note(c, std::string(kTooManyText)).id("box-limit"));
  return ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill());
}

El sections(const View& v) {
  const Ctx& c = v.c;
  std::vector<El> items;
  items.push_back(frame_section(v));
  items.push_back(time_section(v));
  items.push_back(style_section(v));
  items.push_back(boxes_section(v));
  std::vector<El> privacy;
  privacy.push_back(header(c, "PRIVACY"));
  privacy.push_back(note(c, "Location and device details are removed from the redacted copy.").width(ui::Length::fill()));
  items.push_back(ui::column<Message>(std::move(privacy)).spacing(8).width(ui::Length::fill()));
  std::vector<El> tail;
  if (c.s.preview && video_redact_frame_loading(c.s)) tail.push_back(note(c, "Loading frame\u2026").id("frame-loading"));
  if (c.s.preview && c.s.status_text) tail.push_back(note(c, *c.s.status_text).id("video-redact-status"));
  // Added only when it has content, since an empty column would still take a place in the outer
  // column and its 20 px spacing.
  if (!tail.empty()) items.push_back(ui::column<Message>(std::move(tail)).spacing(8).width(ui::Length::fill()));
  return ui::column<Message>(std::move(items)).spacing(20).width(ui::Length::fill());
}

El footer(const View& v) {
  const Ctx& c = v.c;
  std::vector<El> output;
  output.push_back(header(c, "SAVES AS"));
  output.push_back(look::label<Message>(redact::redact_output_line(c.s), 13, ui::FontWeight::Medium, c.theme.text).id("video-redact-output"));
  std::vector<El> buttons;
  // The same check that yields the save parameters decides whether Save can be pressed, so the
  // button and the save cannot disagree about the boxes. It runs on each build of the view, but is
  // skipped when editing is off.
  buttons.push_back(save_button(c, c.s.saving ? "Saving redacted copy\u2026" : "Save redacted copy",
                                v.editable && video_redact_check_boxes(c.s)));
  std::optional<Message> reset;
  if (v.editable) reset = msg::Reset{};
  buttons.push_back(text_button(c, "reset", "Reset", std::move(reset), 4).width(ui::Length::fill(1)));
  std::vector<El> block;
  block.push_back(ui::column<Message>(std::move(output)).spacing(8).width(ui::Length::fill()));
  block.push_back(ui::row<Message>(std::move(buttons)).spacing(8).width(ui::Length::fill()));
  if (c.m.regions.empty() && c.s.preview) block.push_back(note(c, std::string(kDrawText)).id("save-hint"));
  return ui::column<Message>(std::move(block)).spacing(20).width(ui::Length::fill());
}

El inspector(const View& v) {
  const look::Theme& theme = v.c.theme;
  const ui::Color panel = theme.dark ? ui::Color::rgb8(0x22, 0x27, 0x31) : ui::Color::rgb8(0xFF, 0xFF, 0xFF);
  const ui::Color divider = theme.dark ? ui::Color::rgb8(0x2E, 0x34, 0x40) : ui::Color::rgb8(0xE3, 0xE7, 0xEE);
  std::vector<El> column;
  // The sections scroll while the footer is a sibling below the scroll area, so Save and Reset
  // stay in view however long the inspector gets.
  column.push_back(look::ui_scroll_area<Message>(
                       ui::container<Message>(sections(v)).padding(ui::Padding{0, 14, 0, 0}).width(ui::Length::fill()),
                       "video-redact-inspector")
                       .height(ui::Length::fill()));
  column.push_back(footer(v));
  std::vector<El> row;
  row.push_back(ui::rule<Message>(divider, 1).width(ui::Length::fixed(1)).height(ui::Length::fill()));
  row.push_back(ui::container<Message>(
                    ui::column<Message>(std::move(column)).spacing(20).width(ui::Length::fill()).height(ui::Length::fill()))
                    .padding(ui::Padding::all(20))
                    .width(ui::Length::fill())
                    .height(ui::Length::fill()));
  return ui::container<Message>(ui::row<Message>(std::move(row)).width(ui::Length::fill()).height(ui::Length::fill()))
      .width(ui::Length::fixed(redact::kInspectorWidth))
      .height(ui::Length::fill())
      .style(look::ContainerStyle{panel, std::nullopt, {}, std::nullopt});
}

El header_row(const View& v, float width) {
  const Ctx& c = v.c;
  std::vector<El> items;
  items.push_back(look::label<Message>(video_redact_title(c.s, width), 22, ui::FontWeight::Bold, c.theme.text)
                      .id("video-redact-title")
                      .width(ui::Length::fill()));
  std::optional<Message> out, fit, in;
  if (v.editable) {
    // The two zoom factors are reciprocals, 0.8 × 1.25 = 1, so a step out followed by a step in
    // returns to the same scale. Change them as a pair.
    out = msg::ZoomBy{0.8};
    fit = msg::ResetView{};
    in = msg::ZoomBy{1.25};
  }
  std::vector<El> zoom;
  zoom.push_back(icon_button(v.c, "zoom-out", kIconZoomOut, "Zoom out", std::move(out)));
  zoom.push_back(text_button(c, "fit", "Fit", std::move(fit), 5));
  zoom.push_back(icon_button(v.c, "zoom-in", kIconZoomIn, "Zoom in", std::move(in)));
  items.push_back(ui::row<Message>(std::move(zoom)).spacing(4).align_y(ui::Align::Center));
  return ui::row<Message>(std::move(items)).spacing(8).width(ui::Length::fill()).align_y(ui::Align::Center);
}

}  // namespace

std::string video_redact_title(const EditorState& s, float width) {
  // The room for the file name shrinks with the window and stops at 0: a width of 1200 leaves 690
  // px, a width of 500 leaves none. The name is measured at size 22 in bold, which must match the
  // label in header_row or the cut would come at the wrong place.
  const double room = std::max(static_cast<double>(width) - 510.0, 0.0);
  return fmt::format("Redact \u00b7 {}", core::elide_file_name(s.source_name, 22, FontFace::InterBold, room));
}

// The duration is filled in even when there is no span to show. A selected index past the end of
// the regions counts as no selection.
VideoRedactSpanBar video_redact_span_bar(const EditorState& s) {
  VideoRedactSpanBar bar;
  bar.duration = video_redact_duration(s);
  if (!s.redact) return bar;
  const redact::RedactState& m = s.redact->model;
  if (m.selected && *m.selected < m.regions.size() && m.regions[*m.selected].time_range) {
    bar.has_span = true;
    bar.start = m.regions[*m.selected].time_range->start;
    bar.end = m.regions[*m.selected].time_range->end;
  }
  return bar;
}

// Returns the rectangle it painted, or none when it painted nothing. The rectangle is relative to
// the canvas: bounds supplies just the width, and its x and y are not added.
std::optional<ui::Rect> video_redact_timeline_draw(QPainter& painter, const VideoRedactSpanBar& bar,
                                                   const look::Theme& theme, const ui::Rect& bounds) {
  // Written as a negated comparison so that a NaN duration is turned away along with zero and
  // negative ones, before the divisions below.
  if (!bar.has_span || !(bar.duration > 0)) return std::nullopt;
  const double usable = std::max(bounds.width - 2 * kHandleInset, 0.0);
  // Time maps linearly onto the width left between the two 7 px insets. On a 214 px canvas 200 px
  // are usable, so 2.5 to 5 s of a 10 s video starts at 7 + 50 = 57 and is 50 wide. Below 14 px
  // the usable width is 0 and so is the span's.
  const ui::Rect rect{kHandleInset + bar.start / bar.duration * usable, 6, (bar.end - bar.start) / bar.duration * usable,
                      8};
  const ui::Color a = accent_color(theme);
  QColor fill = QColor::fromRgbF(a.r, a.g, a.b);
  fill.setAlphaF(0.4);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), fill);
  painter.restore();
  return rect;
}

EditorElement video_redact_view(const EditorState& s, const look::Theme& theme, float width) {
  // The builders below dereference both states without checking, so this guard has to stay ahead
  // of them.
  if (!s.redact || !s.video_redact) return ui::space<Message>(ui::Length::fixed(0), ui::Length::fixed(0));
  View v{context(s, theme, width)};
  v.editable = s.preview && !s.saving && !video_redact_frame_loading(s);
  v.navigable = video_redact_media_known(s) && !s.saving;
  // Must be set before the first builder runs, because they are handed this context and not the
  // flag itself.
  v.c.enabled = v.editable;
  v.frame = video_redact_frame_duration(s);
  v.duration = video_redact_duration(s);
  const auto& m = s.redact->model;
  if (m.selected && *m.selected < m.regions.size()) v.box = &m.regions[*m.selected];

  std::vector<El> left;
  left.push_back(header_row(v, width));
  left.push_back(canvas_area(v.c, width));
  left.push_back(note(v.c, "Drag to cover what you want to hide. Set when each box shows in TIME.", 10000)
                     .id("video-redact-hint"));
  return redact::view_kit::window_frame(theme, std::move(left), 12, inspector(v));
}

// Just the width matters here; the height is left to elements that fill the space they are given.
EditorElement video_redact_view_element(const EditorState& s, const look::Theme& theme, ui::WindowSize size) {
  return video_redact_view(s, theme, static_cast<float>(size.width));
}

}  // namespace quorvanta::desktop::editor::video_redact
