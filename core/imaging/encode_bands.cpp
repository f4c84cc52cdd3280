/*
 * Runs numbered bands through parallel compression and ordered writing, and sizes the bands of a
 * PNG. Workers claim indices and store outcomes under one mutex, while the calling thread waits
 * for each outcome in turn, writes that band and advances the count that lets workers claim more.
 * The PNG plan sets rows per band, and the memory estimate is computed from that plan, so both
 * need the same width and pixel size.
 */
#include "core/imaging/encode_bands.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/imaging/encode_admission.h"

namespace quorvanta::core {

std::uint32_t band_threads() {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(available_cores(), 1, kMaxBandThreads));
}

Result<void> run_bands(std::uint32_t count, const std::function<Result<void>(std::uint32_t)>& compress,
                       const std::function<Result<void>(std::uint32_t)>& write) {
  const std::uint32_t threads = band_threads();
  const std::uint32_t window = 2 * threads;
  // Per band: its outcome once compressed.
  std::vector<std::optional<Result<void>>> outcomes(count);
  std::mutex mutex;
  std::condition_variable changed;
  std::uint32_t next = 0;
  std::uint32_t written = 0;
  bool stop = false;
  const auto work = [&] {
    while (true) {
      std::uint32_t index = 0;
      {
        std::unique_lock lock(mutex);
        // With 4 threads the window is 8: bands 0 to 7 can start at once, but band 8 waits until
        // band 0 is written.
        changed.wait(lock, [&] { return stop || next >= count || next < written + window; });
        if (stop || next >= count) return;
        index = next++;
      }
      Result<void> outcome = compress(index);
      {
        std::lock_guard lock(mutex);
        outcomes[index] = std::move(outcome);
      }
      // Workers and the writer wait on the same condition variable, so waking just one could miss
      // the writer.
      changed.notify_all();
    }
  };
  Result<void> result;
  {
    // Leaving this scope joins the workers, so none still uses the locals above when the function
    // returns, even after a failure.
    std::vector<std::jthread> workers;
    for (std::uint32_t t = 0; t < threads; ++t) workers.emplace_back(work);
    for (std::uint32_t index = 0; index < count && result; ++index) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return outcomes[index].has_value(); });
      }
      // Read without the lock: one worker sets this slot once, and the vector is never resized.
      result = std::move(*outcomes[index]);
      if (result) result = write(index);
      {
        std::lock_guard lock(mutex);
        written = index + 1;
        if (!result) stop = true;
      }
      changed.notify_all();
    }
  }
  return result;
}

PngBandPlan plan_png_bands(std::uint32_t width, std::uint32_t height, std::uint64_t pixel_bytes) {
  constexpr std::uint64_t kBandBytes = 512U << 10;
  const std::uint64_t row = std::max<std::uint64_t>(std::uint64_t{width} * pixel_bytes, 1);
  PngBandPlan plan;
  // At 4000 pixels of 3 bytes a row is 12,000 bytes, giving 524,288 / 12,000 = 43 rows; a height
  // of 3000 then needs 70 bands, the last one shorter.
  plan.rows = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kBandBytes / row, 1, 1U << 20));
  plan.count = (height + plan.rows - 1) / plan.rows;
  if (std::uint64_t{width} * height < kBandedPixels || plan.count < 2) plan.count = 0;
  return plan;
}

std::uint64_t png_bands_bytes(const PngBandPlan& plan, std::uint32_t width, std::uint64_t pixel_bytes) {
  if (plan.count == 0) return 0;
  // The extra byte is the PNG filter type that precedes each row.
  const std::uint64_t row = std::uint64_t{width} * pixel_bytes + 1;
  const std::uint64_t band = plan.rows * row;
  const std::uint64_t compressed = band + band / 256 + 1024;  // above zlib's deflateBound
  constexpr std::uint64_t kDeflateState = 512U << 10;
  // Uses the maximum worker and band counts, not the current core count, so the estimate is the
  // same on every machine.
  return kMaxBandsInFlight * compressed + kMaxBandThreads * (3 * row + kDeflateState);
}

}  // namespace quorvanta::core
