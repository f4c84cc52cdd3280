/*
 * Runs a deliberate heap overflow or a large allocation on request and answers the exit status for
 * the process. Arguments that do not begin with the request flag and a second word give no status;
 * a malformed request gives 2.
 */
#include "platform/process/sanitizer_check.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvanta::platform {

#if defined(__SANITIZE_ADDRESS__)
namespace {

constexpr std::size_t kChunk = 16U << 20U;

// The size is read through a volatile, so neither the compiler nor the
// undefined-behaviour checks know the block's bounds: the store is left for
// AddressSanitizer to catch.
int overflow_heap_block() {
  volatile std::size_t size = 16;
  char* block = static_cast<char*>(std::malloc(size));
  if (block == nullptr) return 3;
  block[size] = 1;
  std::free(block);
  return 0;
}

int allocate(std::string_view mib_text) {
  std::size_t mib = 0;
  const auto [end, error] = std::from_chars(mib_text.data(), mib_text.data() + mib_text.size(), mib);
  // The whole text must be the number: "12x" stops at the x and gives 2.
  if (error != std::errc() || end != mib_text.data() + mib_text.size()) return 2;
  std::vector<void*> held;
  int status = 0;
  // Whole chunks round the size up: 40 MiB takes three chunks, 48 MiB.
  for (std::size_t done = 0; done < (mib << 20U); done += kChunk) {
    void* chunk = std::malloc(kChunk);
    if (chunk == nullptr) {
      status = 3;
      break;
    }
    // Writing makes the pages resident; the chunks stay held together until the loop ends.
    std::memset(chunk, 1, kChunk);
    held.push_back(chunk);
  }
  for (void* chunk : held) std::free(chunk);
  return status;
}

}  // namespace

std::optional<int> run_sanitizer_check(std::span<const std::string_view> args) {
  if (args.size() < 2 || args[0] != "--sanitizer-check") return std::nullopt;
  if (args[1] == "heap-overflow" && args.size() == 2) return overflow_heap_block();
  if (args[1] == "allocate" && args.size() == 3) return allocate(args[2]);
  return 2;
}
#else
std::optional<int> run_sanitizer_check(std::span<const std::string_view>) { return std::nullopt; }
#endif

}  // namespace quorvanta::platform
