// The tab bar over the offered operations and the recipes.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/format/format_table.h"
#include "core/recipes/recipe.h"
#include "core/recipes/recipe_summary.h"
#include "core/texts/labels.h"
#include "core/texts/operation_titles.h"
#include "desktop/look/builders.h"
#include "desktop/look/panel_styles.h"
#include "desktop/panel_view/view_parts.h"

namespace quorvanta::desktop::panel::view {
namespace {

using ui::Length;

// Indexed by a recipe's group value, and the loop in recipes_tab runs to 7 to match. The order
// here is both the mapping and the order in which groups appear, so entries can't be moved on
// their own.
constexpr std::string_view kRecipeGroups[] = {"FEEDS",      "STORIES",    "PROFILES", "COVERS AND BANNERS",
                                              "THUMBNAILS", "PORTFOLIOS", "BUSINESS"};
// Indexed by a recipe's shape value, so the order must follow that enumeration. The modulus in
// recipe_row must stay equal to the number of entries.
constexpr std::string_view kShapeIcons[] = {"square", "rectangle-vertical", "rectangle-horizontal",
                                            "smartphone", "circle-user-round", "image"};

// Works byte by byte. The cast to unsigned char is needed because std::toupper is undefined for
// negative values other than EOF, which the bytes of non-ASCII text can be where char is signed.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
// recipes_tab applies this to both the search text and the text searched, which is what makes the
// search ignore case.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A value outside the three cases gives an empty view. The texts carry no final period because
// group_card adds it.
std::string_view reason_text(core::UnavailableReason reason) {
  switch (reason) {
    case core::UnavailableReason::NotImplemented: return "Support for this format isn’t available yet";
    case core::UnavailableReason::EngineMissing: return "The required converter isn’t installed";
    case core::UnavailableReason::PlatformUnsupported: return "This format isn’t supported on this platform";
  }
  return {};
}

// A target format takes precedence over the operation's own title, so a conversion is named by
// what it produces.
std::string entry_name(const OfferedEntry& e) {
  if (e.target_format) return std::string(core::format_display_name(*e.target_format));
  return core::operation_title(e.record->id);
}

// Picks the one line shown when a tab has nothing to offer or its group asks for a message. On tab
// 0 flagged inputs are reported even while inspection is running; the other tabs check inspection
// first.
std::string notice(const Scope& s, std::size_t tab) {
  if (tab > 0) {
    if (s.state.inspecting) return "Inspecting files…";
    return tab == 1 ? "No tools are available for these files yet." : "No file actions are available yet.";
  }
  if (s.flagged && !s.flagged->inputs.empty()) {
    // Without records, or for an input that has none yet, the answer is false and the input is
    // listed among the files.
    const auto is_folder = [&](InputId id) {
      if (!s.records) return false;
      const auto record = s.records->find(id);
      return record != s.records->end() && record->second.is_directory;
    };
    std::vector<std::string> folders, files;
    for (InputId id : s.flagged->inputs) (is_folder(id) ? folders : files).push_back(input_name(s, id));
    std::optional<std::string_view> target;
    if (s.flagged->target) target = core::format_display_name(*s.flagged->target);
    // The last argument tells whether some inputs remain unflagged: 2 flagged of 5 gives true, 5
    // of 5 gives false.
    return core::convert_outlier_notice(folders, files, target, s.flagged->inputs.size() < s.state.inputs.size());
  }
  if (s.state.inspecting) return "Inspecting files…";
  return "No common conversion is available for these files. Try converting them separately.";
}

// Requires the current tab to have a group, since at() throws otherwise; tools_list checks this
// before calling.
Element group_card(Scope& s) {
  const std::size_t tab = s.state.tab;
  const OfferedGroup& g = s.state.groups.at(tab);
  std::vector<Element> items;
  // With nothing added there is no count to give: "CONVERT FILES TO".
  std::size_t folders = 0;
  // When the records are unavailable the folder count stays 0, so the heading counts each input as
  // a file.
  if (s.records) {
    for (const InputId id : s.state.inputs) {
      const auto record = s.records->find(id);
      folders += record != s.records->end() && record->second.is_directory ? 1 : 0;
    }
  }
  // The subtraction can't wrap below zero, because folders counts a subset of the same inputs: 5
  // inputs with 2 folders give 3 and 2.
  const std::string count = core::selection_items_label(s.state.inputs.size() - folders, folders);
  const std::string heading = tab == 0 ? upper(fmt::format("Convert {} to", count)) : upper(g.title);
  items.push_back(label(heading, 12, ui::FontWeight::SemiBold, s.p.text_secondary).id("group-heading"));
  // With nothing selected, "these files" would name none: the line under the
  // card ("Add files to see…") speaks instead.
  const bool nothing_to_convert = tab == 0 && s.state.inputs.empty();
  // The notice can stand above working buttons too, when the group has entries and also sets
  // empty_message.
  if ((g.available.empty() || g.empty_message) && !nothing_to_convert) {
    items.push_back(paragraph(notice(s, tab), 13, s.p.text_secondary, right_card_width(s)).id("group-notice"));
  }
  std::vector<Element> ops;
  std::vector<double> widths;
  for (const OfferedEntry& e : g.available) {
    const std::string id = fmt::format("op-{}", e.record->id);
    // widths runs parallel to ops, one entry per button, and is measured from the same text the
    // button shows. wrapping_row gets both, so a change to the label must reach both calls.
    widths.push_back(button_width(entry_name(e)));
    // During inspection the buttons stay in place but carry no message, so an operation can't be
    // chosen from them until it ends.
    ops.push_back(panel_button(s, id, entry_name(e),
                               s.state.inspecting ? std::nullopt
                                                  : std::optional<Message>(msg::ChooseOperation{std::string(e.record->id)})));
  }
  if (!ops.empty()) items.push_back(wrapping_row(std::move(ops), widths, right_card_width(s), 8));
  if (!g.unavailable.empty()) {
    items.push_back(panel_button(s, fmt::format("section-{}", tab),
                                 fmt::format("{} more not available yet", g.unavailable.size()),
                                 Message(msg::ToggleGroupExpanded{tab})));
    if (g.expanded) {
      for (const OfferedEntry& e : g.unavailable) {
        // An entry without a recorded reason is worded as not implemented.
        items.push_back(paragraph(fmt::format("{}: {}.", entry_name(e),
                                              reason_text(e.unavailable.value_or(core::UnavailableReason::NotImplemented))),
                                  12, s.p.text_secondary, right_card_width(s)));
      }
    }
  }
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8).width(Length::fill()))
      .padding(ui::Padding::all(16))
      .width(Length::fill())
      .style(style_panel_card(s.in.theme))
      .id("group-card");
}



