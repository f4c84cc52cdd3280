// A media file opened in a trim window as the program opens it: the media
// load, the frame at the playhead, the filmstrip's thumbnails and the
// waveform, with the real task runner, media engine and ffmpeg. Messages
// come back to this thread, which handles each as the interface does
// (update, view, reconcile). Prints the times from the open to the load,
// the frame, the first and last thumbnail and the waveform, and the
// longest and mean handling of one message while the thumbnails arrived
// (goal: each well within 16 ms). See compare_trim_load.sh.
//
//   build/release/bin/desktop_trim_load_bench clip.mp4
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "core/ffmpeg/probe.h"
#include "core/subprocess/program_search.h"
#include "desktop/background/task_runner.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/editor_view.h"
#include "desktop/look/palette.h"
#include "desktop/ui/reconciler.h"
#include "engines/registry/media_engine.h"

namespace editor = quorvanta::desktop::editor;
namespace ui = quorvanta::desktop::ui;
namespace look = quorvanta::desktop::look;
namespace core = quorvanta::core;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a registry holding the one media engine. A failure to create it prints the error and ends
// the process with status 1, so callers get a usable registry or no return at all.
std::shared_ptr<const core::EngineRegistry> media_engines() {
  core::FfmpegProbeOptions probe = core::default_command_spec();
  // Without ffmpeg on the path, the default command spec stays as it is.
  if (const auto found = core::find_program_on_path("ffmpeg")) probe.candidate_path = *found;
  auto media = quorvanta::engines::registry::create_media_engine(quorvanta::engines::registry::FfmpegSettings{probe, true});
  core::EngineRegistry registry = core::empty_engine_registry();
  if (!media) {
    std::fprintf(stderr, "no media engine: %s\n", core::error_text(media.error()).c_str());
    std::exit(1);
  }
  core::register_engine(registry, *media);
  quorvanta::engines::registry::remember_media_engine(*media, *media);
  return std::make_shared<const core::EngineRegistry>(std::move(registry));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_trim_load_bench FILE\n");
    return 2;
  }
  // Qt picks its platform while QApplication is constructed, so this has to come first. A platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::filesystem::path file = std::filesystem::absolute(argv[1]);

  std::map<ui::WindowId, editor::EditorState> editors;
  const editor::EditorSeams& seams = editor::default_editor_seams();
  editor::EditorHost host{editors, std::make_shared<quorvanta::desktop::inputs::InputRegistry>(), media_engines(),
                          nullptr, nullptr, seams};
  quorvanta::desktop::background::TaskRunner runner;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<editor::Message> inbox;
  // Hands the work of each Perform action to the pool; the answer comes back through the inbox.
  const auto run = [&](editor::EditorTask task) {
    for (auto& action : task.actions()) {
      if (auto* perform = std::get_if<ui::Action<editor::Message>::Perform>(&action.value)) {
        (void)runner.spawn([&, work = perform->work] {
          // The work runs before the lock is taken, so a long task holds up neither the other
          // workers nor this thread.
          editor::Message m = work();
          std::lock_guard lock(mutex);
          inbox.push_back(std::move(m));
          arrived.notify_all();
        });
      }
    }
  };

  const look::Theme theme = look::app_palette(1, 0);
  QWidget window;
  window.resize(1120, 700);
  ui::Reconciler reconciler(&window);
  const Clock::time_point opened_at = Clock::now();
  // The extension alone decides: clip.mp4 gives false, song.mp3 gives true.
  const bool audio = file.extension() != ".mp4" && file.extension() != ".mov" && file.extension() != ".mkv";
  run(editor::open_timeline_editor(host, {file}, {}, std::nullopt, audio, false));
  // Read only after the open call above, which creates the editor this id stands for.
  const ui::WindowId id = *host.last_opened;
  const auto render = [&] {
    reconciler.render(ui::bind_messages<editor::Message>(editor::editor_view(editors.at(id), theme, {1120, 700}),
                                                         [](editor::Message) {}));
    // No Qt event loop runs here, so posted layout requests are delivered by hand. Their cost
    // thereby counts in the handling time of a message.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  };
  render();
  window.show();

  std::optional<Clock::time_point> loaded, frame, first_thumb, last_thumb, waveform;
  double longest = 0, total = 0;
  std::size_t handled = 0;
  // The waveform ends the run. Thumbnails still missing at that point are not waited for, and
  // last_thumbnail_ms is then printed as -1.
  while (!waveform && Clock::now() - opened_at < std::chrono::minutes(10)) {
    editor::EditorState& s = editors.at(id);
    if (s.status_text) {
      std::fprintf(stderr, "failed: %s\n", s.status_text->c_str());
      return 1;
    }
    // The trim clock: a tick once the frame is due.
    if (s.trim->frame_deadline && *s.trim->frame_deadline <= Clock::now()) {
      run(editor::editor_update(host, id, editor::msg::Trim{editor::timeline::ClockTick{Clock::now()}}));
    }
    std::unique_lock lock(mutex);
    // The 5 ms limit wakes the loop without a message too, so that the frame deadline and the
    // ten-minute limit are checked again.
    arrived.wait_for(lock, std::chrono::milliseconds(5), [&] { return !inbox.empty(); });
    while (!inbox.empty()) {
      editor::Message m = std::move(inbox.front());
      inbox.pop_front();
      // Released while the message is handled, so workers can queue answers meanwhile; taken again
      // before the inbox is next looked at.
      lock.unlock();
      const Clock::time_point start = Clock::now();
      run(editor::editor_update(host, id, std::move(m)));
      render();
      // Taken after the render, so each milestone includes the update and the view that shows it,
      // not just the message's arrival.
      const Clock::time_point end = Clock::now();
      const editor::MediaTimeline& t = *editors.at(id).trim;
      if (!loaded && t.timeline_media) loaded = end;
      if (!frame && t.current_frame) frame = end;
      if (!first_thumb && !t.timeline_thumbnails.empty()) first_thumb = end;
      // A target of 0 has to be excluded: with no thumbnails yet, 0 == 0 would count as complete.
      if (!last_thumb && t.thumbnail_target > 0 && t.timeline_thumbnails.size() == t.thumbnail_target) last_thumb = end;
      if (!waveform && t.timeline_waveform) waveform = end;
      // Both times were set just above, so the message bringing the first thumbnail counts and the
      // one completing the set does not. With 40 thumbnails, one per message, 39 are counted, plus
      // any other message handled in between. If a single message brings them all, none is.
      if (first_thumb && !last_thumb) {
        longest = std::max(longest, ms(end - start));
        total += ms(end - start);
        ++handled;
      }
      lock.lock();
    }
  }
  // A milestone never reached is printed as -1.0.
  const auto at = [&](const std::optional<Clock::time_point>& t) { return t ? ms(*t - opened_at) : -1.0; };
  std::printf("load_ms=%.1f frame_ms=%.1f first_thumbnail_ms=%.1f last_thumbnail_ms=%.1f waveform_ms=%.1f "
              "thumbnails=%zu message_max_ms=%.2f message_mean_ms=%.2f messages=%zu\n",
              at(loaded), at(frame), at(first_thumb), at(last_thumb), at(waveform),
              editors.at(id).trim->timeline_thumbnails.size(), longest, handled ? total / handled : 0.0, handled);
  // Closing comes after the results are printed, so it adds nothing to them. The pool is shut down
  // while the mutex and inbox its tasks refer to still exist.
  run(editor::editor_update(host, id, editor::msg::Close{}));
  runner.shutdown();
  return waveform ? 0 : 1;
}
