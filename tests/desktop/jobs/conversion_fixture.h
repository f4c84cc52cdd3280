// A real worker pool with the built-in raster engine, an input registry and a
// folder of generated pictures, for tests that run conversions end to end.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "core/imaging/imaging_output_checks.h"
#include "core/pool/worker_pool.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/jobs/submission.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "engines/registry/engine_config.h"
#include "engines/registry/registry_build.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::jobs::testing {

inline core::EngineRegistry raster_registry() {
  core::install_imaging_output_checks();
  engines::builtin_raster::install_builtin_raster_engine();
  return engines::registry::build_engine_registry(engines::registry::default_engine_config());
}

// A PNG of 40 × 30 pixels at `path`.
inline void write_png(const std::filesystem::path& path) {
  quorvanta::testing::write_image(path, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, 40, 30),
                                  "png");
}

// Puts a PNG of `width` × `height` pixels in place of the file at `path`:
// written beside it and renamed over it, as an editor saving a copy does, so
// the file is another one than intake pinned.
inline void replace_with_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  std::filesystem::path beside = path;
  beside += ".new.png";
  quorvanta::testing::write_image(beside, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, width, height),
                                  "png");
  std::filesystem::rename(beside, path);
}

// A file that intake takes for a PNG but no decoder can read.
inline void write_broken_png(const std::filesystem::path& path) {
  quorvanta::testing::write_bytes(path, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H',
                                         'D', 'R', 0, 0, 0, 40, 0, 0, 0, 30, 8, 6, 0, 0, 0, 1, 2, 3, 4});
}

struct PoolFixture {
  PoolFixture() : engines(raster_registry()) {
    auto created = core::create_worker_pool(1, 64, 256, engines);
    runtime->pool = std::shared_ptr<core::WorkerPool>(std::move(*created));
    events = core::job_pool_take_events(*runtime->pool);
  }
  ~PoolFixture() {
    if (runtime->pool) core::job_pool_shutdown(*runtime->pool);
  }

  InputId add(const std::filesystem::path& path) {
    auto ids = registry->register_paths({path});
    EXPECT_TRUE(ids) << (ids ? "" : ids.error());
    return ids ? ids->front() : 0;
  }

  // The next event, waiting up to a minute.
  std::optional<core::JobEvent> next_event() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      if (auto event = events->recv_timeout(std::chrono::milliseconds(50))) return event;
    }
    return std::nullopt;
  }

  core::EngineRegistry engines;
  std::shared_ptr<inputs::InputRegistry> registry = std::make_shared<inputs::InputRegistry>();
  std::shared_ptr<JobRuntimeShared> runtime = std::make_shared<JobRuntimeShared>();
  std::unique_ptr<core::JobEventReceiver> events;
  quorvanta::testing::TempDir dir;
};

}  // namespace quorvanta::desktop::jobs::testing
