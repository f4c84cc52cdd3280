// The PDFium C interface as the PDF engine uses it, on PDFs written by hand or
// drawn with cairo. The same tables run against any PDFium named by
// QUORVANTA_PDFIUM.
#include <algorithm>
#include <cmath>
#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/compat/pdfium/pdfium_test_support.h"

namespace quorvanta::pdfium_testing {
namespace {

std::string text_content(double x, double y, const std::string& text, double size = 12) {
  return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
         ") Tj ET";
}

std::u16string bounded_text(fpdf_textpage_t__* text, double left, double top, double right, double bottom) {
  const Pdfium& p = api();
  const int needed = p.FPDFText_GetBoundedText(text, left, top, right, bottom, nullptr, 0);
  std::u16string out(static_cast<size_t>(std::max(needed, 0)), u'\0');
  if (needed > 0) {
    const int written = p.FPDFText_GetBoundedText(text, left, top, right, bottom,
                                                  reinterpret_cast<unsigned short*>(out.data()), needed);
    EXPECT_EQ(written, needed);
  }
  return out;
}

std::u16string all_chars(fpdf_textpage_t__* text) {
  std::u16string out;
  for (int i = 0; i < api().FPDFText_CountChars(text); ++i)
    out.push_back(static_cast<char16_t>(api().FPDFText_GetUnicode(text, i)));
  return out;
}

TEST(PdfiumDocument, FailuresGiveNoDocumentAndTheReason) {
  const Pdfium& p = api();
  const std::string garbage = "this is not a PDF at all, just some words\n";
  EXPECT_EQ(load(garbage), nullptr);
  EXPECT_EQ(p.FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_FORMAT));

  // Encrypted with a security handler other than the standard one.
  std::string foreign = one_page_pdf("/MediaBox [0 0 200 100]", "");
  const std::string trailer = "/Root 1 0 R";
  foreign.replace(foreign.find(trailer), trailer.size(),
                  trailer + " /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]"
                            " /Encrypt << /Filter /VendorLock /V 2 /R 3 /Length 128 >>");
  EXPECT_EQ(load(foreign), nullptr);
  EXPECT_EQ(p.FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_SECURITY));

  const std::string good = one_page_pdf("/MediaBox [0 0 200 100]", "");
  Document document = load(good);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(p.FPDF_GetPageCount(document.get()), 1);
  EXPECT_NE(load_page(document, 0), nullptr);
  EXPECT_EQ(load_page(document, 1), nullptr);
  EXPECT_EQ(load_page(document, -1), nullptr);
}

TEST(PdfiumDocument, PageCountOfADrawnDocument) {
  const std::string bytes = cairo_pdf(300, 200, 7, [](cairo_t*, int) {});
  Document document = load(bytes);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(api().FPDF_GetPageCount(document.get()), 7);
}

TEST(PdfiumDocument, FormTypeAndAnInertFormEnvironment) {
  const Pdfium& p = api();
  const std::string plain = one_page_pdf("/MediaBox [0 0 200 100]", "");
  const std::string form = one_page_pdf("/MediaBox [0 0 200 100]", "", {}, "/AcroForm << /Fields [] >>");
  Document plain_doc = load(plain);
  Document form_doc = load(form);
  ASSERT_NE(plain_doc, nullptr);
  ASSERT_NE(form_doc, nullptr);
  EXPECT_EQ(p.FPDF_GetFormType(plain_doc.get()), FORMTYPE_NONE);
  EXPECT_EQ(p.FPDF_GetFormType(form_doc.get()), FORMTYPE_ACRO_FORM);
  FPDF_FORMHANDLE handle = p.FPDFDOC_InitFormFillEnvironment(form_doc.get(), nullptr);
  EXPECT_NE(handle, nullptr);
  p.FPDFDOC_ExitFormFillEnvironment(handle);
}

struct SizeCase {
  const char* entries;
  float width;
  float height;
};

TEST(PdfiumPage, SizeAsDisplayed) {
  const SizeCase cases[] = {
      {"/MediaBox [0 0 612 792]", 612, 792},
      {"/MediaBox [0 0 612 792] /Rotate 90", 792, 612},
      {"/MediaBox [0 0 612 792] /Rotate 270", 792, 612},
      {"/MediaBox [0 0 612 792] /Rotate 180", 612, 792},
      {"/MediaBox [0 0 612 792] /Rotate -90", 792, 612},
      {"/MediaBox [0 0 612 792] /CropBox [100 200 400 500]", 300, 300},
      // The crop box is cut down to the media box.
      {"/MediaBox [0 0 300 400] /CropBox [-50 100 500 350]", 300, 250},
      {"/MediaBox [0 0 612 792] /CropBox [0 0 300 200] /Rotate 90", 200, 300},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.entries);
    const std::string bytes = one_page_pdf(c.entries, "");
    Document document = load(bytes);
    ASSERT_NE(document, nullptr);
    PageHandle page = load_page(document, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_FLOAT_EQ(api().FPDF_GetPageWidthF(page.get()), c.width);
    EXPECT_FLOAT_EQ(api().FPDF_GetPageHeightF(page.get()), c.height);
  }
}

