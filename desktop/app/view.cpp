#include "desktop/app/view.h"

#include <fmt/format.h>

#include "desktop/app/job_tracking.h"
#include "desktop/app/wheel_canvas.h"
#include "desktop/checksums/checksums_update.h"
#include "desktop/checksums/checksums_view.h"
#include "desktop/duplicates_view/duplicates_view.h"
#include "desktop/editor/editor_view.h"
#include "desktop/settings/settings_view.h"
#include "desktop/shelf_view/shelf_view.h"

namespace quorvanta::desktop::app {
namespace {

using ui::Length;

bool is_window(const std::optional<WindowId>& slot, WindowId id) { return slot && *slot == id; }

Element label(std::string text, float size, ui::FontWeight weight, ui::Color color) {
  return look::label<Message>(std::move(text), size, weight, color);
}

Element panel_view(const App& app, const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  std::vector<Element> header;
  header.push_back(label("Quorvanta", 22, ui::FontWeight::Bold, p.text).id("panel-title"));
  header.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
  header.push_back(look::ui_styled_button<Message>(look::lucide_icon<Message>(65).color(p.text), theme, 5,
                                                   false, 1, Message(msg::OpenSettings{}))
                       .id("panel-settings"));

  std::vector<Element> drop;
  drop.push_back(look::lucide_icon<Message>(66).color(p.accent).align_x(ui::Align::Center));
  drop.push_back(label("Drop files here", 15, ui::FontWeight::SemiBold, p.text).id("panel-drop-title"));
  drop.push_back(label("Convert, run a tool or an action on them.", 13, ui::FontWeight::Regular,
                       p.text_secondary));
  auto drop_area = ui::container<Message>(ui::column<Message>(std::move(drop)).spacing(10).align_x(ui::Align::Center))
                       .padding(ui::Padding::all(32))
                       .width(Length::fill())
                       .height(Length::fixed(260))
                       .align_x(ui::Align::Center)
                       .align_y(ui::Align::Center)
                       .style(ContainerStyle{p.surface, p.text, ui::Border{p.border_strong, 1, 12},
                                             std::nullopt})
                       .id("panel-drop-area");

  std::vector<Element> body;
  body.push_back(ui::row<Message>(std::move(header)).width(Length::fill()).id("panel-header"));
  if (app.shutting_down) {
    body.push_back(label(std::string(kShuttingDownText), 13, ui::FontWeight::Medium, p.text_secondary)
                       .id("panel-shutdown"));
  }
  body.push_back(std::move(drop_area));
  std::vector<Element> notes;
  for (std::size_t i = 0; i < app.panel.notes.size(); ++i) {
    const std::string& note = app.panel.notes[i];
    std::vector<Element> line;
    line.push_back(label(note, 13, ui::FontWeight::Regular, p.text_secondary).width(Length::fill()));
    line.push_back(look::ui_text_button<Message>("Dismiss", theme, 1, 0, Message(msg::DismissNote{note}))
                       .id(fmt::format("panel-note-dismiss-{}", i)));
    notes.push_back(ui::row<Message>(std::move(line)).spacing(8).width(Length::fill())
                        .key(fmt::format("note-{}", i)));
  }
  body.push_back(ui::column<Message>(std::move(notes)).spacing(4).id("panel-notes"));
  body.push_back(ui::space<Message>());
  return ui::container<Message>(ui::column<Message>(std::move(body)).spacing(20).width(Length::fill()))
      .padding(ui::Padding::all(24))
      .width(Length::fill())
      .height(Length::fill())
      .style(ContainerStyle{p.background, p.text, {}, std::nullopt});
}

}  // namespace

Theme app_theme(const App& app) {
  return app_palette(static_cast<std::uint8_t>(app.prefs.appearance), app.system_theme);
}

Element app_view(const App& app, WindowId window) {
  const Theme theme = app_theme(app);
  if (const auto it = app.duplicates_windows.find(window); it != app.duplicates_windows.end()) {
    const auto size = window_size(app, window);
    const float width = size ? static_cast<float>(size->width) : duplicates::kDefaultWidth;
    return duplicates::duplicates_view(it->second, theme, width).map([window](duplicates::Message m) {
      return Message(msg::Duplicates{window, std::move(m)});
    });
  }
  if (const auto it = app.checksum_windows.find(window); it != app.checksum_windows.end()) {
    const float width = static_cast<float>(window_size(app, window).value_or(ui::WindowSize{checksums::kWindowWidth, 0}).width);
    return checksums::checksums_view(it->second, width, theme).map([window](checksums::Message m) {
      return Message(msg::Checksums{window, std::move(m)});
    });
  }
  if (is_window(app.shelf_window, window)) {
    return shelf::shelf_view(app.shelf, theme).map([](shelf::Message m) { return Message(msg::Shelf{std::move(m)}); });
  }
  if (is_window(app.settings_window, window)) {
    const settings::SettingsViewInput input{app.settings_ui, app.prefs, app.show_progress, app.gestures_available,
                                            theme};
    return settings::settings_view(input).element.map([](settings::Message m) {
      return Message(msg::Settings{std::move(m)});
    });
  }
  if (const auto it = app.editors.find(window); it != app.editors.end()) {
    const ui::WindowSize size = window_size(app, window).value_or(ui::WindowSize{});
    return editor::editor_view(it->second, theme, size).map([window](editor::Message m) {
      return Message(msg::Editor{std::move(m), window});
    });
  }
  if (is_window(app.hud_window, window)) return app_hud_view(app, theme);
  if (is_window(app.wheel_window, window)) {
    return wheel_view(app, app_theme_palette(theme));
  }
  if (app.results_shown) return app_results_view(app, theme);
  return panel_view(app, theme);
}

std::string app_window_title(const App& app, WindowId window) {
  if (const auto it = app.duplicates_windows.find(window); it != app.duplicates_windows.end()) {
    return duplicates::duplicates_title(it->second);
  }
  if (const auto it = app.checksum_windows.find(window); it != app.checksum_windows.end()) {
    return checksums::checksums_title(it->second);
  }
  if (is_window(app.settings_window, window)) return "Quorvanta Settings";
  if (const auto it = app.editors.find(window); it != app.editors.end()) {
    if (it->second.trim) return "Trim · " + it->second.source_name;
    if (it->second.metadata) return it->second.metadata->title;
  }
  return std::string(kProductName);
}

ui::WindowTheme app_window_theme(const App& app, WindowId window) {
  const AppPalette p = app_theme_palette(app_theme(app));
  if (is_window(app.hud_window, window) || is_window(app.wheel_window, window)) {
    return ui::WindowTheme{p.background, p.text};
  }
  return ui::WindowTheme{p.background, p.text};
}

}  // namespace quorvanta::desktop::app
