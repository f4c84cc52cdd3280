// The desktop's interface loop as a user leaves it running, on the offscreen
// platform with the application's own program and runtime:
//
//   idle:  1,000 conversions finished one after another (each its own drop),
//          their rows dismissed so that the progress window is closed; the
//          process's CPU time over 5 s of the loop, as % of one core.
//   drop:  one batch of 500 files; a forwarder thread publishes each job's
//          queued, running and saved events as fast as the pool would, and
//          the time runs from the last event's publication to the progress
//          window's row reading "Saved 500 files"; with the default settings
//          (each saved file revealed) and without revealing.
//
//   desktop_loop_bench [idle|drop]    (both by default)
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "desktop/app/boot.h"
#include "desktop/app/update.h"
#include "desktop/background/task_runner.h"
#include "desktop/ui/runtime.h"

using namespace quorvanta::desktop;
using namespace quorvanta::desktop::app;

namespace {

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the loop until `done` holds or `limit` passes; answers whether it held.
template <class Pred>
bool pump(Pred done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

// Runs the loop the way QApplication::exec does, for `span`.
void spin(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

JobEvent job_event(jobs::BatchId batch, JobId job, const char* state, quorvanta::core::JobState pool) {
  JobEvent e;
  e.job = job;
  e.batch = batch;
  e.state = state;
  e.pool_state = std::move(pool);
  return e;
}

JobEvent saved_event(jobs::BatchId batch, JobId job) {
  quorvanta::core::JobSucceeded done;
  done.report.outputs = {fmt::format("/tmp/bench/photo-{}.jpg", job)};
  JobEvent e = job_event(batch, job, "succeeded", done);
  e.paths = done.report.outputs;
  return e;
}

struct Loop {
  background::TaskRunner runner;
  ui::Runtime<App, Message> runtime{app_program(), runner};
  App* app = nullptr;

  Loop() {
    BootContext context;
    context.pool = std::make_shared<StandInJobPool>(1);
    context.stop = std::make_shared<std::atomic<bool>>(false);
    context.sender = runtime.sender();
    context.monitor_width = [] { return 1920; };
    auto [state, boot] = app_boot(context);
    app = state.get();
    runtime.start(std::move(state), std::move(boot));
    pump([] { return false; }, std::chrono::milliseconds(300));
  }
};

void idle_bench() {
  Loop loop;
  ui::Sender<Message> sender = loop.runtime.sender();
  for (jobs::BatchId batch = 1; batch <= 1000; ++batch) {
    const JobId job = batch * 10;
    sender.send(msg::PanelSubmitResult{jobs::PlanSubmitted{{batch, {job}}, "Convert PNG to JPEG", {{}}}});
    sender.send(msg::JobEventMsg{saved_event(batch, job)});
    sender.send(msg::HudActionMsg{hud::HudMessage::dismiss(jobs::HudRowKey::batch(batch))});
  }
  if (!pump([&] { return loop.app->hud.rows.empty() && !loop.app->hud_window; }, std::chrono::seconds(120))) {
    fmt::print("idle: the progress window did not close\n");
    return;
  }
  spin(std::chrono::milliseconds(500));
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  spin(std::chrono::seconds(5));
  const double cpu = cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  fmt::print("idle: 1000 finished jobs, progress window closed: {:.2f} % of a core ({} batches kept)\n",
             100.0 * cpu / wall, loop.app->job_list.groups.size());
}

void drop_bench(bool reveal) {
  Loop loop;
  // "Show in Files after converting" is on by default: every saved file is
  // handed to the file manager.
  loop.app->job_list.reveal_outputs = reveal;
  ui::Sender<Message> sender = loop.runtime.sender();
  constexpr JobId kFiles = 500;
  std::vector<JobId> ids;
  for (JobId i = 1; i <= kFiles; ++i) ids.push_back(i);
  sender.send(msg::PanelSubmitResult{
      jobs::PlanSubmitted{{1, ids}, "Convert PNG to JPEG", std::vector<std::vector<jobs::InputId>>(kFiles)}});
  pump([&] { return loop.app->hud_window.has_value(); }, std::chrono::seconds(10));

  std::atomic<std::int64_t> last_sent{0};
  std::thread forwarder([&] {
    for (JobId job : ids) {
      sender.send(msg::JobEventMsg{job_event(1, job, "running",
                                             quorvanta::core::JobRunning{quorvanta::core::JobStage::Encode})});
      sender.send(msg::JobEventMsg{saved_event(1, job)});
      // A small PNG to JPEG conversion takes about 2 ms on one of four workers.
      if (job % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    last_sent = std::chrono::steady_clock::now().time_since_epoch().count();
  });
  const bool shown = pump(
      [&] { return !loop.app->hud.rows.empty() && loop.app->hud.rows.front().title == "Saved 500 files"; },
      std::chrono::seconds(120));
  const auto seen = std::chrono::steady_clock::now().time_since_epoch().count();
  forwarder.join();
  if (!shown) {
    fmt::print("drop: the progress window never showed \"Saved 500 files\"\n");
    return;
  }
  const double ms = static_cast<double>(seen - last_sent.load()) / 1e6;
  fmt::print("drop{}: last of 500 files published to \"Saved 500 files\" shown: {:.1f} ms\n",
             reveal ? "" : " (no reveal)", std::max(ms, 0.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const std::string which = argc > 1 ? argv[1] : "";
  if (which.empty() || which == "idle") idle_bench();
  if (which.empty() || which == "drop") {
    drop_bench(true);
    drop_bench(false);
  }
  return 0;
}
