/*
 * Builds the pieces that the panel's views share: texts, glyphs, wrapped rows, card widths and,
 * above all, the button. A button's look follows from its id, the state and the message it would
 * send, so callers pass no style. Building an enabled button also appends its focus target to the
 * scope, which makes the order of the calls the order of those targets. Names are shortened
 * through a memo that outlives a single build, and the width helpers repeat the paddings and gaps
 * used by the panel's columns.
 */
#include <fmt/format.h>

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <charconv>
#include <map>
#include <cmath>

#include "core/texts/text_fitting.h"
#include "core/texts/text_wrap.h"
#include "desktop/look/builders.h"
#include "desktop/look/panel_styles.h"
#include "desktop/panel_view/view_parts.h"

namespace quorvanta::desktop::panel::view {
namespace {

using ui::Length;

QColor qcolor(ui::Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// The dashed outline of a "section-" control while it is not focused.
class SectionOutline final : public ui::CanvasProgram<Message> {
 public:
  SectionOutline(bool focused, ui::Color color) : focused_(focused), color_(color) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    // A focused button keeps its own border in panel_button, so drawing the dashes as well would
    // show two.
    if (focused_) return;
    QPen pen(qcolor(color_), 1);
    // Qt counts dashes in pen widths; at a width of 1 this is 4 on, 4 off.
    pen.setDashPattern({4, 4});
    pen.setDashOffset(0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The half-unit inset keeps the whole stroke inside the bounds: at a width of 100 the path
    // runs from 0.5 to 99.5 and the stroke covers 0 to 100. Very small bounds end at a zero size,
    // not a negative one.
    painter.drawRoundedRect(QRectF(0.5, 0.5, std::max(0.0, bounds.width - 1), std::max(0.0, bounds.height - 1)), 8, 8);
  }

 private:
  bool focused_;
  ui::Color color_;
};

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size is compared first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "tab-" followed by a decimal number, one leading "+" allowed.
std::optional<std::size_t> tab_number(std::string_view id) {
  if (!id.starts_with("tab-")) return std::nullopt;
  std::string_view digits = id.substr(4);
  // std::from_chars takes no leading plus sign, so it has to go before the parse.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Both checks are needed: ec catches a number too large for size_t, and end catches a tail, so
  // "tab-3" gives 3 but "tab-3x" gives nothing.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Compares the value the button would set with the one the state holds. A disabled button has no
// message, so apart from the "-custom" ids it is never active here.
bool active_by_message(const PanelState& state, const std::string& id, const std::optional<Message>& message) {
  if (message) {
    if (const auto* picked = std::get_if<msg::OptionValuePicked>(&message->variant())) {
      if (!state.chosen || ends_with(id, "-custom")) return false;
      for (const OptionEntry& e : state.chosen->entries) {
        // The first entry with the key decides; the comparison is with the entry's text.
        if (e.spec.key == picked->key) return e.text == picked->value;
      }
      return false;
    }
    if (std::holds_alternative<msg::OutputBesideOriginals>(message->variant())) return !state.output_folder;
    if (std::holds_alternative<msg::ChooseOutputFolder>(message->variant())) return state.output_folder.has_value();
    if (const auto* style = std::get_if<msg::CollisionStyleChosen>(&message->variant())) {
      return style->style == state.collision_style;
    }
  }
  if (!ends_with(id, "-custom")) return false;
  // Cuts the 7 characters of "-custom", so "width-custom" looks up "width".
  return state.custom_options.contains(id.substr(0, id.size() - 7));
}

// The id is tried before the message. A "tab-" id whose tail is no number ends as inactive and
// does not fall through to the message.
bool is_active(const PanelState& state, const std::string& id, const std::optional<Message>& message) {
  if (id.starts_with("op-")) return state.chosen && state.chosen->operation->id == id.substr(3);
  if (const auto tab = tab_number(id)) return *tab == state.tab;
  if (id.starts_with("tab-")) return false;
  return active_by_message(state, id, message);
}

// An empty icon means a text-only button. The size is the side of the square for icon-only
// buttons; the others keep 0 because their width follows the text.
struct IconForm {
  std::string_view icon;
  bool icon_only = false;
  float size = 0;
};

IconForm icon_form(const std::string& id) {
  if (id == "settings") return {"settings", true, 32};
  if (id.starts_with("move-up-")) return {"arrow-up", true, 28};
  if (id.starts_with("move-down-")) return {"arrow-down", true, 28};
  // Must come after the "move-up-" and "move-down-" tests, since this shorter prefix matches them
  // too and would give them the "x".
  if (id.starts_with("move-") || id.starts_with("remove-")) return {"x", true, 28};
  if (id == "choose-files") return {"upload", false, 0};
  if (id == "folder") return {"folder", false, 0};
  if (id == "run") return {"arrow-right", false, 0};
  return {};
}

// The result goes straight to ui_styled_button. Icon-only buttons don't pass through here from
// panel_button, which gives them a fixed square instead.
std::uint8_t size_class(const std::string& id, bool icon_only) {
  if (id == "run" || id == "reset-primary" || id.starts_with("op-")) return 2;
  if (icon_only || id.starts_with("reveal-") || id.starts_with("cancel-") || id.starts_with("retry-") ||
      id.starts_with("job-remove-") || id == "clear") {
    return 0;
  }
  return 1;
}


}  // namespace

Element label(std::string text, float size, ui::FontWeight weight, ui::Color color) {
  return look::label<Message>(std::move(text), size, weight, color);
}

// A name without a glyph gives an empty text element, not an error.
Element icon(std::string_view name, float size, ui::Color color) {
  // The glyph of each name, looked up once.
  static const std::map<std::string, std::string, std::less<>> glyphs = [] {
    std::map<std::string, std::string, std::less<>> all;
    for (std::size_t i = 0; i < look::kIconCount; ++i) all.emplace(look::icon_glyph(i).name, look::icon_text(i));
    return all;
  }();
  const auto glyph = glyphs.find(name);
  return ui::text<Message>(glyph == glyphs.end() ? std::string() : glyph->second)
      .font(ui::Font{"lucide", ui::FontWeight::Regular, size, 1.3f})
      .color(color);
}

// Fills rows greedily from the caller's widths, without measuring the items. With widths 100, 100,
// 100, a spacing of 8 and a maximum of 250, two items use 208 and the third would reach 316, so it
// starts a new row. An item wider than the maximum gets a row to itself; one without a width
// counts as 0.
Element wrapping_row(std::vector<Element> items, const std::vector<double>& widths, double max_width,
                     float spacing) {
  std::vector<Element> rows;
  std::vector<Element> current;
  double used = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double w = i < widths.size() ? widths[i] : 0;
    if (!current.empty() && used + spacing + w > max_width) {
      rows.push_back(ui::row<Message>(std::exchange(current, {})).spacing(spacing));
      used = 0;
    }
    // Has to run before the push below, because an empty row is what tells that no gap is due.
    used += (current.empty() ? 0 : spacing) + w;
    current.push_back(std::move(items[i]));
  }
  if (!current.empty()) rows.push_back(ui::row<Message>(std::move(current)).spacing(spacing));
  return ui::column<Message>(std::move(rows)).spacing(spacing);
}

std::string wrap_text(std::string_view text, double size, double max_width) {
  return core::wrap_text_to_width(text, size, assets::FontFace::InterRegular, max_width);
}

Element paragraph(std::string_view text, float size, ui::Color color, double max_width) {
  return label(wrap_text(text, size, max_width), size, ui::FontWeight::Regular, color);
}

// The width inside one of two cards side by side: the 32 of padding is added back, the gap of 12
// taken off, the rest halved and each card's own padding removed. A right_card_width of 550 gives
// 570 / 2 - 32 = 253.
double half_card_width(const Scope& s) { return (right_card_width(s) + 32 - 12) / 2 - 32; }

std::string fitted_name(std::string_view name, std::uint32_t size, assets::FontFace face, double width,
                        std::optional<std::size_t> head) {
  // Interface thread only, as every view; bounded so that it cannot grow
  // with the names of a long session.
  static std::map<std::string, std::string, std::less<>> memo;
  // The width is rounded, so 150.2 and 150.4 share an entry. A head of 0 stays distinct from no
  // head, which is -1. The name comes last, so a "|" inside it cannot be mistaken for a separator
  // between the numbers.
  const std::string key = fmt::format("{}|{}|{}|{}|{}", static_cast<int>(face), size, std::lround(width),
                                      head ? static_cast<long long>(*head) : -1LL, name);
  if (const auto hit = memo.find(key); hit != memo.end()) return hit->second;
  if (memo.size() >= 4096) memo.clear();
  std::string fitted = head ? core::elide_middle_of_head(name, *head, size, face, width)
                            : core::elide_file_name(name, size, face, width);
  memo.emplace(key, fitted);
  return fitted;
}

double button_width(std::string_view label) {
  return core::embedded_text_width(label, 13, assets::FontFace::InterSemiBold) + 24;
}

// The fixed parts add up to 450, so a window 1000 wide leaves 550. Below 650 the result stays at
// 200.
double right_card_width(const Scope& s) {
  return std::max(200.0, static_cast<double>(s.in.window_width) - 48 - 330 - 24 - 32 - 16);
}

ui::ContainerStyle style_panel_card(const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  return ui::ContainerStyle{p.surface, p.text, ui::Border{p.border, 1, 12}, std::nullopt};
}

// Passing no message disables the button: it gets no press and no focus target, but is still
// drawn.
Element panel_button(Scope& s, const std::string& id, std::string text, std::optional<Message> message) {
  const PanelState& state = s.state;
  const bool focused = state.focused_control == id;
  const bool active = is_active(state, id, message);
  std::optional<Message> press;
  if (message) {
    press = control_activated(id, *message);
    s.focus.push_back(FocusTarget{id, press});
  }
  // The order of the tests is the precedence: "run" keeps its kind even when active, and an active
  // control loses the kind its prefix would give. "job-remove-" ids don't start with "remove-" and
  // stay at 4.
  look::ButtonKind kind = 4;
  if (id == "run") {
    kind = 2;
  } else if (active) {
    kind = id.starts_with("op-") ? 3 : 1;
  } else if (id == "settings" || id.starts_with("remove-") || id.starts_with("move-")) {
    kind = 5;
  }

  if (id.starts_with("section-")) {
    Element button = look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::move(text), 0)
                                                         .font(ui::Font{"Inter", ui::FontWeight::Medium, 13, 1.3f}),
                                                     s.in.theme, kind, focused, 1, press)
                         .button_style([theme = s.in.theme, kind, focused](ui::ButtonStatus status) {
                           // The dashed outline behind stands for the border until focus arrives.
                           ui::ButtonStyle style = look::style_button_colors(theme, status, kind, focused);
                           if (!focused) {
                             style.border.width = 0;
                             // Only the idle background is cleared, so that the outline below
                             // shows through; the other states keep their fill.
                             if (status == ui::ButtonStatus::Idle) style.background.reset();
                           }
                           return style;
                         })
                         .id(id);
    // The outline lies under the button, the stack's last and raised layer.
    std::vector<Element> layers;
    layers.push_back(ui::canvas<Message>(std::make_shared<SectionOutline>(focused, s.p.border_strong),
                                         Length::fill(), Length::fill())
                         .id(id + "-outline"));
    layers.push_back(std::move(button));
    return ui::stack<Message>(std::move(layers));
  }

