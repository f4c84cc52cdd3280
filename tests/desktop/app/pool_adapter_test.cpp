/*
 * Checks the engine registry the desktop builds and the adapter that wraps a real core pool. The
 * registry test looks up one conversion and expects the raster engine to take it. The adapter test
 * uses a pool with no engines and no jobs, so every forwarded call has a known empty answer.
 */
#include "desktop/app/pool_adapter.h"

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/plan/operation_plan.h"

namespace quorvanta::desktop::app {
namespace {

TEST(PoolAdapter, BuildsTheFullRegistryWithTheRasterEngine) {
  const core::EngineRegistry registry = build_desktop_registry(EngineStartupOptions{});
  const core::OperationRecord* png_to_jpg = core::find_operation("convert.png.jpg");
  ASSERT_NE(png_to_jpg, nullptr);
  const auto engine = core::find_engine_for_operation(registry, *png_to_jpg);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->engine_id(), "builtin-raster");
}

TEST(PoolAdapter, ForwardsCancelShutdownAndQuietTimeouts) {
  auto pool = core::create_worker_pool(1, 64, 256, core::empty_engine_registry());
  ASSERT_TRUE(pool) << core::error_text(pool.error());
  auto adapter = CorePoolAdapter::wrap(std::move(*pool));
  ASSERT_TRUE(adapter) << adapter.error();
  EXPECT_EQ((*adapter)->cancel_all(), 0u);
  EXPECT_FALSE((*adapter)->cancel_job(12345));
  const auto quiet = (*adapter)->receive_event(std::chrono::milliseconds(10));
  // Two layers: the outer value says that receiving worked, the empty inner one that no event came
  // within the 10 ms.
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->has_value());
  (*adapter)->shutdown();
  (*adapter)->shutdown();  // idempotent
}

}  // namespace
}  // namespace quorvanta::desktop::app
