/*
 * Puts the duplicates window together from its state: the top panel, then an error panel, the
 * sidebar beside the group view, or the group view alone, then the bottom bar when there is
 * something to act on. Nothing here changes the state; each button carries a message, or none when
 * its action is not possible at the moment, and the next state gives the next tree. When a Trash
 * confirmation is pending, the finished tree becomes the lower layer of a stack with the question
 * above it.
 */
#include "desktop/duplicates_view/duplicates_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/texts/labels.h"
#include "desktop/drawing/progress_bar.h"
#include "desktop/duplicates/duplicates_texts.h"
#include "desktop/duplicates_view/view_parts.h"

namespace quorvanta::desktop::duplicates {
namespace {

using view::body_text;
using view::small_text;
using view::title_text;

// The scan's or the move's bar: its own track and fill colours by theme.
class PercentBar final : public ui::CanvasProgram<Message> {
 public:
  // The clamp keeps the fraction drawn below within 0 to 1, so a percent of 104 fills the bar
  // exactly.
  PercentBar(float percent, bool dark) : percent_(std::clamp(percent, 0.0F, 100.0F)), dark_(dark) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    drawing::ProgressBarState state;
    state.kind = drawing::kProgressDeterminate;
    state.fraction = percent_ / 100.0F;
    const drawing::ProgressBarColors colors = dark_ ? drawing::ProgressBarColors{QColor(0x2A, 0x30, 0x3B), QColor(0x90, 0xB0, 0xFF)}
                                                    : drawing::ProgressBarColors{QColor(0xF2, 0xF4, 0xF8), QColor(0x24, 0x57, 0xD6)};
    drawing::progress_bar_draw(painter, state, bounds.width, bounds.height, colors);
  }

 private:
  float percent_;
  bool dark_;
};

// True while at least one photo was moved and has not been put back yet, so the "Put back" button
// goes once the last one has returned.
bool can_put_back(const DuplicatesWindow& w) {
  return std::any_of(w.outcomes.begin(), w.outcomes.end(), [](const MoveOutcome& o) { return o.moved && !o.put_back; });
}

// Every selected path has a Trash check that names a reason.
bool no_trash_for_any(const DuplicatesWindow& w) {
  // std::all_of is true for an empty range, so without this test an empty selection would bring up
  // the warning.
  if (w.selected.empty() || w.trash_checks.empty()) return false;
  return std::all_of(w.selected.begin(), w.selected.end(), [&](const Path& p) {
    const auto it = w.trash_checks.find(p);
    // A path without an entry has no answer yet and counts as possible. One such path, or one
    // whose entry holds no reason, is enough to keep the warning away.
    return it != w.trash_checks.end() && it->second.has_value();
  });
}

// Grows from top to bottom with what the state holds: title, progress, skipped files, result,
// put-back lines, warning and notice. Apart from the title row, each part is left out when it has
// nothing to say, so the panel's height changes with the state.
E top_panel(const DuplicatesWindow& w, const look::Theme& theme) {
  const ProgressText progress = duplicates_progress_text(w);
  const bool idle = window_idle(w);
  std::vector<E> items;
  std::vector<E> header;
  header.push_back(title_text(progress.title, theme).id("duplicates-title"));
  // "Stop" exists only during a scan and is not tied to the idle test, since the scan is what it
  // has to interrupt.
  if (w.scanning) header.push_back(view::button("Stop", theme, 4, Message(msg::StopScan{}), "duplicates-stop"));
  items.push_back(ui::row<Message>(std::move(header)).spacing(12).align_y(ui::Align::Center));
  // The bar serves scans and moves alike; duplicates_progress_text supplies the percent and the
  // title for whichever is running.
  if (w.scanning || w.busy) {
    items.push_back(ui::canvas<Message>(std::make_shared<PercentBar>(progress.percent, theme.dark), ui::Length::fill(),
                                        ui::Length::fixed(6))
                        .id("duplicates-progress"));
  }
  if (auto skipped = duplicates_skip_reasons_text(w.scan)) items.push_back(small_text(*skipped, theme).id("duplicates-skipped"));
  if (!w.outcomes.empty()) {
    std::vector<E> result;
    result.push_back(body_text(duplicates_result_text(w), theme).id("duplicates-result"));
    // Whether the button is shown depends on the outcomes, and whether it can be pressed depends
    // on the window being idle.
    if (can_put_back(w)) {
      result.push_back(view::button("Put back", theme, 4, idle ? std::optional<Message>(msg::PutBack{}) : std::nullopt,
                                    "duplicates-put-back"));
    }
    items.push_back(ui::row<Message>(std::move(result)).spacing(8).align_y(ui::Align::Center));
  }
  if (!w.put_back_results.empty()) {
    std::vector<E> lines;
    for (const PutBackResult& r : w.put_back_results) lines.push_back(small_text(duplicates_put_back_line(r), theme));
    // A fixed height of 48 px with scrolling inside keeps a long list of put-back results from
    // pushing the groups out of the window.
    items.push_back(ui::container<Message>(
                        ui::scrollable<Message>(ui::column<Message>(std::move(lines)).spacing(4)).id("duplicates-put-back-results"))
                        .height(ui::Length::fixed(48))
                        .width(ui::Length::fill()));
  }
  if (no_trash_for_any(w)) {
    items.push_back(look::label<Message>(std::string(kNoTrashText), 12, ui::FontWeight::Regular, theme.warning)
                        .id("duplicates-no-trash"));
  }
  if (!w.notice.empty()) items.push_back(small_text(w.notice, theme, false).id("duplicates-notice"));
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8).width(ui::Length::fill()))
      .padding(ui::Padding::all(16))
      .width(ui::Length::fill());
}

