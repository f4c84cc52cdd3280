/*
 * Builds the HUD window's elements from its rows: up to three cards, then a button that stands for
 * the rest. A card places the mark, the fitted texts and the trailing control side by side, with
 * buttons, progress, detail and notes below. Texts are cut and wrapped by the layout functions
 * before they become elements, so that what is drawn agrees with hud_window_height. Clicks and
 * hovering leave as HudViewMessage values carrying the row's key or anchor; nothing is changed
 * here.
 */
#include "desktop/hud/hud_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/error/utf8.h"
#include "desktop/drawing/progress_bar.h"

namespace quorvanta::desktop::hud {
namespace {

using jobs::HudRowKey;
using jobs::HudRowState;
using ui::Length;

HudElement label(std::string text, float size, ui::FontWeight weight, ui::Color color) {
  return ui::text<HudViewMessage>(std::move(text)).font(hud_font(size, weight)).color(color);
}

// The text broken into the lines the measure wraps it into.
std::string wrapped(std::string_view text, float size, float width, const TextMeasure& measure) {
  // The breaks are written into the text so that the drawn lines are the ones the measure counted,
  // not those of a second wrapping.
  std::string out;
  for (const std::string& line : measure.wrap_lines(text, hud_font(size, ui::FontWeight::Regular), width)) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

HudElement mark(const HudRow& row, const HudLook& look) {
  const float o = row.opacity;
  // Starting values, of which a running row keeps the tint; each state below sets its own content.
  HudElement content = label("", 11, ui::FontWeight::Bold, look.accent);
  ui::Color tint = look.accent_soft;
  bool circle = true;
  switch (row.state) {
    case HudRowState::Running:
      content = label(row.badge, 11, ui::FontWeight::Bold, faded(look.accent, o));
      // A running row shows its badge on a rounded square, while finished states show a glyph in a
      // circle.
      circle = false;
      break;
    case HudRowState::Succeeded:
      content = hud_glyph(kGlyphCircleCheck, 22, faded(look.success, o));
      tint = look.success_soft;
      break;
    case HudRowState::Canceled:
      content = hud_glyph(kGlyphCanceled, 22, faded(look.text_secondary, o));
      tint = look.surface_muted;
      break;
    case HudRowState::Failed:
    case HudRowState::PartlyFailed:
      content = hud_glyph(kGlyphCircleAlert, 22, faded(look.danger, o));
      tint = look.danger_soft;
      break;
  }
  return ui::container<HudViewMessage>(std::move(content))
      .width(Length::fixed(36))
      .height(Length::fixed(36))
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .style(style_hud_tint(tint, o, circle))
      .id("hud-mark");
}

HudElement trailing(const HudRow& row, float width, const HudLook& look) {
  // Stays in place for an active row with nothing to cancel, where hud_trailing_width answers 0.
  // The branches below must follow the same conditions as that function, or a control would get a
  // width measured for another one.
  HudElement control = ui::space<HudViewMessage>(Length::fixed(width), Length::shrink());
  // A cancel target comes first, even on a row that is no longer active.
  if (row.cancel_message) {
    control = hud_small_button("Cancel", cancel_message_for(*row.cancel_message), row.opacity, look);
  } else if (!row.active()) {
    control = ui::button<HudViewMessage>(hud_glyph(kGlyphX, 18, faded(look.text, row.opacity)),
                                         HudViewMessage(HudMessage::dismiss(row.anchor)))
                  .width(Length::fixed(30))
                  .height(Length::fixed(30))
                  .align_x(ui::Align::Center)
                  .align_y(ui::Align::Center)
                  .button_style([look, o = row.opacity](ui::ButtonStatus s) { return style_hud_link(look, s, o); })
                  .tooltip("Dismiss")
                  .id("hud-dismiss");
  } else if (row.anchor.kind == HudRowKey::Kind::Slot) {
    // A slot row without a cancel target has no job or batch id to send, so its "Cancel" dismisses
    // the anchor instead.
    control = hud_small_button("Cancel", HudMessage::dismiss(row.anchor), row.opacity, look);
  }
  // The fixed width keeps the text column at exactly the size the title and status were fitted to.
  return ui::container<HudViewMessage>(std::move(control)).width(Length::fixed(width)).align_x(ui::Align::End);
}

HudElement row_card(const HudRow& row, const HudLook& look, const TextMeasure& measure) {
  const float o = row.opacity;
  const float trailing_width = hud_trailing_width(row, measure);
  // The same column that hud_window_height uses; title and status must be fitted to it in both
  // places.
  const float column = kHudTextColumn - trailing_width;

  std::vector<HudElement> text;
  text.push_back(label(hud_fit_title(row, measure), 14, ui::FontWeight::SemiBold, faded(look.text, o))
                     .width(Length::fill())
                     .id("hud-title"));
  // Clamped first, then wrapped: the clamp measures the running text, and the "…" it adds has to
  // be part of what is wrapped.
  text.push_back(label(wrapped(hud_clamp_lines(row.status, hud_status_lines(row), column, measure), 12, column,
                               measure),
                       12, ui::FontWeight::Regular, faded(look.text_secondary, o))
                     .width(Length::fill())
                     .id("hud-status"));
  // hud_window_height adds 34 px under this same condition.
  if (row.more_failures != 0) {
    text.push_back(hud_more_button(fmt::format("{} more {}", row.more_failures,
                                               row.more_failures == 1 ? "failure" : "failures"),
                                   row, look.accent, look));
  }
  std::vector<HudElement> header;
  header.push_back(mark(row, look));
  header.push_back(ui::column<HudViewMessage>(std::move(text)).spacing(4).width(Length::fill()));
  header.push_back(trailing(row, trailing_width, look));

  std::vector<HudElement> body;
  body.push_back(ui::row<HudViewMessage>(std::move(header)).spacing(8).width(Length::fill()));
  const auto actions = hud_row_actions(row, measure);
  if (!actions.empty()) {
    std::vector<HudElement> buttons;
    for (const auto& [text_label, message] : actions) buttons.push_back(hud_small_button(text_label, message, o, look));
    // Takes up the rest of the row, so the buttons keep their own width at the left.
    buttons.push_back(ui::space<HudViewMessage>(Length::fill(), Length::shrink()));
    body.push_back(ui::row<HudViewMessage>(std::move(buttons)).spacing(8).width(Length::fill()).id("hud-actions"));
  }
  if (row.active()) {
    drawing::ProgressBarState state;
    // A progress that is NaN or infinite counts as unknown, just like a row without progress, and
    // gets kind 0.
    state.kind = row.has_progress && std::isfinite(row.progress) ? drawing::kProgressDeterminate : 0;
    // Values outside the range are held at its ends: 1.2 draws a full bar and −0.1 an empty one.
    state.fraction = std::clamp(row.progress, 0.0F, 1.0F);
    state.opacity = o;
    state.still = true;
    body.push_back(ui::canvas<HudViewMessage>(
                       std::make_shared<drawing::ProgressBarCanvas<HudViewMessage>>(state, look.dark),
                       Length::fill(), Length::fixed(6))
                       .id("hud-progress"));
  }
  if (!row.detail.empty()) {
    // 296 px is the 360 px window less 16 px of padding on both sides of the window and of the
    // card.
    body.push_back(label(wrapped(row.detail, 12, kHudDetailWidth, measure), 12, ui::FontWeight::Regular,
                         faded(look.text_secondary, o))
                       .width(Length::fill())
                       .id("hud-detail"));
  }
  if (!row.notes.empty()) {
    std::vector<HudElement> note;
    note.push_back(hud_glyph(kGlyphInfo, 18, faded(look.text_secondary, o)).width(Length::fixed(18)));
    // The glyph's 18 px and the 12 px spacing leave 266 of the card's 296 px, which is
    // kHudNoteWidth.
    note.push_back(label(wrapped(row.notes.front(), 12, kHudNoteWidth, measure), 12, ui::FontWeight::Regular,
                         faded(look.text_secondary, o))
                       .width(Length::fill()));
    body.push_back(ui::row<HudViewMessage>(std::move(note)).spacing(12).width(Length::fill()).id("hud-note"));
    // Only the first note is written out. With three notes the button reads "2 more notes" and
    // opens the row's details.
    if (row.notes.size() >= 2) {
      const std::uint64_t more = row.notes.size() - 1;
      body.push_back(hud_more_button(fmt::format("{} more {}", more, more == 1 ? "note" : "notes"), row,
                                     look.accent, look));
    }
  }
  // Copied so that the hover callback holds no reference to the row, which need not outlive this
  // call. The key is built from the anchor's kind and value, so it stays the same while the row's
  // texts, state or position change, and two rows with one anchor would share it.
  const HudRowKey anchor = row.anchor;
  return ui::container<HudViewMessage>(ui::column<HudViewMessage>(std::move(body)).spacing(12).width(Length::fill()))
      .padding(ui::Padding::all(16))
      .width(Length::fill())
      .style(style_hud_card(look, o))
      .on_hover_change([anchor](bool hovered) -> HudViewMessage { return HudRowHover{anchor, hovered}; })
      .key(fmt::format("hud-row-{}-{}", static_cast<int>(anchor.kind), anchor.value));
}

}  // namespace

std::string glyph_text(char32_t c) { return core::utf8_encode(c); }

HudElement hud_glyph(char32_t code_point, float size, ui::Color color) {
  // The line height factor of 1.3 makes an 18 px glyph 23.4 px tall, the least height
  // hud_window_height gives a note.
  return ui::text<HudViewMessage>(glyph_text(code_point))
      .font(ui::Font{"lucide", ui::FontWeight::Regular, size, 1.3F})
      .color(color);
}

std::string count_word(std::uint64_t n, std::string_view one, std::string_view many) {
  // Zero takes the plural, as in "0 jobs".
  return std::string(n == 1 ? one : many);
}

HudElement hud_small_button(std::string text, HudMessage message, float opacity, const HudLook& look) {
  // Revealing a file is the one action drawn as primary, in semibold; "Cancel" and "Details" get
  // the standard look in medium weight. hud_trailing_width measures "Cancel" in that medium 13 px
  // font and adds this button's padding of 10 px a side, so font and padding must stay in step
  // with it.
  const bool primary = message.kind == HudMessage::Kind::RevealPath;
  const std::uint8_t kind = primary ? 2 : 4;
  return ui::button<HudViewMessage>(
             ui::text<HudViewMessage>(std::move(text))
                 .font(hud_font(13, primary ? ui::FontWeight::SemiBold : ui::FontWeight::Medium)),
             HudViewMessage(std::move(message)))
      .padding(ui::Padding::symmetric(0, 10))
      .height(Length::fixed(30))
      .align_y(ui::Align::Center)
      .button_style([look, opacity, kind](ui::ButtonStatus s) { return look.button(s, opacity, kind); });
}

HudElement hud_more_button(std::string text, const HudRow& row, ui::Color color, const HudLook& look) {
  // Faded here once, because style_hud_more takes the colour as it is. The lambda keeps copies of
  // the look and the colour, since the style is asked for again with each button status.
  const ui::Color shown = faded(color, row.opacity);
  return ui::button<HudViewMessage>(ui::text<HudViewMessage>(std::move(text)).font(hud_font(12, ui::FontWeight::Regular)),
                                    HudViewMessage(HudMessage::details(row.key)))
      .height(Length::fixed(30))
      .align_y(ui::Align::Center)
      .button_style([look, shown](ui::ButtonStatus s) { return style_hud_more(look, s, shown); })
      .id("hud-more");
}

HudElement hud_window_view(const HudState& hud, const HudLook& look, const TextMeasure& measure) {
  std::vector<HudElement> items;
  // The limit of three is also the one hud_window_height sums over.
  for (std::size_t i = 0; i < hud.rows.size() && i < 3; ++i) items.push_back(row_card(hud.rows[i], look, measure));
  if (hud.rows.size() >= 4) {
    // At least 1 here: four rows give "1 more job · Show all", five give "2 more jobs · Show all".
    const std::uint64_t hidden = hud.rows.size() - 3;
    items.push_back(ui::button<HudViewMessage>(
                        label(fmt::format("{} more {} · Show all", hidden, count_word(hidden, "job", "jobs")), 13,
                              ui::FontWeight::Medium, look.text),
                        HudViewMessage(HudMessage::show_all()))
                        .width(Length::fill())
                        .height(Length::fixed(40))
                        .align_x(ui::Align::Center)
                        .align_y(ui::Align::Center)
                        .button_style([look](ui::ButtonStatus s) { return style_hud_card_button(look, s); })
                        .id("hud-show-all"));
  }
  // This spacing of 8 and padding of 16 are counted in hud_window_height as the 8 px per further
  // row and the 32 px of the first.
  return ui::container<HudViewMessage>(ui::column<HudViewMessage>(std::move(items)).spacing(8).width(Length::fill()))
      .padding(ui::Padding::all(16))
      .width(Length::fill())
      .height(Length::fill())
      .id("hud-window");
}

}  // namespace quorvanta::desktop::hud
