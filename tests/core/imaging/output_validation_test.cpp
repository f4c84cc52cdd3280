/*
 * Checks what the read-back of a written image accepts and how it reports each refusal. Most tests
 * encode a small pattern through a shared fixture, then validate the staged file with a wrong
 * format, wrong size, tight limits or a cut file, and compare the error's kind, operation and
 * detail. Larger images cover the read-back that follows an encode in progress. For AVIF, boxes
 * are built by hand and passed to the container walk alone, without a decode of the picture.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/imaging/encode_image.h"
#include "core/imaging/output_validation.h"
#include "tests/core/imaging/imaging_fixture.h"

namespace quorvanta::core {
namespace {

using testing::TempDir;

// Far above the 20 x 10 pictures, so limits play a part only where a test passes tighter ones.
constexpr ValidationLimits kLimits{1ULL << 30, 16384};

// The fixture holds one staged file at a time: a second call to `encoded` replaces it and leaves
// the earlier reference dangling. Members are destroyed in reverse order, so the staged file goes
// before the directory that contains it.
class ValidateOutputTest : public ::testing::Test {
 protected:
  // Encodes a 20 x 10 pattern to `format` and returns the staged file.
  testing::StagedTestFile& encoded(std::string_view format) {
    staged_ = std::make_unique<testing::StagedTestFile>(dir_ / fmt_name(format));
    auto ok = encode_image(testing::pattern_image(PixelLayout::Rgb8, 20, 10), std::nullopt, format,
                           EncodeOptions{}, *staged_, job_.context());
    EXPECT_TRUE(ok.has_value());
    return *staged_;
  }
  static std::string fmt_name(std::string_view format) { return "out." + std::string(format); }

  TempDir dir_;
  testing::TestJob job_;
  std::unique_ptr<testing::StagedTestFile> staged_;
};

// The size asked for is the true one, which leaves the signature as the only mismatch.
TEST_F(ValidateOutputTest, RefusesAnotherFormatsSignature) {
  auto& jpeg = encoded("jpg");
  auto refused = validate_output_image(jpeg.fd(), jpeg.path(), "png", 20, 10, kLimits);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::ValidationFailed);
  EXPECT_EQ(refused.error().operation, "validate output format");
  EXPECT_EQ(refused.error().detail, "unexpected signature");
}

TEST_F(ValidateOutputTest, RefusesAnUnknownSignatureWithTheSniffersText) {
  testing::StagedTestFile junk(dir_ / "junk");
  ASSERT_EQ(::write(junk.fd(), "not an image at all", 19), 19);
  auto refused = validate_output_image(junk.fd(), junk.path(), "png", 20, 10, kLimits);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().operation, "validate output signature");
  // The sniffer's own error kind must survive inside the detail text, while the operation names
  // the validation step.
  EXPECT_NE(refused.error().detail.find("UnsupportedInput"), std::string::npos);
}

// The parameter serves as encoder format, file extension and expected format alike.
class DimensionsTest : public ValidateOutputTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DimensionsTest, RefusesOnePixelNarrowerAndLimitsTheDecode) {
  auto& file = encoded(GetParam());
  EXPECT_TRUE(validate_output_image(file.fd(), file.path(), GetParam(), 20, 10, kLimits));
  // The file is 20 wide and 21 is asked for, so it is the file that is one pixel too narrow.
  auto narrower = validate_output_image(file.fd(), file.path(), GetParam(), 21, 10, kLimits);
  ASSERT_FALSE(narrower.has_value());
  EXPECT_EQ(narrower.error().operation, "validate output dimensions");
  EXPECT_EQ(narrower.error().detail, "unexpected dimensions");

  // Each pair breaks one bound: 20 x 10 is 200 pixels against 100, and the side of 20 exceeds 19.
  // Both must surface as exceeded limits from the decode step, not as a bad picture.
  for (const ValidationLimits tight : {ValidationLimits{100, 16384}, ValidationLimits{1ULL << 30, 19}}) {
    auto limited = validate_output_image(file.fd(), file.path(), GetParam(), 20, 10, tight);
    ASSERT_FALSE(limited.has_value());
    EXPECT_EQ(limited.error().kind, ErrorKind::LimitsExceeded) << error_text(limited.error());
    EXPECT_EQ(limited.error().operation, "decode output for validation");
  }
}

TEST_P(DimensionsTest, RefusesATruncatedFile) {
  auto& file = encoded(GetParam());
  // Two thirds of the file keeps the signature at its start, so the refusal has to come from the
  // decode.
  ASSERT_EQ(::ftruncate(file.fd(), static_cast<off_t>(file.size() * 2 / 3)), 0);
  auto refused = validate_output_image(file.fd(), file.path(), GetParam(), 20, 10, kLimits);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::ValidationFailed);
  EXPECT_EQ(refused.error().operation, "decode output for validation");
}

INSTANTIATE_TEST_SUITE_P(Formats, DimensionsTest,
                         ::testing::Values("png", "jpg", "webp", "tiff", "bmp"));

// A megapixel image, large enough to be read back while it is written.
class FollowedReadBackTest : public ValidateOutputTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // Returns the result unchecked, because one test needs the encode to succeed and the other needs
  // it to fail.
  Result<IccOutcome> encode_followed(testing::StagedTestFile& file) {
    EncodeOptions options;
    options.follow_read_back = true;
    return encode_image(testing::pattern_image(PixelLayout::Rgb8, 1024, 1024), std::nullopt, GetParam(), options,
                        file, job_.context());
  }
};

TEST_P(FollowedReadBackTest, StandsOnlyForTheFileAsWrittenUnderTheSameLimits) {
  testing::StagedTestFile file(dir_ / fmt_name(GetParam()));
  ASSERT_TRUE(encode_followed(file).has_value());
  const ImageOutputValidator* validator = file.validator();
  ASSERT_NE(validator, nullptr);
  // Taken from the same job context the encode ran with, so these match the limits of the followed
  // read.
  const ValidationLimits limits = validation_limits(job_.context().intake_limits);
  EXPECT_TRUE(validator->validate(file.fd(), file.path(), limits).has_value());
  // Tighter limits are not those the followed read ran under: read again.
  auto limited = validator->validate(file.fd(), file.path(), ValidationLimits{100, limits.max_image_side});
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().kind, ErrorKind::LimitsExceeded);
  // A file cut after it was written is read again and refused.
  ASSERT_EQ(::ftruncate(file.fd(), static_cast<off_t>(file.size() * 2 / 3)), 0);
  // The same validator accepted this file above, so an earlier success must not be reused once the
  // file has changed.
  auto cut = validator->validate(file.fd(), file.path(), limits);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().operation, "decode output for validation");
}

TEST_P(FollowedReadBackTest, AnEncodeThatFailsMidwayEndsTheFollowingRead) {
  // Must be set before the encode. The cap of 65536 bytes is meant to be hit partway through the
  // 1024 x 1024 picture. Reaching the checks below also shows that the call returned rather than
  // waiting on its reader.
  job_.context().engine_limits.max_output_bytes = 64 * 1024;
  testing::StagedTestFile file(dir_ / fmt_name(GetParam()));
  auto refused = encode_followed(file);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::LimitsExceeded);
}

INSTANTIATE_TEST_SUITE_P(Formats, FollowedReadBackTest, ::testing::Values("png", "jpg"));

TEST_F(ValidateOutputTest, AFormatWithoutDecoderIsRefused) {
  testing::StagedTestFile gif(dir_ / "x.gif");
  // The bytes after the signature are the little-endian sizes 20 and 10, matching the request, so
  // the lack of a decoder decides. The length is explicit because the text contains zero bytes.
  ASSERT_EQ(::write(gif.fd(), "GIF89a\x14\x00\x0a\x00", 10), 10);
  auto refused = validate_output_image(gif.fd(), gif.path(), "gif", 20, 10, kLimits);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().operation, "validate output");
  EXPECT_EQ(refused.error().detail, "image codec is unavailable");
}

// ISO-BMFF boxes for the AVIF walk.
using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
  // Big-endian, as ISO-BMFF requires: 0x01000000 is stored as 01 00 00 00. The counter is signed
  // so that it can fall below 0 and end the loop.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// The size field counts its own eight header bytes: an empty payload gives 8, five bytes give 13.
// `type` must be exactly four characters; this is not checked.
Bytes box(std::string_view type, const Bytes& payload) {
  Bytes b;
  put32(b, static_cast<std::uint32_t>(payload.size() + 8));
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes ftyp(std::string_view major, std::initializer_list<std::string_view> compatible) {
  // Four zero bytes for the minor version separate the major brand from the compatible ones.
  Bytes payload = cat({text(major), Bytes(4, 0)});
  for (auto brand : compatible) payload = cat({payload, text(brand)});
  return box("ftyp", payload);
}

// The top byte of `version_flags` is the version and the lower three are flags, so 0x01000000
// means version 1.
Bytes ispe(std::uint32_t width, std::uint32_t height, std::uint32_t version_flags = 0) {
  Bytes payload;
  put32(payload, version_flags);
  put32(payload, width);
  put32(payload, height);
  return box("ispe", payload);
}

Bytes meta_with(const Bytes& ispe_box) {
  // `meta` carries four version and flag bytes before its children; without them a walker would
  // read the first child's size from the wrong place.
  return box("meta", cat({Bytes(4, 0), box("hdlr", Bytes(24, 0)),
                          box("iprp", box("ipco", ispe_box))}));
}

struct AvifCase {
  std::string name;
  Bytes file;
  bool valid;
};

// Wraps one `ispe` in `levels` metas, with no `iprp` or `ipco` between. The cases accept eight
// levels and refuse nine, which pins the depth limit.
Bytes nested_meta(int levels) {
  Bytes inner = cat({ispe(20, 10)});
  for (int i = 0; i < levels; ++i) inner = box("meta", cat({Bytes(4, 0), inner}));
  return inner;
}

std::vector<AvifCase> avif_cases() {
  const Bytes good_meta = meta_with(ispe(20, 10));
  const Bytes mdat = box("mdat", Bytes(5, 0xAB));
  // A size of 0 means the box runs to the end of the file, so this one has to come last.
  Bytes to_end = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
  to_end.insert(to_end.end(), 7, 0x01);
  // A size of 1 means a 64-bit size follows the type. Here it claims 0x1000, or 4096 bytes, while
  // the box has 24.
  Bytes long_size = {0, 0, 0, 1};
  long_size.insert(long_size.end(), {'m', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0x10, 0});
  long_size.insert(long_size.end(), 8, 0x01);
  // Refused cases differ from an accepted file in one respect, so a wrong verdict points at a
  // single rule. The last one adds four stray bytes, too few for a box header.
  return {
      {"major brand", cat({ftyp("avif", {"mif1"}), good_meta, mdat}), true},
      {"compatible brand only", cat({ftyp("mif1", {"miaf", "avif"}), good_meta, mdat}), true},
      {"heic brands only", cat({ftyp("mif1", {"heic"}), good_meta, mdat}), false},
      {"empty mdat", cat({ftyp("avif", {}), good_meta, box("mdat", {})}), false},
      {"mdat only nested", cat({ftyp("avif", {}), good_meta, box("moov", mdat)}), false},
      {"ispe version 1", cat({ftyp("avif", {}), meta_with(ispe(20, 10, 0x01000000)), mdat}), false},
      {"ispe other size", cat({ftyp("avif", {}), meta_with(ispe(20, 11)), mdat}), false},
      {"size 0 runs to the end", cat({ftyp("avif", {}), good_meta, to_end}), true},
      {"64-bit size past the end", cat({ftyp("avif", {}), good_meta, long_size}), false},
      {"ftyp not first", cat({good_meta, ftyp("avif", {}), mdat}), false},
      {"eight nested metas", cat({ftyp("avif", {}), nested_meta(8), mdat}), true},
      {"nine nested metas", cat({ftyp("avif", {}), nested_meta(9), mdat}), false},
      {"box shorter than its header", cat({ftyp("avif", {}), good_meta, mdat, Bytes{0, 0, 0, 4}}), false},
  };
}

class AvifContainerTest : public ::testing::TestWithParam<AvifCase> {};

TEST_P(AvifContainerTest, WalksTheBoxes) {
  TempDir dir;
  const auto path = dir / "out.avif";
  testing::write_bytes(path, GetParam().file);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const platform::UniqueFd owned(fd);
  // The container walk alone: the validator decodes the image after it.
  auto checked = validate_avif_container(fd, path, 20, 10, kLimits);
  EXPECT_EQ(checked.has_value(), GetParam().valid);
  if (!checked) {
    EXPECT_EQ(checked.error().kind, ErrorKind::ValidationFailed);
    EXPECT_EQ(checked.error().operation, "validate AVIF container");
    EXPECT_EQ(checked.error().detail, "invalid AVIF boxes, brand, media data or dimensions");
  }
}

// GoogleTest allows only letters, digits and underscores here, so "ispe version 1" becomes
// "ispe_version_1". Case names must stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P(Cases, AvifContainerTest, ::testing::ValuesIn(avif_cases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // The cast matters because `isalnum` is undefined for negative values,
                           // which a plain `char` can hold.
                           for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(AvifContainer, AcceptsOurEncoderAndRefusesWrongOrOversizedDimensions) {
  TempDir dir;
  testing::TestJob job;
  testing::StagedTestFile staged(dir / "out.avif");
  ASSERT_TRUE(encode_image(testing::pattern_image(PixelLayout::Rgba8, 20, 10), std::nullopt, "avif",
                           EncodeOptions{}, staged, job.context()));
  EXPECT_TRUE(validate_avif_container(staged.fd(), staged.path(), 20, 10, kLimits));
  EXPECT_FALSE(validate_avif_container(staged.fd(), staged.path(), 20, 9, kLimits));
  // The size asked for is right this time; the side limit of 19 alone refuses the width of 20.
  EXPECT_FALSE(validate_avif_container(staged.fd(), staged.path(), 20, 10, ValidationLimits{1 << 30, 19}));
}

}  // namespace
}  // namespace quorvanta::core
