// The job framework's validation of staged files through the imaging code:
// the validator an encode attaches, and the installed built-in image checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/imaging/encode_image.h"
#include "core/imaging/imaging_output_checks.h"
#include "core/output/validation.h"
#include "tests/core/imaging/imaging_fixture.h"

namespace quorvanta::core {
namespace {

// Each case starts from a freshly encoded 20 by 10 image in a staged file. The staged name has no
// format extension, so validate passes the format separately.
class FrameworkHookTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    install_imaging_output_checks();
    ASSERT_TRUE(encode_image(testing::pattern_image(PixelLayout::Rgba8, 20, 10), std::nullopt,
                             GetParam(), EncodeOptions{}, staged_, job_.context()));
  }
  Result<std::uint64_t> validate(const OutputValidator& validator) {
    return validate_staged_file(staged_.path(), GetParam(), validator, OutputLimits{}, {});
  }

  // The order of these members matters: staged_ builds its path from dir_, so dir_ has to be
  // constructed first and is destroyed last.
  testing::TempDir dir_;
  testing::TestJob job_;
  testing::StagedTestFile staged_{dir_ / ".quorvanta-abcdef"};
};

TEST_P(FrameworkHookTest, TheEncodersValidatorPassesAndCatchesDamage) {
  // The cast reaches the StagedFile itself, where the encode left its validator.
  const OutputValidator& attached = static_cast<StagedFile&>(staged_).validator;
  ASSERT_TRUE(std::holds_alternative<CustomValidator>(attached));
  EXPECT_EQ(validate(attached).value_or(0), staged_.size());
  // Cuts the last 20 bytes through the descriptor that is still open. The same validator, which
  // has just returned the full size, must now refuse the file.
  ASSERT_EQ(::ftruncate(staged_.fd(), static_cast<off_t>(staged_.size() - 20)), 0);
  auto refused = validate(attached);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::ValidationFailed);
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameworkHookTest,
                         ::testing::Values("png", "jpg", "webp", "tiff", "bmp", "avif"));

// The framework's built-in validation knows png, jpg and webp.
class BuiltInHookTest : public FrameworkHookTest {};

// The header check passes without expected dimensions and with the true 20 by 10; a height of 11
// is refused, which shows that the dimensions are really compared.
TEST_P(BuiltInHookTest, ReadsTheHeaderThroughTheHook) {
  EXPECT_TRUE(validate(BuiltInValidator{}).has_value());
  EXPECT_TRUE(validate(BuiltInValidator{true, 20, 10}).has_value());
  auto refused = validate(BuiltInValidator{true, 20, 11});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "unexpected dimensions");
}

INSTANTIATE_TEST_SUITE_P(Formats, BuiltInHookTest, ::testing::Values("png", "jpg", "webp"));

}  // namespace
}  // namespace quorvanta::core
