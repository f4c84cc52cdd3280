// The first page's displayed size read from hand-written PDFs: boxes,
// inheritance, rotation and the refusals.
#include "engines/documents/pdf_first_page.h"

#include <gtest/gtest.h>

#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

// A catalog, a Pages root with `root_extra`, and one page per entry with its
// own dictionary text (each page's Parent is the root unless it says otherwise).
std::string pdf_with_pages(const std::vector<std::string>& pages, const std::string& root_extra = "") {
  // Objects are numbered from 1 in list order, so the catalog is object 1, the Pages root object 2
  // and the first page object 3. The literal references below rely on that order.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  // Three pages give "3 0 R 4 0 R 5 0 R ", matching the order in which the page objects are pushed
  // below.
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " + root_extra +
                    " >>");
  for (const std::string& page : pages) {
    // A page text that names its own Parent must not get the default one too, or its dictionary
    // would hold the key twice.
    const bool own_parent = page.find("/Parent") != std::string::npos;
    objects.push_back("<< /Type /Page " + std::string(own_parent ? "" : "/Parent 2 0 R ") + page + " >>");
  }
  return testing::make_pdf_from_objects(objects);
}

TEST(FirstPageSize, BoxesRotationAndInheritance) {
  const testing::TempDir dir;
  struct Case {
    std::string name;
    std::string pdf;
    double width;
    double height;
  };
  const std::string letter = "/MediaBox [0 0 612 792]";
  // A crop box counts where it overlaps the media box: [36 36 576 756] gives 576 - 36 = 540 by 756
  // - 36 = 720, while one reaching beyond the page leaves 612 by 792. Rotations are taken modulo
  // 360, so 450 acts as 90 and -90 as 270, and both swap the sides. A real number such as 90.0 is
  // expected to leave the page unrotated.
  const Case cases[] = {
      {"media only", pdf_with_pages({letter}), 612, 792},
      {"crop inside", pdf_with_pages({letter + " /CropBox [36 36 576 756]"}), 540, 720},
      {"crop outside", pdf_with_pages({letter + " /CropBox [-100 -100 1000 1000]"}), 612, 792},
      {"inherited", pdf_with_pages({""}, "/MediaBox [0 0 300 400]"), 300, 400},
      {"rotate 90", pdf_with_pages({letter + " /Rotate 90"}), 792, 612},
      {"rotate 270", pdf_with_pages({letter + " /Rotate 270"}), 792, 612},
      {"rotate -90", pdf_with_pages({letter + " /Rotate -90"}), 792, 612},
      {"rotate 450", pdf_with_pages({letter + " /Rotate 450"}), 792, 612},
      {"rotate 180", pdf_with_pages({letter + " /Rotate 180"}), 612, 792},
      {"rotate 360", pdf_with_pages({letter + " /Rotate 360"}), 612, 792},
      {"real rotate", pdf_with_pages({letter + " /Rotate 90.0"}), 612, 792},
      {"inherited rotate", pdf_with_pages({letter}, "/Rotate 90"), 792, 612},
      {"later pages", pdf_with_pages({"/MediaBox [0 0 842 595]", letter, "/MediaBox [0 0 10 10]"}), 842, 595},
  };
  for (const Case& c : cases) {
    const auto file = dir.write("a.pdf", c.pdf);
    auto size = read_first_page_size(file, "/user/a.pdf", std::uint64_t{1} << 30);
    // The assertion stops the test before the dereference below, which needs a value.
    ASSERT_TRUE(size) << c.name << ": " << size.error().detail;
    EXPECT_EQ(*size, (PageSize{c.width, c.height})) << c.name;
  }
}

TEST(FirstPageSize, TwoLevelsOfPagesNodes) {
  const testing::TempDir dir;
  // Neither the page (object 4) nor its direct parent (object 3) has a box, so the lookup has to
  // climb two Parent links to the root to find 200 by 100.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R >>",
  };
  const auto file = dir.write("a.pdf", testing::make_pdf_from_objects(objects));
  EXPECT_EQ(read_first_page_size(file, "a.pdf", std::uint64_t{1} << 30).value(), (PageSize{200, 100}));
}

TEST(FirstPageSize, Refusals) {
  const testing::TempDir dir;
  struct Case {
    std::string name;
    std::string pdf;
    ErrorKind kind;
    std::string detail;
  };
  // The reversed box is well formed but has a width of 0 - 612 = -612, so it fails on dimensions,
  // not on the box itself. The self parent case works because the first page is object 3: its
  // Parent leads back to itself, no box turns up, and the climb ends at a limit with its own error
  // kind. The direct parent has a box, but an inline dictionary is not followed as a parent.
  const Case cases[] = {
      {"three numbers", pdf_with_pages({"/MediaBox [0 0 612]"}), ErrorKind::DecodeFailed, "invalid PDF page box"},
      {"name element", pdf_with_pages({"/MediaBox [0 0 /A 792]"}), ErrorKind::DecodeFailed,
       "object has wrong type; expected type Integer or Real but found type Name"},
      {"not an array", pdf_with_pages({"/MediaBox 5"}), ErrorKind::DecodeFailed,
       "object has wrong type; expected type Array but found type Integer"},
      {"reversed", pdf_with_pages({"/MediaBox [612 0 0 792]"}), ErrorKind::DecodeFailed, "invalid PDF page dimensions"},
      {"zero width", pdf_with_pages({"/MediaBox [0 0 0 792]"}), ErrorKind::DecodeFailed, "invalid PDF page dimensions"},
      {"self parent", pdf_with_pages({"/Parent 3 0 R"}), ErrorKind::LimitsExceeded,
       "PDF page inheritance limit exceeded"},
      {"direct parent", pdf_with_pages({"/Parent << /Type /Pages /MediaBox [0 0 1 1] >>"}), ErrorKind::DecodeFailed,
       "PDF has no page box"},
  };
  for (const Case& c : cases) {
    const auto file = dir.write("a.pdf", c.pdf);
    // The second argument is the path that errors report, so it deliberately differs from the
    // temporary file being read.
    auto size = read_first_page_size(file, "/user/a.pdf", std::uint64_t{1} << 30);
    ASSERT_FALSE(size) << c.name;
    EXPECT_EQ(size.error().kind, c.kind) << c.name;
    EXPECT_EQ(size.error().detail, c.detail) << c.name;
    EXPECT_EQ(size.error().operation, "convert document") << c.name;
    EXPECT_EQ(size.error().path, "/user/a.pdf") << c.name;
  }
  // The header is valid but no objects follow. Just the error kind is checked here, not the
  // wording.
  const auto broken = dir.write("b.pdf", "%PDF-1.7\ngarbage");
  auto unreadable = read_first_page_size(broken, "/user/b.pdf", std::uint64_t{1} << 30);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::DecodeFailed);
}

}  // namespace
}  // namespace quorvanta::engines::documents
