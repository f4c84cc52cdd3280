// A panel state with a context over a real input registry and the built-in
// raster engine, and helpers that run the panel's background work in place,
// feeding each answer back the way the loop does.
#pragma once

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "desktop/panel/panel_update.h"
#include "tests/desktop/jobs/conversion_fixture.h"

namespace quorvanta::desktop::panel::testing {

using A = ui::Action<Message>;

class PanelTest : public ::testing::Test {
 protected:
  PanelTest() {
    ctx.registry = pool.registry;
    ctx.engines = std::make_shared<const core::EngineRegistry>(pool.engines);
    ctx.runtime = pool.runtime;
    ctx.job_list = &job_list;
    ctx.retry_plans = &retry_plans;
    ctx.submitting = &submitting;
    ctx.pending_operation = &pending_operation;
    ctx.queued_selection = &queued_selection;
    ctx.recipe_stars = &stars;
    state = panel_state_new();
  }

  PanelTask update(Message m) { return panel_update(state, ctx, std::move(m)); }

  // The answer of the task's background work, not yet handled.
  static Message answer(const PanelTask& task) {
    const A::Perform* perform = task.find<A::Perform>();
    EXPECT_NE(perform, nullptr);
    return perform->work();
  }

  // Runs every background action of the task and handles what it answers.
  void run(PanelTask task) {
    for (const A& action : task.actions()) {
      if (const auto* perform = std::get_if<A::Perform>(&action.value)) run(update(perform->work()));
      if (const auto* emitted = std::get_if<A::Emit>(&action.value)) run(update(emitted->message));
    }
  }

  std::filesystem::path png(const std::string& name) {
    const auto path = pool.dir / name;
    jobs::testing::write_png(path);
    return path;
  }

  PanelTask drop(const std::filesystem::path& path) {
    return update(msg::WindowEvent{ui::WindowEvent(ui::WindowEvent::Type::FileDropped, path)});
  }

  // Offers `operation` as available in its group, for choices the ranking
  // of the raster engine alone would not offer.
  void offer(std::string_view operation, std::size_t group = 1) {
    const core::OperationRecord* record = core::find_operation(operation);
    ASSERT_NE(record, nullptr);
    state.groups[group].available.push_back(OfferedEntry{record, std::nullopt, std::nullopt});
  }

  std::optional<std::string> chosen_id() const {
    if (!state.chosen) return std::nullopt;
    return std::string(state.chosen->operation->id);
  }

  jobs::testing::PoolFixture pool;
  jobs::JobList job_list;
  std::map<JobId, jobs::RetryPlan> retry_plans;
  bool submitting = false;
  std::optional<std::string> pending_operation;
  std::optional<std::vector<Path>> queued_selection;
  std::vector<std::string> stars;
  PanelContext ctx;
  PanelState state;
};

}  // namespace quorvanta::desktop::panel::testing
