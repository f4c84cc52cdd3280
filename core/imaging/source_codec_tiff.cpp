// TIFF source decoding through libtiff's strip and tile interfaces, streamed
// from the input: the first directory's samples come out in the layout the
// file holds them (grey, grey+alpha, RGB or RGBA; 8-bit, 16-bit or float).
// Low bit depths are scaled to 8 bits, palettes expanded, signed samples
// shifted into the unsigned range, white-is-zero grey inverted, associated
// alpha un-premultiplied, YCbCr JPEG data read as RGB, and CMYK and CIELab
// converted to sRGB. Layouts the strip reader does not cover (subsampled
// uncompressed YCbCr, old-style JPEG, LogLuv, unusual depths) go through
// libtiff's 8-bit RGBA reader in stored order. The orientation tag is
// reported, not applied.
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/imaging/colour_transform.h"
#include "core/imaging/source_codecs.h"
#include "core/imaging/tiff_client.h"

namespace quorvanta::core {

namespace {

// The order matters: classify tests `<= Model::Rgb` to mean Grey or Rgb, the two models that may
// carry 32-bit samples, so a new value must not go in front of Rgb. RgbaReader means rows are not
// converted here at all.
enum class Model : std::uint8_t { Grey, Rgb, Palette, Cmyk, Lab, RgbaReader };

// Filled in two stages: decode_tiff_source reads the tags into the fields down to orientation,
// then classify derives the rest from them. Width and height stay 0 when their tags are absent,
// and that is what the dimension check then sees.
struct TiffFacts {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t spp = 1;
  std::uint16_t bps = 1;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  Model model = Model::Grey;
  std::uint32_t colours = 1;  // colour samples per pixel in the file
  // True when the file has more samples per pixel than colours. The sample at index `colours` is
  // then the alpha, and later extras are ignored.
  bool alpha = false;
  bool associated = false;
  PixelLayout layout = PixelLayout::L8;
};

// The reading of samples and the layout they become, or the RGBA reader.
void classify(TIFF* tif, TiffFacts* f) {
  // The array behind extra_types belongs to libtiff, so it is only read here and not freed.
  std::uint16_t extra = 0;
  std::uint16_t* extra_types = nullptr;
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  std::uint16_t compression = COMPRESSION_NONE;
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  std::uint16_t inkset = INKSET_CMYK;
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  switch (f->photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: f->model = Model::Grey; f->colours = 1; break;
    case PHOTOMETRIC_RGB: f->model = Model::Rgb; f->colours = 3; break;
    case PHOTOMETRIC_PALETTE: f->model = Model::Palette; f->colours = 1; break;
    case PHOTOMETRIC_SEPARATED:
      f->model = inkset == INKSET_CMYK ? Model::Cmyk : Model::RgbaReader;
      f->colours = 4;
      break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB: f->model = Model::Lab; f->colours = 3; break;
    // Asking for RGB changes the state of the open handle, so it must happen before row sizes are
    // computed or strips are read. If the request is refused, or the planes are separate, the
    // whole image goes to the RGBA reader instead.
    case PHOTOMETRIC_YCBCR:
      // libtiff's JPEG codec converts YCbCr to RGB itself.
      if (compression == COMPRESSION_JPEG && f->planar == PLANARCONFIG_CONTIG &&
          tiff().TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1) {
        f->model = Model::Rgb;
        f->colours = 3;
      } else {
        f->model = Model::RgbaReader;
      }
      break;
    default: f->model = Model::RgbaReader; break;
  }
  // A file that declares fewer samples than its colour model needs would make the row converter
  // index past the pixel, so it is sent to the RGBA reader.
  if (f->model != Model::RgbaReader && f->spp < f->colours) f->model = Model::RgbaReader;
  const bool sub_byte = f->bps == 1 || f->bps == 2 || f->bps == 4;
  const bool integer = f->format == SAMPLEFORMAT_UINT || f->format == SAMPLEFORMAT_INT;
  // Eight and 16 bits pass for each model at this point, 32-bit integers and floats only for Grey
  // and Rgb, and 1, 2 or 4 bits only for Grey and Palette. The next test also takes 16-bit
  // palettes out, which keeps the colour table at 256 entries or fewer.
  const bool depth_ok =
      (integer && (f->bps == 8 || f->bps == 16 || (f->bps == 32 && f->model <= Model::Rgb) ||
                   (sub_byte && (f->model == Model::Grey || f->model == Model::Palette)))) ||
      (f->format == SAMPLEFORMAT_IEEEFP && f->bps == 32 && f->model <= Model::Rgb);
  if (!depth_ok || (f->model == Model::Palette && f->bps == 16)) f->model = Model::RgbaReader;
  if (f->spp > f->colours) {
    // An extra sample of unspecified meaning right after the colours is taken as alpha.
    const std::uint16_t type = extra > 0 && extra_types != nullptr ? extra_types[0] : EXTRASAMPLE_UNSPECIFIED;
    f->alpha = true;
    f->associated = type == EXTRASAMPLE_ASSOCALPHA;
  }
  if (f->model == Model::RgbaReader) {
    f->layout = f->alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    return;
  }
  const bool grey = f->model == Model::Grey;
  // Float grey is widened to three equal channels, so its layout is an RGB one. The converter's
  // float branch depends on this and writes three colours per pixel.
  if (f->format == SAMPLEFORMAT_IEEEFP) {
    // Channel 3 holds alpha when the file has one, for grey files too, because the grey value has
    // already filled channels 0 to 2.
    f->layout = f->alpha ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
  } else if (f->bps >= 16 && f->model != Model::Palette) {
    f->layout = grey ? (f->alpha ? PixelLayout::La16 : PixelLayout::L16)
                     : (f->alpha ? PixelLayout::Rgba16 : PixelLayout::Rgb16);
  } else {
    f->layout = grey ? (f->alpha ? PixelLayout::La8 : PixelLayout::L8)
                     : (f->alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  }
}

Error tiff_failure(std::string_view operation, const std::filesystem::path& path, const TiffInput& in,
                   const std::string& text) {
  // A recorded input failure wins over libtiff's message, since a failed read usually surfaces in
  // libtiff as a decoding error that hides the real cause.
  if (in.io) return input_read_error(*in.io, operation, path);
  // libtiff reports failures as text only, so refusals caused by size or memory limits are
  // recognised by words in the message. The match is case-sensitive, hence both spellings of
  // "memory".
  const bool limit = text.find("Maximum TIFF") != std::string::npos || text.find("memory") != std::string::npos ||
                     text.find("Memory") != std::string::npos || text.find("limit") != std::string::npos;
  // Empty text means libtiff failed without reporting anything, and a generic message takes its
  // place.
  return error_new(limit ? ErrorKind::LimitsExceeded : ErrorKind::DecodeFailed, operation, path,
                   text.empty() ? std::string("invalid TIFF image") : text);
}

// One sample of a packed row as an unsigned integer (signed samples shifted
// by half the range).
inline std::uint32_t raw_sample(const std::uint8_t* row, std::size_t index, std::uint16_t bps, bool is_signed) {
  // The 16 and 32-bit cases read native integers, because libtiff has already swapped the file's
  // byte order while decoding. Float samples also come through here, as their bare 32-bit pattern.
  std::uint32_t v = 0;
  switch (bps) {
    case 8: v = row[index]; break;
    case 16: v = reinterpret_cast<const std::uint16_t*>(row)[index]; break;
    case 32: v = reinterpret_cast<const std::uint32_t*>(row)[index]; break;
    default: {
      // Packed samples start at the high bit of each byte. With 2 bits and index 1, bit is 2, the
      // shift is 8 - 2 - 2 = 4, and the mask 3 keeps the second pair from the top. Depths of 1, 2
      // and 4 never straddle a byte, so one byte is enough.
      const std::size_t bit = index * bps;
      v = (row[bit / 8] >> (8 - bps - bit % 8)) & ((1U << bps) - 1);
      break;
    }
  }
  // Flipping the top bit adds half the range: for 8 bits, -128 (0x80) becomes 0, -1 (0xFF) becomes
  // 127 and 127 becomes 255. Order is kept, so the rest of the code can treat samples as unsigned.
  if (is_signed) v ^= 1U << (bps - 1);
  return v;
}

// Converts rows of file samples into the output layout.
class RowConverter {
 public:
  // The handle is needed only during construction, to copy the colour map. The facts are kept by
  // reference and must outlive the converter. For Cmyk and Lab a colour converter must be passed,
  // because convert uses it without checking.
  RowConverter(const TiffFacts& facts, TIFF* tif, std::optional<SrgbConverter> colour)
      : f_(facts), colour_(std::move(colour)) {
    if (f_.model == Model::Palette) {
      std::uint16_t* r = nullptr;
      std::uint16_t* g = nullptr;
      std::uint16_t* b = nullptr;
      const std::size_t entries = std::size_t{1} << f_.bps;
      // The table starts as zeros, so a palette image without a colour map decodes to black. It
      // has an entry for each value the bit depth can express, so no index read from a row can
      // fall outside it.
      palette_.assign(entries * 3, 0);
      if (tiff().TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) == 1) {
        // Old writers stored 8-bit entries in the 16-bit map.
        bool eight = true;
        for (std::size_t i = 0; i < entries; ++i) eight = eight && r[i] < 256 && g[i] < 256 && b[i] < 256;
        // A 16-bit entry of 0xC800 becomes 200 after the shift, while an old-style entry of 200 is
        // kept as it is. One entry of 256 or more in any channel is enough for the whole map to
        // count as 16-bit.
        const int shift = eight ? 0 : 8;
        for (std::size_t i = 0; i < entries; ++i) {
          palette_[i * 3] = static_cast<std::uint8_t>(r[i] >> shift);
          palette_[i * 3 + 1] = static_cast<std::uint8_t>(g[i] >> shift);
          palette_[i * 3 + 2] = static_cast<std::uint8_t>(b[i] >> shift);
        }
      }
    }
    const std::size_t w = f_.width;
    // The scratch rows are sized once for a full image row and reused by each convert call, so one
    // converter cannot serve two threads at the same time.
    if (f_.model == Model::Cmyk) ink_.resize(w * 4 * (f_.bps / 8));
    if (f_.model == Model::Lab) lab_.resize(w * 3);
    if (f_.model == Model::Cmyk || f_.model == Model::Lab) rgb_.resize(w * 3 * (f_.bps / 8));
  }

  // `planes` holds one packed row per plane (one plane when contiguous).
  void convert(const std::uint8_t* const* planes, std::uint8_t* out) {
    const bool separate = f_.planar == PLANARCONFIG_SEPARATE;
    const bool is_signed = f_.format == SAMPLEFORMAT_INT;
    // In a contiguous row the samples of a pixel sit together, so the step is spp and unused extra
    // samples are skipped. In separate planes, c selects the plane and x alone is the index.
    auto sample = [&](std::size_t x, std::uint32_t c) {
      return separate ? raw_sample(planes[c], x, f_.bps, is_signed)
                      : raw_sample(planes[0], x * f_.spp + c, f_.bps, is_signed);
    };
    const std::uint32_t out_channels = layout_channels(f_.layout);
    const std::size_t w = f_.width;
    if (f_.format == SAMPLEFORMAT_IEEEFP) {
      auto* dst = reinterpret_cast<float*>(out);
      for (std::size_t x = 0; x < w; ++x) {
        auto value = [&](std::uint32_t c) {
          // The format is float here, so is_signed is false and the bits arrive unchanged. Copying
          // them with memcpy turns them into a float without a numeric conversion.
          const std::uint32_t bits = sample(x, c);
          float v = 0;
          std::memcpy(&v, &bits, 4);
          return v;
        };
        for (std::uint32_t c = 0; c < 3; ++c) {
          float v = value(f_.model == Model::Grey ? 0 : c);
          // White-is-zero applies to the grey value alone; alpha is written below without
          // inversion.
          if (f_.photometric == PHOTOMETRIC_MINISWHITE) v = 1.0F - v;
          dst[x * out_channels + c] = v;
        }
        if (f_.alpha) dst[x * out_channels + 3] = value(f_.colours);
      }
      if (f_.associated) unpremultiply(dst, w, out_channels, 1.0F);
      return;
    }
    const bool wide = layout_sample_bytes(f_.layout) == 2;
    // Shifting a 32-bit one by 32 is undefined in C++, so the full-range value for 32-bit samples
    // is spelled out.
    const std::uint32_t max_in = f_.bps == 32 ? 0xFFFFFFFFU : (1U << f_.bps) - 1;
    // Integer samples to the output depth: low depths scale up to 8 bits,
    // 32-bit integers keep their top 16 bits.
    auto scale = [&](std::uint32_t v) -> std::uint32_t {
      if (f_.bps == 32) return v >> 16;
      // Multiplying before dividing makes full scale land exactly on 255: a 4-bit 15 gives 255 and
      // 7 gives 119, and a 1-bit sample gives 0 or 255.
      if (f_.bps < 8) return v * 255 / max_in;
      return v;
    };
    auto put = [&](std::size_t at, std::uint32_t v) {
      if (wide) {
        reinterpret_cast<std::uint16_t*>(out)[at] = static_cast<std::uint16_t>(v);
      } else {
        out[at] = static_cast<std::uint8_t>(v);
      }
    };
    switch (f_.model) {
      case Model::Grey:
      case Model::Rgb:
        for (std::size_t x = 0; x < w; ++x) {
          for (std::uint32_t c = 0; c < f_.colours; ++c) {
            std::uint32_t v = sample(x, c);
            // Inversion happens at the file's own depth, before scaling, so a 1-bit 0 becomes 1
            // and then 255.
            if (f_.photometric == PHOTOMETRIC_MINISWHITE) v = max_in - v;
            put(x * out_channels + c, scale(v));
          }
          if (f_.alpha) put(x * out_channels + f_.colours, scale(sample(x, f_.colours)));
        }
        break;
      case Model::Palette:
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint32_t index = sample(x, 0);
          // Palette entries are already 8-bit and must not be scaled, whereas the alpha sample
          // still has the file's depth and must be.
          for (std::uint32_t c = 0; c < 3; ++c) out[x * out_channels + c] = palette_[index * 3 + c];
          if (f_.alpha) out[x * out_channels + 3] = static_cast<std::uint8_t>(scale(sample(x, 1)));
        }
        break;
      case Model::Cmyk:
        for (std::size_t x = 0; x < w; ++x) {
          for (std::uint32_t c = 0; c < 4; ++c) {
            const std::uint32_t v = sample(x, c);
            if (f_.bps == 16) {
              reinterpret_cast<std::uint16_t*>(ink_.data())[x * 4 + c] = static_cast<std::uint16_t>(v);
            } else {
              ink_[x * 4 + c] = static_cast<std::uint8_t>(v);
            }
          }
        }
        // The colour converter works on a whole row of tightly packed four-ink pixels and returns
        // three channels, so inks are gathered first, leaving alpha out. Alpha is fetched again
        // from the file row when the result is spread.
        colour_->convert(ink_.data(), rgb_.data(), w);
        spread_rgb(out, out_channels, wide, sample);
        break;
      case Model::Lab: {
        const bool icc_lab = f_.photometric == PHOTOMETRIC_ICCLAB;
        // CIELab keeps a* and b* as signed numbers whatever the sample format says.
        const bool raw_signed = f_.format == SAMPLEFORMAT_INT;
        for (std::size_t x = 0; x < w; ++x) {
          // Lightness is an unsigned fraction of full scale mapped to 0 to 100, so an 8-bit 255
          // gives 100.
          const double l = static_cast<double>(sample(x, 0)) * 100.0 / max_in;
          double ab[2];
          for (std::uint32_t c = 1; c < 3; ++c) {
            std::uint32_t v = sample(x, c);
            // The sample reader has already flipped the sign bit of signed files, and flipping it
            // again restores the stored bits that the casts below interpret.
            if (raw_signed) v ^= 1U << (f_.bps - 1);  // back to two's complement
            double value = 0;
            if (icc_lab) {
              // ICC Lab stores a* and b* with an offset of 128: 8-bit 128 and 16-bit 32768 both
              // give 0.
              value = static_cast<double>(v) / (f_.bps == 16 ? 256.0 : 1.0) - 128.0;
            } else if (f_.bps == 16) {
              // Sixteen-bit CIELab counts in steps of 1/256, so the bits 0xFF00 read as -256 and
              // give -1.0. In the 8-bit case the step is 1, and 0xFF gives -1.
              value = static_cast<std::int16_t>(v) / 256.0;
            } else {
              value = static_cast<std::int8_t>(v);
            }
            ab[c - 1] = value;
          }
          lab_[x * 3] = l;
          lab_[x * 3 + 1] = ab[0];
          lab_[x * 3 + 2] = ab[1];
        }
        colour_->convert(lab_.data(), rgb_.data(), w);
        spread_rgb(out, out_channels, wide, sample);
        break;
      }
      case Model::RgbaReader: break;
    }
    // Division comes last because it works on finished output pixels, with alpha in the last
    // channel at the same depth as the colours.
    if (f_.associated) {
      if (wide) {
        unpremultiply(reinterpret_cast<std::uint16_t*>(out), w, out_channels, std::uint16_t{65535});
      } else {
        unpremultiply(out, w, out_channels, std::uint8_t{255});
      }
    }
  }