// The three actions have different conditions. Saving the list needs an idle window, moving to a
// folder also needs a selection, and moving to the Trash follows duplicates_can_move_to_trash
// alone. The total counts look-alikes too, unlike the sidebar's figure for exact copies.
E bottom_bar(const DuplicatesWindow& w, const look::Theme& theme) {
  const bool idle = window_idle(w);
  const bool chosen = !w.selected.empty();
  std::vector<E> items;
  items.push_back(small_text(fmt::format("{} selected · {}", w.selected.size(), core::format_byte_size(view::selected_bytes(w).all)),
                             theme)
                      .id("duplicates-selection-total"));
  // This stretching space takes the free width, which keeps the total at the left and pushes the
  // buttons to the right edge.
  items.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
  items.push_back(view::button("Save list…", theme, 4, idle ? std::optional<Message>(msg::SaveList{}) : std::nullopt,
                               "duplicates-save-list"));
  items.push_back(view::button("Move to folder…", theme, 4,
                               idle && chosen ? std::optional<Message>(msg::ChooseFolder{}) : std::nullopt,
                               "duplicates-move-folder"));
  items.push_back(view::button("Move to Trash", theme, 2,
                               duplicates_can_move_to_trash(w) ? std::optional<Message>(msg::AskMoveToTrash{}) : std::nullopt,
                               "duplicates-move-trash"));
  return ui::container<Message>(
             ui::row<Message>(std::move(items)).spacing(8).align_y(ui::Align::Center).width(ui::Length::fill()))
      .padding(ui::Padding::all(16))
      .width(ui::Length::fill());
}

// A card of fixed width centred in a container that fills the window; the container's own
// background is the dimming. Both buttons can be pressed without an idle test, and the move is
// asked for only by the message of the second one.
E confirmation(const DuplicatesWindow& w, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<E> buttons;
  buttons.push_back(ui::space<Message>(ui::Length::fill(), ui::Length::shrink()));
  buttons.push_back(view::button("Cancel", theme, 4, Message(msg::CancelMoveToTrash{}), "duplicates-cancel-trash"));
  buttons.push_back(view::button("Move to Trash", theme, 2, Message(msg::ConfirmMoveToTrash{}), "duplicates-confirm-trash"));
  std::vector<E> card;
  card.push_back(title_text(duplicates_trash_question(w), theme, 20).id("duplicates-trash-question"));
  // What the question's count holds besides exact copies, said before the
  // photos go.
  std::vector<E> words;
  if (auto note = duplicates_lookalike_note(w)) {
    words.push_back(body_text(std::move(*note), theme).id("duplicates-trash-lookalikes"));
  }
  words.push_back(body_text("You can put them back from the Trash.", theme));
  card.push_back(ui::column<Message>(std::move(words)).spacing(6));
  card.push_back(ui::row<Message>(std::move(buttons)).spacing(12).width(ui::Length::fill()));
  auto box = ui::container<Message>(ui::column<Message>(std::move(card)).spacing(20))
                 .padding(ui::Padding::all(24))
                 .width(ui::Length::fixed(460))
                 .style(ui::ContainerStyle{p.surface, p.text, ui::Border{p.border, 1, 12},
                                           ui::Shadow{p.shadow, 0, look::kShadowOffsetY, look::kShadowBlur}});
  // The dimming reuses the shadow colour with an opacity of its own, stronger in the dark theme
  // (0.6) than in the light one (0.35).
  ui::Color dim = p.shadow;
  dim.a = theme.dark ? 0.6F : 0.35F;
  return ui::container<Message>(std::move(box))
      .id("duplicates-confirm")
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .style(ui::ContainerStyle{dim, std::nullopt, {}, std::nullopt});
}

}  // namespace

