// The shelf given 128 pictures: the time from shelf_add_files to its window
// shown with every row, and on to the window repainted with the last
// thumbnail (the refresh runs as the program runs it, on one background
// thread). Offscreen; one run per call, times in seconds on standard output:
//
//   shelf_bench <picture>...
//   shown=0.041 thumbnails=1.92
#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "desktop/look/palette.h"
#include "desktop/shelf_view/shelf_update.h"
#include "desktop/shelf_view/shelf_view.h"
#include "desktop/ui/node.h"
#include "desktop/ui/reconciler.h"

int main(int argc, char** argv) {
  using namespace quorvanta::desktop;
  using Clock = std::chrono::steady_clock;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::vector<std::filesystem::path> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    std::fprintf(stderr, "usage: shelf_bench <picture>...\n");
    return 2;
  }
  const look::Theme theme = look::app_palette(1, 0);
  shelf::ShelfState state;  // no placement: a visible window, as on Wayland

  const Clock::time_point start = Clock::now();
  shelf::ShelfTask task = shelf::shelf_add_files(state, paths);
  QWidget window;
  window.resize(shelf::kOpenWidth, shelf::kOpenHeight);
  quorvanta::desktop::ui::Reconciler reconciler(&window);
  auto render = [&] {
    reconciler.render(ui::bind_messages<shelf::Message>(shelf::shelf_view(state, theme), [](shelf::Message) {}));
    window.repaint();
    QApplication::processEvents();
  };
  render();
  window.show();
  QApplication::processEvents();
  const double shown = std::chrono::duration<double>(Clock::now() - start).count();

  // The refresh, on its own thread as the runtime runs background work.
  shelf::Message refreshed;
  for (const auto& action : task.actions()) {
    if (const auto* work = std::get_if<ui::Action<shelf::Message>::Perform>(&action.value)) {
      std::thread worker([&] { refreshed = work->work(); });
      worker.join();
    }
  }
  (void)shelf::shelf_update(state, std::move(refreshed));
  render();
  const double thumbnails = std::chrono::duration<double>(Clock::now() - start).count();
  std::size_t made = 0;
  for (const auto& item : state.items) made += item.preview ? 1 : 0;
  std::printf("shown=%.3f thumbnails=%.3f made=%zu\n", shown, thumbnails, made);
  return 0;
}
