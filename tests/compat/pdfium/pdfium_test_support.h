// Shared pieces of the libpdfium.so tests: the library bound at run time (the
// one named by QUORVANTA_PDFIUM, else the one built here), small PDFs written
// by hand or drawn with cairo, and RAII holders for the C handles.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compat/pdfium/fpdf_interface.h"
#include "quorvanta_test_paths.h"

namespace quorvanta::pdfium_testing {

#define QV_PDFIUM_FUNCTIONS(X)                                                                              \
  X(FPDF_InitLibraryWithConfig)                                                                             \
  X(FPDF_InitLibrary) X(FPDF_DestroyLibrary) X(FPDF_LoadMemDocument64) X(FPDF_GetLastError)                 \
  X(FPDF_GetPageCount) X(FPDF_CloseDocument) X(FPDF_GetFormType) X(FPDFDOC_InitFormFillEnvironment)         \
  X(FPDFDOC_ExitFormFillEnvironment) X(FPDF_LoadPage) X(FPDF_ClosePage) X(FPDF_GetPageWidthF)               \
  X(FPDF_GetPageHeightF) X(FPDFBitmap_CreateEx) X(FPDFBitmap_FillRect) X(FPDFBitmap_GetWidth)               \
  X(FPDFBitmap_GetHeight) X(FPDFBitmap_GetFormat) X(FPDFBitmap_GetStride) X(FPDFBitmap_GetBuffer)           \
  X(FPDFBitmap_Destroy) X(FPDF_RenderPageBitmapWithMatrix) X(FPDFText_LoadPage) X(FPDFText_ClosePage)       \
  X(FPDFText_CountChars) X(FPDFText_GetUnicode) X(FPDFText_GetCharOrigin) X(FPDFText_GetCharBox)            \
  X(FPDFText_GetFontSize) X(FPDFText_GetMatrix) X(FPDFText_GetBoundedText) X(FPDFPage_Flatten)

// Every entry point the PDF engine resolves, bound from one library.
struct Pdfium {
#define QV_MEMBER(name) decltype(&::name) name = nullptr;
  QV_PDFIUM_FUNCTIONS(QV_MEMBER)
#undef QV_MEMBER
  std::string path;

  static std::string library_path() {
    const char* named = std::getenv("QUORVANTA_PDFIUM");
    if (named != nullptr && *named != '\0') return named;
    return std::string(QV_TEST_BINARY_DIR) + "/bin/libpdfium.so";
  }

  // Bound and initialised once per test program; the library stays loaded.
  static const Pdfium& get() {
    static const Pdfium bound = [] {
      Pdfium p;
      p.path = library_path();
      void* handle = ::dlopen(p.path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
#define QV_BIND(name)                                                          \
  p.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));        \
  if (p.name == nullptr) throw std::runtime_error("missing entry point " #name);
      QV_PDFIUM_FUNCTIONS(QV_BIND)
#undef QV_BIND
      FPDF_LIBRARY_CONFIG config{};
      config.version = 2;
      p.FPDF_InitLibraryWithConfig(&config);
      return p;
    }();
    return bound;
  }
};

inline const Pdfium& api() { return Pdfium::get(); }

struct DocumentCloser {
  void operator()(fpdf_document_t__* d) const { api().FPDF_CloseDocument(d); }
};
struct PageCloser {
  void operator()(fpdf_page_t__* p) const { api().FPDF_ClosePage(p); }
};
struct TextPageCloser {
  void operator()(fpdf_textpage_t__* t) const { api().FPDFText_ClosePage(t); }
};
struct BitmapCloser {
  void operator()(fpdf_bitmap_t__* b) const { api().FPDFBitmap_Destroy(b); }
};
using Document = std::unique_ptr<fpdf_document_t__, DocumentCloser>;
using PageHandle = std::unique_ptr<fpdf_page_t__, PageCloser>;
using TextPage = std::unique_ptr<fpdf_textpage_t__, TextPageCloser>;
using Bitmap = std::unique_ptr<fpdf_bitmap_t__, BitmapCloser>;

// The bytes must outlive the document: the library reads them in place.
inline Document load(const std::string& bytes, const char* password = nullptr) {
  return Document(api().FPDF_LoadMemDocument64(bytes.data(), bytes.size(), password));
}

inline PageHandle load_page(const Document& document, int index) {
  return PageHandle(api().FPDF_LoadPage(document.get(), index));
}

// A PDF from the bodies of objects 1..n (object 1 is the catalog), with a
// correct cross-reference table.
inline std::string make_pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline std::string stream_object(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page PDF whose page dictionary carries `page_entries` and whose
// content stream is `content` (Helvetica available as /F1).
inline std::string one_page_pdf(const std::string& page_entries, const std::string& content,
                                const std::vector<std::string>& extra_objects = {},
                                const std::string& catalog_entries = "") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> " + page_entries + " >>",
      stream_object("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  objects.insert(objects.end(), extra_objects.begin(), extra_objects.end());
  return make_pdf(objects);
}

// A PDF drawn with cairo, one call of `draw` per page (points, top-left origin).
inline std::string cairo_pdf(double width, double height, int pages, const std::function<void(cairo_t*, int)>& draw) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out, width, height);
  cairo_t* cr = cairo_create(surface);
  for (int page = 0; page < pages; ++page) {
    draw(cr, page);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

// Renders the page into a white W x H BGRA bitmap and returns the bytes as
// R, G, B, A rows. Without `scale` the page is stretched to fill the bitmap,
// the way the PDF engine does it; with it, points are scaled by it both ways.
inline std::vector<std::uint8_t> render_rgba(fpdf_page_t__* page, int w, int h, int flags = FPDF_REVERSE_BYTE_ORDER,
                                             double scale = 0) {
  const Pdfium& p = api();
  Bitmap bitmap(p.FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRA, nullptr, 0));
  EXPECT_NE(bitmap, nullptr);
  if (!bitmap) return {};
  p.FPDFBitmap_FillRect(bitmap.get(), 0, 0, w, h, 0xFFFFFFFF);
  const FS_MATRIX matrix{static_cast<float>(scale > 0 ? scale : w / p.FPDF_GetPageWidthF(page)), 0, 0,
                         static_cast<float>(scale > 0 ? scale : h / p.FPDF_GetPageHeightF(page)), 0, 0};
  const FS_RECTF clip{0, 0, static_cast<float>(w), static_cast<float>(h)};
  p.FPDF_RenderPageBitmapWithMatrix(bitmap.get(), page, &matrix, &clip, flags);
  const int stride = p.FPDFBitmap_GetStride(bitmap.get());
  const auto* buffer = static_cast<const std::uint8_t*>(p.FPDFBitmap_GetBuffer(bitmap.get()));
  std::vector<std::uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) pixels.insert(pixels.end(), buffer + y * stride, buffer + y * stride + w * 4);
  return pixels;
}

}  // namespace quorvanta::pdfium_testing
