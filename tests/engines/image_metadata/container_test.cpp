/*
 * Exercises the container layer that walks, budgets, reads, rewrites and verifies metadata in
 * JPEG, PNG, WebP and TIFF images. Inputs are built in memory: small helpers assemble segments,
 * chunks and bitstream headers with computed lengths and checksums, and the tests concatenate them
 * into whole files. Those bytes go through the walker, or through a rewrite followed by a
 * comparison of image data with the source, and the result is checked by chunk order, header bytes
 * or values read back. Errors are matched by their exact detail text, so rewording a message
 * breaks these tests. No state is shared beyond constant byte strings, so the tests can run in any
 * order.
 */
#include "engines/image_metadata/stores/container.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "engines/image_metadata/stores/exif.h"
#include "engines/image_metadata/stores/xmp.h"
#include "tests/engines/image_metadata/exif_block_builder.h"

namespace quorvanta::engines::image_metadata {
namespace {

using namespace std::string_literals;

// The removal set defaults to empty, so a test that only removes fields passes {} for the first
// argument.
core::MetadataEdits edits_of(std::map<std::string, std::string> set, std::set<std::string> remove = {}) {
  core::MetadataEdits edits;
  edits.set = std::move(set);
  edits.remove = std::move(remove);
  return edits;
}

// The big-endian length counts its own two bytes but not the FF marker pair, hence the + 2. Only
// 16 bits are written, so a body must be at most 65,533 bytes; a longer one would get a wrapped
// length.
std::string segment(char marker, std::string_view body) {
  const std::size_t length = body.size() + 2;
  return "\xFF"s + marker + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + std::string(body);
}

const std::string kJfif = segment('\xE0', "JFIF\0\1\1\0\0\1\0\1\0\0"s);
// The length of 8 covers itself and six header bytes; the entropy-coded data and the closing FF D9
// lie outside it. The walker returns everything from FF DA to the end of the file as one chunk,
// which is why bytes after the end marker do not add a chunk.
const std::string kScan = "\xFF\xDA\0\x08\1\1\0\0\x3F\0 scan data \xFF\xD9"s;

// The big-endian length counts the body alone, while the CRC covers the kind and the body. Passing
// false for good_crc flips the lowest bit, which is enough to make the checksum wrong while the
// layout stays valid.
std::string png_chunk(std::string_view kind, std::string_view body, bool good_crc = true) {
  std::string out;
  for (int i = 3; i >= 0; --i) out += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  const std::string framed = std::string(kind) + std::string(body);
  std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(framed.data()), static_cast<uInt>(framed.size())));
  if (!good_crc) crc ^= 1;
  out += framed;
  for (int i = 3; i >= 0; --i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return out;
}

const std::string kPngSignature = "\x89PNG\r\n\x1a\n"s;
const std::string kIhdr = png_chunk("IHDR", "\0\0\0\1\0\0\0\1\x08\x02\0\0\0"s);
const std::string kIdat = png_chunk("IDAT", "pixels");
const std::string kIend = png_chunk("IEND", "");

// The little-endian size holds the unpadded length, and an odd body is followed by one zero byte
// that the size leaves out. For "abc" the size is 3 but the chunk takes 8 + 4 bytes. Passing false
// for pad leaves that byte off to build a truncated file.
std::string riff_chunk(std::string_view kind, std::string_view body, bool pad = true) {
  std::string out(kind);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  out += body;
  if (pad && body.size() % 2 != 0) out += '\0';
  return out;
}

// The size field counts the four bytes of "WEBP" and the chunks, but not "RIFF" or itself. A
// negative size_error wraps in the cast and wraps back in the unsigned addition, so -1 gives a
// size one too small.
std::string riff(std::string_view chunks, int size_error = 0) {
  const std::size_t size = chunks.size() + 4 + static_cast<std::size_t>(size_error);
  std::string out = "RIFF";
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  return out + "WEBP" + std::string(chunks);
}

// A VP8L header for a width x height canvas.
std::string vp8l(std::uint32_t width, std::uint32_t height, bool alpha) {
  // Width minus one sits in bits 0-13, height minus one in bits 14-27 and the alpha flag in bit
  // 28. A 5 x 3 canvas with alpha gives 4 | 2 << 14 | 1 << 28, which is 0x10008004. Both
  // dimensions must be from 1 to 16,384, or they spill into neighbouring bits.
  const std::uint32_t v = (width - 1) | ((height - 1) << 14) | (alpha ? 1u << 28 : 0u);
  std::string body = "\x2F";
  for (int i = 0; i < 4; ++i) body += static_cast<char>((v >> (8 * i)) & 0xFF);
  return body + "lossless";
}

// Three frame tag bytes come first, then the start code 9D 01 2A, then two little-endian 16-bit
// fields. The fields are taken raw, because their top two bits are a scale and only the lower 14
// hold the dimension.
std::string vp8(std::uint16_t width_field, std::uint16_t height_field) {
  return "\0\0\0\x9D\x01\x2A"s + static_cast<char>(width_field & 0xFF) + static_cast<char>(width_field >> 8) +
         static_cast<char>(height_field & 0xFF) + static_cast<char>(height_field >> 8) + "lossy";
}

// Folds both outcomes into one string so that a table can hold a single expected value: the error
// detail on failure, or the chunk kinds each followed by a comma. A JPEG kind is one unprintable
// marker byte and is shown as "M". An empty string therefore means a successful walk that found no
// chunks.
std::string walk_result(const std::string& bytes, std::string_view format) {
  const auto chunks = walk_image_container(bytes, format, "in");
  if (!chunks) {
    EXPECT_EQ(chunks.error().operation, "process image tool");
    return chunks.error().detail;
  }
  std::string kinds;
  for (const ContainerChunk& c : *chunks) kinds += (c.kind.size() == 1 ? "M" : c.kind) + ",";
  return kinds;
}

TEST(ContainerWalk, MessagesAndAcceptedOddities) {
  const std::string many(std::size_t{65'537} * 4, '\0');
  // Each comment segment is four bytes with a length of 2, so it has no body. That reaches the
  // chunk count limit with a file of only about 256 KiB.
  const auto com_segments = [](std::size_t n) {
    std::string out = "\xFF\xD8"s;
    for (std::size_t i = 0; i < n; ++i) out += "\xFF\xFE\0\x02"s;
    return out;
  };
  // The rows pair malformed input with its message and unusual input with the chunks still found.
  // Accepted oddities include a bare SOI, a wrong PNG CRC and data after IEND. The overrun rows
  // declare more than they hold: the JPEG length of 5 promises three body bytes and has one, and
  // the PNG length of 9 is followed by three.
  const struct {
    std::string name;
    std::string bytes;
    std::string_view format;
    std::string expected;
  } cases[] = {
      {"jpeg SOI alone", "\xFF\xD8"s, "jpg", ""},
      {"jpeg FF D8 FF", "\xFF\xD8\xFF"s, "jpg", "Truncated JPEG marker"},
      {"jpeg FF D8 FF 00", "\xFF\xD8\xFF\0"s, "jpg", "Invalid JPEG marker"},
      {"jpeg RST between segments", "\xFF\xD8\xFF\xD3"s, "jpg", "Invalid JPEG marker"},
      {"jpeg fill bytes before APP1", "\xFF\xD8\xFF\xFF\xFF\xE1\0\x02"s, "jpg", "M,"},
      {"jpeg no marker", "\xFF\xD8\x12"s, "jpg", "Malformed JPEG marker"},
      {"jpeg cut length", "\xFF\xD8\xFF\xE1\0"s, "jpg", "Truncated JPEG length"},
      {"jpeg length 1", "\xFF\xD8\xFF\xE1\0\x01"s, "jpg", "Invalid JPEG length"},
      {"jpeg body past end", "\xFF\xD8\xFF\xE1\0\x05\0"s, "jpg", "Image chunk outside file"},
      {"jpeg without SOI", "\xFF\xE1"s, "jpg", "Invalid image container signature"},
      {"jpeg bytes after EOI", "\xFF\xD8"s + kScan + "trailing", "jpg", "M,"},
      {"jpeg 65537 chunks", com_segments(65'537), "jpg", "many"},
      {"jpeg 65538 chunks", com_segments(65'538), "jpg", "Too many image container chunks"},
      {"png wrong crc", kPngSignature + png_chunk("IHDR", "x", false) + kIend, "png", "IHDR,IEND,"},
      {"png text after IEND", kPngSignature + kIhdr + kIend + png_chunk("tEXt", "a\0b"s), "png", "IHDR,IEND,"},
      {"png bytes after IEND", kPngSignature + kIhdr + kIend + "\0\x01\x02", "png", "IHDR,IEND,"},
      {"png empty", kPngSignature, "png", "Missing PNG end chunk"},
      {"png short header", kPngSignature + "\0\0\0"s, "png", "Truncated image chunk"},
      {"png payload past end", kPngSignature + "\0\0\0\x09IHDRabc"s, "png", "Image chunk outside file"},
      {"png crc missing", kPngSignature + "\0\0\0\0IEND\0\0"s, "png", "Truncated image chunk trailer"},
      {"webp size one short", riff(riff_chunk("VP8L", vp8l(4, 4, false)), -1), "webp", "Invalid WebP size"},
      {"webp missing pad", riff(riff_chunk("VP8L", vp8l(4, 4, false)) + riff_chunk("XMP ", "abc", false)), "webp",
       "Truncated image chunk trailer"},
      {"webp padded", riff(riff_chunk("VP8L", vp8l(4, 4, false)) + riff_chunk("XMP ", "abc")), "webp", "VP8L,XMP ,"},
      {"webp not riff", "RIFX"s + many.substr(0, 8), "webp", "Invalid image container signature"},
  };
  for (const auto& c : cases) {
    std::string got = walk_result(c.bytes, c.format);
    // The row at the limit would need a very long expected string, so only its length is checked:
    // 65,537 chunks at two characters each, "M,".
    if (c.expected == "many") {
      EXPECT_EQ(got.size(), std::size_t{65'537} * 2) << c.name;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
  // The eight input bytes are SOI, two fill bytes, FF E1 and a length of 2. Without SOI six
  // remain, and they belong to the chunk's whole span, while the length leaves nothing for the
  // body.
  const auto fill = walk_image_container("\xFF\xD8\xFF\xFF\xFF\xE1\0\x02"s, "jpg", "in");
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->front().whole.size(), 6u);  // from the first fill byte
  EXPECT_TRUE(fill->front().body.empty());
}

TEST(ContainerBudget, BlockLimitAllocationShareAndExtendedXmp) {
  const std::string image = riff_chunk("VP8L", vp8l(4, 4, false));
  // Returns "ok" or the error detail, so passing and failing budgets compare the same way.
  const auto budget_error = [](const std::string& bytes, std::string_view format, std::uint64_t allocation) {
    const auto checked = check_metadata_budget(bytes, format, allocation, "in");
    return checked ? std::string("ok") : checked.error().detail;
  };
  // A payload of exactly the limit passes and one more byte fails. The allocation of 1 << 40 makes
  // the one-sixteenth share 64 GiB, so only the per-block limit can decide these two checks.
  const std::string block(kMetadataBlockLimit, 'x');
  EXPECT_EQ(budget_error(riff(image + riff_chunk("XMP ", block)), "webp", 1ull << 40), "ok");
  EXPECT_EQ(budget_error(riff(image + riff_chunk("XMP ", block + "x")), "webp", 1ull << 40),
            "Image metadata block exceeds 16 MiB");
  // One sixteenth of the allocation for all blocks together; the EXIF
  // signature does not count.
  const std::string two = riff(image + riff_chunk("XMP ", std::string(600, 'x')) +
                               riff_chunk("EXIF", "Exif\0\0"s + std::string(400, 'e')));
  // The blocks total 600 + 400 = 1,000 bytes, and 16,000 / 16 is exactly 1,000. One byte less of
  // allocation drops the share below that. Counting the six signature bytes would make 1,006 and
  // fail the first check.
  EXPECT_EQ(budget_error(two, "webp", 16'000), "ok");
  EXPECT_EQ(budget_error(two, "webp", 15'999), "Image metadata exceeds allocation limit");
  // Extended XMP is refused by the budget check itself, whatever its size: this segment is tiny
  // against the 64 MiB share.
  const std::string extended = "\xFF\xD8"s + segment('\xE1', std::string(EXTENDED_XMP_HEADER) + "GUID") + kScan;
  EXPECT_EQ(budget_error(extended, "jpg", 1ull << 30), "Extended JPEG XMP is not supported for metadata field editing");
}

// The 16-bit segment length tops out at 65,535 and includes its own two bytes and the signature.
// For XMP that is 2 + 29 + 65,504, and for EXIF 2 + 6 + 65,527, so each accepted row fills the
// segment exactly and the next byte must be refused.
TEST(ContainerWrite, JpegSegmentBodyLimits) {
  const struct {
    std::string name;
    std::optional<std::string> exif, xmp;
    std::string expected;
  } cases[] = {
      {"xmp 65504", std::nullopt, std::string(65'504, 'x'), "ok"},
      {"xmp 65505", std::nullopt, std::string(65'505, 'x'), "This image's XMP packet is too large for one JPEG APP1 block"},
      {"exif 65527", std::string(65'527, 'e'), std::nullopt, "ok"},
      {"exif 65528", std::string(65'528, 'e'), std::nullopt, "This image's EXIF block is too large to edit"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The output starts empty, so the appended segment begins at offset 0 and its length field is
    // at offset 2, after the FF E1 marker.
    const auto written = append_metadata_blocks(out, "jpg", c.exif, c.xmp, "in.jpg");
    EXPECT_EQ(written ? "ok"s : written.error().detail, c.expected) << c.name;
    if (written) {
      EXPECT_EQ(out.substr(2, 2), "\xFF\xFF"s) << c.name;  // length 65,535
    }
  }
}

TEST(WebpCanvas, ReadsBothBitstreams) {
  const auto canvas = [](std::string kind, std::string body) {
    // The middle field is left empty, so the canvas size has to come from the chunk kind and its
    // body alone.
    const std::vector<ContainerChunk> chunks = {{std::move(kind), {}, body}};
    const auto result = webp_canvas_size(chunks, "in.webp");
    return result ? std::to_string(result->width) + "x" + std::to_string(result->height) + (result->alpha ? "a" : "")
                  : result.error().detail;
  };
  EXPECT_EQ(canvas("VP8L", vp8l(300, 200, true)), "300x200a");
  EXPECT_EQ(canvas("VP8 ", vp8(400 | 0xC000, 300 | 0x4000)), "400x300");  // scale bits ignored
  // Truncation and a bad signature are separate errors. The bad-signature bodies are exactly as
  // long as the fields need, 5 bytes for VP8L and 10 for VP8, so they get past the length check
  // and fail on the signature.
  EXPECT_EQ(canvas("VP8L", "\x2F\0\0"s), "Truncated lossless WebP bitstream");
  EXPECT_EQ(canvas("VP8L", "\x2E\0\0\0\0"s), "Invalid lossless WebP signature");
  EXPECT_EQ(canvas("VP8 ", "\0\0\0\x9D\x01"s), "Truncated WebP bitstream");
  EXPECT_EQ(canvas("VP8 ", "\0\0\0\x9D\x01\x2B\0\0\0\0"s), "Invalid WebP frame signature");
  EXPECT_EQ(canvas("ICCP", "x"), "WebP has no canvas bitstream");
}

// ASSERT macros cannot be used in a function that returns a value, so a failed walk is recorded
// with EXPECT and an empty list is returned before the result is dereferenced.
std::vector<std::string> kinds_of(const std::string& bytes, std::string_view format) {
  std::vector<std::string> out;
  const auto chunks = walk_image_container(bytes, format, "in");
  EXPECT_TRUE(chunks);
  if (!chunks) return out;
  for (const ContainerChunk& c : *chunks) out.push_back(c.kind);
  return out;
}

// Besides rewriting, this checks that the image data matches the source, so every test that goes
// through it also covers that guarantee. A failed rewrite is recorded and yields an empty string;
// the error text is evaluated only in that case.
std::string rewrite_ok(const std::string& bytes, std::string_view format, const core::MetadataEdits& edits) {
  auto out = rewrite_container_metadata(bytes, format, edits, 1ull << 30, "in");
  EXPECT_TRUE(out) << out.error().detail;
  if (!out) return {};
  EXPECT_TRUE(verify_image_data_unchanged(bytes, *out, format, "in"));
  return *out;
}

// In the VP8X flags 0x10 is alpha, 0x08 is EXIF and 0x04 is XMP. A title creates only XMP, so a
// lossless image with alpha gets 0x10 | 0x04 = 0x14. An artist creates EXIF and XMP, so the lossy
// image without alpha gets 0x0C. The one-byte VP8X row shows that a short header is replaced by a
// usable one, and the last row that a removal with nothing to remove adds no header.
TEST(ContainerRewrite, WebpGainsExtendedHeaderAndChunksAtTheEnd) {
  const struct {
    std::string name;
    std::string source;
    core::MetadataEdits edits;
    std::vector<std::string> kinds;
    unsigned flags;
  } cases[] = {
      {"lossless title", riff(riff_chunk("VP8L", vp8l(5, 3, true))), edits_of({{"title", "T"}}),
       {"VP8X", "VP8L", "XMP "}, 0x14},
      {"lossy artist", riff(riff_chunk("VP8 ", vp8(5, 3))), edits_of({{"artist", "A"}}),
       {"VP8X", "VP8 ", "EXIF", "XMP "}, 0x0C},
      {"extended with xmp",
       riff(riff_chunk("VP8X", "\x10\0\0\0\x04\0\0\x02\0\0"s) + riff_chunk("XMP ", std::string(EMPTY_XMP_PACKET)) +
            riff_chunk("VP8L", vp8l(5, 3, true))),
       edits_of({{"artist", "A"}}), {"VP8X", "XMP ", "VP8L", "EXIF"}, 0x18},
      {"one-byte VP8X", riff(riff_chunk("VP8X", "\x10") + riff_chunk("VP8L", vp8l(5, 3, true))),
       edits_of({{"description", "D"}}), {"VP8X", "VP8L", "EXIF", "XMP "}, 0x1C},
      {"nothing created", riff(riff_chunk("VP8L", vp8l(5, 3, false))), edits_of({}, {"artist"}), {"VP8L"}, 0},
  };
  for (const auto& c : cases) {
    const std::string out = rewrite_ok(c.source, "webp", c.edits);
    EXPECT_EQ(kinds_of(out, "webp"), c.kinds) << c.name;
    if (c.kinds.front() == "VP8X") {
      // Offset 20 is the flags byte: 12 bytes of RIFF header, then 8 bytes of VP8X chunk header.
      EXPECT_EQ(static_cast<unsigned char>(out[20]), c.flags) << c.name;
    }
  }
  // The 18 bytes from offset 12 are the whole VP8X chunk. Its body of 10 holds the flags, three
  // reserved bytes, and width and height minus one as 24-bit little-endian values, here 4 and 2.
  const auto created = rewrite_ok(cases[0].source, "webp", cases[0].edits);
  EXPECT_EQ(created.substr(12, 18), "VP8X\x0A\0\0\0\x14\0\0\0\x04\0\0\x02\0\0"s);  // canvas 5x3
  // An EXIF chunk with the "Exif" signature is written back without it.
  const std::string signed_exif = riff(riff_chunk("VP8X", "\x08\0\0\0\x04\0\0\x02\0\0"s) +
                                       riff_chunk("EXIF", "Exif\0\0"s + std::string(EMPTY_EXIF_BLOCK)) +
                                       riff_chunk("VP8L", vp8l(5, 3, false)));
  const std::string out = rewrite_ok(signed_exif, "webp", edits_of({}, {"camera"}));
  const auto chunks = walk_image_container(out, "webp", "in");
  // Index 1 is the EXIF chunk, since it keeps its place after VP8X. Its body must now open
  // directly with the little-endian TIFF header.
  EXPECT_TRUE((*chunks)[1].body.starts_with("II*\0"s));
}

TEST(ContainerRewrite, JpegSegmentsAndPositions) {
  const std::string icc = segment('\xE2', "ICC_PROFILE\0\1\1data"s);
  const std::string unknown_app1 = segment('\xE1', "SomethingElse");
  const std::string plain = "\xFF\xD8"s + kJfif + icc + unknown_app1 + kScan;
  // EXIF, XMP and other APP1 segments share one marker, so chunks are told apart by the first six
  // bytes of their bodies. The scan chunk's body includes its own FF DA marker, which is why it is
  // compared with the start of kScan.
  const auto bodies_of = [](const std::string& bytes) {
    std::vector<std::string> out;
    const auto chunks = walk_image_container(bytes, "jpg", "in");
    for (const ContainerChunk& c : *chunks) out.push_back(std::string(c.body.substr(0, 6)));
    return out;
  };
  const std::string xmp_head(XMP_NAMESPACE_HEADER.substr(0, 6));
  // New segments go straight after SOI, ahead of JFIF, with EXIF before XMP. Existing segments
  // keep their order.
  const struct {
    std::string name;
    core::MetadataEdits edits;
    std::vector<std::string> heads;
  } cases[] = {
      {"title creates XMP only", edits_of({{"title", "T"}}), {xmp_head, "JFIF\0\1"s, "ICC_PR", "Someth", kScan.substr(0, 6)}},
      {"artist creates EXIF then XMP", edits_of({{"artist", "A"}}),
       {"Exif\0\0"s, xmp_head, "JFIF\0\1"s, "ICC_PR", "Someth", kScan.substr(0, 6)}},
      {"removal creates nothing", edits_of({}, {"artist"}), {"JFIF\0\1"s, "ICC_PR", "Someth", kScan.substr(0, 6)}},
  };
  for (const auto& c : cases) {
    const std::string out = rewrite_ok(plain, "jpg", c.edits);
    EXPECT_EQ(bodies_of(out), c.heads) << c.name;
    // The heads show only six bytes, so these searches check that the ICC profile and the
    // unrecognised APP1 survive byte for byte.
    EXPECT_NE(out.find(icc), std::string::npos) << c.name;
    EXPECT_NE(out.find(unknown_app1), std::string::npos) << c.name;
  }
  // An APP1 holding only the EXIF signature is rebuilt from the empty block;
  // both XMP segments are rewritten with the same edits.
  const std::string packet = *rewrite_xmp_packet("", edits_of({{"title", "Old"}}), "in");
  const std::string xmp_segment = segment('\xE1', std::string(XMP_NAMESPACE_HEADER) + packet);
  const std::string source = "\xFF\xD8"s + segment('\xE1', "Exif\0\0"s) + xmp_segment + xmp_segment + kScan;
  const std::string out = rewrite_ok(source, "jpg", edits_of({{"title", "New"}, {"artist", "Ann"}}));
  const auto read = read_container_metadata(out, "jpg", "in");
  ASSERT_TRUE(read) << read.error().detail;
  EXPECT_EQ(read->values.at("title"), "New");
  EXPECT_EQ(read->values.at("artist"), "Ann");
  // Reading back gives one merged value and could hide a stale second packet, so the raw bytes are
  // searched for the old title. The four chunks below are EXIF, both XMP segments and the scan,
  // which shows that duplicates are neither merged nor dropped.
  EXPECT_EQ(out.find("Old"), std::string::npos);
  EXPECT_EQ(kinds_of(out, "jpg").size(), 4u);
}

TEST(ContainerRewrite, PngXmpBecomesITxtInPlaceAndNewChunksGoBeforeIend) {
  const std::string packet = *rewrite_xmp_packet("", edits_of({{"title", "Old"}}), "in");
  // compressBound gives the worst-case size for the buffer; compress then stores the real size,
  // and the string is cut to it so that no padding ends up in the chunk.
  std::string compressed(compressBound(packet.size()), '\0');
  uLongf size = compressed.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(packet.data()),
                     packet.size()),
            Z_OK);
  compressed.resize(size);
  // The keyword is followed by its NUL terminator and a zero byte for the deflate method, then the
  // zlib stream.
  const std::string ztxt = png_chunk("zTXt", "XML:com.adobe.xmp\0\0"s + compressed);
  // The text chunk sits between IHDR and IDAT so that a replacement in place can be told from one
  // appended before IEND.
  const std::string with_xmp = kPngSignature + kIhdr + ztxt + kIdat + kIend;
  const std::string out = rewrite_ok(with_xmp, "png", edits_of({{"title", "New"}}));
  EXPECT_EQ(kinds_of(out, "png"), (std::vector<std::string>{"IHDR", "iTXt", "IDAT", "IEND"}));
  EXPECT_EQ(read_container_metadata(out, "png", "in")->values.at("title"), "New");

  const std::string bare = kPngSignature + kIhdr + kIdat + kIend;
  const std::string created = rewrite_ok(bare, "png", edits_of({{"artist", "Ann"}}));
  EXPECT_EQ(kinds_of(created, "png"), (std::vector<std::string>{"IHDR", "IDAT", "eXIf", "iTXt", "IEND"}));
  const auto read = read_container_metadata(created, "png", "in");
  EXPECT_EQ(read->values.at("artist"), "Ann");
}

// The JPEG comparison ignores a dropped JFIF segment but includes bytes after the end marker, as
// they belong to the scan chunk. For PNG, a different IHDR body and an added tEXt do not count,
// while one changed IDAT byte does. For WebP, the VP8X flags may differ.
TEST(ContainerImageData, ComparesOnlyImageData) {
  const auto verdict = [](const std::string& a, const std::string& b, std::string_view format) {
    const auto checked = verify_image_data_unchanged(a, b, format, "in");
    return checked ? "same"s : checked.error().detail;
  };
  const std::string jpeg = "\xFF\xD8"s + kJfif + kScan;
  EXPECT_EQ(verdict(jpeg, "\xFF\xD8"s + kScan, "jpg"), "same");
  EXPECT_EQ(verdict(jpeg + "x", jpeg + "y", "jpg"), "Image data changed during metadata editing");
  const std::string png = kPngSignature + kIhdr + kIdat + kIend;
  EXPECT_EQ(verdict(png, kPngSignature + png_chunk("IHDR", "other") + png_chunk("tEXt", "a\0b"s) + kIdat + kIend, "png"),
            "same");
  EXPECT_EQ(verdict(png, kPngSignature + kIhdr + png_chunk("IDAT", "pixelz") + kIend, "png"),
            "Image data changed during metadata editing");
  const std::string image = riff_chunk("VP8L", vp8l(5, 3, false));
  EXPECT_EQ(verdict(riff(riff_chunk("VP8X", "\x10\0\0\0\x04\0\0\x02\0\0"s) + image),
                    riff(riff_chunk("VP8X", "\x1C\0\0\0\x04\0\0\x02\0\0"s) + image), "webp"),
            "same");
}

TEST(ContainerRead, XmpWinsOverExifUnlessEmpty) {
  const std::string exif = *rewrite_exif_block(*core::parse_exif_block(EMPTY_EXIF_BLOCK, "in"),
                                                edits_of({{"artist", "Exif Artist"}, {"copyright", "C"}}), false);
  // Both blocks carry an artist, so the value read back shows which one won. The XMP title keeps
  // the packet populated even when its artist is empty, and that empty value must not hide the
  // EXIF one.
  const auto jpeg_with = [&](std::string_view artist) {
    const std::string packet = *rewrite_xmp_packet("", edits_of({{"artist", std::string(artist)}, {"title", "T"}}), "in");
    return "\xFF\xD8"s + segment('\xE1', "Exif\0\0"s + exif) + segment('\xE1', std::string(XMP_NAMESPACE_HEADER) + packet) +
           kScan;
  };
  EXPECT_EQ(read_container_metadata(jpeg_with("Xmp Artist"), "jpg", "in")->values.at("artist"), "Xmp Artist");
  EXPECT_EQ(read_container_metadata(jpeg_with(""), "jpg", "in")->values.at("artist"), "Exif Artist");
}

TEST(ContainerRewrite, MultiPageTiffIsRefused) {
  using testing::BlockBuilder;
  using testing::long_entry;
  // Each directory has its own strip offset (273) and strip length (279), which makes it an image
  // page of its own. Only editing is refused; reading the same bytes must still succeed.
  const std::string two_pages = BlockBuilder().build(
      {{{long_entry(273, {8}), long_entry(279, {1})}, 1}, {{long_entry(273, {8}), long_entry(279, {1})}}});
  const auto out = rewrite_container_metadata(two_pages, "tiff", edits_of({{"artist", "A"}}), 1ull << 30, "in.tif");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().detail, kMultiPageTiffEdit);
  EXPECT_TRUE(read_container_metadata(two_pages, "tiff", "in.tif"));
}

// A grey 10 x 19 TIFF of 190 bytes whose image data starts inside the header:
// its strips are `strips` (offset, length) pairs over the whole file, so the
// header's IFD0 offset and the directory are image bytes too.
std::string tiff_with_strips(bool little_endian, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& strips) {
  using testing::long_entry;
  using testing::short_entry;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> lengths;
  for (const auto& [offset, length] : strips) {
    offsets.push_back(offset);
    lengths.push_back(length);
  }
  // Rounds up so that the strips cover all 19 rows. Two strips give 10 rows each, matching lengths
  // of 100 and 90 at 10 bytes per row; one strip gives 20, which is more than the image has.
  const std::uint32_t rows = 19 / static_cast<std::uint32_t>(strips.size()) + 1;
  const std::vector<testing::TestEntry> entries = {
      short_entry(256, {10}), short_entry(257, {19}),   short_entry(258, {8}),  short_entry(259, {1}),
      short_entry(262, {1}),  long_entry(273, offsets), short_entry(277, {1}), short_entry(278, {rows}),
      long_entry(279, lengths)};
  testing::BlockBuilder builder(little_endian);
  // The first build only measures the header and directory. The tail then fills the file to 190
  // bytes with a varying pattern, so displaced image data would not compare equal by chance, and
  // the second build appends it. A head longer than 190 bytes would leave the tail empty and fail
  // the caller's size check.
  const std::string head = builder.build({{entries}});
  std::string tail;
  for (std::size_t i = head.size(); i < 190; ++i) tail += static_cast<char>(i * 7);
  return builder.build({{entries}}, std::nullopt, tail);
}

// Adding an artist changes the directory, and with it bytes that the strips also claim as pixels.
// The image can only stay the same if the strips are moved, so the test compares their contents
// with the source and then checks where they ended up.
TEST(ContainerRewrite, TiffWhoseImageStartsInsideTheHeaderKeepsItsImage) {
  struct Case {
    const char* name;
    bool little_endian;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> strips;
  };
  // Strips that start at byte 0 cover the whole header, while the one at byte 6 covers just the
  // last two bytes of the IFD0 offset, which occupies bytes 4-7. Each row's strips end at byte
  // 190, the end of the file.
  const std::vector<Case> cases = {
      {"one strip from byte 0", true, {{0, 190}}},
      {"big-endian strip from byte 6", false, {{6, 184}}},
      {"two strips, the first from byte 0", true, {{0, 100}, {100, 90}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = tiff_with_strips(c.little_endian, c.strips);
    ASSERT_EQ(source.size(), 190U);
    ASSERT_TRUE(read_container_metadata(source, "tiff", "in.tif"));
    const auto out = rewrite_container_metadata(source, "tiff", edits_of({{"artist", "A"}}), 1ull << 30, "in.tif");
    ASSERT_TRUE(out) << out.error().detail;
    const auto unchanged = verify_image_data_unchanged(source, *out, "tiff", "in.tif");
    EXPECT_TRUE(unchanged) << unchanged.error().detail;
    EXPECT_EQ(read_container_metadata(*out, "tiff", "in.tif")->values.at("artist"), "A");
    const auto segments = collect_tiff_image_segments(*core::parse_exif_block(*out, "in.tif"));
    ASSERT_TRUE(segments);
    // The TIFF header takes bytes 0-7, so a strip starting at 8 or later no longer overlaps the
    // offset that a rewrite may change.
    for (const ImageSegment& segment : *segments) EXPECT_GE(segment.start, 8U);
  }
}

}  // namespace
}  // namespace quorvanta::engines::image_metadata
