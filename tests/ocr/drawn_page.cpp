/*
 * Renders words through FreeType and cairo into an RGBA page and records where the ink of each
 * word landed, so that recognised boxes can be compared with known ones. Measuring and drawing
 * share one cairo context, which keeps the recorded boxes in step with the pixels. If FreeType or
 * the font fails to open, the result is an empty page without words or pixels.
 */
#include "tests/ocr/drawn_page.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "assets/fonts/fonts.h"

namespace quorvanta::ocr::testing {

DrawnPage draw_page(std::uint32_t width, std::uint32_t height, const std::vector<std::vector<std::string>>& lines,
                    double size, const std::filesystem::path& font_file, double spacing) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return {};
  const auto bytes = assets::font_bytes(assets::FontFace::InterRegular);
  FT_Face face = nullptr;
  // FreeType does not copy a font opened from memory, so the bytes must stay valid until the face
  // is closed.
  const FT_Error opened = font_file.empty()
                              ? FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face)
                              : FT_New_Face(library, font_file.c_str(), 0, &face);
  if (opened != 0) {
    FT_Done_FreeType(library);
    return {};
  }
  cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_face(cr, font);
  cairo_set_font_size(cr, size);

  DrawnPage page;
  double baseline = 120;
  for (const auto& line : lines) {
    double x = 100;
    for (const std::string& word : line) {
      cairo_text_extents_t extents;
      cairo_text_extents(cr, word.c_str(), &extents);
      cairo_move_to(cr, x, baseline);
      cairo_show_text(cr, word.c_str());
      // Bearings lead from the pen position to the ink, and y_bearing is negative for ink above
      // the baseline. With the pen at 100, a bearing of 2 and a width of 50, the box runs from 102
      // to 152.
      page.words.push_back(DrawnWord{word, x + extents.x_bearing, baseline + extents.y_bearing,
                                     x + extents.x_bearing + extents.width,
                                     baseline + extents.y_bearing + extents.height});
      x += extents.x_advance + size * 0.6;
    }
    baseline += size * spacing;
  }
  // Pending drawing must reach the surface before its memory is read directly.
  cairo_surface_flush(surface);
  page.image.form = OcrPixelForm::rgba8;
  page.image.width = width;
  page.image.height = height;
  page.image.dpi = 300;
  page.image.pixels.resize(std::size_t{width} * height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      // Rows are stepped by the stride, which may be larger than four bytes per pixel. Reading a
      // whole 32-bit value lets the shifts below pick red, green and blue whatever the byte order
      // of the machine.
      std::memcpy(&pixel, data + y * static_cast<std::size_t>(stride) + x * 4, 4);
      unsigned char* out = &page.image.pixels[(std::size_t{y} * width + x) * 4];
      out[0] = static_cast<unsigned char>(pixel >> 16);
      out[1] = static_cast<unsigned char>(pixel >> 8);
      out[2] = static_cast<unsigned char>(pixel);
      out[3] = 0xff;
    }
  }
  // Release runs from user to used: cairo's objects first, then the face they draw with, then the
  // library.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return page;
}

}  // namespace quorvanta::ocr::testing
