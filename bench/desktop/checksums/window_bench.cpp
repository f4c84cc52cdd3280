// The checksums window as the program runs it, over a folder: the window
// opens on the interface loop (offscreen Qt), its worker lists and hashes
// every file, and every batch of events is applied and drawn, until the
// reading ends. Prints the seconds from opening to the end; exits 1 when a
// file was not hashed. Never run by CTest; see compare_window.sh.
//
//   QT_QPA_PLATFORM=offscreen checksums_window_bench FOLDER
#include <QApplication>

#include <chrono>
#include <cstdio>

#include "desktop/background/task_runner.h"
#include "desktop/checksums/checksums_update.h"
#include "desktop/checksums/checksums_view.h"
#include "desktop/look/palette.h"
#include "desktop/ui/runtime.h"

namespace checksums = quorvanta::desktop::checksums;
namespace ui = quorvanta::desktop::ui;
namespace look = quorvanta::desktop::look;
namespace background = quorvanta::desktop::background;

namespace {

struct State {
  std::optional<checksums::ChecksumsWindow> window;
  ui::WindowId id = ui::WindowId::unique();
};

bool finished(const checksums::ChecksumsWindow& w) { return !w.reading; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: checksums_window_bench FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  background::TaskRunner runner;
  const look::Theme theme = look::app_palette(1, 0);
  ui::Program<State, checksums::Message> program;
  program.update = [](State& s, checksums::Message m) -> ui::Task<checksums::Message> {
    if (!s.window) return ui::Task<checksums::Message>::none();
    auto out = checksums::checksums_update(*s.window, s.id, std::move(m), checksums::ChecksumsServices{});
    if (finished(*s.window)) out.task.append(ui::Task<checksums::Message>::exit());
    return std::move(out.task);
  };
  program.view = [theme](const State& s, ui::WindowId) {
    return s.window ? checksums::checksums_view(*s.window, checksums::kWindowWidth, theme)
                    : ui::Element<checksums::Message>{};
  };
  program.title = [](const State&, ui::WindowId) { return std::string("Checksums"); };
  program.subscriptions = [](const State&) { return std::vector<ui::Subscription<checksums::Message>>{}; };

  auto state = std::make_unique<State>();
  auto opened = checksums::checksums_open_window(state->id, {std::filesystem::path(argv[1])});
  if (!opened) return 2;
  state->window = std::move(opened->state);
  const auto start = std::chrono::steady_clock::now();
  ui::Runtime<State, checksums::Message> runtime(program, runner);
  runtime.run(std::move(state), std::move(opened->task));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  runner.shutdown();
  return 0;
}