 private:
  // Copies the three-channel result into the output row, leaving room for alpha where there is
  // one. Neither colour nor alpha is scaled, since Cmyk and Lab files reach this point only at 8
  // or 16 bits, which is also the output depth.
  template <class Sample>
  void spread_rgb(std::uint8_t* out, std::uint32_t out_channels, bool wide, const Sample& sample) {
    const std::size_t w = f_.width;
    for (std::size_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        if (wide) {
          reinterpret_cast<std::uint16_t*>(out)[x * out_channels + c] =
              reinterpret_cast<const std::uint16_t*>(rgb_.data())[x * 3 + c];
        } else {
          out[x * out_channels + c] = rgb_[x * 3 + c];
        }
      }
      if (f_.alpha) {
        const std::uint32_t a = sample(x, f_.colours);
        if (wide) {
          reinterpret_cast<std::uint16_t*>(out)[x * out_channels + 3] = static_cast<std::uint16_t>(a);
        } else {
          out[x * out_channels + 3] = static_cast<std::uint8_t>(a);
        }
      }
    }
  }

  // Colour samples stored multiplied by alpha are divided back, rounding to
  // nearest; a fully transparent pixel keeps black.
  template <class T>
  static void unpremultiply(T* px, std::size_t w, std::uint32_t channels, T max) {
    for (std::size_t x = 0; x < w; ++x) {
      T* p = px + x * channels;
      const T a = p[channels - 1];
      // An opaque pixel would be divided by one, so it is left as it is.
      if (a == max) continue;
      for (std::uint32_t c = 0; c + 1 < channels; ++c) {
        if constexpr (std::is_same_v<T, float>) {
          p[c] = a > 0 ? p[c] / a : 0.0F;
        } else {
          // Half the divisor is added to round: an 8-bit 64 under alpha 128 gives (64 * 255 + 64)
          // / 128 = 128. A colour larger than its alpha, which proper premultiplied data does not
          // contain, would exceed the range and is capped at max on the next line.
          const std::uint64_t v = a == 0 ? 0 : (std::uint64_t{p[c]} * max + a / 2) / a;
          p[c] = static_cast<T>(std::min<std::uint64_t>(v, max));
        }
      }
    }
  }

