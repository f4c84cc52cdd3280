// The duplicates window's work side by side with the tools a user would
// otherwise pick, and its update and view against a 16 ms frame:
//   - moving 2,000 selected copies to the Trash (trash-put) and into a folder
//     on another volume, /dev/shm (mv);
//   - a selection change in a window of 2,000 groups (update and view);
//   - rendering the view of 2,000 groups and scrolling its sidebar;
//   - thumbnails per second for 320 px previews of 12 and 24 MP JPEGs
//     (vipsthumbnail -s 320).
// Prints one line per row: ours, the peer's and their ratio (peer / ours).
// Never run by CTest.
//
//   build/release/bin/duplicates_window_bench [copies]
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "bench/bench_folder.h"
#include "desktop/duplicates/duplicates_moves.h"
#include "desktop/duplicates/duplicates_texts.h"
#include "desktop/duplicates/duplicates_thumbnails.h"
#include "desktop/duplicates_view/duplicates_view.h"
#include "desktop/ui/reconciler.h"
#include "desktop/ui/virtual_list.h"
#include "platform/files/route_metadata.h"

namespace fs = std::filesystem;
namespace dd = quorvanta::desktop::duplicates;
namespace dl = quorvanta::duplicates;
namespace ui = quorvanta::desktop::ui;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The time includes starting the shell and the tool, since std::system waits for both. A failing
// command is reported on stderr, its text cut to 200 characters, and its time is still returned,
// so check stderr before trusting a ratio.
double run_seconds(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) fmt::print(stderr, "failed: {}\n", command.substr(0, 200));
  return seconds_since(start);
}

// Single quotes keep spaces and shell characters literal. Nothing is escaped, so the path itself
// must hold no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The paths NUL-separated in a file, for xargs -0 (too many for one command line).
fs::path path_list(const fs::path& folder, const std::vector<fs::path>& paths) {
  // Each call overwrites the same list, so a command reading it must have ended before the next
  // call. The stream is closed on return, which puts the whole list on disk before xargs opens it.
  const fs::path list = folder / "paths.list";
  std::ofstream out(list, std::ios::binary);
  for (const fs::path& p : paths) out << p.string() << '\0';
  return list;
}

// Fills the record from the file's metadata alone, without decoding it. The file must already be
// there, as the metadata is dereferenced unchecked.
dl::DuplicatePhoto record(const fs::path& path) {
  dl::DuplicatePhoto p;
  p.path = path;
  p.format = "jpg";
  const auto st = quorvanta::platform::path_metadata_no_follow(path);
  p.size = static_cast<std::uint64_t>(st->st_size);
  p.identity = quorvanta::platform::identity_from_stat(*st);
  p.modified = {st->st_mtim.tv_sec, static_cast<std::uint32_t>(st->st_mtim.tv_nsec)};
  return p;
}

// `n` groups of a keeper and one copy; with `copies_only`, the copies alone
// (for the peers).
// A small JPEG, made once: the moves take photos in only.
const std::string& jpeg_bytes() {
  // The static initialiser runs convert on the first call only, and the process id in the name
  // keeps two simultaneous runs apart. If convert fails, the empty string is kept for the rest of
  // the run.
  static const std::string bytes = [] {
    const fs::path path = fs::temp_directory_path() / fmt::format("qv-dups-bench-{}.jpg", ::getpid());
    if (std::system(fmt::format("convert -size 64x48 plasma:fractal {}", quoted(path)).c_str()) != 0) return std::string();
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), {});
    fs::remove(path);
    return out;
  }();
  return bytes;
}

// Writes n pairs of files and builds in memory the scan result that describes them, so no scan has
// to run. The paths in Downloads are appended to `copies`, which the caller passes in empty.
dl::DuplicateScanResult make_groups(const fs::path& folder, std::size_t n, std::vector<fs::path>& copies) {
  fs::create_directories(folder / "Pictures");
  fs::create_directories(folder / "Downloads");
  dl::DuplicateScanResult scan;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = fmt::format("IMG_{:05}.jpg", i);
    // The index after the image data makes both files of a pair identical but different from every
    // other pair: for i = 7, both IMG_00007.jpg files end in "7".
    const std::string bytes = jpeg_bytes() + std::to_string(i);
    // The unnamed stream is closed at the end of the statement, so record() below reads the final
    // size and modification time.
    std::ofstream(folder / "Pictures" / name) << bytes;
    std::ofstream(folder / "Downloads" / name) << bytes;
    dl::DuplicateGroup g;
    g.members = {record(folder / "Downloads" / name), record(folder / "Pictures" / name)};
    g.keeper = folder / "Pictures" / name;
    copies.push_back(folder / "Downloads" / name);
    // The flat list must be filled before the group is moved away on the next line. 2,000 groups
    // give 4,000 photos.
    scan.photos.insert(scan.photos.end(), g.members.begin(), g.members.end());
    scan.exact_groups.push_back(std::move(g));
  }
  scan.photo_count = scan.photos.size();
  return scan;
}

