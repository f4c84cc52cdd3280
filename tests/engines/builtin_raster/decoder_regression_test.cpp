// Inputs the decoder fuzzer found faults with. The files live in fixtures/.
#include <fcntl.h>

#include <atomic>
#include <cstddef>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// Exported by the AddressSanitizer runtime; gcc's headers do not declare it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                                         void (*on_free)(const volatile void*));
#endif

#include "core/imaging/output_decoders.h"
#include "core/imaging/source_decoders.h"
#include "platform/files/unique_fd.h"
#include "quorvanta_test_paths.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::core {
namespace {

// An empty buffer once made libjpeg take its error exit before any error
// jump was set, which ended the process.
TEST(DecoderRegression, EmptyInputsFailCleanly) {
  IntakeLimits limits;
  for (const std::string_view format : {"jpg", "png", "webp", "tiff", "bmp"}) {
    const auto decoded = decode_image_bytes({}, format, limits, "/in/empty");
    ASSERT_FALSE(decoded) << format;
    EXPECT_EQ(decoded.error().kind, ErrorKind::DecodeFailed) << format;
  }
}

#if defined(__SANITIZE_ADDRESS__)
std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(QV_SOURCE_DIR) / "tests/engines/builtin_raster/fixtures" / name;
}

// The largest single allocation made while a probe is alive.
std::atomic<std::size_t> largest_allocation{0};

void on_malloc(const volatile void* /*pointer*/, std::size_t size) {
  std::size_t seen = largest_allocation.load(std::memory_order_relaxed);
  while (size > seen && !largest_allocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

void on_free(const volatile void* /*pointer*/) {}

// Hooks stay installed (the runtime cannot remove them); they only record.
class AllocationProbe {
 public:
  AllocationProbe() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    EXPECT_TRUE(installed);
    largest_allocation = 0;
  }
  std::size_t largest() const { return largest_allocation.load(); }
};
#endif

// A 540-byte PNG whose tEXt chunk after the image data declares 1,785,751,333
// bytes. libpng only warns about a chunk above its chunk limit while reading
// and then allocated and cleared a buffer of the declared length: the fuzzer
// saw its memory peak pass 2 GiB. Neither PNG decoder may allocate past its
// budget for it.
TEST(DecoderRegression, OversizedChunkLengthStaysWithinTheAllocationBudget) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "allocations are observed through the AddressSanitizer hooks";
#else
  const std::filesystem::path path = fixture("text-chunk-claims-1785751333-bytes.png");
  const std::vector<std::uint8_t> bytes = testing::file_bytes(path);
  ASSERT_EQ(bytes.size(), 540U);
  constexpr std::uint64_t kBudget = 64 << 20;
  {
    IntakeLimits limits;
    limits.max_decode_alloc_bytes = kBudget;
    AllocationProbe probe;
    const auto decoded = decode_image_bytes(bytes, "png", limits, path);
    EXPECT_LE(probe.largest(), kBudget);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, ErrorKind::DecodeFailed) << decoded.error().detail;
  }
  {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    BufferedSource source = new_buffered_source(
        kImageIoBufferCapacity, BoundedSource(path, std::move(fd), MonotonicInstant::max(), new_cancel_flag(), 1 << 20));
    AllocationProbe probe;
    const DecodeOutcome decoded = decode_png_output(source, ValidationLimits{kBudget, 16384}, DecodeScope::Full);
    EXPECT_LE(probe.largest(), kBudget);
    EXPECT_FALSE(decoded);
  }
#endif
}

}  // namespace
}  // namespace quorvanta::core
