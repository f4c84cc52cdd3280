/*
 * Turns the window's state into styled elements and keeps nothing between calls. One id string
 * ties a control together: it names the element, decides whether the focus ring is drawn and
 * travels back in the press, so it has to match the id in the keyboard's focus chain. Button
 * presses go through `backdrop_activate`, while slider drags are sent as plain backdrop messages.
 * Swatches and sliders test `backdrop_controls_enabled` themselves; the gradient chips take that
 * answer from the caller, and the text buttons are inactive only when handed no message.
 */
#include "desktop/editor/backdrop/backdrop_controls.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "desktop/look/backdrop_styles.h"
#include "desktop/look/builders.h"
#include "desktop/look/panel_styles.h"
#include "desktop/ui/press_area.h"

namespace quorvanta::desktop::editor {
namespace {

QColor qcolor(BackdropRgb c) { return QColor(c.red, c.green, c.blue); }

bool focused(const EditorState& s, std::string_view id) { return s.focused_id && *s.focused_id == id; }

}  // namespace

// Draws from (0, 0) in the painter's coordinates and takes only the size from `bounds`, not its
// position. The dot uses half the width for both radii, so it stays round even if the height
// differs.
void ColorSwatch::draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const {
  const double w = bounds.width, h = bounds.height;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (two_color_) {
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, qcolor(color_));
    gradient.setColorAt(1, qcolor(end_));
    painter.fillRect(QRectF(0, 0, w, h), gradient);
  } else {
    painter.setBrush(qcolor(color_));
    painter.drawEllipse(QPointF(w / 2, h / 2), w / 2, w / 2);
  }
  painter.restore();
}

bool backdrop_controls_enabled(const EditorState& s) { return s.preview.has_value() && !s.saving; }

// The message moves into a shared const object, so copying the FieldSubmitted copies a pointer and
// not the inner message.
Message backdrop_activate(std::string_view id, Message message) {
  return msg::FieldSubmitted{std::string(id), std::make_shared<const Message>(std::move(message))};
}

EditorElement backdrop_text_button(const EditorState& s, const look::Theme& theme, std::string_view id,
                                   std::string label, std::uint8_t kind, std::optional<Message> message) {
  // The id wins over `kind`: "save" gets visual 2 whatever is passed, an action (kind 2) becomes
  // 4, and 0 and 1 pass through. So "reset" with kind 2 is drawn as 4 at size 2.
  const look::ButtonKind visual = id == "save" ? 2 : kind == 2 ? 4 : kind;
  const std::uint8_t size = (id == "save" || id == "reset") ? 2 : 1;
  std::optional<Message> press;
  if (message) press = backdrop_activate(id, std::move(*message));
  return look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::move(label), visual), theme, visual,
                                         focused(s, id), size, std::move(press))
      .id(std::string(id));
}

EditorElement backdrop_content_button(const EditorState& s, const look::Theme& theme, std::string_view id,
                                      std::string text, std::optional<Message> message) {
  // Here the id alone picks the look: every id but "save" gets visual 4 and size 1, "reset"
  // included.
  const bool save = id == "save";
  auto content = ui::text<Message>(std::move(text))
                     .font(ui::Font{"Inter", save ? ui::FontWeight::SemiBold : ui::FontWeight::Medium, 13, 1.3f});
  std::optional<Message> press;
  if (message) press = backdrop_activate(id, std::move(*message));
  return look::ui_styled_button<Message>(std::move(content), theme, save ? 2 : 4, focused(s, id), save ? 2 : 1,
                                         std::move(press))
      .id(std::string(id));
}