TEST(PdfiumBitmap, FormatsStridesAndFill) {
  const Pdfium& p = api();
  struct Case {
    int format;
    int bytes;
  } cases[] = {{FPDFBitmap_Gray, 1}, {FPDFBitmap_BGR, 3}, {FPDFBitmap_BGRx, 4}, {FPDFBitmap_BGRA, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Bitmap bitmap(p.FPDFBitmap_CreateEx(5, 3, c.format, nullptr, 0));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(p.FPDFBitmap_GetWidth(bitmap.get()), 5);
    EXPECT_EQ(p.FPDFBitmap_GetHeight(bitmap.get()), 3);
    EXPECT_EQ(p.FPDFBitmap_GetFormat(bitmap.get()), c.format);
    EXPECT_GE(p.FPDFBitmap_GetStride(bitmap.get()), 5 * c.bytes);
    p.FPDFBitmap_FillRect(bitmap.get(), 1, 1, 2, 1, 0x80FF2010);
    const auto* row = static_cast<const std::uint8_t*>(p.FPDFBitmap_GetBuffer(bitmap.get())) +
                      p.FPDFBitmap_GetStride(bitmap.get());
    if (c.bytes >= 3) {
      EXPECT_EQ(row[c.bytes + 0], 0x10);
      EXPECT_EQ(row[c.bytes + 1], 0x20);
      EXPECT_EQ(row[c.bytes + 2], 0xFF);
    }
    if (c.format == FPDFBitmap_BGRA) {
      EXPECT_EQ(row[c.bytes + 3], 0x80);
    }
  }
  EXPECT_EQ(p.FPDFBitmap_CreateEx(0, 3, FPDFBitmap_BGRA, nullptr, 0), nullptr);
  EXPECT_EQ(p.FPDFBitmap_CreateEx(3, 3, 9, nullptr, 0), nullptr);

  // A caller's buffer is used in place, with the caller's stride, and is
  // left to the caller when the bitmap goes.
  std::vector<std::uint8_t> own(4 * 32, 0);
  fpdf_bitmap_t__* outside = p.FPDFBitmap_CreateEx(4, 4, FPDFBitmap_BGRA, own.data(), 32);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(p.FPDFBitmap_GetBuffer(outside), own.data());
  EXPECT_EQ(p.FPDFBitmap_GetStride(outside), 32);
  p.FPDFBitmap_FillRect(outside, 0, 3, 4, 1, 0xFF0000FF);
  EXPECT_EQ(own[3 * 32], 0xFF);
  EXPECT_EQ(own[3 * 32 + 2], 0x00);
  p.FPDFBitmap_Destroy(outside);
}

std::string red_rectangle_pdf() {
  return cairo_pdf(200, 100, 1, [](cairo_t* cr, int) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 50, 25, 100, 50);
    cairo_fill(cr);
  });
}

TEST(PdfiumRender, RedRectangleWhereExpectedInEitherByteOrder) {
  const std::string bytes = red_rectangle_pdf();
  Document document = load(bytes);
  ASSERT_NE(document, nullptr);
  PageHandle page = load_page(document, 0);
  ASSERT_NE(page, nullptr);
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    const int w = 200 * scale, h = 100 * scale;
    const std::vector<std::uint8_t> rgba = render_rgba(page.get(), w, h);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(w * h * 4));
    auto at = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; };
    const std::uint8_t* inside = at(100 * scale, 50 * scale);
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[2], 0);
    EXPECT_EQ(inside[3], 255);
    for (auto [x, y] : {std::pair{10, 10}, {190, 90}, {45, 50}, {100, 20}, {155, 50}}) {
      const std::uint8_t* outside = at(x * scale, y * scale);
      EXPECT_EQ(outside[0], 255) << x << "," << y;
      EXPECT_EQ(outside[1], 255) << x << "," << y;
      EXPECT_EQ(outside[2], 255) << x << "," << y;
      EXPECT_EQ(outside[3], 255) << x << "," << y;
    }
  }
  // Without the reverse-order flag the bytes are blue, green, red, alpha.
  const std::vector<std::uint8_t> bgra = render_rgba(page.get(), 200, 100, 0);
  const std::uint8_t* inside = &bgra[(50 * 200 + 100) * 4];
  EXPECT_EQ(inside[0], 0);
  EXPECT_EQ(inside[2], 255);

  // Three bytes a pixel in the caller's own rows: the same colours.
  const Pdfium& p = api();
  const int w = 300, h = 150;
  const std::vector<std::uint8_t> rgba = render_rgba(page.get(), w, h);
  for (int flags : {FPDF_REVERSE_BYTE_ORDER, 0}) {
    SCOPED_TRACE(flags);
    std::vector<std::uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0x5A);
    fpdf_bitmap_t__* bitmap = p.FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGR, rgb.data(), w * 3);
    ASSERT_NE(bitmap, nullptr);
    p.FPDFBitmap_FillRect(bitmap, 0, 0, w, h, 0xFFFFFFFF);
    const FS_MATRIX matrix{static_cast<float>(w / p.FPDF_GetPageWidthF(page.get())), 0, 0,
                           static_cast<float>(h / p.FPDF_GetPageHeightF(page.get())), 0, 0};
    const FS_RECTF clip{0, 0, static_cast<float>(w), static_cast<float>(h)};
    p.FPDF_RenderPageBitmapWithMatrix(bitmap, page.get(), &matrix, &clip, flags);
    EXPECT_EQ(p.FPDFBitmap_GetBuffer(bitmap), rgb.data());
    p.FPDFBitmap_Destroy(bitmap);
    size_t differing = 0;
    for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
      const bool same = flags != 0 ? std::equal(&rgb[j], &rgb[j] + 3, &rgba[i])
                                   : rgb[j] == rgba[i + 2] && rgb[j + 1] == rgba[i + 1] && rgb[j + 2] == rgba[i];
      if (!same) ++differing;
    }
    EXPECT_EQ(differing, 0u);
  }
}

