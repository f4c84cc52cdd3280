// Row bands on a few short-lived threads for the image passes whose rows
// are independent.
//
// Thread-safety: `band` runs concurrently on disjoint row ranges; the
// threads are the caller's own and end before the call returns.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::core {

// Runs `band(first, last, keep_going)` over the rows [0, height) in up to
// `threads` bands, the first on the calling thread. The band asks
// `keep_going()` between its rows: on the calling thread it runs `row_check` (remembering a
// failure), on the others it only reads whether that failed.
template <class Band>
Result<void> in_bands(std::uint32_t height, std::uint32_t threads, const std::function<Result<void>()>& row_check,
                      const Band& band) {
  const std::uint32_t count = std::clamp<std::uint32_t>(threads, 1, std::max<std::uint32_t>(height, 1));
  std::atomic<bool> stopped{false};
  std::optional<Error> failure;
  const auto own = [&] {
    if (!row_check) return true;
    auto checked = row_check();
    if (checked) return true;
    failure = std::move(checked.error());
    stopped.store(true, std::memory_order_relaxed);
    return false;
  };
  const auto other = [&] { return !stopped.load(std::memory_order_relaxed); };
  const auto first_row = [&](std::uint32_t b) {
    return static_cast<std::uint32_t>(std::uint64_t{height} * b / count);
  };
  {
    std::vector<std::jthread> workers;
    std::vector<std::uint32_t> unstarted;
    for (std::uint32_t b = 1; b < count; ++b) {
      try {
        workers.emplace_back([&, b] { band(first_row(b), first_row(b + 1), other); });
      } catch (const std::system_error&) {
        unstarted.push_back(b);  // no thread to spare: the calling thread does it
      }
    }
    band(first_row(0), first_row(1), own);
    for (const std::uint32_t b : unstarted) band(first_row(b), first_row(b + 1), own);
  }
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace quorvanta::core