  const TiffFacts& f_;
  std::optional<SrgbConverter> colour_;
  std::vector<std::uint8_t> palette_;
  std::vector<std::uint8_t> ink_;
  std::vector<double> lab_;
  std::vector<std::uint8_t> rgb_;
};

// Whether file rows are already rows of the output layout.
bool rows_are_output(const TiffFacts& f) {
  // Each condition rules out one kind of work on the samples: interleaving, colour conversion,
  // inversion, dividing by alpha, sign shifting, or a change of depth. The final test on spp
  // excludes files with further extra samples, such as five-sample RGB, whose output has four
  // channels.
  return f.planar == PLANARCONFIG_CONTIG && (f.model == Model::Grey || f.model == Model::Rgb) &&
         f.photometric != PHOTOMETRIC_MINISWHITE && !f.associated && f.format != SAMPLEFORMAT_INT &&
         (f.bps == 8 || f.bps == 16 || (f.bps == 32 && f.format == SAMPLEFORMAT_IEEEFP && f.model == Model::Rgb)) &&
         f.spp == layout_channels(f.layout);
}

// Working storage for one band, reused from band to band. The caller sets planes and
// plane_row_bytes and sizes data before the first read; read_band sets rows and sizes tile.
struct Band {
  std::uint32_t rows = 0;
  std::size_t plane_row_bytes = 0;
  std::uint32_t planes = 1;
  std::vector<std::uint8_t> data;  // planes x rows x plane_row_bytes
  std::vector<std::uint8_t> tile;
};

