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

// How many bands a pass over `pixels` pixels takes: one per 256 Ki pixels,
// at most four and no more than the machine's cores.
std::uint32_t band_threads(std::uint64_t pixels);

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

// `row(y)` for every row [0, rows) of `row_pixels` pixels each, in the bands
// band_threads gives them: `row_check` runs first on the calling thread and
// then every 64 rows of its band.
template <class Row>
Result<void> rows_in_bands(std::uint32_t rows, std::uint64_t row_pixels, const std::function<Result<void>()>& row_check,
                           const Row& row) {
  if (row_check) QV_TRY(row_check());
  return in_bands(rows, band_threads(std::uint64_t{rows} * row_pixels), row_check,
                  [&](std::uint32_t first, std::uint32_t last, const auto& keep_going) {
                    for (std::uint32_t y = first; y < last; ++y) {
                      if ((y - first) % 64 == 0 && y != first && !keep_going()) return;
                      row(y);
                    }
                  });
}

}  // namespace quorvanta::core
