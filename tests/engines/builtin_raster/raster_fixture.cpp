/*
 * Builds the image files, intake records and jobs that the raster tests work on. Plain pictures go
 * through the project's own encoder into a staged file and are then copied to their final name.
 * The orientation helpers encode such a picture, read it back and splice a hand-made EXIF block
 * into the bytes. Multi-page TIFF and JPEG XL with extra channels are written with libtiff and
 * libjxl directly. A RasterJob joins a pinned record, an operation and a destination folder, and
 * makes its context on first use.
 */
#include "tests/engines/builtin_raster/raster_fixture.h"

#include <sys/stat.h>
#include <jxl/encode.h>
#include <tiffio.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/source_decoders.h"
#include "tests/core/imaging/imaging_fixture.h"

namespace quorvanta::testing {

void write_image(const std::filesystem::path& path, const core::PixelImage& image, std::string_view format) {
  TestJob job;
  // 1 GiB leaves room for large test pictures; 4000 x 3000 in RGB is 36 MB before encoding.
  job.context().engine_limits.max_output_bytes = 1ULL << 30;
  // A staged file is removed when it is dropped unpublished: encode beside the
  // target, then keep a copy under the target's name.
  const std::filesystem::path staging = path.parent_path() / (".staged-" + path.filename().string());
  StagedTestFile staged(staging);
  auto done = core::encode_image(image, std::nullopt, format, core::EncodeOptions{}, staged, job.context());
  // A failing ASSERT returns from this helper only. The calling test goes on, with no file at the
  // path.
  ASSERT_TRUE(done.has_value()) << done.error().detail;
  // Copied while the staged file is still alive. copy_file throws if the target already exists, so
  // a test cannot overwrite an earlier fixture by mistake.
  std::filesystem::copy_file(staging, path);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// A big-endian TIFF block with one IFD entry: Orientation, SHORT, 1, value.
std::vector<std::uint8_t> orientation_block(std::uint16_t orientation) {
  // 26 bytes: an 8-byte header pointing to offset 8, the entry count, one 12-byte entry and a zero
  // offset for "no further directory". The SHORT value sits at the left of its 4-byte field, so
  // orientation 6 is stored as 0, 6, 0, 0.
  return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
          static_cast<std::uint8_t>(orientation >> 8), static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> jpeg_with_orientation(const core::PixelImage& image, std::uint16_t orientation) {
  TempDir dir;
  write_image(dir / "plain.jpg", image, "jpg");
  std::vector<std::uint8_t> jpeg = file_bytes(dir / "plain.jpg");
  std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
  const std::vector<std::uint8_t> block = orientation_block(orientation);
  exif.insert(exif.end(), block.begin(), block.end());
  // A JPEG segment length counts its own two bytes but not the marker: 6 + 26 + 2 = 34.
  const std::size_t length = exif.size() + 2;
  std::vector<std::uint8_t> segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  // Offset 2 is just behind the start-of-image marker.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

std::vector<std::uint8_t> png_with_trailing_orientation(const core::PixelImage& image, std::uint16_t orientation) {
  TempDir dir;
  write_image(dir / "plain.png", image, "png");
  std::vector<std::uint8_t> png = file_bytes(dir / "plain.png");
  const std::vector<std::uint8_t> block = orientation_block(orientation);
  std::vector<std::uint8_t> chunk;
  // The length of a PNG chunk covers the data alone, here 26, without type or checksum.
  append_be32(chunk, static_cast<std::uint32_t>(block.size()));
  chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
  chunk.insert(chunk.end(), block.begin(), block.end());
  // The checksum covers type and data, so the 4 length bytes are skipped. It is computed before
  // its own bytes are appended.
  append_be32(chunk, static_cast<std::uint32_t>(::crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
  // IEND is 12 bytes long: a zero length, the type and the checksum.
  png.insert(png.end() - 12, chunk.begin(), chunk.end());  // before IEND, after the image data
  return png;
}

void write_multipage_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                          std::uint32_t pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  std::vector<std::uint8_t> row(std::size_t{width} * 3);
  for (std::uint32_t page = 0; page < pages; ++page) {
    // TIFFWriteDirectory below closes a page and starts an empty one, so the tags are set again
    // for every page.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    for (std::uint32_t y = 0; y < height; ++y) {
      // Pages can be told apart by their grey: 0, 80, 160 and 240 for the first four. A fifth
      // would wrap around to 64.
      std::fill(row.begin(), row.end(), static_cast<std::uint8_t>(page * 80));
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

std::vector<std::uint8_t> jxl_with_extra_channels(std::uint32_t width, std::uint32_t height,
                                                  const std::vector<int>& extra_types) {
  std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> enc(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = width;
  info.ysize = height;
  info.bits_per_sample = 8;
  // libjxl needs the original profile kept for lossless coding, which is switched on below.
  info.uses_original_profile = JXL_TRUE;
  // The count has to be in the basic info before the channels are described one by one.
  info.num_extra_channels = static_cast<std::uint32_t>(extra_types.size());
  EXPECT_EQ(JxlEncoderSetBasicInfo(enc.get(), &info), JXL_ENC_SUCCESS);
  for (std::size_t i = 0; i < extra_types.size(); ++i) {
    JxlExtraChannelInfo extra;
    JxlEncoderInitExtraChannelInfo(static_cast<JxlExtraChannelType>(extra_types[i]), &extra);
    extra.bits_per_sample = 8;
    EXPECT_EQ(JxlEncoderSetExtraChannelInfo(enc.get(), i, &extra), JXL_ENC_SUCCESS);
  }
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  EXPECT_EQ(JxlEncoderSetColorEncoding(enc.get(), &colour), JXL_ENC_SUCCESS);
  // The frame settings belong to the encoder and are freed with it.
  JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  EXPECT_EQ(JxlEncoderSetFrameLossless(frame, JXL_TRUE), JXL_ENC_SUCCESS);
  const core::PixelImage rgb = pattern_image(core::PixelLayout::Rgb8, width, height);
  const JxlPixelFormat rgb_format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  EXPECT_EQ(JxlEncoderAddImageFrame(frame, &rgb_format, rgb.bytes().data(), rgb.bytes().size()), JXL_ENC_SUCCESS);
  const JxlPixelFormat plane_format{1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (std::uint32_t i = 0; i < extra_types.size(); ++i) {
    // The first plane is filled with 60 and the second with 120, so a test can tell which channel
    // ended up as alpha.
    const std::vector<std::uint8_t> plane(std::size_t{width} * height, static_cast<std::uint8_t>(60 * (i + 1)));
    EXPECT_EQ(JxlEncoderSetExtraChannelBuffer(frame, &plane_format, plane.data(), plane.size(), i), JXL_ENC_SUCCESS);
  }
  // Tells the encoder that no frame follows. Without it the output would not be finished.
  JxlEncoderCloseInput(enc.get());
  std::vector<std::uint8_t> out(4096);
  std::size_t used = 0;
  for (;;) {
    // Worked out anew in each pass from the offset, because resize may move the buffer and leave
    // an old pointer dangling.
    std::uint8_t* next = out.data() + used;
    std::size_t avail = out.size() - used;
    const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &avail);
    used = static_cast<std::size_t>(next - out.data());
    if (status == JXL_ENC_NEED_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    // Any other status, an error included, also ends the loop, so a failed encode is reported and
    // does not spin.
    EXPECT_EQ(status, JXL_ENC_SUCCESS);
    break;
  }
  out.resize(used);
  return out;
}

core::IntakeRecord pin(const std::filesystem::path& path, std::string_view format) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  core::IntakeRecord record;
  record.path = path;
  record.file_name = path.filename().string();
  record.size = static_cast<std::uint64_t>(status.st_size);
  record.modified = {status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
  record.identity = platform::identity_from_stat(status);
  record.is_regular = true;
  // A format outside this list leaves record.format as it was constructed.
  for (std::string_view id : {"jpg", "png", "webp", "tiff", "bmp", "jxl", "gif", "heic"}) {
    if (id == format) record.format = core::FormatId(id);
  }
  return record;
}

RasterJob::RasterJob(const core::IntakeRecord& input, std::string_view operation, std::filesystem::path destination) {
  plan_.inputs = {input};
  plan_.destination = std::move(destination);
  plan_.operation = core::find_operation(operation);
}

core::JobContext& RasterJob::context() {
  // Made from the plan at the first call and kept from then on. Limits set through one call
  // therefore hold for the next, and notes written during a load can be read afterwards.
  if (!context_) context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  return *context_;
}

}  // namespace quorvanta::testing