// Adds two focus stops per recipe, the row and then its star, in the order they are drawn. Each
// stop holds the same message as its button, so keyboard and pointer act alike.
Element recipe_row(Scope& s, const core::Recipe& recipe) {
  const bool selected = s.state.selected_recipe == recipe.id;
  // A missing star list means that no recipe is starred.
  const bool starred = s.in.recipe_stars != nullptr &&
                       std::find(s.in.recipe_stars->begin(), s.in.recipe_stars->end(), recipe.id) != s.in.recipe_stars->end();
  const std::string id = "recipe-" + recipe.id;
  const Message select = control_activated(id, msg::Recipes{msg::Recipes::Kind::Select, recipe.id});
  s.focus.push_back(FocusTarget{id, select});
  std::vector<Element> text;
  text.push_back(label(recipe.name, 13, ui::FontWeight::SemiBold, selected ? s.p.accent : s.p.text));
  text.push_back(label(core::recipe_step_summary(recipe), 12, ui::FontWeight::Regular, s.p.text_secondary));
  text.push_back(label(core::recipe_made_for_text(recipe), 12, ui::FontWeight::Regular, s.p.text_secondary));
  std::vector<Element> content;
  // The modulus keeps the index inside the table even for an unexpected shape: 7 would draw entry
  // 1.
  content.push_back(icon(kShapeIcons[static_cast<std::size_t>(recipe.shape) % 6], 32, s.p.accent));
  content.push_back(ui::column<Message>(std::move(text)).spacing(4));
  std::vector<Element> row;
  // The same id names the focus target, the focus comparison and the button. If they differed, the
  // focused row would not be drawn as focused.
  row.push_back(ui::button<Message>(ui::row<Message>(std::move(content)).spacing(12).align_y(ui::Align::Center), select)
                    .padding(ui::Padding::all(8))
                    .width(Length::fill())
                    .button_style(look::style_button_kind(s.in.theme, selected ? 1 : 0, s.state.focused_control == id))
                    .id(id));
  const std::string star = "star-" + recipe.id;
  const Message toggle = control_activated(star, msg::Recipes{msg::Recipes::Kind::ToggleStar, recipe.id});
  s.focus.push_back(FocusTarget{star, toggle});
  row.push_back(ui::button<Message>(ui::container<Message>(icon("star", 16, starred ? s.p.accent : s.p.text_secondary))
                                        .width(Length::fill())
                                        .height(Length::fill())
                                        .align_x(ui::Align::Center)
                                        .align_y(ui::Align::Center),
                                    toggle)
                    .width(Length::fixed(28))
                    .height(Length::fixed(28))
                    .button_style([theme = s.in.theme, starred, focused = s.state.focused_control == star](ui::ButtonStatus st) {
                      // Theme, star and focus state are captured by value, so the style function
                      // does not depend on this call's locals still existing.
                      return look::style_tool_row(theme, st, starred, focused);
                    })
                    .tooltip(starred ? "Remove from the wheel" : "Show on the wheel")
                    .id(star));
  return ui::row<Message>(std::move(row)).spacing(4).align_y(ui::Align::Center).key(recipe.id);
}

