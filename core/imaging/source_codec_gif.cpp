// GIF source decoding over giflib: the first frame only, placed on the
// logical screen (transparent where the frame does not cover it), as 8-bit
// RGBA. The screen and frame sizes pass the dimension and allocation checks
// before any pixel buffer exists.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/imaging/source_codecs.h"

namespace quorvanta::core {

namespace {

// Turns an in-memory GIF into one RGBA picture by feeding giflib through a read callback.
// MemoryReader holds the cursor that read_memory advances, and it has to outlive the giflib
// handle, which keeps a pointer to it. decode_gif_source walks the records in file order,
// remembering the transparent index from a graphics control extension until an image descriptor
// arrives. That frame's indices are then read in full, mapped through a colour table and written
// at the frame's offset. giflib failures leave through gif_error, and GifCloser closes the handle
// on every return.
struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Copies at most what is left, so `at` never passes the end and the subtraction cannot wrap. With
// 10 bytes left and 16 asked for, it returns 10, and giflib takes the short count as a read error.
int read_memory(GifFileType* gif, GifByteType* dest, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (length <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), reader->bytes.size() - reader->at);
  if (n > 0) std::memcpy(dest, reader->bytes.data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    (void)DGifCloseFile(gif, &error);
  }
};

// GifErrorString gives null for a code it does not know, and a std::string must not be built from
// null, hence the fallback text.
Error gif_error(int code, const std::filesystem::path& path) {
  const char* text = GifErrorString(code);
  return error_new(ErrorKind::DecodeFailed, "decode image", path,
                   text != nullptr ? std::string(text) : std::string("invalid or truncated GIF image"));
}

}  // namespace

Result<DecodedImage> decode_gif_source(std::span<const std::uint8_t> bytes, const DecodeRequest& request) {
  const std::filesystem::path& path = request.path;
  MemoryReader reader{bytes, 0};
  int open_error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, read_memory, &open_error));
  if (!gif) return std::unexpected(gif_error(open_error, path));
  GifFileType* g = gif.get();
  const std::uint32_t screen_w = static_cast<std::uint32_t>(std::max(0, g->SWidth));
  const std::uint32_t screen_h = static_cast<std::uint32_t>(std::max(0, g->SHeight));
  // No pixel index is negative, so -1 matches nothing and every index stays opaque until an
  // extension names a transparent one.
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(g, &record) == GIF_ERROR) return std::unexpected(gif_error(g->Error, path));
    if (record == TERMINATE_RECORD_TYPE) {
      return std::unexpected(error_new(ErrorKind::DecodeFailed, "decode image", path, "GIF image has no frame"));
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return std::unexpected(gif_error(g->Error, path));
      // An extension is a chain of sub-blocks, each with its length in ext[0] and its data from
      // ext + 1; giflib sets ext to null at the end of the chain. The chain has to be read through
      // even for extensions of no interest, or the next record would be looked for in the middle
      // of this one.
      while (ext != nullptr) {
        if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4) {
          GraphicsControlBlock block{};
          if (DGifExtensionToGCB(ext[0], ext + 1, &block) == GIF_OK) transparent = block.TransparentColor;
        }
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return std::unexpected(gif_error(g->Error, path));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return std::unexpected(gif_error(g->Error, path));
    const GifImageDesc& desc = g->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) {
      return std::unexpected(error_new(ErrorKind::DecodeFailed, "decode image", path, "invalid GIF frame"));
    }
    // A screen side of zero falls back to the frame's own side, each axis on its own.
    const std::uint32_t width = screen_w > 0 ? screen_w : static_cast<std::uint32_t>(desc.Width);
    const std::uint32_t height = screen_h > 0 ? screen_h : static_cast<std::uint32_t>(desc.Height);
    // The frame is checked apart from the screen because it may be larger, and `indices` is sized
    // by the frame.
    QV_TRY(check_decoder_dimensions(desc.Width, desc.Height, request.limits, "set decoder limits", path));
    QV_TRY(admit_decode_header(request, DecodeHeader{width, height, PixelLayout::Rgba8, 1}));
    // The frame's own colour table wins over the one shared by the whole file.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : g->SColorMap;
    if (map == nullptr) {
      return std::unexpected(error_new(ErrorKind::DecodeFailed, "decode image", path, "GIF frame has no colour table"));
    }
    // The frame's indices, row by row in file order (interlaced frames come
    // in four passes).
    const auto frame_w = static_cast<std::size_t>(desc.Width);
    const auto frame_h = static_cast<std::size_t>(desc.Height);
    std::vector<GifPixelType> indices(frame_w * frame_h);
    std::vector<std::size_t> row_order;
    row_order.reserve(frame_h);
    if (desc.Interlace) {
      // Start row and step of each pass. For a frame 10 rows high the file order is 0, 8, then 4,
      // then 2, 6, then 1, 3, 5, 7, 9. Each row is stored at its final place, so the drawing loop
      // below needs no knowledge of interlacing.
      constexpr std::size_t kStart[] = {0, 4, 2, 1};
      constexpr std::size_t kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (std::size_t y = kStart[pass]; y < frame_h; y += kStep[pass]) row_order.push_back(y);
      }
    } else {
      for (std::size_t y = 0; y < frame_h; ++y) row_order.push_back(y);
    }
    for (const std::size_t y : row_order) {
      if (DGifGetLine(g, indices.data() + y * frame_w, desc.Width) == GIF_ERROR) {
        return std::unexpected(gif_error(g->Error, path));
      }
    }
    DecodedImage out;
    out.pixels = PixelImage::blank(PixelLayout::Rgba8, width, height);
    std::vector<std::uint8_t>& px = out.pixels.bytes();
    for (std::size_t y = 0; y < frame_h; ++y) {
      const std::size_t dy = y + static_cast<std::size_t>(desc.Top);
      // What hangs over the screen is cut off: on a screen 10 wide, a frame at Left 6 draws its
      // columns 0 to 3 and stops at column 4.
      if (dy >= height) break;
      for (std::size_t x = 0; x < frame_w; ++x) {
        const std::size_t dx = x + static_cast<std::size_t>(desc.Left);
        if (dx >= width) break;
        const int index = indices[y * frame_w + x];
        // A skipped pixel keeps the blank value. The ColorCount test also keeps an index beyond a
        // short table from reading past its end.
        if (index == transparent || index >= map->ColorCount) continue;
        std::uint8_t* d = px.data() + (dy * width + dx) * 4;
        d[0] = map->Colors[index].Red;
        d[1] = map->Colors[index].Green;
        d[2] = map->Colors[index].Blue;
        d[3] = 255;
      }
    }
    out.coded_width = width;
    out.coded_height = height;
    return out;
  }
}

}  // namespace quorvanta::core
