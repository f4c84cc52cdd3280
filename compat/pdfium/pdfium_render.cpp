// Bitmaps and page rendering through poppler's Splash rasteriser.
#include <Annot.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "compat/pdfium/pdfium_objects.h"

namespace {

int bytes_per_pixel(int format) {
  switch (format) {
    case FPDFBitmap_Gray:
      return 1;
    case FPDFBitmap_BGR:
      return 3;
    case FPDFBitmap_BGRx:
    case FPDFBitmap_BGRA:
      return 4;
    default:
      return 0;
  }
}

std::uint8_t luminance(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

// Annotations are drawn only when asked for, form widgets never, unless the
// page was flattened: then what the flattening kept is part of the page.
bool draw_annotations(Annot* annot, void*) { return annot != nullptr && annot->getType() != Annot::typeWidget; }
bool draw_no_annotation(Annot*, void*) { return false; }
bool draw_flattened(Annot* annot, void* use) {
  return quorvanta::pdfium::annotation_kept(annot, *static_cast<const quorvanta::pdfium::Annotations*>(use));
}

// Pixel rectangle [x0, x1) x [y0, y1).
struct PixelRect {
  long x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  PixelRect meet(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// The resolution a scale stands for. A float scale carries the resolution
// only to about seven digits (300 dpi arrives as 299.99999); rounded to a
// thousandth of a dot per inch, glyphs are placed as at the intended one.
double resolution(double scale) { return std::round(72.0 * scale * 1000.0) / 1000.0; }

bool whole_pixels(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

// Whether every pixel of `area` holds the same opaque colour; if so, gives it
// as red, green, blue. The first row is checked pixel by pixel, the others
// against it.
bool uniform_opaque(const fpdf_bitmap_t__& bitmap, const PixelRect& area, bool rgba_order, std::uint8_t rgb[3]) {
  const int bpp = bytes_per_pixel(bitmap.format);
  const std::uint8_t* first = bitmap.buffer + area.y0 * bitmap.stride + area.x0 * bpp;
  if (bitmap.format == FPDFBitmap_BGRA && first[3] != 255) return false;
  // The pad byte of BGRx carries nothing, so BGRx rows are compared by colour.
  const int compared = bitmap.format == FPDFBitmap_BGRx ? 3 : bpp;
  const std::uint8_t* px = first;
  for (long x = area.x0; x < area.x1; ++x, px += bpp)
    if (std::memcmp(px, first, static_cast<size_t>(compared)) != 0) return false;
  const size_t row_bytes = static_cast<size_t>(area.x1 - area.x0) * bpp;
  for (long y = area.y0 + 1; y < area.y1; ++y) {
    const std::uint8_t* row = bitmap.buffer + y * bitmap.stride + area.x0 * bpp;
    if (bitmap.format == FPDFBitmap_BGRx) {
      for (size_t i = 0; i < row_bytes; i += 4)
        if (std::memcmp(row + i, first, 3) != 0) return false;
    } else if (std::memcmp(row, first, row_bytes) != 0) {
      return false;
    }
  }
  if (bitmap.format == FPDFBitmap_Gray) {
    rgb[0] = rgb[1] = rgb[2] = first[0];
  } else {
    rgb[0] = rgba_order ? first[0] : first[2];
    rgb[1] = first[1];
    rgb[2] = rgba_order ? first[2] : first[0];
  }
  return true;
}

// Copies an opaque row of RGB8 pixels into four-byte pixels in blue, green,
// red order, or red, green, blue for the reverse byte order.
void copy_opaque_row(const unsigned char* src, std::uint8_t* dst, int width, bool rgba_order) {
  if (rgba_order) {
    for (int x = 0; x < width; ++x) {
      dst[4 * x] = src[3 * x];
      dst[4 * x + 1] = src[3 * x + 1];
      dst[4 * x + 2] = src[3 * x + 2];
      dst[4 * x + 3] = 0xFF;
    }
  } else {
    for (int x = 0; x < width; ++x) {
      dst[4 * x] = src[3 * x + 2];
      dst[4 * x + 1] = src[3 * x + 1];
      dst[4 * x + 2] = src[3 * x];
      dst[4 * x + 3] = 0xFF;
    }
  }
}

// Lays the rendered slice over the caller's pixels: Splash keeps colours
// unpremultiplied beside a coverage plane, so each pixel is mixed with what
// lies under it by its coverage.
void lay_over(const SplashBitmap& slice, fpdf_bitmap_t__& target, const PixelRect& area, bool rgba_order,
              bool opaque) {
  // Splash rounds the slice's size on its own; nothing lands outside the area.
  const long left = area.x0, top = area.y0;
  const int width = static_cast<int>(std::min<long>(slice.getWidth(), area.x1 - area.x0));
  const int height = static_cast<int>(std::min<long>(slice.getHeight(), area.y1 - area.y0));
  const int bpp = bytes_per_pixel(target.format);
  // Rendered on opaque paper, every pixel is fully covered.
  const unsigned char* alpha_plane = opaque ? nullptr : slice.getAlphaPtr();
  for (int y = 0; y < height; ++y) {
    const unsigned char* src = slice.getDataPtr() + static_cast<std::ptrdiff_t>(y) * slice.getRowSize();
    std::uint8_t* row_start = target.buffer + static_cast<std::ptrdiff_t>(top + y) * target.stride + left * bpp;
    if (alpha_plane == nullptr && bpp == 4) {
      copy_opaque_row(src, row_start, width, rgba_order);
      continue;
    }
    // Three bytes a pixel in red, green, blue order are Splash's own rows.
    if (alpha_plane == nullptr && bpp == 3 && rgba_order) {
      std::memcpy(row_start, src, static_cast<size_t>(width) * 3);
      continue;
    }
    const unsigned char* alpha = alpha_plane ? alpha_plane + static_cast<std::ptrdiff_t>(y) * slice.getWidth() : nullptr;
    std::uint8_t* dst = row_start;
    for (int x = 0; x < width; ++x, src += 3, dst += bpp) {
      unsigned r = src[0], g = src[1], b = src[2];
      const unsigned a = alpha ? alpha[x] : 255;
      if (a == 0) continue;
      unsigned da = 255;
      if (a != 255) {
        unsigned db, dg, dr;
        if (target.format == FPDFBitmap_Gray) {
          db = dg = dr = dst[0];
        } else if (rgba_order) {
          dr = dst[0], dg = dst[1], db = dst[2];
        } else {
          db = dst[0], dg = dst[1], dr = dst[2];
        }
        if (target.format == FPDFBitmap_BGRA) da = dst[3];
        const unsigned keep = 255 - a;
        r = (r * a + dr * keep + 127) / 255;
        g = (g * a + dg * keep + 127) / 255;
        b = (b * a + db * keep + 127) / 255;
        da = a + (da * keep + 127) / 255;
      }
      switch (target.format) {
        case FPDFBitmap_Gray:
          dst[0] = luminance(r, g, b);
          break;
        case FPDFBitmap_BGR:
          dst[0] = static_cast<std::uint8_t>(rgba_order ? r : b);
          dst[1] = static_cast<std::uint8_t>(g);
          dst[2] = static_cast<std::uint8_t>(rgba_order ? b : r);
          break;
        default:
          dst[0] = static_cast<std::uint8_t>(rgba_order ? r : b);
          dst[1] = static_cast<std::uint8_t>(g);
          dst[2] = static_cast<std::uint8_t>(rgba_order ? b : r);
          dst[3] = static_cast<std::uint8_t>(target.format == FPDFBitmap_BGRA ? da : 255);
          break;
      }
    }
  }
}

// The buffer of the last bitmap destroyed, kept for the next one of the same
// size: a caller renders page after page at one size, and a fresh buffer of
// tens of megabytes costs a page fault per 4 KiB.
class SpareBuffer {
 public:
  std::uint8_t* take(size_t bytes) {
    std::lock_guard lock(mutex_);
    if (buffer_ == nullptr || bytes_ != bytes) return nullptr;
    return std::exchange(buffer_, nullptr);
  }
  void give(std::uint8_t* buffer, size_t bytes) {
    std::lock_guard lock(mutex_);
    std::free(buffer_);
    buffer_ = buffer;
    bytes_ = bytes;
  }

 private:
  std::mutex mutex_;
  std::uint8_t* buffer_ = nullptr;
  size_t bytes_ = 0;
};

SpareBuffer& spare() {
  // Never destroyed: bitmaps may be released while the process exits.
  static SpareBuffer* instance = new SpareBuffer;
  return *instance;
}

}  // namespace

extern "C" {

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
  const int bpp = bytes_per_pixel(format);
  if (width <= 0 || height <= 0 || bpp == 0 || stride < 0) return nullptr;
  const long long row = static_cast<long long>(width) * bpp;
  // Stride 0 lets us choose: rows of our own buffers are padded to four
  // bytes, a caller's buffer is taken as tightly packed.
  long long pitch = stride;
  if (stride == 0) pitch = first_scan == nullptr ? (row + 3) / 4 * 4 : row;
  if (pitch < row || pitch > std::numeric_limits<int>::max()) return nullptr;
  const long long total = pitch * height;
  if (total / height != pitch || total > std::numeric_limits<int>::max()) return nullptr;
  try {
    auto* bitmap = new fpdf_bitmap_t__;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->format = format;
    bitmap->stride = static_cast<int>(pitch);
    if (first_scan != nullptr) {
      bitmap->buffer = static_cast<std::uint8_t*>(first_scan);
    } else {
      // Like PDFium's, a new bitmap's pixels are undefined until filled: a
      // kept buffer is handed out as it is.
      bitmap->buffer = spare().take(static_cast<size_t>(total));
      if (bitmap->buffer == nullptr) bitmap->buffer = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
      if (bitmap->buffer == nullptr) {
        delete bitmap;
        return nullptr;
      }
      bitmap->owned = true;
    }
    return bitmap;
  } catch (...) {
    return nullptr;
  }
}

FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color) {
  if (bitmap == nullptr) return 0;
  const PixelRect rect =
      PixelRect{left, top, static_cast<long>(left) + width, static_cast<long>(top) + height}.meet(
          {0, 0, bitmap->width, bitmap->height});
  if (rect.empty()) return 1;
  const auto a = static_cast<std::uint8_t>((color >> 24) & 0xff);
  const auto r = static_cast<std::uint8_t>((color >> 16) & 0xff);
  const auto g = static_cast<std::uint8_t>((color >> 8) & 0xff);
  const auto b = static_cast<std::uint8_t>(color & 0xff);
  const int bpp = bytes_per_pixel(bitmap->format);
  std::uint8_t pixel[4] = {b, g, r, bitmap->format == FPDFBitmap_BGRA ? a : std::uint8_t{255}};
  if (bitmap->format == FPDFBitmap_Gray) pixel[0] = luminance(r, g, b);
  const size_t row_bytes = static_cast<size_t>(rect.x1 - rect.x0) * bpp;
  std::uint8_t* first = bitmap->buffer + rect.y0 * bitmap->stride + rect.x0 * bpp;
  // A pixel of one repeated byte (white, black, a grey) is a plain memset:
  // of the whole block when its rows touch, else row by row.
  if (std::all_of(pixel + 1, pixel + bpp, [&](std::uint8_t v) { return v == pixel[0]; })) {
    const long rows = rect.y1 - rect.y0;
    if (row_bytes == static_cast<size_t>(bitmap->stride)) {
      std::memset(first, pixel[0], row_bytes * static_cast<size_t>(rows));
    } else {
      for (long y = 0; y < rows; ++y) std::memset(first + y * bitmap->stride, pixel[0], row_bytes);
    }
    return 1;
  }
  // Otherwise one row is filled pixel by pixel, the others are copies of it.
  for (size_t x = 0; x < row_bytes; x += bpp) std::memcpy(first + x, pixel, static_cast<size_t>(bpp));
  for (long y = rect.y0 + 1; y < rect.y1; ++y)
    std::memcpy(bitmap->buffer + y * bitmap->stride + rect.x0 * bpp, first, row_bytes);
  return 1;
}

int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap) { return bitmap ? bitmap->width : 0; }
int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap) { return bitmap ? bitmap->height : 0; }
int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap) { return bitmap ? bitmap->format : FPDFBitmap_Unknown; }
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) { return bitmap ? bitmap->stride : 0; }
void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) { return bitmap ? bitmap->buffer : nullptr; }

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
  if (bitmap == nullptr) return;
  if (bitmap->owned) {
    const size_t bytes = static_cast<size_t>(bitmap->stride) * static_cast<size_t>(bitmap->height);
    // Small buffers come back from malloc cheaply; only large ones are kept.
    if (bytes >= (size_t{1} << 20))
      spare().give(bitmap->buffer, bytes);
    else
      std::free(bitmap->buffer);
  }
  delete bitmap;
}