TEST(PdfiumBitmap, OneByteFillsKeepToTheRectangleAndLeaveThePadding) {
  const Pdfium& p = api();
  struct Case {
    int format;
    int bytes;
    FPDF_DWORD color;
    std::uint8_t expected;  // every colour byte of a filled pixel
  } cases[] = {{FPDFBitmap_BGR, 3, 0xFFFFFFFF, 0xFF},
               {FPDFBitmap_BGR, 3, 0xFF000000, 0x00},
               {FPDFBitmap_BGRA, 4, 0xFFFFFFFF, 0xFF},
               {FPDFBitmap_Gray, 1, 0xFF808080, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Rows of 4 pixels in a stride of 20 bytes: the padding is not the bitmap's.
    for (int stride : {4 * c.bytes, 20}) {
      SCOPED_TRACE(stride);
      std::vector<std::uint8_t> own(static_cast<size_t>(stride) * 3, 0x11);
      fpdf_bitmap_t__* bitmap = p.FPDFBitmap_CreateEx(4, 3, c.format, own.data(), stride);
      ASSERT_NE(bitmap, nullptr);
      EXPECT_TRUE(p.FPDFBitmap_FillRect(bitmap, 0, 0, 4, 3, c.color));
      EXPECT_TRUE(p.FPDFBitmap_FillRect(bitmap, 1, 1, 2, 1, 0xFF0000FF));
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < stride; ++x) {
          const std::uint8_t got = own[static_cast<size_t>(y) * stride + x];
          const bool inside = x < 4 * c.bytes;
          const bool blue = y == 1 && x / c.bytes >= 1 && x / c.bytes <= 2;
          if (!inside) {
            EXPECT_EQ(got, 0x11) << x << "," << y;
          } else if (!blue) {
            EXPECT_EQ(got, c.format == FPDFBitmap_BGRA && x % 4 == 3 ? 0xFF : c.expected) << x << "," << y;
          }
        }
      }
      p.FPDFBitmap_Destroy(bitmap);
    }
  }
}

TEST(PdfiumRender, PageContentGoesOverTheBitmapWhereTheMatrixAndClipPutIt) {
  const Pdfium& p = api();
  const std::string bytes = cairo_pdf(200, 100, 1, [](cairo_t* cr, int) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 50, 25, 100, 50);
    cairo_fill(cr);
    // Pixels cut in half by this triangle's slanted edge mix with what lies
    // under them.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 10, 10);
    cairo_line_to(cr, 40, 10);
    cairo_line_to(cr, 10, 40);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  Document document = load(bytes);
  PageHandle page = load_page(document, 0);
  ASSERT_NE(page, nullptr);
  // Under the page: one opaque blue, or blue with a green band (no single colour).
  int edge_blue = -1;
  for (bool banded : {false, true}) {
    SCOPED_TRACE(banded);
    Bitmap bitmap(p.FPDFBitmap_CreateEx(300, 200, FPDFBitmap_BGRA, nullptr, 0));
    p.FPDFBitmap_FillRect(bitmap.get(), 0, 0, 300, 200, 0xFF0000FF);
    if (banded) p.FPDFBitmap_FillRect(bitmap.get(), 0, 140, 300, 20, 0xFF00FF00);
    // The page at (100, 100); the clip keeps only its left half.
    const FS_MATRIX matrix{1, 0, 0, 1, 100, 100};
    const FS_RECTF clip{0, 0, 200, 200};
    p.FPDF_RenderPageBitmapWithMatrix(bitmap.get(), page.get(), &matrix, &clip, 0);
    const int stride = p.FPDFBitmap_GetStride(bitmap.get());
    auto at = [&](int x, int y) {
      const auto* px = static_cast<const std::uint8_t*>(p.FPDFBitmap_GetBuffer(bitmap.get())) + y * stride + x * 4;
      return std::vector<int>{px[0], px[1], px[2], px[3]};
    };
    // Blue, green, red, alpha bytes.
    const std::vector<int> blue{255, 0, 0, 255}, red{0, 0, 255, 255}, green{0, 255, 0, 255};
    EXPECT_EQ(at(50, 50), blue);     // outside the page
    EXPECT_EQ(at(110, 105), blue);   // the page's bare paper
    EXPECT_EQ(at(180, 130), red);    // the red rectangle
    EXPECT_EQ(at(250, 130), blue);   // clipped away
        EXPECT_EQ(at(110, 150), banded ? green : blue);
    EXPECT_EQ(at(115, 115), (std::vector<int>{0, 0, 0, 255}));
    // A pixel the edge cuts in half: part black, part what was under it,
    // mixed alike whichever way the page was laid over the bitmap.
    const std::vector<int> edge = at(124, 125);
    EXPECT_GT(edge[0], 20);
    EXPECT_LT(edge[0], 235);
    if (edge_blue >= 0) {
      EXPECT_NEAR(edge[0], edge_blue, 2);
    }
    edge_blue = edge[0];
    EXPECT_EQ(edge[2], 0);
    EXPECT_EQ(edge[3], 255);
  }

  // A turning matrix draws nothing.
  Bitmap bitmap(p.FPDFBitmap_CreateEx(300, 200, FPDFBitmap_BGRA, nullptr, 0));
  p.FPDFBitmap_FillRect(bitmap.get(), 0, 0, 300, 200, 0xFF00FF00);
  const FS_MATRIX turned{0, 1, -1, 0, 200, 0};
  p.FPDF_RenderPageBitmapWithMatrix(bitmap.get(), page.get(), &turned, nullptr, 0);
  const auto* buffer = static_cast<const std::uint8_t*>(p.FPDFBitmap_GetBuffer(bitmap.get()));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      ASSERT_EQ(buffer[y * p.FPDFBitmap_GetStride(bitmap.get()) + x * 4 + 1], 255) << x << "," << y;
}

