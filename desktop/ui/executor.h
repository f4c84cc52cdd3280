// Where the runtime sends background work. Implementations run each job on
// some other thread; spawn fails with a description when no thread can
// take the job. Implementations are thread-safe.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace quorvanta::desktop::ui {

class Executor {
 public:
  virtual ~Executor() = default;
  virtual std::expected<void, std::string> spawn(std::function<void()> job) = 0;
};

}  // namespace quorvanta::desktop::ui
