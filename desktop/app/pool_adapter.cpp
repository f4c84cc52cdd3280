/*
 * Connects the shared core worker pool to the desktop's JobPool interface and builds the engine
 * set for start-up. CorePoolAdapter::wrap takes over the pool together with its event receiver;
 * cancel calls then go to the pool, while receive_event reads the receiver and turns core events
 * into the desktop's JobEvent through desktop_event.
 */
#include "desktop/app/pool_adapter.h"

#include "core/imaging/imaging_output_checks.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "engines/registry/engine_config.h"
#include "engines/registry/registry_build.h"

namespace quorvanta::desktop::app {

namespace {

// Used with std::visit, so a new job state does not compile until it has a word here.
struct StateWords {
  std::string operator()(const core::JobQueued&) const { return "queued"; }
  std::string operator()(const core::JobRunning&) const { return "running"; }
  std::string operator()(const core::JobCommitting&) const { return "committing"; }
  std::string operator()(const core::JobSucceeded&) const { return "succeeded"; }
  std::string operator()(const core::JobFailed&) const { return "failed"; }
  std::string operator()(const core::JobCancelled&) const { return "cancelled"; }
};

// Carries the state twice, as a word and as the original variant; `paths` stays empty unless the
// job succeeded.
JobEvent desktop_event(const core::JobEvent& event) {
  JobEvent out;
  out.job = event.job_id;
  out.state = std::visit(StateWords{}, event.state);
  out.progress = event.progress;
  out.batch = event.batch_id;
  out.pool_state = event.state;
  if (const auto* done = std::get_if<core::JobSucceeded>(&event.state)) {
    out.paths = done->report.outputs;
  }
  return out;
}

}  // namespace

core::EngineRegistry build_desktop_registry(const EngineStartupOptions& options) {
  core::install_imaging_output_checks();
  engines::builtin_raster::install_builtin_raster_engine();
  // The defaults come first, since the start-up options then overwrite single fields of them.
  auto config = engines::registry::default_engine_config(options.ffmpeg_candidate);
  config.ocr = options.ocr;
  config.pdf.default_path = options.pdfium_library;
  config.vision.cpu_only = options.background_removal_cpu_only;
  return engines::registry::build_engine_registry(config);
}

// The receiver is taken while `pool` still points at the pool, before both move into the adapter.
// On failure the pool is destroyed with this call, since wrap owns it.
std::expected<std::shared_ptr<CorePoolAdapter>, std::string> CorePoolAdapter::wrap(
    std::unique_ptr<core::WorkerPool> pool) {
  auto events = core::job_pool_take_events(*pool);
  if (!events) return std::unexpected(std::string("Job event receiver unavailable"));
  // The constructor is private, so std::make_shared could not reach it.
  return std::shared_ptr<CorePoolAdapter>(new CorePoolAdapter(std::move(pool), std::move(events)));
}

std::size_t CorePoolAdapter::cancel_all() { return core::job_pool_cancel_all(*pool_).size(); }

// True only when the pool answers Requested; every other outcome counts as not cancelled.
bool CorePoolAdapter::cancel_job(JobId job) {
  return core::job_pool_cancel_job(*pool_, job) == core::CancelOutcome::Requested;
}

void CorePoolAdapter::shutdown() { core::job_pool_shutdown(*pool_); }

// Three results: an event, an empty optional when the time ran out, or an error once the channel
// is closed. The receiver is read first, so an event it still hands out is returned before the
// closed state is looked at.
std::expected<std::optional<JobEvent>, std::string> CorePoolAdapter::receive_event(
    std::chrono::milliseconds timeout) {
  if (auto event = events_->recv_timeout(timeout)) return desktop_event(*event);
  if (events_->disconnected()) return std::unexpected(std::string("job event channel closed"));
  return std::optional<JobEvent>{};
}

}  // namespace quorvanta::desktop::app