// Focus stops are added as the tab is built: the search field first, then the rows that pass the
// filter, group by group.
Element recipes_tab(Scope& s) {
  std::vector<Element> items;
  // The search field takes focus but has no activation message.
  s.focus.push_back(FocusTarget{"recipe-search", std::nullopt});
  items.push_back(look::ui_text_field<Message>("Search recipes", s.state.recipe_search,
                                               look::tools_search_input<Message>([](std::string text) -> Message {
                                                 return msg::Recipes{msg::Recipes::Kind::Search, std::move(text)};
                                               }))
                      .width(Length::fill())
                      .style(look::style_text_field(s.in.theme))
                      .color(s.p.text)
                      .id("recipe-search"));
  const auto catalog = core::recipe_catalog();
  std::string checked;
  if (!catalog) {
    const core::Error& e = catalog.error();
    items.push_back(label(fmt::format("{} '{}': {}: {}", e.operation, e.path.string(), core::error_kind_name(e.kind), e.detail),
                          14, ui::FontWeight::Regular, s.p.danger)
                        .id("recipes-error"));
  } else {
    checked = (*catalog)->checked;
    std::string search(s.state.recipe_search);
    // Trims the search text before matching. For "  Reel " b is 2 and e is 5, so four characters
    // are kept and the needle is "reel". A blank search gives an empty needle, which lets every
    // recipe through.
    const auto b = search.find_first_not_of(" \t\n\r");
    const auto e = search.find_last_not_of(" \t\n\r");
    const std::string needle = b == std::string::npos ? std::string() : lower(search.substr(b, e - b + 1));
    bool any = false;
    // One pass over the catalog per group, so groups follow the table's order while recipes inside
    // a group keep the catalog's order.
    for (std::size_t g = 0; g < 7; ++g) {
      std::vector<Element> rows;
      for (const core::Recipe& recipe : (*catalog)->recipes) {
        if (static_cast<std::size_t>(recipe.group) != g) continue;
        // The needle is matched as one piece against the joined text, so several words must occur
        // together in that order, though they may span two fields.
        const std::string hay = lower(fmt::format("{} {} {}", recipe.name, core::recipe_made_for_text(recipe),
                                                  core::recipe_step_summary(recipe)));
        // This test must come before recipe_row, which adds focus stops; otherwise Tab could land
        // on rows that are not shown.
        if (!needle.empty() && hay.find(needle) == std::string::npos) continue;
        rows.push_back(recipe_row(s, recipe));
      }
      if (rows.empty()) continue;
      any = true;
      // The heading goes in only once the group is known to have rows, so a search leaves no bare
      // headings.
      rows.insert(rows.begin(), label(std::string(kRecipeGroups[g]), 12, ui::FontWeight::SemiBold, s.p.text_secondary));
      items.push_back(ui::column<Message>(std::move(rows)).spacing(8).id(fmt::format("recipe-group-{}", g)));
    }
    if (!any) {
      items.push_back(label(fmt::format("No recipes match “{}”.", s.state.recipe_search), 13, ui::FontWeight::Regular,
                            s.p.text_secondary)
                          .id("recipes-none"));
    }
  }
  items.push_back(paragraph(recipes_checked_note(checked), 12, s.p.text_secondary, right_card_width(s)).id("recipes-checked"));
  return ui::column<Message>(std::move(items)).spacing(16).width(Length::fill());
}

}  // namespace

