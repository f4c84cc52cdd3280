// The desktop's JobPool over the shared worker pool, and the start-up build
// of the engine set that pool runs.
#pragma once

#include <memory>

#include "core/engine/engine_registry.h"
#include "core/pool/worker_pool.h"
#include "desktop/app/boot.h"
#include "desktop/app/job_runtime.h"

namespace quorvanta::desktop::app {

// The full engine registry for these start-up options, with the built-in
// image engine and the image output checks installed first.
core::EngineRegistry build_desktop_registry(const EngineStartupOptions& options);

class CorePoolAdapter final : public JobPool {
 public:
  // Takes the pool's event receiver; fails when it was taken already.
  static std::expected<std::shared_ptr<CorePoolAdapter>, std::string> wrap(
      std::unique_ptr<core::WorkerPool> pool);

  std::size_t cancel_all() override;
  bool cancel_job(JobId job) override;
  void shutdown() override;
  std::expected<std::optional<JobEvent>, std::string> receive_event(
      std::chrono::milliseconds timeout) override;

  core::WorkerPool& pool() { return *pool_; }

 private:
  CorePoolAdapter(std::unique_ptr<core::WorkerPool> pool,
                  std::unique_ptr<core::JobEventReceiver> events)
      : pool_(std::move(pool)), events_(std::move(events)) {}

  std::unique_ptr<core::WorkerPool> pool_;
  std::unique_ptr<core::JobEventReceiver> events_;
};

}  // namespace quorvanta::desktop::app
