// A shelf state with the platform answered by the test: placement on or off,
// a fixed pointer and work area, and a clipboard that records what it got.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "desktop/shelf_view/shelf_update.h"

namespace quorvanta::desktop::shelf::testing {

using A = ui::Action<Message>;

struct FakePlatform {
  bool placement = false;
  std::optional<ShelfPoint> pointer = ShelfPoint{100, 100};
  std::optional<ShelfRect> work_area = ShelfRect{0, 0, 1920, 1080};
  std::vector<std::vector<Path>> copied;
};

inline ShelfState shelf_with(const std::shared_ptr<FakePlatform>& fake) {
  ShelfState s;
  s.placement_hooks.supports_placement = [fake] { return fake->placement; };
  s.placement_hooks.pointer_position = [fake] { return fake->pointer; };
  s.placement_hooks.work_area_at = [fake](double, double, std::optional<double>) { return fake->work_area; };
  s.clipboard.copy_files = [fake](const std::vector<Path>& paths) -> jobs::TaskAnswer {
    fake->copied.push_back(paths);
    return {};
  };
  return s;
}

// The labels of the tasks' interface-thread calls, in order.
inline std::vector<std::string> call_labels(const ShelfTask& task) {
  std::vector<std::string> out;
  for (const A& a : task.actions()) {
    if (const auto* c = std::get_if<A::Call>(&a.value)) out.push_back(c->label);
  }
  return out;
}

// Runs every background work of the task and returns its messages.
inline std::vector<Message> run_work(const ShelfTask& task) {
  std::vector<Message> out;
  for (const A& a : task.actions()) {
    if (const auto* p = std::get_if<A::Perform>(&a.value)) out.push_back(p->work());
  }
  return out;
}

inline std::vector<Path> paths(std::initializer_list<const char*> list) {
  std::vector<Path> out;
  for (const char* p : list) out.emplace_back(p);
  return out;
}

}  // namespace quorvanta::desktop::shelf::testing