void moves(std::size_t n) {
  quorvanta::bench::ScratchFolder scratch("duplicates-window-bench");
  // A Trash that follows the freedesktop layout lies under XDG_DATA_HOME, so pointing that here
  // keeps the benchmark's files out of the user's own Trash.
  const fs::path data = scratch.path() / "data";
  fs::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  std::vector<fs::path> copies;
  const dl::DuplicateScanResult scan = make_groups(scratch.path() / "ours", n, copies);
  const std::set<fs::path> selected(copies.begin(), copies.end());
  // Collecting the moves counts towards our time, as well as applying them; writing the test files
  // does not.
  auto start = Clock::now();
  const auto items = dd::duplicates_collect_moves(scan, selected);
  // No target folder means the Trash; the second measurement passes a folder here instead.
  const dd::MoveResult trash = dd::duplicates_apply_moves(*items, std::nullopt, nullptr, quorvanta::core::new_cancel_flag());
  const double ours_trash = seconds_since(start);

  std::vector<fs::path> peer_copies;
  // The peer gets files of its own, because the first set has already left its folder. Only the
  // paths are needed, so the scan result is dropped.
  make_groups(scratch.path() / "peer", n, peer_copies);
  // The command string, and with it the path list, is complete before run_seconds starts its
  // clock.
  const double peer_trash = run_seconds("XDG_DATA_HOME=" + quoted(data) + " xargs -0 -a " +
                                        quoted(path_list(scratch.path(), peer_copies)) + " trash-put");
  fmt::print("move {} copies to the Trash: ours {:.3f} s ({} moved), trash-put {:.3f} s, ratio {:.2f}\n", n, ours_trash,
             trash.moved, peer_trash, peer_trash / ours_trash);

  // A separate mount, so a plain rename cannot work and each file has to be copied and then
  // deleted.
  const fs::path shm = fs::path("/dev/shm") / fmt::format("qv-dups-bench-{}", ::getpid());
  fs::create_directories(shm / "ours");
  fs::create_directories(shm / "peer");
  std::vector<fs::path> folder_copies;
  const dl::DuplicateScanResult again = make_groups(scratch.path() / "ours-folder", n, folder_copies);
  const std::set<fs::path> chosen(folder_copies.begin(), folder_copies.end());
  start = Clock::now();
  const auto folder_items = dd::duplicates_collect_moves(again, chosen);
  const dd::MoveResult moved =
      dd::duplicates_apply_moves(*folder_items, shm / "ours", nullptr, quorvanta::core::new_cancel_flag());
  const double ours_folder = seconds_since(start);
  // Only the first outcome is explained, as a sample; the printed count shows how many were moved.
  if (!moved.outcomes.empty() && !moved.outcomes.front().moved) {
    fmt::print(stderr, "not moved: {}\n", dd::duplicates_outcome_line(moved.outcomes.front()).value_or(""));
  }
  std::vector<fs::path> mv_copies;
  make_groups(scratch.path() / "peer-folder", n, mv_copies);
  // xargs appends the paths at the end, so the target has to come first, through -t.
  const double peer_folder =
      run_seconds("xargs -0 -a " + quoted(path_list(scratch.path(), mv_copies)) + " mv -n -t " + quoted(shm / "peer"));
  fmt::print("move {} copies to another volume: ours {:.3f} s ({} moved), mv {:.3f} s, ratio {:.2f}\n", n, ours_folder,
             moved.moved, peer_folder, peer_folder / ours_folder);
  // The scratch folder does not cover this one, so it is removed by hand. The error code overload
  // keeps a failed removal from throwing.
  std::error_code ignored;
  fs::remove_all(shm, ignored);
}

