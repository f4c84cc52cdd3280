// Inputs the decoder fuzzer found faults with.
#include <gtest/gtest.h>

#include "core/imaging/source_decoders.h"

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

}  // namespace
}  // namespace quorvanta::core
