// The video crop window's seek-to-frame latency: a crop window opened on a
// video with the real media engine and task runner, then seeks to spread
// out times, each timed from the handling of its SeekFrame to the handling
// of the VideoFrameLoaded that shows it (the 60 ms burst wait included).
// Every message's update is timed too: the slider must never wait for a
// frame (goal: each well within 16 ms). Prints one line per seek on
// standard error and a summary on standard output:
//
//   seek_ms median=<m> min=<a> max=<b> update_ms max=<u>
//
//   desktop_video_frame_bench <video> [seeks]
//
// bench/desktop/editor/compare_video_frame.sh sets it beside ffmpeg's own
// single-frame extraction of the same file.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "core/subprocess/program_search.h"
#include "desktop/background/task_runner.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/video_crop.h"
#include "desktop/editor/video_frames.h"
#include "engines/registry/media_engine.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::desktop;
using namespace quorvanta::desktop::editor;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

class Loop {
 public:
  explicit Loop(EditorHost& host) : host_(host) {}
  ~Loop() { runner_.shutdown(); }

  void run(EditorTask task, ui::WindowId window) {
    for (auto& action : task.actions()) {
      if (auto* perform = std::get_if<ui::Action<Message>::Perform>(&action.value)) {
        auto work = perform->work;
        (void)runner_.spawn([this, work, window] {
          Message m = work();
          std::lock_guard lock(mutex_);
          inbox_.emplace_back(window, std::move(m));
          arrived_.notify_all();
        });
      }
    }
  }
  // Handles one message, timing its update.
  void handle(ui::WindowId window, Message m) {
    const auto start = Clock::now();
    EditorTask task = editor_update(host_, window, std::move(m));
    worst_update_ = std::max(worst_update_, Ms(Clock::now() - start).count());
    run(std::move(task), window);
  }
  bool pump(const std::function<bool()>& done, int seconds = 60) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < until) {
      std::unique_lock lock(mutex_);
      arrived_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !inbox_.empty(); });
      while (!inbox_.empty()) {
        auto [window, m] = std::move(inbox_.front());
        inbox_.pop_front();
        lock.unlock();
        handle(window, std::move(m));
        lock.lock();
      }
    }
    return done();
  }
  double worst_update() const { return worst_update_; }

 private:
  EditorHost& host_;
  background::TaskRunner runner_{4};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::pair<ui::WindowId, Message>> inbox_;
  double worst_update_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: desktop_video_frame_bench <video> [seeks]\n");
    return 2;
  }
  const int seeks = argc > 2 ? std::atoi(argv[2]) : 10;
  core::FfmpegProbeOptions probe = core::default_command_spec();
  if (const auto found = core::find_program_on_path("ffmpeg")) probe.candidate_path = *found;
  auto media = engines::registry::create_media_engine(engines::registry::FfmpegSettings{probe, true});
  if (!media) {
    std::fprintf(stderr, "%s\n", core::error_text(media.error()).c_str());
    return 1;
  }
  core::EngineRegistry registry = core::empty_engine_registry();
  core::register_engine(registry, *media);
  engines::registry::remember_media_engine(*media, *media);

  std::map<ui::WindowId, EditorState> editors;
  auto inputs = std::make_shared<inputs::InputRegistry>();
  EditorSeams seams;
  crop::crop_plug_seams(seams);
  EditorHost host{editors, inputs, std::make_shared<const core::EngineRegistry>(std::move(registry)), nullptr, nullptr,
                  seams};
  Loop loop(host);
  EditorTask opened = open_editor(host, {std::filesystem::path(argv[1])}, {}, std::nullopt, EditorOpenKind::Generic);
  const ui::WindowId window = *host.last_opened;
  loop.run(std::move(opened), window);
  EditorState& s = editors.at(window);
  if (!loop.pump([&] { return s.preview.has_value() || s.status_text.has_value(); }) || s.status_text) {
    std::fprintf(stderr, "the first frame did not load: %s\n", s.status_text.value_or("timed out").c_str());
    return 1;
  }
  const double duration = s.video_crop->media_info->duration();
  std::vector<double> took;
  for (int i = 0; i < seeks; ++i) {
    // Spread over the clip, never twice the same frame.
    const double t = duration * (0.15 + 0.7 * ((i * 7) % seeks) / std::max(seeks, 1));
    const auto start = Clock::now();
    loop.handle(window, video_frame_message({SeekFrame{t}}));
    if (!loop.pump([&] { return !s.video_crop->frame_request_pending; }) || s.status_text) {
      std::fprintf(stderr, "seek to %.3f s failed: %s\n", t, s.status_text.value_or("timed out").c_str());
      return 1;
    }
    took.push_back(Ms(Clock::now() - start).count());
    std::fprintf(stderr, "seek %.3f s: %.1f ms\n", t, took.back());
  }
  std::sort(took.begin(), took.end());
  std::printf("seek_ms median=%.1f min=%.1f max=%.1f update_ms max=%.2f\n", took[took.size() / 2], took.front(),
              took.back(), loop.worst_update());
  return 0;
}