// A page with a blue square annotation and a green filled form field, each
// with its own appearance.
std::string annotated_pdf() {
  const std::string blue = "0 0 1 rg 0 0 40 40 re f";
  const std::string green = "0 1 0 rg 0 0 40 40 re f";
  return one_page_pdf(
      "/MediaBox [0 0 200 100] /Annots [6 0 R 8 0 R]", "",
      {"<< /Type /Annot /Subtype /Square /Rect [20 30 60 70] /AP << /N 7 0 R >> >>",
       stream_object("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", blue),
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (x) /Rect [120 30 160 70] /AP << /N 9 0 R >> >>",
       stream_object("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", green)},
      "/AcroForm << /Fields [8 0 R] >>");
}

TEST(PdfiumRender, AnnotationsOnlyWhenAskedAndFormFieldsNever) {
  const std::string bytes = annotated_pdf();
  Document document = load(bytes);
  ASSERT_NE(document, nullptr);
  PageHandle page = load_page(document, 0);
  ASSERT_NE(page, nullptr);
  auto pixel = [](const std::vector<std::uint8_t>& rgba, int x, int y) {
    const std::uint8_t* px = &rgba[(static_cast<size_t>(y) * 200 + x) * 4];
    return std::vector<int>{px[0], px[1], px[2]};
  };
  const std::vector<int> white{255, 255, 255};
  const auto plain = render_rgba(page.get(), 200, 100);
  EXPECT_EQ(pixel(plain, 40, 50), white);
  EXPECT_EQ(pixel(plain, 140, 50), white);
  const auto annotated = render_rgba(page.get(), 200, 100, FPDF_REVERSE_BYTE_ORDER | FPDF_ANNOT);
  EXPECT_EQ(pixel(annotated, 40, 50), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(pixel(annotated, 140, 50), white);
}

// `pages` pages, each with the label "Name:" in its content and a filled text
// field whose appearance draws `answer` beside it; a hidden field on the
// first page draws "Secret".
std::string filled_form_pdf(int pages, const std::string& answer) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const std::size_t first = objects.size() + 1;
    kids += std::to_string(first) + " 0 R ";
    const std::string annots = i == 0 ? " " + std::to_string(first + 4) + " 0 R" : "";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " + std::to_string(first + 1) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> /Annots [" + std::to_string(first + 2) + " 0 R" +
                      annots + "] >>");
    objects.push_back(stream_object("", text_content(20, 100, "Name:")));
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name" + std::to_string(i) + ") /V (" + answer +
                      ") /F 4 /Rect [58 95 178 115] /AP << /N " + std::to_string(first + 3) + " 0 R >> >>");
    objects.push_back(stream_object("/Type /XObject /Subtype /Form /BBox [0 0 120 20] /Resources << /Font << /F1 3 0 R "
                                    ">> >>",
                                    "/Tx BMC BT /F1 12 Tf 2 5 Td (" + answer + ") Tj ET EMC"));
    if (i == 0) {
      objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (hidden) /V (Secret) /F 2 /Rect [58 50 178 70] "
                        "/AP << /N " + std::to_string(first + 5) + " 0 R >> >>");
      objects.push_back(stream_object(
          "/Type /XObject /Subtype /Form /BBox [0 0 120 20] /Resources << /Font << /F1 3 0 R >> >>",
          "BT /F1 12 Tf 2 5 Td (Secret) Tj ET"));
    }
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return make_pdf(objects);
}

