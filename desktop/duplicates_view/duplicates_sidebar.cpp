/*
 * Builds the left column of the duplicates window from the window's state: selection buttons on
 * top, then one scrolling list holding the exact groups followed by the look-alike groups. Both
 * kinds share one running index, exact groups first, and that index is what a press on a group
 * sends back in its message. Row numbers in the list differ from group indices once a look-alike
 * header row sits between the two kinds, so the list callback converts one to the other before it
 * builds a button.
 */
#include <fmt/format.h>

#include "core/texts/labels.h"
#include "desktop/duplicates_view/duplicates_view.h"
#include "desktop/duplicates_view/view_parts.h"

namespace quorvanta::desktop::duplicates {
namespace {

// A group button (padding 8 around a 40 px row) and the list's spacing.
constexpr float kGroupRowHeight = 64;

// The count comes from remaining_members, not from g.members, so the title follows what is left of
// the group. With fewer than two left there is nothing to compare and the title is "Done". An
// exact group shows its first member's size for each copy, which relies on exact copies being
// equally large.
std::string group_title(const DuplicatesWindow& w, const dl::DuplicateGroup& g, bool similar) {
  const std::size_t remaining = remaining_members(w, g).size();
  if (remaining < 2) return "Done";
  if (similar) return fmt::format("{} {}", remaining, remaining == 1 ? "look-alike" : "look-alikes");
  const std::uint64_t each = g.members.empty() ? 0 : g.members.front().size;
  return fmt::format("{} {} · {} each", remaining, remaining == 1 ? "copy" : "copies", core::format_byte_size(each));
}

// `index` must name an existing group, because the result of group_at is dereferenced without a
// test. Indices from exact_groups.size() on are look-alikes: with 2 exact groups, index 2 is the
// first look-alike.
E group_button(const DuplicatesWindow& w, const look::Theme& theme, std::size_t index) {
  const dl::DuplicateGroup& g = *group_at(w, index);
  const bool similar = index >= w.scan.exact_groups.size();
  std::size_t chosen = 0;
  for (const dl::DuplicatePhoto& m : g.members) chosen += w.selected.contains(m.path) ? 1 : 0;
  std::vector<E> lines;
  lines.push_back(look::label<Message>(group_title(w, g, similar), 13, ui::FontWeight::SemiBold,
                                       look::app_theme_palette(theme).text));
  if (chosen > 0) lines.push_back(view::badge(fmt::format("{} selected", chosen), theme, 1));
  std::vector<E> row;
  row.push_back(duplicates_thumbnail_view(w, theme, g.keeper, 40));
  row.push_back(ui::column<Message>(std::move(lines)).spacing(4));
  auto content = ui::container<Message>(ui::row<Message>(std::move(row)).spacing(8).height(ui::Length::fixed(40)))
                     .padding(ui::Padding::all(8))
                     .width(ui::Length::fill());
  const bool current = index == w.group_index;
  // Only `busy` takes the press away here, whereas the selection buttons need an idle window. The
  // index inside the message is the shared one, so it is comparable with w.group_index.
  return ui::button<Message>(std::move(content), w.busy ? std::nullopt : std::optional<Message>(msg::SelectGroup{index}))
      .id(fmt::format("duplicates-group-{}", index))
      .width(ui::Length::fill())
      .button_style([theme, current](ui::ButtonStatus status) {
        return look::style_button_colors(theme, status, current ? 1 : 5, current);
      });
}

}  // namespace

E duplicates_selection_summary(const DuplicatesWindow& w, const look::Theme& theme) {
  const bool idle = window_idle(w);
  const std::uint64_t exact_bytes = view::selected_bytes(w).exact;
  const std::size_t exact = w.scan.exact_groups.size();
  const std::size_t similar = w.scan.similar_groups.size();
  // Turns a message into an optional press: an empty one gives a button without a message, so the
  // button stays in its place while the window is not idle.
  const auto when_idle = [&](Message m) { return idle ? std::optional<Message>(std::move(m)) : std::nullopt; };
  std::vector<E> items;
  items.push_back(view::small_text(fmt::format("EXACT COPIES · {} {} · {}", exact, exact == 1 ? "group" : "groups",
                                               core::format_byte_size(exact_bytes)),
                                   theme)
                      .id("duplicates-exact-header"));
  items.push_back(view::button("Select copies in Downloads", theme, 4, when_idle(msg::SelectCopies{0}),
                               "duplicates-select-downloads"));
  std::vector<E> all_none;
  all_none.push_back(view::button("Select all", theme, 4, when_idle(msg::SelectCopies{1}), "duplicates-select-all"));
  all_none.push_back(view::button("Select none", theme, 4, when_idle(msg::SelectCopies{2}), "duplicates-select-none"));
  items.push_back(ui::row<Message>(std::move(all_none)).spacing(8));
  // Without exact groups the look-alike header stands above the list as a normal item. With both
  // kinds present it becomes a list row instead, so the id "duplicates-similar-header" is used
  // once at a time.
  if (exact == 0 && similar > 0) {
    items.push_back(view::small_text(fmt::format("LOOK-ALIKES · {} {}", similar, similar == 1 ? "group" : "groups"), theme)
                        .id("duplicates-similar-header"));
  }
  // The groups, with the look-alikes' header as a row of its own before the
  // first look-alike group: only the rows in view are built.
  const bool header_row = exact > 0 && similar > 0;
  // With 2 exact and 3 look-alike groups there are 2 + 3 + 1 = 6 rows, and row 2 is the header.
  const std::size_t rows = exact + similar + (header_row ? 1 : 0);
  if (rows > 0) {
    // The callback outlives this call inside the element, so it holds a pointer to the state and
    // copies of everything else. The DuplicatesWindow must therefore stay alive and in place as
    // long as the list can ask for rows.
    const DuplicatesWindow* state = &w;
    items.push_back(ui::virtual_list<Message>(
                        rows, kGroupRowHeight,
                        [state, theme, exact, similar, header_row](std::size_t i) -> E {
                          if (header_row && i == exact) {
                            return ui::container<Message>(
                                       view::small_text(fmt::format("LOOK-ALIKES · {} {}", similar,
                                                                    similar == 1 ? "group" : "groups"),
                                                        theme)
                                           .id("duplicates-similar-header"))
                                .height(ui::Length::fixed(kGroupRowHeight))
                                .align_y(ui::Align::End)
                                .padding(ui::Padding{0, 0, 8, 0});
                          }
                          // Rows after the header are shifted by one: with 2 exact groups, row 3
                          // is group 2. The key below uses the group index, so it does not depend
                          // on whether a header row exists.
                          const std::size_t index = header_row && i > exact ? i - 1 : i;
                          return ui::container<Message>(group_button(*state, theme, index))
                              .padding(ui::Padding{0, 0, 8, 0})
                              .key(fmt::format("group-{}", index));
                        })
                        .id("duplicates-groups"));
  }
  // The group list takes whatever height the buttons above leave.
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8).height(ui::Length::fill()))
      .padding(ui::Padding::all(16))
      .width(ui::Length::fixed(kSidebarWidth))
      .height(ui::Length::fill())
      .id("duplicates-sidebar");
}

}  // namespace quorvanta::desktop::duplicates
