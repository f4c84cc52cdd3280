// The objects behind the opaque handles of the C interface, shared by the
// document, rendering and text parts of the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compat/pdfium/fpdf_interface.h"

class Annot;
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

// The inverse of the page's default matrix at 72 dpi with a top-left origin.
DisplayToUser display_to_user(::Page& page);

// Opens a document over bytes the caller keeps alive; reports through
// `reconstructed` when poppler has to rebuild its cross-reference table.
std::unique_ptr<PDFDoc> open_document(const char* data, std::size_t size, const std::optional<std::string>& password,
                                      std::atomic<bool>& reconstructed);

// The annotations a page's drawing and text include: none, or those a
// flattening for the screen or for print keeps.
enum class Annotations : int { None = -1, Display = FLAT_NORMALDISPLAY, Print = FLAT_PRINT };

// Whether `annot` is kept by `use`: never a hidden one, nor one the screen
// or the printer does not show.
bool annotation_kept(Annot* annot, Annotations use);

// poppler's abort check over a document's stop check.
bool stop_requested(void* document);

// Makes page texts ahead of the caller (pdfium_text.cpp).
class TextAhead;
struct TextAheadStop {
  void operator()(TextAhead* ahead) const;
};

}  // namespace quorvanta::pdfium

struct fpdf_document_t__ {
  std::unique_ptr<PDFDoc> doc;
  // What opened it, for the private copy that makes page texts ahead.
  const char* data = nullptr;
  std::size_t size = 0;
  std::optional<std::string> password;
  std::atomic<bool> reconstructed{false};
  std::unique_ptr<quorvanta::pdfium::TextAhead, quorvanta::pdfium::TextAheadStop> text_ahead;
  // Pages flattened (1-based numbers) and how; and the way of the last
  // flattening, which pages made ahead follow.
  std::map<int, quorvanta::pdfium::Annotations> flattened;
  std::atomic<int> last_flattening{static_cast<int>(quorvanta::pdfium::Annotations::None)};
  // The caller's stop check (QVPDF_SetStopCheck); none by default.
  QVPDF_STOP_CHECK stop = nullptr;
  void* stop_data = nullptr;
  bool stopped() const { return stop != nullptr && stop(stop_data) != 0; }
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
  quorvanta::pdfium::Annotations annotations() const;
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