void view_frames(std::size_t n) {
  quorvanta::bench::ScratchFolder scratch("duplicates-window-view");
  std::vector<fs::path> copies;
  dd::Windows windows;
  dd::DuplicatesWindow w;
  w.scanning = false;
  w.scan = make_groups(scratch.path(), n, copies);
  for (const fs::path& p : copies) w.selected.insert(p);
  const ui::WindowId id{1};
  // `w` is moved from here on; later code reaches the window through `windows` and `id`.
  windows.insert_or_assign(id, std::move(w));
  // The sender accepts each message and drops it, so no follow-up work runs within the timings.
  const dd::Services services{[](ui::WindowId, dd::Message) { return true; }, nullptr};
  const auto theme = quorvanta::desktop::look::app_palette(1, 0);

  QWidget host;
  host.resize(1000, 700);
  host.show();
  ui::Reconciler reconciler(&host);
  // Rebuilds the whole view from the current state and lets the reconciler apply it. Delivering
  // the posted layout requests at once puts the layout cost inside the measured time instead of in
  // a later event loop pass.
  const auto render = [&] {
    reconciler.render(ui::bind_messages<dd::Message>(dd::duplicates_view(windows.at(id), theme, 1000),
                                                    [](dd::Message) {}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  };
  auto start = Clock::now();
  render();
  QApplication::processEvents();
  fmt::print("first render of {} groups: {:.2f} ms\n", n, seconds_since(start) * 1000);

  std::vector<double> times;
  for (int i = 0; i < 50; ++i) {
    // The index wraps when there are fewer than 50 copies: with 10, step 23 takes copy 3.
    start = Clock::now();
    (void)dd::duplicates_update(windows, id, dd::msg::SetCopySelected{copies[static_cast<std::size_t>(i) % copies.size()], i % 2 == 0},
                                services);
    render();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  // Reads `times` by reference, so it serves both measurements, but the vector must be sorted and
  // not empty. Of 50 samples the median is the one at index 25.
  const auto median_and_worst = [&] { return std::pair{times[times.size() / 2] * 1000, times.back() * 1000}; };
  const auto [change_median, change_worst] = median_and_worst();

  // The sidebar scrolled a group at a time: a row leaves, another is built.
  auto* list = dynamic_cast<ui::VirtualListWidget*>(reconciler.widget_by_id("duplicates-groups"));
  // The selection figures were copied out above, so the vector can be reused.
  times.clear();
  // Without the list widget the loop does not run, `times` stays empty and the sidebar row is not
  // printed.
  for (int i = 1; list != nullptr && i <= 200; ++i) {
    start = Clock::now();
    // Steps of 64 px that start over near the top at the end of the range: with a maximum of
    // 1,000, step 16 gives 1024 % 1000 = 24. The lower bound of 1 avoids a division by zero when
    // nothing can scroll.
    list->verticalScrollBar()->setValue(i * 64 % std::max(1, list->verticalScrollBar()->maximum()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    times.push_back(seconds_since(start));
  }
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    const auto [scroll_median, scroll_worst] = median_and_worst();
    fmt::print("sidebar of {} groups scrolled a group at a time, 200 steps: median {:.2f} ms, worst {:.2f} ms\n", n,
               scroll_median, scroll_worst);
  }
  fmt::print("selection change with {} groups (update and render) of 50: median {:.2f} ms, worst {:.2f} ms (frame 16 ms)\n",
             n, change_median, change_worst);
}

void thumbnails() {
  quorvanta::bench::ScratchFolder scratch("duplicates-window-thumbs");
  // 4000 × 3000 is 12 MP and 6000 × 4000 is 24 MP. A size that convert cannot make is skipped and
  // the other still runs.
  for (const auto& [name, size] : {std::pair{"12mp", "4000x3000"}, std::pair{"24mp", "6000x4000"}}) {
    const fs::path photo = scratch.path() / (std::string(name) + ".jpg");
    if (std::system(fmt::format("convert -size {} plasma:fractal -quality 90 {}", size, quoted(photo)).c_str()) != 0) {
      fmt::print(stderr, "ImageMagick could not make {}\n", photo.string());
      continue;
    }
    constexpr int kRuns = 5;
    auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i) (void)dd::duplicates_thumbnail_load(photo, quorvanta::core::new_cancel_flag());
    const double ours = seconds_since(start) / kRuns;
    double peer = 0;
    for (int i = 0; i < kRuns; ++i) {
      // Every run starts a new process, and that start counts in the peer's time, while our loads
      // run inside this one.
      peer += run_seconds(fmt::format("vipsthumbnail -s 320 -o {} {}", quoted(scratch.path() / "t.jpg"), quoted(photo)));
    }
    peer /= kRuns;
    // Both values are seconds per thumbnail: 0.05 s against 0.1 s prints 20.0/s, 10.0/s and a
    // ratio of 2.00, so above 1 ours is faster.
    fmt::print("thumbnails of {} JPEGs: ours {:.1f}/s, vipsthumbnail {:.1f}/s, ratio {:.2f}\n", name, 1 / ours, 1 / peer,
               peer / ours);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 2000;
  // Has to be set before QApplication is constructed, which picks the platform plugin. A value
  // already in the environment wins, so the run can also be watched on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  moves(n);
  view_frames(n);
  thumbnails();
  return 0;
}