// Reads band `index` (a strip, or a row of tiles) of every plane into `band`,
// or straight into `direct` when the file rows are output rows.
bool read_band(TIFF* tif, const TiffFacts& f, std::uint32_t index, std::uint32_t band_height, Band* band,
               std::uint8_t* direct) {
  const std::uint32_t y0 = index * band_height;
  band->rows = std::min(band_height, f.height - y0);
  // Planes are packed by the rows this band really has, so in a shorter last band they start
  // closer together. The caller must work out plane starts from band.rows in the same way.
  const std::size_t band_bytes = std::size_t{band->rows} * band->plane_row_bytes;
  if (tiff().TIFFIsTiled(tif) == 0) {
    // With separate planes, strips are numbered one plane after another. With 4 strips per plane,
    // band 2 of plane 1 is strip 1 * 4 + 2 = 6.
    const std::uint32_t per_plane = tiff().TIFFNumberOfStrips(tif) / band->planes;
    for (std::uint32_t p = 0; p < band->planes; ++p) {
      std::uint8_t* dest = direct != nullptr ? direct : band->data.data() + p * band_bytes;
      const tmsize_t got = tiff().TIFFReadEncodedStrip(tif, p * per_plane + index, dest, static_cast<tmsize_t>(band_bytes));
      if (got < 0) return false;
      // A strip that decodes to fewer bytes than expected does not fail by itself; the remainder
      // is zeroed so that rows of the previous band, or unset memory, do not show through.
      if (static_cast<std::size_t>(got) < band_bytes) std::memset(dest + got, 0, band_bytes - static_cast<std::size_t>(got));
    }
    return true;
  }
  std::uint32_t tw = 0;
  tiff().TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  const std::size_t tile_row_bytes = static_cast<std::size_t>(tiff().TIFFTileRowSize(tif));
  const std::size_t tile_bytes = static_cast<std::size_t>(tiff().TIFFTileSize(tif));
  // Tiles are decoded at full size, including the padding beyond the right and bottom edges, so
  // they need their own buffer even when the output is written directly.
  band->tile.resize(tile_bytes);
  const std::uint32_t samples_in_plane = band->planes > 1 ? 1 : f.spp;
  for (std::uint32_t p = 0; p < band->planes; ++p) {
    std::uint8_t* dest = direct != nullptr ? direct : band->data.data() + p * band_bytes;
    for (std::uint32_t x = 0; x < f.width; x += tw) {
      const ttile_t tile = tiff().TIFFComputeTile(tif, x, y0, 0, static_cast<std::uint16_t>(p));
      if (tiff().TIFFReadEncodedTile(tif, tile, band->tile.data(), static_cast<tmsize_t>(tile_bytes)) < 0) return false;
      // TIFF tile widths are multiples of 16, so a tile starts on a whole byte even at 1 bit per
      // sample.
      const std::size_t offset = std::size_t{x} * samples_in_plane * f.bps / 8;
      // Cuts off the padding of the rightmost tile. For 8-bit RGB, 100 pixels wide with 64-pixel
      // tiles, the second tile starts at byte 192 of 300 and copies 108 of its 192 bytes.
      const std::size_t n = std::min(tile_row_bytes, band->plane_row_bytes - offset);
      for (std::uint32_t r = 0; r < band->rows; ++r) {
        std::memcpy(dest + r * band->plane_row_bytes + offset, band->tile.data() + r * tile_row_bytes, n);
      }
    }
  }
  return true;
}

