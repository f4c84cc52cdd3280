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

// Annotations are drawn only when asked for, form widgets never.
bool draw_annotations(Annot* annot, void*) { return annot != nullptr && annot->getType() != Annot::typeWidget; }
bool draw_no_annotation(Annot*, void*) { return false; }

// Pixel rectangle [x0, x1) x [y0, y1).
struct PixelRect {
  long x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  PixelRect meet(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

bool whole_pixels(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

// Whether every pixel of `area` holds the same opaque colour; if so, gives it
// as red, green, blue.
bool uniform_opaque(const fpdf_bitmap_t__& bitmap, const PixelRect& area, bool rgba_order, std::uint8_t rgb[3]) {
  const int bpp = bytes_per_pixel(bitmap.format);
  const std::uint8_t* first = bitmap.buffer + area.y0 * bitmap.stride + area.x0 * bpp;
  if (bitmap.format == FPDFBitmap_BGRA && first[3] != 255) return false;
  for (long y = area.y0; y < area.y1; ++y) {
    const std::uint8_t* row = bitmap.buffer + y * bitmap.stride + area.x0 * bpp;
    for (long x = area.x0; x < area.x1; ++x, row += bpp) {
      // The pad byte of BGRx carries nothing.
      const int compared = bitmap.format == FPDFBitmap_BGRx ? 3 : bpp;
      if (std::memcmp(row, first, static_cast<size_t>(compared)) != 0) return false;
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

// Lays the rendered slice over the caller's pixels: Splash keeps colours
// unpremultiplied beside a coverage plane, so each pixel is mixed with what
// lies under it by its coverage.
void lay_over(const SplashBitmap& slice, fpdf_bitmap_t__& target, long left, long top, bool rgba_order) {
  const int width = std::min<long>(slice.getWidth(), target.width - left);
  const int height = std::min<long>(slice.getHeight(), target.height - top);
  const int bpp = bytes_per_pixel(target.format);
  const unsigned char* alpha_plane = slice.getAlphaPtr();
  for (int y = 0; y < height; ++y) {
    const unsigned char* src = slice.getDataPtr() + static_cast<std::ptrdiff_t>(y) * slice.getRowSize();
    const unsigned char* alpha = alpha_plane ? alpha_plane + static_cast<std::ptrdiff_t>(y) * slice.getWidth() : nullptr;
    std::uint8_t* dst = target.buffer + static_cast<std::ptrdiff_t>(top + y) * target.stride + left * bpp;
    for (int x = 0; x < width; ++x, src += 4, dst += bpp) {
      // XBGR8 rows hold blue, green, red, pad in memory.
      unsigned b = src[0], g = src[1], r = src[2];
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
      bitmap->buffer = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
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
  for (long y = rect.y0; y < rect.y1; ++y) {
    std::uint8_t* row = bitmap->buffer + y * bitmap->stride;
    if (bpp == 1) {
      std::memset(row + rect.x0, pixel[0], static_cast<size_t>(rect.x1 - rect.x0));
      continue;
    }
    for (long x = rect.x0; x < rect.x1; ++x) std::memcpy(row + x * bpp, pixel, static_cast<size_t>(bpp));
  }
  return 1;
}

int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap) { return bitmap ? bitmap->width : 0; }
int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap) { return bitmap ? bitmap->height : 0; }
int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap) { return bitmap ? bitmap->format : FPDFBitmap_Unknown; }
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) { return bitmap ? bitmap->stride : 0; }
void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) { return bitmap ? bitmap->buffer : nullptr; }

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
  if (bitmap == nullptr) return;
  if (bitmap->owned) std::free(bitmap->buffer);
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
      device = std::make_unique<SplashOutputDev>(splashModeXBGR8, 4, false, uniform ? paper : nullptr, true);
      device->setFontAntialias(true);
      device->setVectorAntialias(true);
      device->setFreeTypeHinting(false, false);
      device->startDoc(document.doc.get());
    }
    if (uniform) {
      // The paper colour goes straight into the pixels: XBGR8 keeps blue first.
      SplashColor paper = {under[2], under[1], under[0], 0xff};
      device->setPaperColor(paper);
    }
    document.doc->displayPageSlice(device.get(), page->number, 72.0 * sx, 72.0 * sy, 0, false, true, false,
                                   static_cast<int>(area.x0 - offset_x), static_cast<int>(area.y0 - offset_y),
                                   static_cast<int>(area.x1 - area.x0), static_cast<int>(area.y1 - area.y0), nullptr,
                                   nullptr, (flags & FPDF_ANNOT) ? draw_annotations : draw_no_annotation, nullptr);
    SplashBitmap* slice = device->getBitmap();
    if (slice == nullptr) return;
    lay_over(*slice, *bitmap, area.x0, area.y0, (flags & FPDF_REVERSE_BYTE_ORDER) != 0);
  } catch (...) {
  }
}

}  // extern "C"