// A filled form's answers are drawn by its fields' appearance streams. A page
// flattened is read and drawn with them where they stand, also when loaded
// again and when read ahead; hidden ones stay out, and a page without any
// has nothing to flatten.
TEST(PdfiumFlatten, FieldAnswersJoinThePageText) {
  const Pdfium& p = api();
  const std::string bytes = filled_form_pdf(4, "Jackie");
  Document document = load(bytes);
  ASSERT_NE(document, nullptr);
  {
    PageHandle page = load_page(document, 0);
    TextPage text(p.FPDFText_LoadPage(page.get()));
    EXPECT_EQ(all_chars(text.get()), u"Name:");
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    PageHandle page = load_page(document, i);
    ASSERT_EQ(p.FPDFPage_Flatten(page.get(), FLAT_NORMALDISPLAY), FLATTEN_SUCCESS);
    page = load_page(document, i);
    TextPage text(p.FPDFText_LoadPage(page.get()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(all_chars(text.get()), u"Name: Jackie");
  }
  PageHandle first = load_page(document, 0);
  const auto drawn = render_rgba(first.get(), 300, 200);
  bool dark = false;
  for (int y = 88; y < 100 && !dark; ++y)
    for (int x = 60; x < 100 && !dark; ++x) dark = drawn[(static_cast<size_t>(y) * 300 + x) * 4] < 128;
  EXPECT_TRUE(dark) << "the answer is drawn with the flattened page";

  const std::string plain = one_page_pdf("/MediaBox [0 0 300 200]", text_content(20, 100, "Name:"));
  Document bare = load(plain);
  PageHandle page = load_page(bare, 0);
  EXPECT_EQ(p.FPDFPage_Flatten(page.get(), FLAT_NORMALDISPLAY), FLATTEN_NOTHINGTODO);
  EXPECT_EQ(p.FPDFPage_Flatten(page.get(), 7), FLATTEN_FAIL);
}

// A document's stop check is asked while a page is read or drawn; once it
// answers, the reading gives no text page and the drawing stops short. Pages
// read ahead ask it too.
TEST(PdfiumStop, ReadingAndDrawingEndWhenTheCheckSays) {
  using StopCheck = void (*)(FPDF_DOCUMENT, QVPDF_STOP_CHECK, void*);
  const std::string path = api().path;  // loaded and set up
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  const auto set_stop = library ? reinterpret_cast<StopCheck>(::dlsym(library, "QVPDF_SetStopCheck")) : nullptr;
  if (set_stop == nullptr && std::getenv("QUORVANTA_PDFIUM") != nullptr) {
    GTEST_SKIP() << "PDFium reads and draws each page to its end";
  }
  ASSERT_NE(set_stop, nullptr);
  std::string busy;
  for (int i = 0; i < 20000; ++i) busy += "q 1 0 0 1 0 0 cm Q\n";
  const std::string content = busy + "0 0 0 rg 0 0 200 100 re f " + text_content(20, 50, "Hello");
  const std::string bytes = make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
                                      "/Resources << /Font << /F1 5 0 R >> >> >>",
                                      stream_object("", content),
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
                                      "/Resources << /Font << /F1 5 0 R >> >> >>"});
  struct Counter {
    std::atomic<int> asked{0};
    int answer_after = 0;
  };
  const auto stop = [](void* data) {
    auto* counter = static_cast<Counter*>(data);
    return ++counter->asked > counter->answer_after ? 1 : 0;
  };
  for (const int after : {0, 50}) {
    SCOPED_TRACE(after);
    Counter counter;
    counter.answer_after = after;
    Document document = load(bytes);
    set_stop(document.get(), stop, &counter);
    for (int index : {0, 1}) {
      PageHandle page = load_page(document, index);
      EXPECT_EQ(TextPage(api().FPDFText_LoadPage(page.get())), nullptr);
      const auto drawn = render_rgba(page.get(), 200, 100);
      EXPECT_EQ(drawn[(50 * 200 + 100) * 4], 255) << "the black square at the end is not drawn";
    }
    EXPECT_GT(counter.asked.load(), after);
  }
  Document plain = load(bytes);
  PageHandle page = load_page(plain, 0);
  TextPage text(api().FPDFText_LoadPage(page.get()));
  EXPECT_EQ(all_chars(text.get()), u"Hello");
  EXPECT_EQ(render_rgba(page.get(), 200, 100)[(50 * 200 + 100) * 4], 0);
}

TEST(PdfiumText, HelloWithOriginsBoxesAndSize) {
  const Pdfium& p = api();
  const std::string bytes = one_page_pdf("/MediaBox [0 0 300 200]", text_content(72, 100, "Hello"));
  Document document = load(bytes);
  PageHandle page = load_page(document, 0);
  ASSERT_NE(page, nullptr);
  TextPage text(p.FPDFText_LoadPage(page.get()));
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(p.FPDFText_CountChars(text.get()), 5);
  EXPECT_EQ(all_chars(text.get()), u"Hello");
  // Helvetica advances: H 722, e 556, l 222, l 222, o 556 thousandths of 12 pt.
  const double advances[] = {0, 8.664, 6.672, 2.664, 2.664};
  double expected_x = 72;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    expected_x += advances[i];
    double x = 0, y = 0;
    ASSERT_TRUE(p.FPDFText_GetCharOrigin(text.get(), i, &x, &y));
    EXPECT_NEAR(x, expected_x, 0.5);
    EXPECT_NEAR(y, 100, 0.5);
    double left = 0, right = 0, bottom = 0, top = 0;
    ASSERT_TRUE(p.FPDFText_GetCharBox(text.get(), i, &left, &right, &bottom, &top));
    EXPECT_NEAR(left, expected_x, 0.5);
    EXPECT_GT(right, left);
    EXPECT_LT(bottom, 100.5);
    EXPECT_GT(top, 106);
    EXPECT_LT(top, 113);
    FS_MATRIX m{};
    ASSERT_TRUE(p.FPDFText_GetMatrix(text.get(), i, &m));
    EXPECT_NEAR(p.FPDFText_GetFontSize(text.get(), i) * m.d, 12, 0.01);
  }
  EXPECT_FALSE(p.FPDFText_GetCharOrigin(text.get(), 5, nullptr, nullptr));
  EXPECT_EQ(p.FPDFText_GetUnicode(text.get(), 99), 0u);
}

TEST(PdfiumText, HelloInAnEmbeddedFont) {
  const Pdfium& p = api();
  const std::string bytes = cairo_pdf(300, 200, 1, [](cairo_t* cr, int) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, 72, 60);
    cairo_show_text(cr, "Hello");
  });
  Document document = load(bytes);
  PageHandle page = load_page(document, 0);
  ASSERT_NE(page, nullptr);
  TextPage text(p.FPDFText_LoadPage(page.get()));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(all_chars(text.get()), u"Hello");
  double previous_x = 0;
  for (int i = 0; i < p.FPDFText_CountChars(text.get()); ++i) {
    SCOPED_TRACE(i);
    double x = 0, y = 0;
    ASSERT_TRUE(p.FPDFText_GetCharOrigin(text.get(), i, &x, &y));
    if (i == 0) {
      EXPECT_NEAR(x, 72, 0.5);
    } else {
      EXPECT_GT(x, previous_x);
    }
    previous_x = x;
    // 60 from the top of a 200 pt page is 140 from its bottom.
    EXPECT_NEAR(y, 140, 0.5);
    FS_MATRIX m{};
    ASSERT_TRUE(p.FPDFText_GetMatrix(text.get(), i, &m));
    EXPECT_NEAR(p.FPDFText_GetFontSize(text.get(), i) * m.d, 12, 0.01);
  }
}