// Expects `image` to be allocated already with the Rgb8 or Rgba8 layout chosen by classify, at the
// full image size. The entire image is decoded into one 32-bit raster first, so this path needs
// memory for both at once.
Result<void> read_rgba(TIFF* tif, const TiffFacts& f, const std::filesystem::path& path, const TiffInput& in,
                       const std::string& first_error, PixelImage* image) {
  std::vector<std::uint32_t> raster(std::size_t{f.width} * f.height);
  // Asking for the file's own orientation keeps the stored row order.
  if (tiff().TIFFReadRGBAImageOriented(tif, f.width, f.height, raster.data(), f.orientation, 0) == 0) {
    return std::unexpected(tiff_failure("decode image", path, in, first_error));
  }
  std::vector<std::uint8_t>& px = image->bytes();
  const std::size_t channels = f.alpha ? 4 : 3;
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t p = raster[i];
    const std::uint32_t a = TIFFGetA(p);
    std::uint32_t rgb[3] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)};
    for (std::size_t c = 0; c < 3; ++c) {
      // The RGBA reader premultiplies; its alpha output is divided back.
      if (f.alpha && a != 255) rgb[c] = a == 0 ? 0 : std::min<std::uint32_t>(255, (rgb[c] * 255 + a / 2) / a);
      px[i * channels + c] = static_cast<std::uint8_t>(rgb[c]);
    }
    if (f.alpha) px[i * channels + 3] = static_cast<std::uint8_t>(a);
  }
  return {};
}

}  // namespace

