// Start-up and shutdown of quorvanta-desktop: the engine start-up options,
// the probe thread, the job runtime, the fonts, the interface loop and its
// boot step, and the ordered shutdown after the loop. Main thread.
#pragma once

#include <QObject>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/pool/worker_pool.h"
#include "desktop/app/app_state.h"
#include "desktop/app/update.h"
#include "desktop/ui/runtime.h"
#include "engines/registry/engine_config.h"

namespace quorvanta::desktop::app {

// Where the engines look for the tools that ship beside the executable.
struct EngineStartupOptions {
  std::optional<std::filesystem::path> ffmpeg_candidate;
  std::optional<std::filesystem::path> pdfium_library;
  engines::registry::OcrSettings ocr;
  // The setting `background_removal_cpu_only` as the settings file holds it.
  bool background_removal_cpu_only = false;
};

EngineStartupOptions engine_startup_options(const std::optional<std::filesystem::path>& executable,
                                            const std::function<const char*(const char*)>& getenv);

// What the boot step needs from start-up.
struct BootContext {
  std::shared_ptr<JobPool> pool;
  std::shared_ptr<std::atomic<bool>> stop;
  ui::Sender<Message> sender;
  bool x11_session = false;
  std::optional<std::filesystem::path> settings_file;
  std::function<std::uint8_t()> query_color_scheme;  // 2 = dark; interface thread
  std::function<std::optional<std::string>(std::string)> open_with_default_app;
  // The worker pool itself and the engines planning checks against.
  std::shared_ptr<core::WorkerPool> core_pool;
  std::shared_ptr<const core::EngineRegistry> engines;
  std::function<int()> monitor_width;  // of the primary monitor, for the HUD
  // Launch at login for the settings window; none leaves it off.
  std::shared_ptr<jobs::LoginItemService> login_service;
  // Files named on the command line (the launcher's %F): added to the main
  // window once it opens.
  std::vector<std::filesystem::path> launch_files;
  // Feedback sounds: whether they can be heard, and playing one; none
  // leaves the program silent.
  std::function<bool()> sound_probe;
  std::function<void(std::uint8_t)> play_sound;
};

// The files among the program's arguments (after the program's name): each
// argument that is not an option, or any after "--", made absolute against
// `cwd`; a file:// URI names its local path, other URIs are left out.
std::vector<std::filesystem::path> launch_files(const std::vector<std::string>& arguments,
                                                const std::filesystem::path& cwd);

// Follows the desktop's palette while the program runs: each change of the
// application palette (a desktop switching between light and dark) sends
// SystemThemeChanged with the scheme `query` reads then. Interface thread;
// watching ends when the answer is destroyed.
std::unique_ptr<QObject> watch_system_palette(ui::Sender<Message> sender, std::function<std::uint8_t()> query);

// Opens the main window (and on X11 the hidden wheel window), builds App and
// returns the first tasks.
std::pair<std::unique_ptr<App>, AppTask> app_boot(const BootContext& context);

// The application's update, view, title, theme, subscription and event
// functions, as the runtime runs them.
ui::Program<App, Message> app_program();

ui::WindowSettings wheel_window_settings();

// Registers the embedded fonts and makes Inter 14 px the default.
void register_embedded_fonts();

// On X11, lets transparent windows (the wheel, the progress window) ask
// whether a compositing manager runs, so that without one they take the
// shape of what they draw instead of showing black around it.
void install_compositing_probe();

// The whole life of the process; returns the exit status.
int desktop_main(int argc, char** argv);

}  // namespace quorvanta::desktop::app