TEST(PdfiumText, GeneratedSpacesAndLineBreaksInReadingOrder) {
  const std::string content = text_content(72, 150, "Hello world") + " " + text_content(72, 130, "Second line");
  const std::string bytes = one_page_pdf("/MediaBox [0 0 300 200]", content);
  Document document = load(bytes);
  PageHandle page = load_page(document, 0);
  TextPage text(api().FPDFText_LoadPage(page.get()));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(all_chars(text.get()), u"Hello world\r\nSecond line");
}

// Word breaks stand where the glyphs' positions put them, as pdftotext
// finds them. A typeset book hides the spaces it does not want with a
// negative word spacing, so that a space character stands inside a word with
// next to no width: the word goes on unbroken. A gap of a space's width is a
// space, however it was drawn.
TEST(PdfiumText, SpacesWhereTheGlyphsPutThem) {
  struct Case {
    const char* content;
    const char16_t* text;
  } cases[] = {
      {"BT /F1 10 Tf 72 100 Td -2.7 Tw (retur ns) Tj 0 Tw ( true) Tj ET", u"returns true"},
      {"BT /F1 10 Tf 72 100 Td -2.7 Tw (resp ons e) Tj 0 Tw ( st) Tj -2.7 Tw (ruc t) Tj ET", u"response struct"},
      {"BT /F1 10 Tf 72 100 Td -2.7 Tw (Pre face) Tj ET", u"Preface"},
      {"BT /F1 12 Tf 72 100 Td [(Overview) -180 (of) -180 (the)] TJ ET", u"Overview of the"},
      {"BT /F1 12 Tf 72 100 Td (Hello) Tj 31 0 Td (world) Tj ET", u"Hello world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string bytes = one_page_pdf("/MediaBox [0 0 300 200]", c.content);
    Document document = load(bytes);
    PageHandle page = load_page(document, 0);
    TextPage text(api().FPDFText_LoadPage(page.get()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(all_chars(text.get()), c.text);
  }
}

TEST(PdfiumText, TurnedTextHasNoUprightSize) {
  const Pdfium& p = api();
  struct Case {
    const char* matrix;
    bool upright;
  } cases[] = {{"1 0 0 1 72 100", true}, {"0 1 -1 0 150 40", false}, {"-1 0 0 -1 250 150", false},
               {"0 -1 1 0 100 180", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matrix);
    const std::string content = std::string("BT /F1 12 Tf ") + c.matrix + " Tm (Turned) Tj ET";
    const std::string bytes = one_page_pdf("/MediaBox [0 0 300 200]", content);
    Document document = load(bytes);
    PageHandle page = load_page(document, 0);
    TextPage text(p.FPDFText_LoadPage(page.get()));
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(p.FPDFText_CountChars(text.get()), 6);
    FS_MATRIX m{};
    ASSERT_TRUE(p.FPDFText_GetMatrix(text.get(), 0, &m));
    const double size = p.FPDFText_GetFontSize(text.get(), 0) * m.d;
    if (c.upright)
      EXPECT_NEAR(size, 12, 0.01);
    else
      EXPECT_LE(size, 0.01);
  }
}

TEST(PdfiumText, BoundedTextKeepsToTheRectangle) {
  const std::string content = text_content(20, 50, "Inside") + " " + text_content(20, 250, "Outside");
  const std::string bytes = one_page_pdf("/MediaBox [0 0 300 300] /CropBox [0 0 300 150]", content);
  Document document = load(bytes);
  PageHandle page = load_page(document, 0);
  TextPage text(api().FPDFText_LoadPage(page.get()));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(bounded_text(text.get(), 0, 150, 300, 0), u"Inside");
  EXPECT_EQ(bounded_text(text.get(), 0, 300, 300, 200), u"");

  const std::string two = text_content(20, 100, "Alpha beta") + " " + text_content(20, 80, "Gamma");
  const std::string two_bytes = one_page_pdf("/MediaBox [0 0 300 150]", two);
  Document two_doc = load(two_bytes);
  PageHandle two_page = load_page(two_doc, 0);
  TextPage two_text(api().FPDFText_LoadPage(two_page.get()));
  EXPECT_EQ(bounded_text(two_text.get(), 0, 150, 300, 0), u"Alpha beta\r\nGamma");
  // Only the first word's box centres lie left of x = 50.
  EXPECT_EQ(bounded_text(two_text.get(), 0, 150, 50, 90), u"Alpha");
  // A line whose last word stands outside still ends before the next line.
  EXPECT_EQ(bounded_text(two_text.get(), 0, 150, 50, 0), u"Alpha\r\nGam");
  // A short buffer takes what fits.
  unsigned short buffer[3] = {};
  EXPECT_EQ(api().FPDFText_GetBoundedText(two_text.get(), 0, 150, 300, 0, buffer, 3), 3);
  EXPECT_EQ(buffer[0], u'A');
  EXPECT_EQ(buffer[2], u'p');
}

// Text pages of one thread share their storage from page to page: each one
// still holds its own page's characters only, whatever was open or closed
// before it.
TEST(PdfiumText, EachTextPageHoldsItsOwnCharacters) {
  std::string long_line;
  for (int i = 0; i < 40; ++i) long_line += "Long line " + std::to_string(i) + " ";
  const std::string long_bytes = one_page_pdf("/MediaBox [0 0 3000 200]", text_content(10, 100, long_line, 6));
  const std::string short_bytes = one_page_pdf("/MediaBox [0 0 300 200]", text_content(72, 100, "Short"));
  Document long_doc = load(long_bytes);
  Document short_doc = load(short_bytes);
  PageHandle long_page = load_page(long_doc, 0);
  PageHandle short_page = load_page(short_doc, 0);
  {
    TextPage first(api().FPDFText_LoadPage(long_page.get()));
    ASSERT_NE(first, nullptr);
    ASSERT_GT(api().FPDFText_CountChars(first.get()), 400);
  }
  TextPage after_close(api().FPDFText_LoadPage(short_page.get()));
  EXPECT_EQ(all_chars(after_close.get()), u"Short");
  TextPage open_together(api().FPDFText_LoadPage(long_page.get()));
  TextPage second_short(api().FPDFText_LoadPage(short_page.get()));
  EXPECT_EQ(all_chars(second_short.get()), u"Short");
  after_close.reset();
  EXPECT_EQ(all_chars(second_short.get()), u"Short");
  EXPECT_GT(api().FPDFText_CountChars(open_together.get()), 400);
  EXPECT_EQ(bounded_text(second_short.get(), 0, 200, 300, 0), u"Short");
}

// Nine pages, each reading "Page k" (objects 4 and 5 are page 1, 6 and 7
// page 2, ...). From object `first_wrong` on, the cross-reference table gives
// wrong offsets, so the table has to be rebuilt from the body when one of
// those objects is first read; 0 keeps the table right.
std::string numbered_pages_pdf(int first_wrong) {
  constexpr int kPages = 9;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int k = 1; k <= kPages; ++k) {
    const int page_object = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(page_object) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " +
                      std::to_string(page_object + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back(stream_object("", text_content(72, 100, "Page " + std::to_string(k))));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  std::string bytes = make_pdf(objects);
  if (first_wrong > 0) {
    // Entries are 20 bytes each, after the one of object 0.
    const std::size_t table = bytes.find("\n0000000000 65535 f \n") + 1;
    for (int object = first_wrong; object <= static_cast<int>(objects.size()); ++object)
      bytes.replace(table + 20 * static_cast<std::size_t>(object), 10, "0000000001");
  }
  return bytes;
}

// Whatever order pages are asked for in, and however many text pages are open
// at once, each text page holds its own page's characters, also when the
// document's cross-reference table had to be rebuilt; closing a document with
// pages never asked for leaves nothing behind.
TEST(PdfiumText, PagesInAnyOrderGiveTheirOwnText) {
  const Pdfium& p = api();
  const std::vector<std::vector<int>> orders = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, {1, 1, 2, 2, 3, 3}, {1, 5, 2, 9, 3, 4},
      {2, 4, 6, 8},                {1},                         {3, 2},             {1, 2, 3, 9, 1, 2}};
  // Right; wrong from page 5 on; wrong throughout.
  for (const int broken : {0, 12, 1}) {
    const std::string bytes = numbered_pages_pdf(broken);
    for (const bool keep_open : {false, true}) {
      for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(testing::Message() << "broken " << broken << ", keep open " << keep_open << ", first page "
                                        << order.front() << ", " << order.size() << " pages");
        Document document = load(bytes);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(p.FPDF_GetPageCount(document.get()), 9);
        std::vector<PageHandle> pages;
        std::vector<TextPage> texts;
        for (const int k : order) {
          pages.push_back(load_page(document, k - 1));
          ASSERT_NE(pages.back(), nullptr);
          TextPage text(p.FPDFText_LoadPage(pages.back().get()));
          ASSERT_NE(text, nullptr);
          const std::string expected = "Page " + std::to_string(k);
          EXPECT_EQ(all_chars(text.get()), std::u16string(expected.begin(), expected.end()));
          double x = 0, y = 0;
          ASSERT_TRUE(p.FPDFText_GetCharOrigin(text.get(), 0, &x, &y));
          EXPECT_NEAR(x, 72, 0.5);
          EXPECT_NEAR(y, 100, 0.5);
          if (keep_open) texts.push_back(std::move(text));
          // Rendering between text pages, as the engine does, lets the pages
          // made ahead come in.
          ASSERT_FALSE(render_rgba(pages.back().get(), 300, 200).empty());
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const std::string expected = "Page " + std::to_string(order[i]);
          EXPECT_EQ(all_chars(texts[i].get()), std::u16string(expected.begin(), expected.end()));
        }
      }
    }
  }
}

// Page 3's content object is given twice: the table points at "Page 3", a
// later copy in the body reads "Other 3". Page 2's content has a wrong offset,
// so reading it rebuilds the table from the body, and from then on the later
// copy counts: read in order, page 3 reads "Other 3", as one document read
// from start to end gives it.
TEST(PdfiumText, PagesReadAfterARebuiltTableFollowIt) {
  const Pdfium& p = api();
  std::string bytes = numbered_pages_pdf(0);
  bytes.insert(bytes.find("\nxref\n") + 1,
               "9 0 obj\n" + stream_object("", text_content(72, 100, "Other 3")) + "\nendobj\n");
  const std::size_t xref = bytes.find("\nxref\n") + 1;
  const std::size_t entries = bytes.find("\n0000000000 65535 f \n") + 1;
  bytes.replace(entries + 20 * 7, 10, "0000000001");
  const std::size_t startxref = bytes.rfind("startxref\n") + 10;
  bytes.replace(startxref, bytes.find('\n', startxref) - startxref, std::to_string(xref));
  for (int round = 0; round < 3; ++round) {
    Document document = load(bytes);
    ASSERT_NE(document, nullptr);
    for (int k = 1; k <= 9; ++k) {
      PageHandle page = load_page(document, k - 1);
      ASSERT_NE(page, nullptr);
      TextPage text(p.FPDFText_LoadPage(page.get()));
      ASSERT_NE(text, nullptr);
      const std::string expected = (k == 3 ? "Other " : "Page ") + std::to_string(k);
      EXPECT_EQ(all_chars(text.get()), std::u16string(expected.begin(), expected.end())) << "page " << k;
      ASSERT_FALSE(render_rgba(page.get(), 300, 200).empty());
    }
  }
}

TEST(PdfiumText, RotatedPageMeasuresInPageSpace) {
  const Pdfium& p = api();
  const std::string bytes = one_page_pdf("/MediaBox [0 0 612 792] /Rotate 90", text_content(72, 700, "Hi"));
  Document document = load(bytes);
  PageHandle page = load_page(document, 0);
  TextPage text(p.FPDFText_LoadPage(page.get()));
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(p.FPDFText_CountChars(text.get()), 2);
  double x = 0, y = 0;
  ASSERT_TRUE(p.FPDFText_GetCharOrigin(text.get(), 0, &x, &y));
  EXPECT_NEAR(x, 72, 0.5);
  EXPECT_NEAR(y, 700, 0.5);
  EXPECT_EQ(bounded_text(text.get(), 0, 792, 612, 0), u"Hi");
}

// Our library promises that distinct documents may be drawn on several threads
// at once; the drawings must be the ones a single thread makes, and the
// sanitizer build watches the memory of it all.
TEST(PdfiumThreads, DocumentsDrawnSideBySideMatchTheirDrawingAlone) {
  const std::string path = api().path;  // loaded and set up
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  auto promise = reinterpret_cast<int (*)()>(::dlsym(library, "QVPDF_ThreadSafeDocuments"));
  ::dlclose(library);
  if (promise == nullptr) GTEST_SKIP() << "PDFium itself makes no promise for threads";
  ASSERT_NE(promise(), 0);

  const char* faces[] = {"sans-serif", "serif", "monospace", "sans-serif"};
  std::vector<std::string> documents;
  for (int d = 0; d < 4; ++d) {
    documents.push_back(cairo_pdf(200, 200, 1, [&](cairo_t* cr, int) {
      cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 200, 200);
      cairo_pattern_add_color_stop_rgb(gradient, 0, 0.1 * d, 0.2, 0.8);
      cairo_pattern_add_color_stop_rgb(gradient, 1, 0.9, 0.7, 0.1 * d);
      cairo_set_source(cr, gradient);
      cairo_rectangle(cr, 0, 0, 200, 90);
      cairo_fill(cr);
      cairo_pattern_destroy(gradient);
      cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 37, 23);
      unsigned char* data = cairo_image_surface_get_data(image);
      for (int i = 0; i < cairo_image_surface_get_stride(image) * 23; ++i)
        data[i] = static_cast<unsigned char>(i * (d + 3));
      cairo_surface_mark_dirty(image);
      cairo_scale(cr, 2.5, 2.5);
      cairo_set_source_surface(cr, image, 4, 40);
      cairo_paint(cr);
      cairo_surface_destroy(image);
      cairo_identity_matrix(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_select_font_face(cr, faces[d], CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 18);
      cairo_move_to(cr, 10, 190);
      cairo_show_text(cr, ("Page check " + std::to_string(d)).c_str());
    }));
  }
  auto draw = [&](size_t d) {
    Document document = load(documents[d]);
    if (document == nullptr) return std::vector<std::uint8_t>();
    PageHandle page = load_page(document, 0);
    if (page == nullptr) return std::vector<std::uint8_t>();
    return render_rgba(page.get(), 256, 256);
  };
  std::vector<std::vector<std::uint8_t>> alone;
  for (size_t d = 0; d < documents.size(); ++d) {
    alone.push_back(draw(d));
    ASSERT_EQ(alone.back().size(), 256u * 256 * 4);
  }
  std::atomic<int> differing{0};
  {
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (size_t round = 0; round < 12; ++round) {
          const size_t d = (t + round) % documents.size();
          if (draw(d) != alone[d]) ++differing;
        }
      });
    }
  }
  EXPECT_EQ(differing.load(), 0);
}