// The order of steps is deliberate: dimensions are checked before they are multiplied, the layout
// is settled before the header is admitted, and pixels are allocated only after that. Nothing is
// returned from a partly read image; the first failure ends the decode.
Result<DecodedImage> decode_tiff_source(EncodedInput& input, const DecodeRequest& request) {
  const std::filesystem::path& path = request.path;
  if (auto unavailable = tiff_unavailable()) {
    return std::unexpected(error_with_detail(ErrorKind::UnsupportedInput, "read TIFF header", path, *unavailable));
  }
  std::string first_error;
  TiffClientOptions options(&first_error);
  // The limit is 64-bit unsigned while libtiff takes a signed size, so it is capped first to keep
  // the cast from turning negative.
  tiff().TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                         request.limits.max_decode_alloc_bytes,
                                                         std::numeric_limits<tmsize_t>::max())));
  // The input state, the options and the error text are declared before the handle, so they are
  // destroyed after it and still exist while TIFFClose runs.
  TiffInput in{&input, std::nullopt};
  std::unique_ptr<TIFF, void (*)(TIFF*)> owned(tiff_open_input("source", &in, options), tiff().TIFFClose);
  if (!owned) return std::unexpected(tiff_failure("read TIFF header", path, in, first_error));
  TIFF* tif = owned.get();
  TiffFacts f;
  tiff().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
  tiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bps);
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &f.format);
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
  tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &f.orientation);
  // Without a photometric tag, three or more samples are read as RGB and fewer as black-is-zero
  // grey.
  if (tiff().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric) != 1) {
    f.photometric = f.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  if (f.orientation < 1 || f.orientation > 8) f.orientation = ORIENTATION_TOPLEFT;
  QV_TRY(check_decoder_dimensions(f.width, f.height, request.limits, "set decoder limits", path));
  classify(tif, &f);
  if (f.model == Model::RgbaReader) {
    // The reader's own 32-bit raster comes on top of the pixels.
    QV_TRY(check_decoded_allocation(saturating_mul(std::uint64_t{f.width} * f.height, 4 + layout_channels(f.layout)),
                                    request.limits.max_decode_alloc_bytes, path));
  }
  QV_TRY(admit_decode_header(request, DecodeHeader{f.width, f.height, f.layout, static_cast<std::uint8_t>(f.orientation)}));
  DecodedImage out;
  out.orientation = static_cast<std::uint8_t>(f.orientation);
  if (f.model == Model::RgbaReader) {
    out.pixels = PixelImage::blank(f.layout, f.width, f.height);
    QV_TRY(read_rgba(tif, f, path, in, first_error, &out.pixels));
    return out;
  }
  std::optional<SrgbConverter> colour;
  if (f.model == Model::Cmyk || f.model == Model::Lab) {
    std::uint32_t profile_length = 0;
    void* profile = nullptr;
    std::span<const std::uint8_t> icc;
    if (f.model == Model::Cmyk && tiff().TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profile_length, &profile) == 1 &&
        profile != nullptr) {
      // The span borrows libtiff's copy of the profile, which lives as long as the handle. It
      // stays empty for Lab, and for CMYK files that carry no profile.
      icc = {static_cast<const std::uint8_t*>(profile), profile_length};
    }
    const bool wide = f.bps == 16;
    const ColourInput kind = f.model == Model::Lab ? ColourInput::LabDouble
                             : wide                 ? ColourInput::Cmyk16
                                                    : ColourInput::Cmyk8;
    colour = QV_TRY(SrgbConverter::create(kind, wide, icc, path));
    out.colour_converted = true;
  }
  // Converted rows are not handed out early: the profile changes with them.
  DecodeRequest own = request;
  if (colour) own.feed = nullptr;
  PixelImage& pixels = allocate_decoded_pixels(out, own, f.layout, f.width, f.height);
  const bool tiled = tiff().TIFFIsTiled(tif) != 0;
  std::uint32_t band_height = 0;
  if (tiled) {
    tiff().TIFFGetField(tif, TIFFTAG_TILELENGTH, &band_height);
  } else {
    tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band_height);
  }
  // The default for rows per strip is the largest 32-bit value, meaning one strip for the whole
  // image, and the clamp brings it down to the height. The lower bound of 1 keeps the division
  // that counts bands valid.
  band_height = std::clamp<std::uint32_t>(band_height, 1, f.height);
  Band band;
  // Separate files have one plane per sample, extra samples included, so the plane count is spp
  // and not the number of colours.
  band.planes = f.planar == PLANARCONFIG_SEPARATE ? f.spp : 1;
  const std::uint64_t samples_in_plane = band.planes > 1 ? 1 : f.spp;
  // Rows are padded to whole bytes: ten 1-bit pixels take (10 + 7) / 8 = 2 bytes. The product is
  // formed in 64 bits so that wide rows do not wrap.
  band.plane_row_bytes = static_cast<std::size_t>((std::uint64_t{f.width} * samples_in_plane * f.bps + 7) / 8);
  const std::size_t out_stride = std::size_t{f.width} * layout_channels(f.layout) * layout_sample_bytes(f.layout);
  const bool direct = rows_are_output(f) && band.plane_row_bytes == out_stride;
  if (!direct) {
    // The band buffer may use only what the output pixels leave of the allocation limit. The inner
    // min stops the subtraction at 0 instead of wrapping round to a huge allowance.
    QV_TRY(check_decoded_allocation(
        saturating_mul(saturating_mul(band.plane_row_bytes, band.planes), band_height),
        request.limits.max_decode_alloc_bytes - std::min<std::uint64_t>(request.limits.max_decode_alloc_bytes,
                                                                        std::uint64_t{out_stride} * f.height),
        path));
    band.data.resize(band.plane_row_bytes * band.planes * band_height);
  }
  auto* base = std::visit([](auto& v) { return reinterpret_cast<std::uint8_t*>(v.data()); }, pixels.samples);
  // This moves the colour converter away, so the earlier test that turns off the row feed has to
  // come before it.
  RowConverter converter(f, tif, std::move(colour));
  std::vector<const std::uint8_t*> planes(band.planes);
  // Rounds up so that a partial last band counts: 100 rows in bands of 32 make 4 bands, the last
  // with 4 rows.
  const std::uint32_t bands = (f.height + band_height - 1) / band_height;
  for (std::uint32_t i = 0; i < bands; ++i) {
    const std::uint32_t y0 = i * band_height;
    make_feed_rows(own.feed, std::min(f.height, y0 + band_height));
    std::uint8_t* target = direct ? base + std::size_t{y0} * out_stride : nullptr;
    // A successful return is not enough: an error message collected by the handler or a recorded
    // input failure also rejects the image, even if libtiff went on decoding.
    if (!read_band(tif, f, i, band_height, &band, target) || !first_error.empty() || in.io) {
      return std::unexpected(tiff_failure("decode image", path, in, first_error));
    }
    if (!direct) {
      const std::size_t band_bytes = std::size_t{band.rows} * band.plane_row_bytes;
      for (std::uint32_t r = 0; r < band.rows; ++r) {
        for (std::uint32_t p = 0; p < band.planes; ++p) {
          planes[p] = band.data.data() + p * band_bytes + std::size_t{r} * band.plane_row_bytes;
        }
        converter.convert(planes.data(), base + std::size_t{y0 + r} * out_stride);
      }
    }
    // Rows are published only once the band is complete in the output buffer, including any
    // conversion, and the count is the running total from the top of the image.
    publish_rows(own.feed, y0 + band.rows);
  }
  return out;
}

}  // namespace quorvanta::core
