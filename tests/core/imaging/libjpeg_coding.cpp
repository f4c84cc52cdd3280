/*
 * Wraps libjpeg's compress and decompress calls into two functions over byte vectors, giving the
 * tests a reference independent of the project's own coders. Both keep libjpeg's required order:
 * error manager, create, source or destination, parameters, start, rows, finish, destroy.
 */
#include "tests/core/imaging/libjpeg_coding.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <cstdlib>

namespace quorvanta::testing {

std::vector<std::uint8_t> libjpeg_compress(const core::PixelImage& image, int quality, int h_samp, int v_samp,
                                           int restart_rows) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // Set before the create call, which can already report errors. The standard manager exits the
  // process on a fatal error, so bad input ends the whole test run.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  const bool grey = image.layout == core::PixelLayout::L8;
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // Needs the input colour space set first, and resets the sampling factors, so those are assigned
  // after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (!grey) {
    cinfo.comp_info[0].h_samp_factor = h_samp;
    cinfo.comp_info[0].v_samp_factor = v_samp;
  }
  cinfo.restart_in_rows = restart_rows;
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t{image.width} * static_cast<std::size_t>(cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.bytes().data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // libjpeg allocated the buffer and settles its address and size only in the finish call, so the
  // copy has to come after that.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);  // NOLINT: allocated by libjpeg
  return out;
}

std::vector<std::uint8_t> libjpeg_decompress(const std::vector<std::uint8_t>& bytes, unsigned scale_denom) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = scale_denom;
  jpeg_start_decompress(&cinfo);
  // The output size is known only once decompression has started. At scale 1/8 a width of 1031
  // becomes 129.
  const std::size_t stride = std::size_t{cinfo.output_width} * static_cast<std::size_t>(cinfo.output_components);
  std::vector<std::uint8_t> pixels(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

}  // namespace quorvanta::testing