  const IconForm form = icon_form(id);
  Element button;
  if (form.icon_only) {
    Element glyph = icon(form.icon, 18, kind == 2 ? s.p.on_accent : s.p.text).align_x(ui::Align::Center);
    button = ui::button<Message>(ui::container<Message>(std::move(glyph))
                                     .width(Length::fill())
                                     .height(Length::fill())
                                     .align_x(ui::Align::Center)
                                     .align_y(ui::Align::Center),
                                 press)
                 .width(Length::fixed(form.size))
                 .height(Length::fixed(form.size))
                 .button_style([theme = s.in.theme, kind, focused](ui::ButtonStatus status) {
                   return look::style_button_colors(theme, status, kind, focused);
                 })
                 .tooltip(std::move(text));
  } else {
    std::vector<Element> content;
    if (!form.icon.empty()) {
      const ui::Color c = kind == 2 ? s.p.on_accent : s.p.text;
      content.push_back(icon(form.icon, 16, c));
    }
    // Measured before the text is moved away on the next line. An icon adds 22, its size of 16 and
    // the row's spacing of 6.
    const double width = button_width(text) + (form.icon.empty() ? 0 : 22);
    content.push_back(look::ui_styled_text<Message>(std::move(text), kind));
    button = look::ui_styled_button<Message>(ui::row<Message>(std::move(content)).spacing(6).align_y(ui::Align::Center),
                                             s.in.theme, kind, focused, size_class(id, false), press)
                 .width(Length::fixed(static_cast<float>(std::ceil(width))));
  }
  return ui::container<Message>(std::move(button).id(id)).id("control-" + id);
}

}  // namespace quorvanta::desktop::panel::view
