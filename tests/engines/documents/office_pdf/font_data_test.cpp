/*
 * Checks the low-level pieces that the font scan rests on: reading a part against a shared byte
 * budget, folding family names into lookup keys, the built-in fallback faces and the set of
 * installed families. The budget test builds a package in which one entry lies about its size,
 * then reads entries by index and compares both the result and the budget left over. The
 * installed-family test swaps the font configuration, one block at a time.
 */
#include "engines/documents/office_pdf/fonts/office_font_data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "core/detect/zip_members.h"
#include "core/detect/zip_writer.h"
#include "core/fonts/database.h"
#include "tests/engines/documents/office_pdf/office_fonts_support.h"

namespace quorvanta::documents::office_fonts {
namespace {

using testing::failure_text;
using testing::office_request;

// Window bits of -15 make zlib write a bare deflate stream without header or checksum, the form
// that ZIP method 8 stores. deflateBound sizes the buffer for the worst case, so a single Z_FINISH
// call can complete.
std::string raw_deflate(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// "a": 100 bytes; "liar": declares 10 bytes but inflates to 1000; "c": 5
// bytes; "empty": nothing.
std::string budget_package() {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "/in/doc.docx", "write test package");
  EXPECT_TRUE(writer.add_stored("a", std::string(100, 'a')));
  const std::string big(1000, 'x');
  const std::string packed = raw_deflate(big);
  // The CRC matches the real 1000 bytes; only the declared size of 10 is false.
  EXPECT_TRUE(writer.add_raw("liar", core::ZipRawMember{8, core::zip_crc32(big), 10, packed}));
  EXPECT_TRUE(writer.add_deflated("c", "ccccc"));
  EXPECT_TRUE(writer.add_stored("empty", ""));
  EXPECT_TRUE(writer.finish());
  return sink.take();
}

TEST(OfficeFontData, ReadsPartsUnderTheScanBudget) {
  const std::string bytes = budget_package();
  const auto request = office_request();
  auto package = OfficePackage::open(bytes, request);
  ASSERT_TRUE(package) << package.error().message;
  ASSERT_EQ(package->entry_count(), 4u);

  struct Case {
    const char* label;
    std::size_t index;
    std::uint64_t budget;
    std::optional<std::string> content;  // nothing: refused
    std::uint64_t left;
  };
  // A successful read is charged the unpacked size, so "ccccc" takes 6 down to 1. A refused read
  // costs nothing: "liar" passes on its declared 10 bytes, is stopped while inflating, and leaves
  // all 500.
  const std::vector<Case> cases = {
      {"declared above budget", 0, 99, std::nullopt, 99},
      {"exactly the budget", 0, 100, std::string(100, 'a'), 0},
      {"inflates past its declared size", 1, 500, std::nullopt, 500},
      {"deflated", 2, 6, std::string("ccccc"), 1},
      {"next entry after the budget is spent", 2, 0, std::nullopt, 0},
      {"empty with nothing left", 3, 0, std::string(), 0},
  };
  for (const Case& c : cases) {
    std::uint64_t budget = c.budget;
    const auto read = read_office_font_part(*package, c.index, budget, request);
    if (c.content) {
      ASSERT_TRUE(read) << c.label << ": " << read.error().message;
      EXPECT_EQ(*read, *c.content) << c.label;
    } else {
      ASSERT_FALSE(read) << c.label;
      EXPECT_EQ(read.error().code, "resourceLimit") << c.label;
      EXPECT_EQ(read.error().message, failure_text("Office font scan byte limit exceeded")) << c.label;
    }
    EXPECT_EQ(budget, c.left) << c.label;
  }
  const auto broken = OfficePackage::open("PK not a package", request);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "decode");
}

// Trimming covers Unicode spaces such as U+3000 and U+00A0, while inner spaces stay. Full-width
// letters become lower case but keep their width.
TEST(OfficeFontData, FamilyKeysAreTrimmedAndFullyLowerCased) {
  EXPECT_EQ(office_family_key(" Calibri "), "calibri");
  EXPECT_EQ(office_family_key("\u3000DEJAVU SANS\u00A0"), "dejavu sans");
  EXPECT_EQ(office_family_key("\u0130stanbul"), "i\u0307stanbul");  // full, not simple, mapping
  EXPECT_EQ(office_family_key("ＭＳ ゴシック"), "ｍｓ ゴシック");
  EXPECT_EQ(office_family_key(""), "");
}

TEST(OfficeFontData, BuiltinFacesAreInter) {
  const auto fonts = builtin_fallback_fonts();
  for (std::span<const std::uint8_t> font : fonts) {
    const auto names = core::fonts::face_family_names(core::fonts::FaceSource{font, 0});
    EXPECT_NE(std::find(names.begin(), names.end(), "Inter"), names.end());
  }
  // The first two faces must be separate data, not one file listed twice.
  EXPECT_NE(fonts[0].data(), fonts[1].data());
}

// Each block ends the life of its configuration before the next begins. Inter is present even when
// no font files are configured.
TEST(OfficeFontData, InstalledFamiliesFollowTheConfiguration) {
  {
    quorvanta::testing::PrivateFontConfig config(testing::fixture_font_files());
    const FontFamilySet families = build_installed_font_families();
    for (const char* family : {"dejavu sans", "dejavu serif", "dejavu sans mono", "liberation sans",
                               "liberation serif", "liberation mono", "inter"}) {
      EXPECT_TRUE(families.contains(family)) << family;
    }
    EXPECT_FALSE(families.contains("calibri"));
  }
  {
    quorvanta::testing::PrivateFontConfig empty({}, /*list_folder=*/false);
    const FontFamilySet families = build_installed_font_families();
    EXPECT_TRUE(families.contains("inter"));
    EXPECT_FALSE(families.contains("dejavu sans"));
  }
}

}  // namespace
}  // namespace quorvanta::documents::office_fonts
