// The largest single allocation made while a probe lives, observed through
// AddressSanitizer's allocation hooks (so only in sanitizer builds: tests
// skip where QV_ALLOCATION_PROBE is 0). Header-only.
#pragma once

#include <atomic>
#include <cstddef>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define QV_ALLOCATION_PROBE 1
// Exported by the AddressSanitizer runtime; gcc's headers do not declare it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                                         void (*on_free)(const volatile void*));
#else
#define QV_ALLOCATION_PROBE 0
#endif

namespace quorvanta::testing {

#if QV_ALLOCATION_PROBE
// Hooks stay installed (the runtime cannot remove them); they only record.
class AllocationProbe {
 public:
  AllocationProbe() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    EXPECT_TRUE(installed);
    largest() = 0;
  }
  std::size_t largest_allocation() const { return largest().load(); }

 private:
  static std::atomic<std::size_t>& largest() {
    static std::atomic<std::size_t> value{0};
    return value;
  }
  static void on_malloc(const volatile void* /*pointer*/, std::size_t size) {
    std::size_t seen = largest().load(std::memory_order_relaxed);
    while (size > seen && !largest().compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
  }
  static void on_free(const volatile void* /*pointer*/) {}
};
#endif

}  // namespace quorvanta::testing