// Rounds of the engine's whole use of a document; the leak checker of the
// sanitizer build fails the program if any of it is left behind.
TEST(PdfiumRounds, LoadRenderAndExtractRepeatedly) {
  const Pdfium& p = api();
  const std::string bytes = cairo_pdf(200, 150, 2, [](cairo_t* cr, int page) {
    cairo_set_source_rgb(cr, 0, 0, 0.6);
    cairo_rectangle(cr, 10, 10, 60 + page * 10, 30);
    cairo_fill(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14);
    cairo_move_to(cr, 20, 100);
    cairo_show_text(cr, "Round trip text");
  });
  for (int round = 0; round < 100; ++round) {
    Document document = load(bytes);
    ASSERT_NE(document, nullptr);
    FPDF_FORMHANDLE form = p.FPDFDOC_InitFormFillEnvironment(document.get(), nullptr);
    for (int i = 0; i < p.FPDF_GetPageCount(document.get()); ++i) {
      PageHandle page = load_page(document, i);
      ASSERT_NE(page, nullptr);
      ASSERT_FALSE(render_rgba(page.get(), 100, 75).empty());
      TextPage text(p.FPDFText_LoadPage(page.get()));
      ASSERT_NE(text, nullptr);
      ASSERT_GT(p.FPDFText_CountChars(text.get()), 10);
    }
    p.FPDFDOC_ExitFormFillEnvironment(form);
  }
}

}  // namespace
}  // namespace quorvanta::pdfium_testing