// Works from the text captured when the box was drawn, not from a position in a grid, so a toggle
// names the same photo even if the order has changed since. The new state is sent as it is, not as
// a flip.
Message duplicates_check_toggle_message(const std::string& captured, bool on) {
  return msg::SetCopySelected{Path(captured), on};
}

// The outer container fills the space it is given and centres the inner one, so the same panel
// suits any area. "Close" closes the whole window, not just the panel.
E duplicates_header_panel(const look::Theme& theme, std::string title, bool with_icon) {
  std::vector<E> items;
  if (with_icon) items.push_back(view::icon("circle-alert", 28, theme));
  items.push_back(title_text(std::move(title), theme).id("duplicates-header-title"));
  items.push_back(view::button("Close", theme, 4, Message(msg::CloseWindow{}), "duplicates-close"));
  auto inner = ui::container<Message>(ui::row<Message>(std::move(items)).spacing(16).align_y(ui::Align::Center))
                   .padding(ui::Padding::all(24));
  return ui::container<Message>(std::move(inner))
      .padding(ui::Padding::all(24))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .id("duplicates-header-panel");
}

// `width` is the full inner width; the group view gets what remains of it because it lays out its
// grid from a number and not from the finished layout.
E duplicates_view(const DuplicatesWindow& w, const look::Theme& theme, float width) {
  const look::AppPalette p = look::app_theme_palette(theme);
  const bool groups = !w.scan.exact_groups.empty() || !w.scan.similar_groups.empty();
  std::vector<E> items;
  items.push_back(top_panel(w, theme));
  items.push_back(ui::rule<Message>(p.border, 1));
  // An error wins over everything else: groups already found are not shown beside it, and the
  // bottom bar is left out below.
  if (w.error) {
    items.push_back(duplicates_header_panel(theme, *w.error, true));
  } else if (w.scanning || groups) {
    std::vector<E> content;
    content.push_back(duplicates_selection_summary(w, theme));
    content.push_back(view::vertical_rule(theme));
    // The extra 1 is the vertical rule's width: at the default 1000 px the group view gets 1000 -
    // (300 + 1) = 699 px.
    content.push_back(duplicates_compare_view(w, theme, width - (kSidebarWidth + 1)));
    items.push_back(ui::row<Message>(std::move(content)).width(ui::Length::fill()).height(ui::Length::fill()));
  } else {
    // With no scan running and no groups there is no sidebar, so the group view has the full
    // width.
    items.push_back(duplicates_compare_view(w, theme, width));
  }
  // Has to match the condition of the sidebar branch above, so that the selection and the actions
  // on it appear and vanish together.
  if (!w.error && (w.scanning || groups)) {
    items.push_back(ui::rule<Message>(p.border, 1));
    items.push_back(bottom_bar(w, theme));
  }
  auto tree = ui::container<Message>(
                  ui::column<Message>(std::move(items)).width(ui::Length::fill()).height(ui::Length::fill()))
                  .width(ui::Length::fill())
                  .height(ui::Length::fill())
                  .style(ui::ContainerStyle{p.background, p.text, {}, std::nullopt});
  // The confirmation goes on last and therefore lies on top. The tree beneath is the same as
  // without it, so the window's contents stay visible through the dimming.
  if (!w.confirm_trash) return tree;
  std::vector<E> layers;
  layers.push_back(std::move(tree));
  layers.push_back(confirmation(w, theme));
  return ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fill());
}

}  // namespace quorvanta::desktop::duplicates
