// The objects behind the opaque handles of the C interface, shared by the
// document, rendering and text parts of the library.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compat/pdfium/fpdf_interface.h"

class PDFDoc;
class Page;
class SplashOutputDev;

namespace quorvanta::pdfium {

// Records the calling thread's last failure for FPDF_GetLastError.
void set_last_error(unsigned long code);

// Sets poppler's global state up once; later calls do nothing.
void ensure_initialised();

// A point or vector in the page's own coordinate space (y up).
struct UserPoint {
  double x = 0;
  double y = 0;
};

// Maps top-left-origin points of the displayed page (rotation applied) back to
// the page's own coordinates.
struct DisplayToUser {
  double m[6] = {1, 0, 0, 1, 0, 0};
  UserPoint point(double x, double y) const { return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; }
  UserPoint vector(double x, double y) const { return {m[0] * x + m[2] * y, m[1] * x + m[3] * y}; }
};

}  // namespace quorvanta::pdfium

struct fpdf_document_t__ {
  std::unique_ptr<PDFDoc> doc;
  // Made on first use and kept, so font caches live as long as the document.
  std::unique_ptr<SplashOutputDev> splash;
  std::unique_ptr<SplashOutputDev> splash_transparent;
  ~fpdf_document_t__();
};

struct fpdf_page_t__ {
  fpdf_document_t__* document = nullptr;
  ::Page* page = nullptr;
  int number = 0;  // 1-based, as poppler counts pages
  double width = 0;
  double height = 0;
  quorvanta::pdfium::DisplayToUser to_user;
};

struct fpdf_bitmap_t__ {
  int width = 0;
  int height = 0;
  int format = 0;
  int stride = 0;
  std::uint8_t* buffer = nullptr;
  bool owned = false;
};

struct fpdf_form_handle_t__ {
  fpdf_document_t__* document = nullptr;
};

namespace quorvanta::pdfium {

struct TextChar {
  unsigned int code = 0;
  bool generated = false;
  UserPoint origin;
  double left = 0, right = 0, bottom = 0, top = 0;
  double font_size = 0;
  double cos = 1, sin = 0;
};

// The text of the rectangle last asked for.
struct BoundedText {
  bool valid = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  std::vector<unsigned short> units;
};

}  // namespace quorvanta::pdfium

struct fpdf_textpage_t__ {
  std::vector<quorvanta::pdfium::TextChar> chars;
  quorvanta::pdfium::BoundedText bounded;
};
