/*
 * Builds the shelf window's element tree from a ShelfState and a theme: shelf_view stacks header,
 * body and footer in one padded column. Nothing here changes the state. Buttons and rows carry a
 * ShelfAction message for the interface loop to deliver, and the result shows at the next build.
 * Items are known by their index in `items`, which the focus, the selection, the messages and the
 * element ids all share. The two text helpers at the end shorten a path to the lines of a row.
 */
#include "desktop/shelf_view/shelf_view.h"

#include <fmt/format.h>

#include "core/texts/text_fitting.h"
#include "desktop/look/builders.h"
#include "desktop/look/shelf_style.h"
#include "desktop/shelf_view/shelf_x11.h"
#include "desktop/ui/press_area.h"

namespace quorvanta::desktop::shelf {
namespace {

using Element = ui::Element<Message>;
using ui::Length;

constexpr std::size_t kIconMissing = 78;  // "circle-alert"
constexpr std::size_t kIconFolder = 69;   // "folder"
constexpr std::size_t kIconFile = 67;     // "file"
// Room given to the name when it is shortened. In a window kOpenWidth (280) wide, the window
// padding (24), row padding (16), icon (36) and gap (8) leave 196 for the text column, so 172
// keeps 24 in reserve. Changing any of those sizes means checking this one again.
constexpr double kTitleWidth = 172;

Element label(std::string text, float size, ui::FontWeight weight, ui::Color color) {
  return look::label<Message>(std::move(text), size, weight, color);
}

// Only Select passes a payload here, the item index; the buttons leave it at 0.
Message action(ShelfAction a, std::uint64_t payload = 0) { return message::Action{a, payload}; }

// Compares the kind alone, which is enough for buttons. Rows share the kind Select, so item_row
// compares the payload too.
bool focused_on(const ShelfState& s, ShelfAction a) { return s.focus.kind == a; }

// Callers pass focused_on() as `active`, so the button holding the keyboard focus is drawn as
// active.
Element control(const std::string& text, const look::Theme& theme, look::ButtonKind kind, bool active,
                std::uint8_t style_code, ShelfAction a, std::string id) {
  return look::ui_styled_button<Message>(look::ui_styled_text<Message>(text, style_code), theme, kind, active, 0,
                                         action(a))
      .id(std::move(id));
}

Element header(const ShelfState& s, const look::Theme& theme, const look::AppPalette& p) {
  std::vector<Element> title;
  title.push_back(label("Shelf", 22, ui::FontWeight::Bold, p.text));
  if (!s.items.empty()) {
    const std::size_t n = s.items.size();
    title.push_back(label(fmt::format("{} {}", n, n == 1 ? "item" : "items"), 12, ui::FontWeight::Regular,
                          p.text_secondary)
                        .id("shelf-count"));
  }
  title.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
  auto title_row = ui::row<Message>(std::move(title)).spacing(12).width(Length::fill());
  std::vector<Element> controls;
  // Pin is left out where the window cannot be placed. The label names what a press will do, so a
  // pinned shelf reads "Unpin".
  if (s.placement_capable) {
    controls.push_back(control(s.pin_edge ? "Unpin" : "Pin", theme, 5, focused_on(s, ShelfAction::Pin), 0,
                               ShelfAction::Pin, "shelf-pin"));
  }
  controls.push_back(control("Clear", theme, 5, focused_on(s, ShelfAction::Clear), 0, ShelfAction::Clear, "shelf-clear"));
  controls.push_back(control("Close", theme, 5, focused_on(s, ShelfAction::Close), 0, ShelfAction::Close, "shelf-close"));
  std::vector<Element> parts;
  // Only the title row starts a window move. The buttons are in a separate row below, so pressing
  // one does not drag the window.
  parts.push_back(ui::press_area<Message>(std::move(title_row),
                                          ui::press_program<Message>(Message(message::DragWindow{}), {}, {}))
                      .id("shelf-drag-area"));
  parts.push_back(ui::row<Message>(std::move(controls)).spacing(4));
  return ui::container<Message>(ui::column<Message>(std::move(parts)).spacing(4).width(Length::fill()))
      .width(Length::fill())
      .height(Length::fixed(88))
      .id("shelf-header");
}

// A preview wins over the icon, even for a missing item. Both forms are 36 by 36, so names line up
// down the list.
Element visual(const ShelfItem& item, const look::AppPalette& p) {
  if (item.preview) {
    return ui::image<Message>(ui::image_data(*item.preview))
        .fit(ui::ImageFit::Fit)
        .width(Length::fixed(36))
        .height(Length::fixed(36));
  }
  // Missing is tested first, so a folder that is gone shows the alert icon and not the folder.
  const std::size_t icon = item.missing ? kIconMissing : item.is_folder ? kIconFolder : kIconFile;
  return ui::container<Message>(look::lucide_icon<Message>(icon).color(item.missing ? p.danger : p.text_secondary))
      .width(Length::fixed(36))
      .height(Length::fixed(36))
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center);
}

// The index goes into the messages, ids and key, so it fits only the list as it stands in this
// build: after a removal, later items take lower numbers.
Element item_row(const ShelfState& s, std::size_t i, const look::Theme& theme, const look::AppPalette& p) {
  const ShelfItem& item = s.items[i];
  const bool focused = s.focus.kind == ShelfAction::Select && s.focus.payload == i;
  const bool selected = s.selection.contains(i);
  // The row is a plain container that borrows the button style's colours. The status is fixed at
  // Idle, so only focus and selection alter them.
  const ui::ButtonStyle look_of = look::style_shelf_row(theme, ui::ButtonStatus::Idle, focused, selected);
  std::vector<Element> lines;
  lines.push_back(label(shelf_item_title(item.path), 13, ui::FontWeight::Medium, look_of.text).id(fmt::format("shelf-item-{}-name", i)));
  lines.push_back(label(shelf_item_detail(item), 12, ui::FontWeight::Regular, item.missing ? p.danger : p.text_secondary)
                      .id(fmt::format("shelf-item-{}-folder", i)));
  std::vector<Element> content;
  content.push_back(visual(item, p));
  content.push_back(ui::column<Message>(std::move(lines)).spacing(4).width(Length::fill()));
  auto row = ui::container<Message>(ui::row<Message>(std::move(content)).spacing(8).width(Length::fill()))
                 .padding(ui::Padding::all(8))
                 .width(Length::fill())
                 .height(Length::fixed(60))
                 .align_y(ui::Align::Center)
                 .style(ui::ContainerStyle{look_of.background, look_of.text, look_of.border, std::nullopt})
                 .id(fmt::format("shelf-item-{}", i));
  // Without drag-out the message stays empty and the row can only be selected. With it the
  // threshold is the toolkit's start distance but at least 4: a distance of 2 gives 4, and 10
  // gives 10.
  std::optional<Message> drag;
  double threshold = 4;
  if (shelf_drag_out_available()) {
    drag = Message(message::DragOut{i});
    threshold = shelf_drag_out_threshold();
  }
  // The first slot, which moves the window in the header, is empty here, so pressing a row never
  // does that.
  return ui::press_area<Message>(std::move(row),
                                 ui::press_program<Message>({}, action(ShelfAction::Select, i), std::move(drag), threshold))
      .tooltip("Copy files: Ctrl+C")
      .key(fmt::format("shelf-row-{}", i));
}

Element body(const ShelfState& s, const look::Theme& theme, const look::AppPalette& p) {
  if (s.items.empty()) {
    std::vector<Element> lines;
    lines.push_back(label("Keep files within reach", 14, ui::FontWeight::Medium, p.text).align_x(ui::Align::Center));
    // Two lines: the sentence is wider than the shelf.
    lines.push_back(label("Drop files here, or use Float\nin the Actions wheel.", 12, ui::FontWeight::Regular,
                          p.text_secondary)
                        .align_x(ui::Align::Center)
                        .id("shelf-empty-hint"));
    // The empty shelf's body is one row high: padded at the sides only, so
    // both lines fit.
    return ui::container<Message>(ui::column<Message>(std::move(lines)).spacing(8).align_x(ui::Align::Center))
        .padding(ui::Padding{0, 12, 0, 12})
        .width(Length::fill())
        .height(Length::fill())
        .align_x(ui::Align::Center)
        .align_y(ui::Align::Center)
        .id("shelf-empty");
  }
  std::vector<Element> rows;
  for (std::size_t i = 0; i < s.items.size(); ++i) rows.push_back(item_row(s, i, theme, p));
  // In a window kOpenHeight (300) high, padding (24), header (88) and footer (64) leave 124:
  // exactly two 60-high rows and their gap of 4. A third item is reached by scrolling.
  return look::ui_scroll_area<Message>(ui::column<Message>(std::move(rows)).spacing(4).width(Length::fill()),
                                       "shelf-items");
}

// The height is 64 with or without a selection, so selecting an item does not shift or resize the
// list above.
Element footer(const ShelfState& s, const look::Theme& theme, const look::AppPalette& p) {
  Element content = label("Select items to open, reveal or remove", 12, ui::FontWeight::Regular, p.text_secondary)
                        .id("shelf-hint");
  // Any selection replaces the hint with the buttons. The pair is built first but placed second,
  // under the open button.
  if (!s.selection.empty()) {
    std::vector<Element> pair;
    pair.push_back(control("Remove", theme, 5, focused_on(s, ShelfAction::Remove), 0, ShelfAction::Remove,
                           "shelf-remove")
                       .width(Length::fill())
                       .align_x(ui::Align::Center));
    pair.push_back(control("Reveal", theme, 5, focused_on(s, ShelfAction::Reveal), 0, ShelfAction::Reveal,
                           "shelf-reveal")
                       .width(Length::fill())
                       .align_x(ui::Align::Center));
    std::vector<Element> buttons;
    buttons.push_back(control("Open in Quorvanta", theme, 2, focused_on(s, ShelfAction::OpenInApp), 1,
                              ShelfAction::OpenInApp, "shelf-open")
                          .width(Length::fill())
                          .align_x(ui::Align::Center));
    buttons.push_back(ui::row<Message>(std::move(pair)).spacing(4).width(Length::fill()));
    content = ui::column<Message>(std::move(buttons)).spacing(4).width(Length::fill());
  }
  return ui::container<Message>(std::move(content))
      .width(Length::fill())
      .height(Length::fixed(64))
      .align_y(ui::Align::Center)
      .id("shelf-footer");
}

}  // namespace