void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX* matrix,
                                     const FS_RECTF* clipping, int flags) {
  if (bitmap == nullptr || page == nullptr || matrix == nullptr) return;
  try {
    // Scaling and translation only; anything that turns or shears the page
    // draws nothing.
    if (matrix->b != 0 || matrix->c != 0 || !(matrix->a > 0) || !(matrix->d > 0)) return;
    const double sx = matrix->a, sy = matrix->d;
    if (!whole_pixels(matrix->e) || !whole_pixels(matrix->f)) return;
    const long offset_x = std::lround(matrix->e);
    const long offset_y = std::lround(matrix->f);
    const double page_w = page->width * sx, page_h = page->height * sy;
    if (!whole_pixels(page_w) || !whole_pixels(page_h) || page_w < 0.5 || page_h < 0.5) return;
    PixelRect area{0, 0, bitmap->width, bitmap->height};
    if (clipping != nullptr) {
      if (!whole_pixels(clipping->left) || !whole_pixels(clipping->top) || !whole_pixels(clipping->right) ||
          !whole_pixels(clipping->bottom))
        return;
      area = area.meet({static_cast<long>(std::floor(clipping->left)), static_cast<long>(std::floor(clipping->top)),
                        static_cast<long>(std::ceil(clipping->right)), static_cast<long>(std::ceil(clipping->bottom))});
    }
    area = area.meet({offset_x, offset_y, offset_x + static_cast<long>(std::ceil(page_w - 1e-6)),
                      offset_y + static_cast<long>(std::ceil(page_h - 1e-6))});
    if (area.empty()) return;

    fpdf_document_t__& document = *page->document;
    // Over one opaque colour (the usual white fill) the page is drawn on
    // paper of that colour, as a viewer draws it, so blending sees the same
    // backdrop. Over anything else it is drawn on transparent paper and laid
    // over the caller's pixels.
    std::uint8_t under[3];
    const bool uniform = uniform_opaque(*bitmap, area, (flags & FPDF_REVERSE_BYTE_ORDER) != 0, under);
    std::unique_ptr<SplashOutputDev>& device = uniform ? document.splash : document.splash_transparent;
    if (!device) {
      SplashColor paper = {0xff, 0xff, 0xff, 0xff};
      device = std::make_unique<SplashOutputDev>(splashModeRGB8, 4, false, uniform ? paper : nullptr, true);
      device->setFontAntialias(true);
      device->setVectorAntialias(true);
      device->setFreeTypeHinting(false, false);
      device->startDoc(document.doc.get());
    }
    if (uniform) {
      SplashColor paper = {under[0], under[1], under[2], 0xff};
      device->setPaperColor(paper);
    }
    quorvanta::pdfium::Annotations flattened = page->annotations();
    const auto decide = flattened != quorvanta::pdfium::Annotations::None ? draw_flattened
                        : (flags & FPDF_ANNOT)                              ? draw_annotations
                                                                            : draw_no_annotation;
    document.doc->displayPageSlice(device.get(), page->number, resolution(sx), resolution(sy), 0, false, true, false,
                                   static_cast<int>(area.x0 - offset_x), static_cast<int>(area.y0 - offset_y),
                                   static_cast<int>(area.x1 - area.x0), static_cast<int>(area.y1 - area.y0),
                                   document.stop ? quorvanta::pdfium::stop_requested : nullptr, &document, decide,
                                   &flattened);
    SplashBitmap* slice = device->getBitmap();
    if (slice == nullptr) return;
    lay_over(*slice, *bitmap, area, (flags & FPDF_REVERSE_BYTE_ORDER) != 0, uniform);
  } catch (...) {
  }
}

}  // extern "C"
