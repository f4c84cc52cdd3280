#include "platform/memory/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace quorvanta::platform {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// From this size on a buffer's pages are faulted in by several threads.
constexpr std::size_t kParallelFaultBytes = std::size_t{32} << 20;
constexpr unsigned kFaultThreads = 4;
constexpr std::size_t kPage = 4096;

[[maybe_unused]] void touch_pages(volatile unsigned char* from, std::size_t bytes) noexcept {
  for (std::size_t at = 0; at < bytes; at += kPage) from[at] = 0;
}

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) noexcept {
  if (data == nullptr || bytes < 2 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end <= first) return;
  // Failure (no transparent huge pages in this kernel) leaves ordinary pages.
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::size_t return_whole_pages(void* data, std::size_t bytes) noexcept {
  if (data == nullptr) return 0;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
  if (end <= first) return 0;
  if (::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) != 0) return 0;
  return end - first;
}

void fault_in_pages(void* data, std::size_t bytes) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps the vector's spare capacity as its own; leave it be.
  (void)data;
  (void)bytes;
#else
  if (data == nullptr || bytes < kParallelFaultBytes) return;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, kFaultThreads);
  if (threads == 1) return;
  auto* bytes_at = static_cast<volatile unsigned char*>(data);
  const std::size_t share = (bytes / threads + kPage - 1) / kPage * kPage;
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    for (unsigned i = 1; i < threads; ++i) {
      const std::size_t from = std::min(bytes, share * i);
      const std::size_t to = std::min(bytes, from + share);
      helpers.emplace_back(touch_pages, bytes_at + from, to - from);
    }
  } catch (...) {
    // Fewer helpers: the pages they would have touched fault on first use.
  }
  touch_pages(bytes_at, std::min(bytes, share));
  for (std::thread& helper : helpers) helper.join();
#endif
}

}  // namespace quorvanta::platform
