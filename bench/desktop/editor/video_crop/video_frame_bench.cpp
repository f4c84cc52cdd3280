// The video crop window's seek-to-frame latency: a crop window opened on a
// video with the real media engine and task runner, then seeks to spread
// out times, each timed from the handling of its SeekFrame to the handling
// of the VideoFrameLoaded that shows it (the 60 ms burst wait included).
// Every message's update is timed too: the slider must never wait for a
// frame (goal: each well within 16 ms). Given an FFmpeg program, each seek
// is followed by one run of the plain single-frame extraction at the same
// time, `<ffmpeg> -ss t -i <video> -frames:v 1 -f rawvideo -` into
// /dev/null, timed from its start to its exit, so that both see the same
// load. Prints one line per seek on standard error and a summary on
// standard output:
//
//   seek_ms median=<m> min=<a> max=<b> update_ms max=<u> [peer_ms median=<p> min=<a> max=<b>]
//
//   desktop_video_frame_bench <video> [seeks] [ffmpeg]
//
// bench/desktop/editor/video_crop/compare_video_frame.sh runs it in rounds and sets
// the medians against the goal.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_process.h"
#include "core/subprocess/program_search.h"
#include "desktop/background/task_runner.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/video_crop/video_crop.h"
#include "desktop/editor/media/video_frames.h"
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

// One run of the plain extraction of the frame at `t`, in milliseconds
// from its start to its exit; a negative number when it failed.
double plain_frame_run(const char* ffmpeg, const char* video, double t) {
  std::vector<std::string> args{ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-ss", std::to_string(t),
                                "-i", video, "-frames:v", "1", "-f", "rawvideo", "-"};
  const auto start = Clock::now();
  if (!quorvanta::bench::run_peer_tool(std::move(args))) return -1;
  return Ms(Clock::now() - start).count();
}

void print_spread(const char* name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("%s median=%.1f min=%.1f max=%.1f", name, values[values.size() / 2], values.front(), values.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: desktop_video_frame_bench <video> [seeks] [ffmpeg]\n");
    return 2;
  }
  const int seeks = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 10;
  const char* peer = argc > 3 ? argv[3] : nullptr;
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
  std::vector<double> plain_runs;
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
    if (peer != nullptr) {
      const double plain = plain_frame_run(peer, argv[1], t);
      if (plain < 0) {
        std::fprintf(stderr, "%s failed at %.3f s\n", peer, t);
        return 1;
      }
      plain_runs.push_back(plain);
      std::fprintf(stderr, "plain %.3f s: %.1f ms\n", t, plain);
    }
  }
  print_spread("seek_ms", took);
  std::printf(" update_ms max=%.2f", loop.worst_update());
  if (!plain_runs.empty()) {
    std::printf(" ");
    print_spread("peer_ms", plain_runs);
  }
  std::printf("\n");
  return 0;
}