// A path ending in a slash has no file name, so the whole path is used: "/" stays "/". The size 13
// and medium font must match the label in item_row, or the measured width would not be the drawn
// one.
std::string shelf_item_title(const Path& path) {
  std::string name = path.filename().string();
  if (name.empty()) name = path.string();
  return core::elide_file_name(name, 13, assets::FontFace::InterMedium, kTitleWidth);
}

std::string shelf_item_detail(const ShelfItem& item) {
  const Path parent = item.path.parent_path();
  std::string folder;
  // The root is its own parent, so "/" gets no folder, nor does a bare "notes.txt". For
  // "/docs/a.txt" the result is "docs"; for "/a.txt" the parent has no file name, and the fallback
  // gives "/".
  if (item.path.has_parent_path() && parent != item.path) {
    folder = parent.filename().string();
    if (folder.empty()) folder = parent.string();
  }
  if (item.missing) return fmt::format("Missing · {}", folder);
  return folder;
}

// The palette is worked out once and handed to all three parts. The hovering flag changes only the
// outer window style.
ui::Element<Message> shelf_view(const ShelfState& s, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<Element> parts;
  parts.push_back(header(s, theme, p));
  parts.push_back(body(s, theme, p));
  parts.push_back(footer(s, theme, p));
  return ui::container<Message>(ui::column<Message>(std::move(parts)).width(Length::fill()).height(Length::fill()))
      .padding(ui::Padding::all(12))
      .width(Length::fill())
      .height(Length::fill())
      .style(look::style_shelf_window(theme, s.hovering))
      .id("shelf-window");
}

}  // namespace quorvanta::desktop::shelf
