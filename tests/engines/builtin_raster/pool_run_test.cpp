// The whole road of one conversion: intake, planning, the worker pool with the
// full engine registry, validation and publication beside the source.
#include <chrono>

#include <gtest/gtest.h>

#include "core/imaging/imaging_output_checks.h"
#include "core/intake/intake.h"
#include "core/plan/operation_plan.h"
#include "core/pool/worker_pool.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "engines/registry/engine_config.h"
#include "engines/registry/registry_build.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::core {
namespace {

TEST(BuiltinRasterPool, ConvertsBesideTheSourceThroughThePool) {
  install_imaging_output_checks();
  engines::builtin_raster::install_builtin_raster_engine();
  EngineRegistry registry =
      engines::registry::build_engine_registry(engines::registry::default_engine_config());

  testing::TempDir dir;
  // The source has an alpha channel, which JPEG cannot store, so the run also covers giving it up.
  testing::write_image(dir / "photo.png", testing::pattern_image(PixelLayout::Rgba8, 40, 30), "png");
  // Publication never replaces: an existing photo.jpg makes the output "photo 2.jpg".
  dir.write("photo.jpg", "taken");

  PinnedInputs inputs = new_pinned_inputs_default();
  const auto id = inspect_input(inputs, (dir / "photo.png").string(), IntakeMode::Strict);
  ASSERT_TRUE(id) << error_text(id.error());
  const auto plan = plan_operation("convert.png.jpg", {*find_pinned_input(inputs, *id)}, {},
                                   PlanOptions{}, registry);
  ASSERT_TRUE(plan) << error_text(plan.error());

  auto pool = create_worker_pool(2, 64, 256, registry);
  ASSERT_TRUE(pool);
  // Taken before the batch is submitted, so the receiving end is in hand before the first event
  // can arise.
  auto events = job_pool_take_events(**pool);
  ASSERT_TRUE(submit_batch(**pool, plan_into_jobs(*plan)));

  std::optional<JobState> last;
  float progress = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Ends on a finished state or after 60 seconds. The short receive timeout makes the loop look at
  // the clock again even when no event comes, so a stuck job fails the test instead of hanging it.
  // Progress may stand still between events but not fall.
  while (!(last && job_state_finished(*last)) && std::chrono::steady_clock::now() < give_up) {
    if (auto event = events->recv_timeout(std::chrono::milliseconds(100))) {
      EXPECT_GE(event->progress, progress);
      progress = event->progress;
      last = event->state;
    }
  }
  // Shut down before the ASSERTs, since a failing one returns from the test at once.
  job_pool_shutdown(**pool);
  ASSERT_TRUE(last.has_value());
  // After a timeout the last state is either empty, caught above, or an unfinished one, for which
  // this pointer is null.
  const auto* done = std::get_if<JobSucceeded>(&*last);
  ASSERT_NE(done, nullptr) << job_state_text(*last);
  ASSERT_EQ(done->report.outputs.size(), 1u);
  EXPECT_EQ(done->report.outputs[0], dir / "photo 2.jpg");
  EXPECT_EQ(progress, 1.0F);
  // The full listing also shows that no staging file stays behind in the folder.
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"photo 2.jpg", "photo.jpg", "photo.png"}));
  EXPECT_EQ(testing::read_file(dir / "photo.jpg"), "taken");
}

}  // namespace
}  // namespace quorvanta::core
