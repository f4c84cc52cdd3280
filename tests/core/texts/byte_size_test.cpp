/*
 * Checks format_byte_size at the points where the unit or the rounding changes.
 */
#include "core/texts/byte_size.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

struct SizeCase {
  std::uint64_t bytes;
  const char* text;
};

class ByteSizeText : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ByteSizeText, IsDecimalWithItsUnitKeptBesideTheNumber) {
  EXPECT_EQ(format_byte_size(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ByteSizeText,
    ::testing::Values(SizeCase{0, "0\u00a0B"}, SizeCase{999, "999\u00a0B"},
                      SizeCase{1000, "1\u00a0KB"}, SizeCase{999999, "999\u00a0KB"},
                      SizeCase{2100000, "2.1\u00a0MB"}, SizeCase{3700000, "3.7\u00a0MB"},
                      // Not "1000.0 MB", and a 5 GB file not "5120.0 MB".
                      SizeCase{999960000, "1.0\u00a0GB"}, SizeCase{5000000000, "5.0\u00a0GB"},
                      SizeCase{5368709120, "5.4\u00a0GB"}));

}  // namespace
}  // namespace quorvanta::core