EditorElement backdrop_labelled_slider(const EditorState& s, const look::Theme& theme, std::string_view key,
                                       std::string label, std::string value_text, double value, double upper_bound) {
  const look::BackdropColors c = look::backdrop_colors(theme);
  // NaN is tested first because std::max and std::clamp would let it through. The floor of 1 keeps
  // the range from being empty when the bound is 0 or less, and keeps the clamp's limits in order.
  // A bound of 0.4 gives a top of 1, so a value of 7 is shown as 1.
  const double top = std::isnan(upper_bound) ? 1.0 : std::max(upper_bound, 1.0);
  const double shown = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, top);
  const bool enabled = backdrop_controls_enabled(s);
  std::vector<EditorElement> caption;
  caption.push_back(look::label<Message>(std::move(label), 12, ui::FontWeight::Regular, c.secondary_text));
  caption.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
  caption.push_back(look::label<Message>(std::move(value_text), 12, ui::FontWeight::Regular, c.secondary_text)
                        .id(std::string(key) + "-value"));
  // An owned copy, since the change callback captures it and runs after this call, when the memory
  // behind `key` may be gone.
  const std::string id(key);
  auto slider = ui::slider<Message>(0, top, shown,
                                    [id](double v) -> Message { return msg::Backdrop{backdrop_msg::SetSlider{id, v}}; })
                    .id(id)
                    .step(1)
                    .own_keys(false)
                    .width(ui::Length::fill())
                    .height(ui::Length::fixed(24))
                    .slider_style(look::style_option_slider(theme, focused(s, key)));
  EditorElement control;
  if (enabled) {
    // The slider's own press comes first, so a drag is one undo step.
    control = std::move(slider).on_slide(Message(msg::Backdrop{backdrop_msg::SliderPressed{id}}),
                                         Message(msg::Backdrop{backdrop_msg::SliderReleased{}}));
  } else {
    // The callback has to be cleared before the slider is moved into the stack, and the blocker is
    // added second so that it lies on top.
    slider.on_change = nullptr;
    std::vector<EditorElement> layers;
    layers.push_back(std::move(slider).enabled(false));
    layers.push_back(ui::press_area<Message>(ui::space<Message>(ui::Length::fill(), ui::Length::fixed(24)),
                                             ui::press_program<Message>(std::nullopt, std::nullopt, std::nullopt))
                         .id(id + "-blocker"));
    control = ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fixed(24));
  }
  std::vector<EditorElement> rows;
  rows.push_back(ui::row<Message>(std::move(caption)).width(ui::Length::fill()));
  rows.push_back(std::move(control));
  return ui::column<Message>(std::move(rows)).spacing(2).width(ui::Length::fill());
}

EditorElement backdrop_swatch_button(const EditorState& s, const look::Theme& theme, std::string_view name,
                                     BackdropRgb color, BackdropRgb end, bool two_color, bool selected,
                                     BackdropMessage message) {
  const float side = two_color ? 28 : 24;
  const bool is_focused = focused(s, name);
  auto swatch = ui::canvas<Message>(std::make_shared<ColorSwatch>(two_color, color, end), ui::Length::fixed(side),
                                    ui::Length::fixed(side));
  std::optional<Message> press;
  if (backdrop_controls_enabled(s)) press = backdrop_activate(name, msg::Backdrop{std::move(message)});
  return ui::button<Message>(std::move(swatch), std::move(press))
      .padding(ui::Padding::all(2))
      .button_style([theme, is_focused, two_color, selected](ui::ButtonStatus status) {
        // The button supplies the status after this builder has returned, so the theme and flags
        // are captured by value and not by reference to the arguments.
        return look::swatch_button_style(theme, status, is_focused, two_color, selected);
      })
      .tooltip(std::string(name))
      .id(std::string(name));
}

EditorElement backdrop_gradient_colors_view(const EditorState& s, const look::Theme& theme, int index,
                                            bool controls_enabled) {
  // `s.backdrop` is read without a test, so call this only while that sub-state exists. `index`
  // has to be 0 or 1: the id and colour test for 0, but the message tests for 1.
  const BackdropState& b = *s.backdrop;
  const std::string id = index == 0 ? "start-color" : "end-color";
  const BackdropRgb color = index == 0 ? b.gradient_start : b.gradient_end;
  const bool is_focused = focused(s, id);
  auto chip = ui::canvas<Message>(std::make_shared<ColorSwatch>(false, color, color), ui::Length::fixed(20),
                                  ui::Length::fixed(20));
  std::optional<Message> press;
  if (controls_enabled) press = backdrop_activate(id, msg::Backdrop{backdrop_msg::EditColor{index == 1}});
  return ui::button<Message>(std::move(chip), std::move(press))
      .padding(ui::Padding::symmetric(5, 10))
      .height(ui::Length::fixed(34))
      .button_style([theme, is_focused](ui::ButtonStatus status) {
        return look::style_button_colors(theme, status, 4, is_focused);
      })
      .tooltip(index == 0 ? "Start color" : "End color")
      .id(id);
}

}  // namespace quorvanta::desktop::editor
