// How the runners read a caller's cancellation flag: a shared byte where 1
// means "cancellation requested". The runners only read it, before spawning
// and once per polling pass; a null flag is never cancelled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace quorvanta::core {

using ChildCancelFlag = std::shared_ptr<const std::atomic<std::uint8_t>>;

inline bool cancel_requested(const ChildCancelFlag& flag) {
  return flag && flag->load(std::memory_order_acquire) == 1;
}

}  // namespace quorvanta::core
