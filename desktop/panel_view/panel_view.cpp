/*
 * Builds the main panel as one element tree together with the list of its focus targets.
 * panel_view first copies the needed intake records out of the registry into a map held by the
 * scope, and the rows then read names, badges and summaries from that map. The header, the left
 * column with the inputs and the right column with tools, options and jobs are built in this
 * order, which also orders the focus targets. Long input lists are built row by row later, from
 * copies kept for that purpose. The functions at the end work out the summaries, the files that
 * don't fit the rest and the drop tip.
 */
#include "desktop/panel_view/panel_view.h"

#include <fmt/format.h>

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <map>

#include "core/format/format_table.h"
#include "core/ranking/rank_actions.h"
#include "core/recipes/recipe.h"
#include "core/recipes/recipe_stars.h"
#include "core/texts/labels.h"
#include "core/texts/operation_titles.h"
#include "core/texts/text_fitting.h"
#include "desktop/look/builders.h"
#include "desktop/look/panel_styles.h"
#include "core/plan/operation_plan.h"
#include "desktop/panel/options.h"
#include "desktop/panel/panel_update.h"
#include "desktop/panel_view/view_parts.h"
#include "desktop/wheel/wheel_session.h"

namespace quorvanta::desktop::panel {
namespace {

using ui::Length;
using view::Scope;

QColor qcolor(ui::Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// The drop area's rounded, dashed outline.
class DropOutline final : public ui::CanvasProgram<Message> {
 public:
  DropOutline(ui::Color fill, ui::Color stroke) : fill_(fill), stroke_(stroke) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    QPen pen(qcolor(stroke_), 2);
    pen.setDashPattern({4, 2});  // 8 on, 4 off at a width of 2
    // Qt's default square cap would lengthen each dash by half the pen's width at both ends,
    // turning 8 on, 4 off into 10 on, 2 off.
    pen.setCapStyle(Qt::FlatCap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(qcolor(fill_));
    // The stroke reaches 1 beyond the path on each side, so an inset of 2 keeps it within the
    // bounds: at a width of 330 the path runs from 2 to 328 and the stroke ends at 329.
    painter.drawRoundedRect(
        QRectF(2, 2, std::max(0.0, bounds.width - 4), std::max(0.0, bounds.height - 4)), 14, 14);
  }

 private:
  ui::Color fill_, stroke_;
};

// Styles 1 and 2 give words and all others symbols: key 1 is "Ctrl" in style 1 and "⌘" in style 0.
std::string key_name(std::uint8_t key, std::uint8_t style) {
  static constexpr std::string_view kWords[] = {"Shift", "Ctrl", "Alt"};
  static constexpr std::string_view kSymbols[] = {"⇧", "⌘", "⌃"};
  // Both tables hold three names; a larger key would read past their end, so it gives an empty
  // name.
  if (key > 2) return {};
  return std::string(style == 1 || style == 2 ? kWords[key] : kSymbols[key]);
}

// Hovering changes only the title and the outline's colour. While the file dialog is open the
// button gets no message, which disables it and takes it out of the focus targets.
Element drop_area(Scope& s) {
  const bool hover = s.state.drop_hover;
  std::vector<Element> centre;
  centre.push_back(view::icon("folder-input", 28, s.p.accent));
  centre.push_back(view::label(hover ? "Release to add files" : "Drop files here", 15, ui::FontWeight::SemiBold, s.p.text)
                       .id("drop-title"));
  std::vector<Element> button;
  // This space and its twin after the button share the free width equally, which centres the
  // button.
  button.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
  button.push_back(view::panel_button(s, "choose-files", "Choose files…",
                                      s.state.dialog_open ? std::nullopt : std::optional<Message>(msg::ChooseFiles{})));
  button.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
  centre.push_back(ui::row<Message>(std::move(button)).width(Length::fill()));
  // The last layer of a stack is the raised one: the outline lies under the
  // texts and the button.
  std::vector<Element> layers;
  layers.push_back(ui::canvas<Message>(std::make_shared<DropOutline>(s.p.surface, hover ? s.p.accent : s.p.border_strong),
                                       Length::fill(), Length::fill())
                       .id("drop-outline"));
  layers.push_back(ui::container<Message>(ui::column<Message>(std::move(centre)).spacing(12).align_x(ui::Align::Center))
                       .width(Length::fill())
                       .height(Length::fill())
                       .align_x(ui::Align::Center)
                       .align_y(ui::Align::Center));
  return ui::stack<Message>(std::move(layers)).width(Length::fill()).height(Length::fixed(160)).id("panel-drop-area");
}

// Builds the row of one input, for the plain column and the virtual list alike. The index and
// count only decide which move buttons are enabled. The order and conditions of the buttons here
// must match row_targets, which lists the same controls without building them.
Element input_row(Scope& s, InputId id, std::size_t index, std::size_t count, bool has_order) {
  const InputSummary summary = view::summary_of(s, id);
  const std::string debug = fmt::format("InputId({})", id);
  const bool flagged =
      s.flagged && std::find(s.flagged->inputs.begin(), s.flagged->inputs.end(), id) != s.flagged->inputs.end();
  std::vector<Element> row;
  const ui::Color badge_color = flagged ? s.p.danger : s.p.text;
  // Folders are tested first because their badge text is "FOLDER", which would otherwise be drawn
  // as a label. "FILE" stands for an input with no record yet or no known format.
  Element badge_content = summary.folder           ? view::icon("folder", 18, badge_color)
                          : summary.badge == "FILE" ? view::icon("file", 18, badge_color)
                                                    : view::label(summary.badge, 12, ui::FontWeight::SemiBold, badge_color);
  row.push_back(ui::container<Message>(ui::container<Message>(std::move(badge_content))
                                           .style(look::style_two_tone_text(s.p.text, s.p.danger, flagged)))
                    .width(Length::fixed(34))
                    .height(Length::fixed(34))
                    .align_x(ui::Align::Center)
                    .align_y(ui::Align::Center)
                    .style(look::style_accent_badge(s.in.theme))
                    .id("input-badge-" + debug));
  std::vector<Element> text;
  const std::string name = view::fitted_name(summary.name, 12, assets::FontFace::InterRegular, 150);
  text.push_back(ui::container<Message>(view::label(name, 12, ui::FontWeight::Regular, s.p.text)).id("input-name-" + debug));
  // The text column's width: the left column less the card's padding, the
  // badge, the controls, the spacing and a scroll bar.
  const double controls_width = has_order ? 3 * 28 + 2 * 4 : 28;
  // With the move buttons this is 330 - 32 - 34 - 16 - 92 - 10 = 146, without them 210. The 28
  // repeats the size that icon_form gives these buttons; if one changes, the other has to follow
  // or the summary is fitted to a wrong width.
  const double text_width = 330 - 2 * 16 - 34 - 2 * 8 - controls_width - 10;
  text.push_back(view::label(panel_fitted_summary(summary, text_width), 12, ui::FontWeight::Regular, s.p.text_secondary)
                     .id("input-summary-" + debug));
  // A folder is never converted: its row offers no way to convert it.
  if (flagged && !summary.folder) {
    std::vector<Element> line;
    line.push_back(view::icon("circle-alert", 14, s.p.danger));
    line.push_back(view::label("Convert separately", 12, ui::FontWeight::Regular, s.p.danger));
    text.push_back(ui::row<Message>(std::move(line)).spacing(4).align_y(ui::Align::Center).id("input-flag-" + debug));
  }
  row.push_back(ui::column<Message>(std::move(text)).spacing(4).width(Length::fill()));
  std::vector<Element> controls;
  // During an inspection the controls stay visible but lose their messages, so the inputs can't be
  // reordered or removed from here.
  const bool free = !s.state.inspecting;
  if (has_order) {
    // The first row can't move up and the last can't move down; their buttons are drawn disabled,
    // so the rows keep their width.
    controls.push_back(view::panel_button(s, fmt::format("move-up-{}", debug), fmt::format("Move {} up", summary.name),
                                          free && index > 0 ? std::optional<Message>(msg::MoveInput{id, true})
                                                            : std::nullopt));
    controls.push_back(view::panel_button(s, fmt::format("move-down-{}", debug),
                                          fmt::format("Move {} down", summary.name),
                                          free && index + 1 < count ? std::optional<Message>(msg::MoveInput{id, false})
                                                                    : std::nullopt));
  }
  controls.push_back(view::panel_button(s, "remove-" + debug, fmt::format("Remove {}", summary.name),
                                        free ? std::optional<Message>(msg::RemoveInput{id}) : std::nullopt));
  row.push_back(ui::row<Message>(std::move(controls)).spacing(4));
  return ui::row<Message>(std::move(row)).spacing(8).align_y(ui::Align::Center).width(Length::fill()).key(debug);
}

// Past this many files the rows are a virtual list: only the rows in view
// are built and mounted.
constexpr std::size_t kPlainRows = 40;
// The virtual list takes this height for each row, and its own height is count times this, up to
// 480. As it starts at 41 rows, or 2296, the limit of 480 applies each time.
constexpr float kRowHeight = 56;

// The focus targets of the row of input `index`, in the order its controls
// appear, without building the row.
void row_targets(Scope& s, InputId id, std::size_t index, std::size_t count, bool has_order) {
  const std::string debug = fmt::format("InputId({})", id);
  // Mirrors input_row, where an inspection disables all three controls, so the row has no target
  // to offer.
  if (s.state.inspecting) return;
  if (has_order) {
    if (index > 0) s.focus.push_back(FocusTarget{"move-up-" + debug, control_activated("move-up-" + debug, msg::MoveInput{id, true})});
    if (index + 1 < count) {
      s.focus.push_back(FocusTarget{"move-down-" + debug, control_activated("move-down-" + debug, msg::MoveInput{id, false})});
    }
  }
  s.focus.push_back(FocusTarget{"remove-" + debug, control_activated("remove-" + debug, msg::RemoveInput{id})});
}

// In the short list panel_button records the focus targets while the rows are built. In the long
// one they are recorded up front for all inputs, so that rows not yet built have theirs too.
Element input_rows(Scope& s) {
  const std::size_t count = s.state.inputs.size();
  const bool has_order = panel_operation_has_order(s.state);
  if (count <= kPlainRows) {
    std::vector<Element> rows;
    for (std::size_t i = 0; i < count; ++i) rows.push_back(input_row(s, s.state.inputs[i], i, count, has_order));
    return ui::column<Message>(std::move(rows)).spacing(12);
  }
  for (std::size_t i = 0; i < count; ++i) row_targets(s, s.state.inputs[i], i, count, has_order);
  // The rows are built later, when they come into view: the callback keeps
  // copies of what it reads besides the application's own state.
  struct Kept {
    // Only the input structure is copied: the state is still reached through its pointer when a
    // row is built, so it must live as long as the list does.
    PanelViewInput in;
    look::AppPalette p;
    std::optional<FlaggedInputs> flagged;
    std::shared_ptr<const std::map<InputId, core::IntakeRecord>> records;
  };
  // Shared by the callback's copies. The records are shared as well, so the map isn't copied for
  // each row.
  auto kept = std::make_shared<const Kept>(Kept{s.in, s.p, s.flagged, s.records});
  return ui::virtual_list<Message>(count, kRowHeight, [kept, count, has_order](std::size_t i) {
           // input_row records focus targets as it goes; these are dropped because row_targets has
           // already listed them, and keeping them would list them twice.
           std::vector<FocusTarget> unused;
           Scope row{kept->in, *kept->in.state, kept->p, unused, kept->flagged, kept->records};
           // The count was fixed when the list was made, while the state is read now. If inputs
           // have been removed in between, an index past the end gives an empty space.
           if (i >= row.state.inputs.size()) return ui::space<Message>();
           return input_row(row, row.state.inputs[i], i, count, has_order);
         })
      .height(Length::fixed(static_cast<float>(std::min<double>(count * kRowHeight, 480))))
      .id("input-rows");
}

// The drop area comes first, so its button leads the column's focus targets. The list's card and
// the tip appear only once there are inputs.
Element left_column(Scope& s) {
  std::vector<Element> items;
  items.push_back(drop_area(s));
  if (s.state.inspecting) {
    items.push_back(view::label("Inspecting files…", 12, ui::FontWeight::Regular, s.p.text_secondary).id("inspecting"));
  }
  if (!s.state.inputs.empty()) {
    items.push_back(ui::container<Message>(input_rows(s))
                        .padding(ui::Padding::all(16))
                        .width(Length::fill())
                        .style(view::style_panel_card(s.in.theme))
                        .id("input-list"));
    items.push_back(view::paragraph(panel_drop_tip(s.in.tap_mode, s.in.convert_key, s.in.key_naming_style,
                                                   s.in.gestures_available),
                                    12, s.p.text_secondary, 320)
                        .id("drop-tip"));
  }
  return ui::scrollable<Message>(ui::column<Message>(std::move(items)).spacing(12).width(Length::fill()))
      .width(Length::fixed(330))
      .height(Length::fill())
      .id("panel-left");
}

// Counts the inputs that the selected recipe's operation accepts. It gives 0 without a recipe, an
// operation or a registry, and also when the table can't be read; inputs without a record aren't
// counted.
std::size_t recipe_accepted(const Scope& s) {
  const core::Recipe* recipe = core::lookup_selected_recipe(s.state.selected_recipe);
  if (recipe == nullptr || recipe->operation == nullptr || s.in.registry == nullptr) return 0;
  std::size_t n = 0;
  s.in.registry->try_with_table([&](const core::PinnedInputs& table) {
    for (InputId id : s.state.inputs) {
      auto record = inputs::input_entry_for_id(table, id);
      if (record && core::selector_accepts(recipe->operation->selector, record->format, record->is_directory)) ++n;
    }
  });
  return n;
}

// The context takes a pointer to the flag, so a local copy stands in for it; it only has to last
// for the call below.
bool can_run(const Scope& s) {
  PanelContext ctx;
  bool submitting = s.in.submitting;
  ctx.submitting = &submitting;
  ctx.shutting_down = s.in.shutting_down;
  return panel_can_convert(s.state, ctx);
}

// On tab 3 the bar holds a hint and the review button, on the others "Clear" and the run button.
// Both variants use the id "run" for the main button, so it gets the same look.
Element action_bar(Scope& s) {
  if (s.state.tab == 3) {
    // n counts accepted inputs and k, further down, the remaining ones. As n never exceeds the
    // number of inputs, the subtraction can't wrap. With 5 inputs and 3 accepted, k is 2 and the
    // plural line shows; with k at 0 the line stays empty and no label is added.
    const std::size_t n = recipe_accepted(s);
    std::string line;
    if (!s.state.inputs.empty() && !s.state.selected_recipe) {
      line = "Choose a recipe to review your photos.";
    } else if (n == 0) {
      // Reached with no inputs at all, and also when a recipe is selected but accepts none of
      // them.
      line = "Add photos to use a recipe.";
    } else if (const std::size_t k = s.state.inputs.size() - n; k == 1) {
      line = "1 file isn't a photo and will be skipped.";
    } else if (k > 1) {
      line = fmt::format("{} files aren't photos and will be skipped.", k);
    }
    std::vector<Element> items;
    if (!line.empty()) items.push_back(view::label(line, 12, ui::FontWeight::Regular, s.p.text_secondary).id("recipe-line"));
    const bool enabled = n > 0 && !s.state.inspecting;
    // With no photo added there is no count to give.
    const std::string review = n == 0 ? std::string("Review photos") : "Review " + core::count_label(n, "photo", "photos");
    items.push_back(view::panel_button(s, "run", review,
                                       enabled ? std::optional<Message>(msg::Recipes{msg::Recipes::Kind::OpenSelected, {}})
                                               : std::nullopt));
    return ui::column<Message>(std::move(items)).spacing(8).id("action-bar");
  }
  std::vector<Element> items;
  items.push_back(view::panel_button(s, "reset-primary", "Clear",
                                     s.state.inspecting ? std::nullopt : std::optional<Message>(msg::ClearSelection{})));
  std::string run_label = "Choose a target";
  // Submitting is tested first, so its label replaces the chosen operation's title for that time.
  // Whether the button is enabled is decided apart from the label, by can_run.
  if (s.in.submitting) {
    run_label = "Submitting…";
  } else if (s.state.chosen) {
    run_label = core::panel_selection_title(s.state.chosen->operation->id, s.state.inputs.size());
  }
  items.push_back(view::panel_button(s, "run", run_label, can_run(s) ? std::optional<Message>(msg::Run{}) : std::nullopt));
  return ui::row<Message>(std::move(items)).spacing(8).id("action-bar");
}

// The tools, options and notes share one scroll area; the action bar and the job list are added
// outside it, so they stay in view while the rest scrolls.
Element right_column(Scope& s) {
  std::vector<Element> scrolled;
  scrolled.push_back(view::tools_list(s));
  if (s.state.tab != 3 && s.state.chosen) {
    std::vector<Element> cards;
    cards.push_back(view::options_form(s).height(Length::fill()));
    // An operation that writes no files (a scan, a file action) has nowhere to save to.
    if (s.state.chosen->operation->output_kind != core::OutputKind::None) {
      cards.push_back(ui::container<Message>(view::output_section(s))
                          .padding(ui::Padding::all(16))
                          .width(Length::fill())
                          .height(Length::fill())
                          .style(view::style_panel_card(s.in.theme))
                          .id("output-card"));
    }
    scrolled.push_back(ui::row<Message>(std::move(cards)).spacing(12).width(Length::fill()));
  }
  if (s.state.inputs.empty() && s.state.tab != 3) {
    scrolled.push_back(view::label("Add files to see what you can convert them to.", 13, ui::FontWeight::Regular,
                                   s.p.text_secondary)
                           .id("empty-selection"));
  }
  for (std::size_t i = 0; i < s.state.notes.size(); ++i) {
    const std::string& note = s.state.notes[i];
    std::vector<Element> line;
    line.push_back(view::paragraph(note, 13, s.p.danger, view::right_card_width(s) - 60).width(Length::fill()));
    // The request carries the note's text, not its index, because the indices of later notes shift
    // when an earlier one goes.
    line.push_back(view::panel_button(s, fmt::format("panel-note-dismiss-{}", i), "Dismiss",
                                      Message(msg::AppRequest{request::DismissNote{note}})));
    scrolled.push_back(ui::row<Message>(std::move(line)).spacing(8).width(Length::fill()).key(fmt::format("note-{}", i)));
  }
  std::vector<Element> column;
  column.push_back(ui::scrollable<Message>(ui::column<Message>(std::move(scrolled)).spacing(12).width(Length::fill()))
                       .width(Length::fill())
                       .height(Length::fill())
                       .id("panel-right"));
  // Tab 3 keeps its bar even without inputs, since the bar then shows the hint to add photos.
  if (!s.state.inputs.empty() || s.state.tab == 3) column.push_back(action_bar(s));
  // The job list sits in this column itself, so that it is the one to give
  // up its height when the options above it need the room.
  if (auto jobs = view::job_list(s)) {
    for (Element& part : jobs->children) column.push_back(std::move(part));
  }
  return ui::column<Message>(std::move(column)).spacing(12).width(Length::fill()).height(Length::fill());
}

std::string size_words(std::uint64_t bytes) { return core::format_byte_size(bytes); }

}  // namespace

// Needs a state, which is used without a null check. The registry and the job list may be null:
// without a registry no record is read, and the inputs show the placeholder summary.
PanelView panel_view(const PanelViewInput& input) {
  PanelView out;
  // The scope writes to out.focus directly, so the buttons built below fill the result's list
  // without a separate step.
  Scope s{input, *input.state, look::app_theme_palette(input.theme), out.focus, panel_outlier_inputs(input), {}};
  if (input.registry != nullptr) {
    std::map<InputId, core::IntakeRecord> records;
    // One access to the table collects all the records, so the rows built afterwards need no
    // access of their own.
    const bool read = input.registry->try_with_table([&](const core::PinnedInputs& table) {
      for (InputId id : input.state->inputs) {
        if (auto record = inputs::input_entry_for_id(table, id)) records.emplace(id, std::move(*record));
      }
      // Leaves only the callback; the records of the inputs are already in the map.
      if (input.job_list == nullptr) return;
      for (const jobs::JobGroup& group : input.job_list->groups) {
        for (const jobs::JobEntry& job : group.jobs) {
          // Only a job's first input is looked up. Jobs without inputs have none to read, and an
          // id already in the map isn't read again.
          if (job.inputs.empty() || records.contains(job.inputs[0])) continue;
          if (auto record = inputs::input_entry_for_id(table, job.inputs[0])) records.emplace(job.inputs[0], std::move(*record));
        }
      }
    });
    // After a failed read the pointer stays null, so summary_of treats each input as having no
    // record yet instead of using a partial map.
    if (read) s.records = std::make_shared<const std::map<InputId, core::IntakeRecord>>(std::move(records));
  }
  std::vector<Element> header;
  header.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
  // Built before the columns, so it is the first focus target, and it stays available while
  // shutting down.
  header.push_back(view::panel_button(s, "settings", "Settings", Message(msg::AppRequest{request::OpenSettings{}})));
  std::vector<Element> body;
  body.push_back(ui::row<Message>(std::move(header)).width(Length::fill()).id("panel-header"));
  if (input.shutting_down) {
    body.push_back(view::label(std::string(kShuttingDownLine), 13, ui::FontWeight::Regular, s.p.text).id("panel-shutdown"));
  } else {
    std::vector<Element> main;
    main.push_back(left_column(s));
    main.push_back(right_column(s));
    body.push_back(ui::row<Message>(std::move(main)).spacing(24).width(Length::fill()).height(Length::fill()));
  }
  out.element = ui::container<Message>(
                    ui::column<Message>(std::move(body)).spacing(12).width(Length::fill()).height(Length::fill()))
                    .padding(ui::Padding::all(24))
                    .width(Length::fill())
                    .height(Length::fill())
                    .style(ui::ContainerStyle{s.p.background, s.p.text, ui::Border{{}, 0, 16}, std::nullopt})
                    .id("panel-controls");
  return out;
}

namespace {

// A summary comes either as one fixed text or as ranked parts, which are also joined into the full
// text. The parts let panel_fitted_summary shorten the line later without reading the record
// again.
InputSummary summary_from(const PanelViewInput& input, InputId id, const core::IntakeRecord* record) {
  // The name, badge and empty summary shown as long as there is no record.
  InputSummary out{"Inspecting selection…", "FILE", ""};
  if (record == nullptr) return out;
  out.name = record->file_name.empty() ? record->path.string() : record->file_name;
  if (record->is_directory) {
    // A folder's own entry says nothing of its size: what it holds does.
    out.folder = true;
    out.badge = "FOLDER";
    const auto contents = input.state->folder_contents.find(id);
    if (contents == input.state->folder_contents.end()) {
      out.summary = "Folder";
      return out;
    }
    // An incomplete count gives a fixed text and no parts, so the numbers counted so far aren't
    // shown as totals.
    if (!contents->second.complete) {
      out.summary = core::folder_past_count_limit_text(jobs::kFolderEntryLimit);
      return out;
    }
    out.parts.emplace_back(core::count_label(contents->second.files, "file", "files"), 3);
    out.parts.emplace_back(size_words(contents->second.bytes), 3);
  } else {
    if (record->format) out.badge = std::string(core::format_display_name(record->format->as_str()));
    // Ranks: the size stays, then the warning about the extension, then the
    // picture's size; transparency goes first.
    out.parts.emplace_back(size_words(record->size), 3);
    // A width of 0 counts as no known picture size and leaves out the transparency too, even if
    // the inspection has an entry for the file.
    if (const auto facts = input.state->inspection.find(id); facts != input.state->inspection.end() &&
                                                             facts->second.width > 0) {
      out.parts.emplace_back(fmt::format("{} × {} px", facts->second.width, facts->second.height), 1);
      // Any value other than these two adds no part, so the row makes no claim about transparency.
      if (facts->second.transparency == inputs::kOpaque) out.parts.emplace_back("no transparency", 0);
      if (facts->second.transparency == inputs::kTransparent) out.parts.emplace_back("has transparency", 0);
    }
    if (record->extension_mismatch) out.parts.emplace_back("extension differs from content", 2);
  }
  // Joins the parts in the order they were added, not by rank: size, picture size, transparency,
  // extension warning.
  for (const auto& [part, rank] : out.parts) out.summary += (out.summary.empty() ? "" : " · ") + part;
  return out;
}

}  // namespace

// Drops parts by rising rank until the line fits the width. A picture with all four parts loses
// the transparency first, then the picture size, then the extension warning, and is left with its
// byte size.
std::string panel_fitted_summary(const InputSummary& summary, double width) {
  // A fixed text has nothing to drop and is returned whole, whatever its width.
  if (summary.parts.empty()) return summary.summary;
  std::vector<bool> kept(summary.parts.size(), true);
  const auto text = [&] {
    std::string out;
    for (std::size_t i = 0; i < summary.parts.size(); ++i) {
      if (kept[i]) out += (out.empty() ? "" : " \u00b7 ") + summary.parts[i].first;
    }
    return out;
  };
  // Each round measures before it drops, so no more ranks go than needed. All parts of one rank go
  // together.
  for (int rank = 0;; ++rank) {
    std::string shown = text();
    if (core::embedded_text_width(shown, 12, assets::FontFace::InterRegular) <= width) return shown;
    bool dropped = false;
    bool higher = false;
    // Starts at 1 so that the first part always stays. A folder's two parts both have rank 3: its
    // byte total can go, its file count can't.
    for (std::size_t i = 1; i < summary.parts.size(); ++i) {
      if (kept[i] && summary.parts[i].second == rank) {
        kept[i] = false;
        dropped = true;
      } else if (kept[i] && summary.parts[i].second > rank) {
        higher = true;
      }
    }
    // Ends the search once nothing was dropped and no higher rank is left; the line is then
    // returned even if it is still too wide. An unused rank alone doesn't end it, because higher
    // parts may follow.
    if (!dropped && !higher) return shown;
  }
}

// Reads the registry for this one input, without needing a scope. The record is kept outside the
// callback, so the summary is put together after the table access has ended.
InputSummary panel_selection_summary(const PanelViewInput& input, InputId id) {
  std::optional<core::IntakeRecord> record;
  if (input.registry != nullptr) {
    input.registry->try_with_table([&](const core::PinnedInputs& t) { record = inputs::input_entry_for_id(t, id); });
  }
  return summary_from(input, id, record ? &*record : nullptr);
}

// The counterpart for the views: it takes the record from the map that panel_view filled and
// leaves the registry alone. A missing map and a missing entry both give the placeholder.
InputSummary view::summary_of(const Scope& s, InputId id) {
  if (!s.records) return summary_from(s.in, id, nullptr);
  const auto it = s.records->find(id);
  return summary_from(s.in, id, it == s.records->end() ? nullptr : &it->second);
}

// Finds the inputs that don't offer the conversion target most of the others have in common. If
// two files offer x and y and a third only z, the counts are 2, 2 and 1, y wins as the later id,
// and the third file is flagged.
std::optional<FlaggedInputs> panel_outlier_inputs(const PanelViewInput& input) {
  const PanelState& state = *input.state;
  // Runs only for two or more inputs whose inspection is over, and only when the first group has
  // nothing available; otherwise no file needs to be singled out.
  if (state.inputs.size() < 2 || state.inspecting || state.groups.empty() || !state.groups[0].available.empty()) {
    return std::nullopt;
  }
  if (input.registry == nullptr || input.engines == nullptr) return std::nullopt;
  // Inputs without a record are left out, so they are neither counted nor flagged.
  std::vector<std::pair<InputId, std::optional<core::FormatId>>> formats;
  const bool read = input.registry->try_with_table([&](const core::PinnedInputs& table) {
    for (InputId id : state.inputs) {
      if (auto record = inputs::input_entry_for_id(table, id)) formats.emplace_back(id, record->format);
    }
  });
  if (!read) return std::nullopt;
  // The conversions each format offers, ranked once per format.
  std::map<std::string, std::vector<std::string>> targets_by_format;
  std::map<std::string, std::size_t> counts;
  std::vector<std::vector<std::string>> offered;
  for (const auto& [id, format] : formats) {
    // Files without a known format share the empty key and an empty list of targets, so they count
    // for no target and end up flagged.
    const std::string key = format ? std::string(format->as_str()) : std::string();
    auto it = targets_by_format.find(key);
    if (it == targets_by_format.end()) {
      std::vector<std::string> targets;
      if (format) {
        const core::RankedActions ranked = core::rank_actions({core::SelectionEntry{*format, false}}, *input.engines);
        for (const core::Offer& offer : ranked.conversions) {
          if (!offer.available()) continue;
          if (auto target = wheel::offer_target_format(offer)) targets.emplace_back(*target);
        }
      }
      it = targets_by_format.emplace(key, std::move(targets)).first;
    }
    // The ranking runs once per format but the counting once per file, so three files of one
    // format add 3 to each of its targets.
    for (const std::string& t : it->second) ++counts[t];
    offered.push_back(it->second);
  }
  FlaggedInputs out;
  std::size_t best = 0;
  bool tied = false;
  for (const auto& [target, count] : counts) {
    if (count >= best) {  // ties go to the id that sorts last
      // Since best starts at 0 and each count is at least 1, the first target and each strictly
      // higher count clear the flag; only an equal count sets it.
      tied = count == best;
      best = count;
      out.target = target;
    }
  }
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const auto& t = offered[i];
    // offered was filled in step with formats, so one index serves both. If no file offers a
    // target, all of them are flagged.
    if (!out.target || std::find(t.begin(), t.end(), *out.target) == t.end()) out.inputs.push_back(formats[i].first);
  }
  if (out.inputs.empty()) return std::nullopt;
  // A target that only one file offers, picked from others as common by the
  // order of their ids, is no target the files share: the notice names none.
  if (best < 2 && tied) out.target.reset();
  // The target may be unset here while inputs still lists the flagged files, so a reader has to
  // check it before naming it.
  return out;
}

std::string panel_drop_tip(bool tap_mode, std::optional<std::uint8_t> convert_key, std::uint8_t naming_style,
                           bool gestures_available) {
  // The gesture needs both a key and gesture support, so the general tip covers either one
  // missing. This also guarantees that convert_key holds a value when it is read below.
  if (!convert_key || !gestures_available) return "Tip: choose files or drop them into this panel.";
  return fmt::format("Tip: {} {} while dragging to convert.", tap_mode ? "tap" : "hold",
                     key_name(*convert_key, naming_style));
}

}  // namespace quorvanta::desktop::panel
