/*
 * Exercises the codec layer along the path an image takes: a scan of container bytes for ICC
 * profiles and animation flags, a read that refuses a source changed since it was pinned, and a
 * decode chosen by the record's format. Small builders assemble PNG, TIFF and RIFF bytes in
 * memory, so a malformed field can be placed exactly. The file tests write a real image, pin it,
 * then read and decode it. The last tests cover the memory estimate and how codec errors become
 * job errors.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <fstream>

#include "engines/imagetools/codec.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::PixelLayout;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The plan is static so that it outlives the call. Its inputs are overwritten on each call, so
// finish with one context before asking for the next.
core::JobContext context_for(const core::IntakeRecord& input) {
  static core::PlannedJob plan;
  plan.inputs = {input};
  return core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
}

// Writes the high byte first: 0x01020304 becomes 01 02 03 04. The shift must be signed, since the
// loop ends when it drops from 0 to -8.
void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data, so it is computed in two
// steps. The type must have four characters, as the CRC reads exactly four bytes from it.
Bytes png_chunk(std::string_view type, const Bytes& data) {
  Bytes out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put_be32(out, static_cast<std::uint32_t>(crc));
  return out;
}

Bytes deflate_bytes(const Bytes& raw) {
  uLongf size = compressBound(raw.size());
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, raw.data(), raw.size()), Z_OK);
  out.resize(size);
  return out;
}

// Keyword, zero separator, method byte, deflated profile. The profile is one repeated byte, so
// megabytes of it shrink to a small chunk and a size limit must be applied to the inflated bytes
// to catch it.
Bytes iccp(std::size_t keyword_length, std::size_t profile_size, std::uint8_t method = 0) {
  Bytes data(keyword_length, 'k');
  data.push_back(0);
  data.push_back(method);
  const Bytes stream = deflate_bytes(Bytes(profile_size, 7));
  data.insert(data.end(), stream.begin(), stream.end());
  return png_chunk("iCCP", data);
}

// A PNG signature and IHDR followed by `chunks` (no image data: the
// pre-scan looks at the container only).
Bytes png_with(const std::vector<Bytes>& chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(ihdr, 1);
  put_be32(ihdr, 1);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  const Bytes header = png_chunk("IHDR", ihdr);
  out.insert(out.end(), header.begin(), header.end());
  for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

// A little-endian TIFF whose directories are given as lists of (tag, type,
// count, value) entries with their next-directory links.
struct Entry {
  std::uint16_t tag, type;
  // For data longer than four bytes, value is the file offset of the data: {34675, 7, 300, 500}
  // means 300 bytes from offset 500.
  std::uint32_t count, value;
};
struct Directory {
  std::uint32_t offset;
  std::vector<Entry> entries;
  std::uint32_t next;
};
// Writes go straight to the given offsets with no bounds check, so size must cover the last
// directory. A directory takes 2 + 12 x entries + 4 bytes, and the offsets must leave that much
// room.
Bytes tiff_with(const std::vector<Directory>& directories, std::size_t size = 4096) {
  Bytes out(size, 0);
  out[0] = 'I', out[1] = 'I', out[2] = 42;
  auto le16 = [&](std::size_t at, std::uint32_t v) { out[at] = v & 0xFF, out[at + 1] = (v >> 8) & 0xFF; };
  auto le32 = [&](std::size_t at, std::uint32_t v) { le16(at, v & 0xFFFF), le16(at + 2, v >> 16); };
  le32(4, directories.front().offset);
  for (const Directory& d : directories) {
    le16(d.offset, static_cast<std::uint32_t>(d.entries.size()));
    std::size_t at = d.offset + 2;
    for (const Entry& e : d.entries) {
      le16(at, e.tag), le16(at + 2, e.type), le32(at + 4, e.count), le32(at + 8, e.value);
      at += 12;
    }
    le32(at, d.next);
  }
  return out;
}

core::Result<IccPrescan> prescan(const Bytes& bytes) {
  core::IntakeRecord input;
  input.path = "/in/p";
  input.size = bytes.size();
  core::JobContext context = context_for(input);
  return prescan_icc_profile(bytes, input, context);
}

TEST(IccPrescanTest, MalformedContainersAreRefused) {
  const Bytes jpeg_start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  Bytes cut_jpeg = jpeg_start;
  cut_jpeg.insert(cut_jpeg.end(), {0xFF, 0xE1, 0x01, 0x00, 'E', 'x'});  // a segment of 256 bytes, cut short
  std::vector<Directory> chain65;
  // Directory i sits at 8 + 20 x i. The 64th, at 1268, links to 1288, where the zero fill reads as
  // an empty directory with no successor: a well-formed 65th, refused for its count alone.
  for (std::uint32_t i = 0; i < 64; ++i) chain65.push_back({8 + i * 20, {}, 8 + (i + 1) * 20});
  struct Case {
    const char* name;
    Bytes bytes;
    const char* detail;  // empty: passes
  };
  // The two large iCCP chunks inflate to 3 MiB and 2 MiB; neither exceeds 4 MiB, so the limit has
  // to apply to their sum. The tEXt chunk declares 256 bytes and has none. The looping chain goes
  // 8, 100, 8. The two ICC entries are in different directories, so duplicates must be tracked
  // across the chain.
  const Case cases[] = {
      {"truncated JPEG segment", cut_jpeg, "Malformed ICC container; refusing decode."},
      {"JPEG ending on a segment boundary", jpeg_start, ""},
      {"iCCP keyword of 0 bytes", png_with({iccp(0, 100)}), "Malformed ICC container; refusing decode."},
      {"iCCP keyword of 80 bytes", png_with({iccp(80, 100)}), "Malformed ICC container; refusing decode."},
      {"iCCP keyword of 79 bytes", png_with({iccp(79, 100)}), ""},
      {"iCCP method 1", png_with({iccp(4, 100, 1)}), "Malformed ICC container; refusing decode."},
      {"two iCCP above 4 MiB together", png_with({iccp(4, 3 << 20), iccp(4, 2 << 20)}),
       "Cannot keep ICC profile: profile exceeds the 4 MiB limit."},
      {"PNG chunk past the end", png_with({Bytes{0, 0, 1, 0, 't', 'E', 'X', 't'}}),
       "Malformed ICC container; refusing decode."},
      {"looping TIFF chain", tiff_with({{8, {}, 100}, {100, {}, 8}}), "Malformed ICC container; refusing decode."},
      {"65th TIFF directory", tiff_with(chain65), "Malformed ICC container; refusing decode."},
      {"two TIFF ICC entries", tiff_with({{8, {{34675, 7, 4, 0}}, 100}, {100, {{34675, 7, 4, 0}}, 0}}),
       "Malformed ICC container; refusing decode."},
      {"EXIF pointer of the wrong type", tiff_with({{8, {{34665, 3, 1, 200}}, 0}}),
       "Malformed ICC container; refusing decode."},
      {"TIFF with one profile", tiff_with({{8, {{34675, 7, 300, 500}}, 0}}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = prescan(c.bytes);
    if (std::string_view(c.detail).empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().detail;
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, core::ErrorKind::EncodeFailed);
    EXPECT_EQ(result.error().operation, "process image tool");
    EXPECT_EQ(result.error().detail, c.detail);
  }
  const auto tiff = prescan(tiff_with({{8, {{34675, 7, 300, 500}}, 0}}));
  ASSERT_TRUE(tiff.has_value());
  // The range is start and end, not start and length: offset 500 plus count 300 gives 800.
  EXPECT_EQ(tiff->tiff_icc, (std::pair<std::size_t, std::size_t>{500, 800}));
  EXPECT_EQ(tiff->icc_bytes, 300U);
}

TEST(IccPrescanTest, NotesAnimationsAndCountsWebpProfiles) {
  // The RIFF size field stays zero, so these tests also need the scan to work from the chunks and
  // not from that field.
  const auto riff = [](const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    for (const auto& [type, data] : chunks) {
      out.insert(out.end(), type.begin(), type.end());
      const auto n = static_cast<std::uint32_t>(data.size());
      // The upper two size bytes are fixed at 0, so data must stay below 65536 bytes.
      out.insert(out.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0});
      out.insert(out.end(), data.begin(), data.end());
      // The size field does not count the pad byte. The 301-byte profile below occupies 302 bytes,
      // yet icc_bytes must be 301.
      if (n % 2 == 1) out.push_back(0);
    }
    return out;
  };
  const auto still = prescan(riff({{"VP8X", Bytes(10, 0)}, {"ICCP", Bytes(301, 1)}}));
  ASSERT_TRUE(still.has_value()) << still.error().detail;
  EXPECT_FALSE(still->animated);
  EXPECT_EQ(still->icc_bytes, 301U);
  Bytes flags(10, 0);
  flags[0] = 0x02;
  const auto animated = prescan(riff({{"VP8X", flags}}));
  ASSERT_TRUE(animated.has_value());
  EXPECT_TRUE(animated->animated);
  const auto cut = prescan(riff({{"ICCP", Bytes(40, 1)}, {"VP8 ", Bytes(4, 0)}}));
  ASSERT_TRUE(cut.has_value());
  Bytes short_chunk = riff({{"ICCP", Bytes(40, 1)}});
  // The chunk still declares 40 bytes but 37 remain.
  short_chunk.resize(short_chunk.size() - 3);
  EXPECT_FALSE(prescan(short_chunk).has_value());
}

TEST(IccPrescanTest, ACorruptProfileStreamNamesTheInflater) {
  // Keyword, separator, method and zlib header are valid. The first deflate byte, 0xFF, selects
  // the reserved block type, so the container is well formed and the failure comes from inflating.
  Bytes data = {'i', 'c', 'c', 0, 0, 0x78, 0x9C, 0xFF, 0xFF, 0xFF};
  const auto result = prescan(png_with({png_chunk("iCCP", data)}));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().detail.starts_with("inflate ICC profile: ")) << result.error().detail;
}

class SourceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_image(dir_ / "a.png", testing::pattern_image(PixelLayout::Rgb8, 30, 20), "png");
    input_ = testing::pin(dir_ / "a.png", "png");
  }
  // The hook outlives a test and can hold references to its locals, so it must be gone before the
  // next read.
  void TearDown() override { set_read_source_hook_for_tests({}); }

  core::Result<Bytes> read() {
    core::JobContext context = context_for(input_);
    return imagetools_read_source(input_, context);
  }

  TempDir dir_;
  core::IntakeRecord input_;
};

TEST_F(SourceFileTest, AnUnchangedFileIsReadWhole) {
  const auto bytes = read();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().detail;
  EXPECT_EQ(*bytes, testing::file_bytes(input_.path));
}

TEST_F(SourceFileTest, ChangesAfterIntakeAreRefused) {
  const std::filesystem::path path = input_.path;
  struct Case {
    const char* name;
    std::function<void()> before;  // before the read starts
    std::function<void()> hook;    // after the file was checked
    const char* detail;
  };
  // The first two cases change the file before the read and fail against the record. The last two
  // change it from the hook, once that check has passed, and must be caught by the size instead.
  const Case cases[] = {
      {"touched",
       [&] {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 5}};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       {}, "source changed since intake"},
      {"replaced by a file of the same size and time",
       [&] {
         const Bytes bytes = testing::file_bytes(path);
         testing::write_bytes(dir_ / "b.png", bytes);
         // The copy gets the recorded modification time down to the nanosecond. Content, size and
         // time then match, so the refusal must rest on something else, such as the file's
         // identity.
         const struct timespec times[2] = {{0, UTIME_OMIT},
                                           {input_.modified.seconds, static_cast<long>(input_.modified.nanoseconds)}};
         ::utimensat(AT_FDCWD, (dir_ / "b.png").c_str(), times, 0);
         std::filesystem::rename(dir_ / "b.png", path);
       },
       {}, "source changed since intake"},
      {"grown", {}, [&] { std::ofstream(path, std::ios::app) << "more"; }, "source size changed"},
      {"shrunk", {}, [&] { ::truncate(path.c_str(), 10); }, "source size changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a new file and a new record; otherwise the change made by the previous case would
    // carry over.
    std::filesystem::remove(path);
    SetUp();
    if (c.before) c.before();
    set_read_source_hook_for_tests(c.hook);
    const auto result = read();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, core::ErrorKind::SourceChanged);
    EXPECT_EQ(result.error().operation, "read image source");
    EXPECT_EQ(result.error().detail, c.detail);
  }
}

TEST_F(SourceFileTest, ASourceAboveAQuarterOfTheAllocationLimitIsNotOpened) {
  // No such file exists, so an attempt to open it would give a different error than the limit.
  input_.path = dir_ / "missing.png";
  core::JobContext context = context_for(input_);
  // One byte under four times the size: a 1000-byte file would need 4000 and get a limit of 3999.
  context.intake_limits.max_decode_alloc_bytes = input_.size * 4 - 1;
  const auto result = imagetools_read_source(input_, context);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().detail, "image source exceeds byte/allocation limit");
}

// Takes a file through the whole path with one context: pin, read with the change checks, decode
// from the bytes read.
core::Result<core::SourceImage> decode_file(const std::filesystem::path& path, std::string_view format) {
  const core::IntakeRecord input = testing::pin(path, format);
  core::JobContext context = context_for(input);
  const Bytes bytes = QV_TRY(imagetools_read_source(input, context));
  return sniff_and_decode_image(bytes, input, context, false);
}

TEST(SniffAndDecodeTest, EveryFormatAndLayoutDecodesFromBytes) {
  TempDir dir;
  struct Case {
    const char* file;
    const char* format;
    PixelLayout layout;
  };
  const Case cases[] = {
      {"l8.png", "png", PixelLayout::L8},       {"la16.png", "png", PixelLayout::La16},
      {"rgba8.png", "png", PixelLayout::Rgba8}, {"rgb16.tiff", "tiff", PixelLayout::Rgb16},
      {"rgb8.jpg", "jpg", PixelLayout::Rgb8},   {"rgba8.webp", "webp", PixelLayout::Rgba8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::write_image(dir / c.file, testing::pattern_image(c.layout, 13, 7), c.format);
    const auto image = decode_file(dir / c.file, c.format);
    ASSERT_TRUE(image.has_value()) << image.error().detail;
    EXPECT_EQ(image->pixels.layout, c.layout);
    EXPECT_EQ(image->pixels.width, 13U);
    EXPECT_EQ(image->pixels.height, 7U);
    EXPECT_EQ(image->format.as_str(), c.format);
    EXPECT_FALSE(image->orientation_applied);
  }
  testing::write_bytes(dir / "a.jxl", testing::jxl_with_extra_channels(9, 5, {}));
  const auto jxl = decode_file(dir / "a.jxl", "jxl");
  ASSERT_TRUE(jxl.has_value()) << jxl.error().detail;
  EXPECT_EQ(jxl->pixels.width, 9U);
}

TEST(SniffAndDecodeTest, ExifOrientationComesBackUpright) {
  TempDir dir;
  testing::write_bytes(dir / "r.jpg", testing::jpeg_with_orientation(testing::pattern_image(PixelLayout::Rgb8, 30, 20), 6));
  const auto image = decode_file(dir / "r.jpg", "jpg");
  ASSERT_TRUE(image.has_value()) << image.error().detail;
  EXPECT_TRUE(image->orientation_applied);
  EXPECT_EQ(image->pixels.width, 20U);
  EXPECT_EQ(image->pixels.height, 30U);
}

TEST(SniffAndDecodeTest, AnimationsUnknownFormatsAndHeicAreRefused) {
  TempDir dir;
  testing::write_image(dir / "a.png", testing::pattern_image(PixelLayout::Rgb8, 4, 4), "png");
  Bytes png = testing::file_bytes(dir / "a.png");
  const Bytes actl = png_chunk("acTL", {0, 0, 0, 1, 0, 0, 0, 0});
  // Offset 33 is 8 signature bytes plus the IHDR chunk of 4 + 4 + 13 + 4 = 25. The inserted chunk
  // announces a single frame, and that is already refused.
  png.insert(png.begin() + 33, actl.begin(), actl.end());  // after IHDR
  testing::write_bytes(dir / "anim.png", png);
  const auto animated = decode_file(dir / "anim.png", "png");
  ASSERT_FALSE(animated.has_value());
  EXPECT_EQ(animated.error().detail, "Animated PNG decoding is not supported safely yet.");

  core::IntakeRecord unknown = testing::pin(dir / "a.png", "png");
  // The bytes are a sound PNG, so the refusal shows that the decoder goes by the record's format
  // and does not fall back on the signature.
  unknown.format.reset();
  core::JobContext context = context_for(unknown);
  const Bytes bytes = testing::file_bytes(dir / "a.png");
  const auto refused = sniff_and_decode_image(bytes, unknown, context, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "unknown image format");
}

TEST(DecodeWorkingSetTest, RefusesAboveTheAllocationLimit) {
  // 2 x 1000 + 4 x 10 + 8 x 0 + 48 x 20 + 2 MiB.
  const std::uint64_t need = 2000 + 40 + 960 + 2097152;
  // The sum is 2100152 bytes. The limit is inclusive: exactly that many pass, one fewer is
  // refused.
  EXPECT_TRUE(check_decode_working_set(1000, 10, 0, 20, 10, "png", need, "p").has_value());
  const auto refused = check_decode_working_set(1000, 10, 0, 20, 10, "png", need - 1, "p");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().operation, "allocate image tool");
  EXPECT_EQ(refused.error().detail,
            "image decode working set needs " + std::to_string(need) + " bytes; exceeds allocation limit");
}

}  // namespace
}  // namespace quorvanta::engines::imagetools

namespace quorvanta::engines::imagetools {
namespace {

TEST(CodecErrorTest, LimitsAllocateOtherFailuresProcessCarriedErrorsPass) {
  const core::Error limit = codec_error_to_error("p", {core::CodecErrorClass::Limits, "too big", std::nullopt});
  EXPECT_EQ(limit.kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(limit.operation, "allocate image tool");
  EXPECT_EQ(limit.detail, "too big");
  const core::Error other = codec_error_to_error("p", {core::CodecErrorClass::Unsupported, "odd", std::nullopt});
  EXPECT_EQ(other.kind, core::ErrorKind::EncodeFailed);
  EXPECT_EQ(other.operation, "process image tool");
  const core::Error deadline =
      core::error_new(core::ErrorKind::LimitsExceeded, "check job deadline", "p", "wall-clock timeout");
  // The deadline error is wrapped in an I/O error and then in a codec error. It must come out with
  // its own operation and detail, or a timeout would be reported as a failure to process the
  // image.
  const core::Error carried = codec_error_to_error(
      "p", {core::CodecErrorClass::Io, "", core::error_into_io_error(core::IoErrorKind::Other, deadline)});
  EXPECT_EQ(carried.operation, "check job deadline");
  EXPECT_EQ(carried.detail, "wall-clock timeout");
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