std::string input_name(const Scope& s, InputId id) { return summary_of(s, id).name; }

// Tabs 0 to 2 show the groups and tab 3 the recipes. An index without a group falls back to
// recipes in both title and body.
Element tools_list(Scope& s) {
  std::vector<Element> tabs;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string title = i < 3 && i < s.state.groups.size() ? s.state.groups[i].title : std::string("Recipes");
    tabs.push_back(panel_button(s, fmt::format("tab-{}", i), title, Message(msg::TabChosen{i})));
  }
  std::vector<Element> items;
  items.push_back(ui::container<Message>(ui::row<Message>(std::move(tabs)).spacing(4))
                      .padding(ui::Padding::all(3))
                      .style(ui::ContainerStyle{s.p.surface_muted, s.p.text_secondary, ui::Border{{}, 0, 10}, std::nullopt})
                      .id("tab-bar"));
  // The second condition protects the at() call in group_card when there are fewer groups than
  // tabs.
  if (s.state.tab < 3 && s.state.tab < s.state.groups.size()) {
    items.push_back(group_card(s));
  } else {
    items.push_back(recipes_tab(s));
  }
  return ui::column<Message>(std::move(items)).spacing(12).width(Length::fill());
}

}  // namespace quorvanta::desktop::panel::view

namespace quorvanta::desktop::panel {
namespace {
constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
}  // namespace

// Turns "YYYY-05-DD" into "May YYYY": the year ends at the first dash, "05" parses to 5, and entry
// 4 of the table is May. The day is ignored.
std::string recipes_checked_note(std::string_view date) {
  const auto first = date.find('-');
  // Without a dash, first is npos and substr takes the whole text as the year, leaving the month
  // blank.
  const std::string_view year = date.substr(0, first);
  std::string month;
  if (first != std::string_view::npos) {
    std::string_view rest = date.substr(first + 1);
    rest = rest.substr(0, rest.find('-'));
    // std::from_chars does not accept a leading plus sign, so one is removed here.
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    int number = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The whole month field must be a number, so "5x" is refused by the end check. The range check
    // must precede the table lookup, which would otherwise read outside it for 0 or 13.
    if (!rest.empty() && ec == std::errc() && end == rest.data() + rest.size() && number >= 1 && number <= 12) {
      month = std::string(kMonths[number - 1]);
    }
  }
  return fmt::format("Sizes come from each platform's own guidelines, checked {} {}. Platforms can change them.",
                     month, year);
}

}  // namespace quorvanta::desktop::panel
