// Pictures for image elements: the generic handle an image element carries
// (a process-wide id and shared 8-bit RGBA pixels), and the one cache of
// decoded images, by id, that every window draws from. Interface thread.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quorvanta::desktop::ui {

// A picture as views hand it over. The same id always stands for the same
// pixels; a new picture takes a new id.
struct ImageData {
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
  bool operator==(const ImageData& o) const { return id == o.id && width == o.width && height == o.height; }
};

// Any handle with these four fields (the jobs' image handle) as ImageData.
template <class Handle>
ImageData image_data(const Handle& h) {
  return ImageData{h.id, h.width, h.height, h.rgba};
}

class ImageCache {
 public:
  // The cache every window shares.
  static ImageCache& shared();

  explicit ImageCache(std::size_t budget_bytes = 256u << 20) : budget_(budget_bytes) {}

  // The decoded image of a picture, made once per id and kept while the
  // byte budget allows (least recently used goes first); a null image when
  // the pixels do not hold width × height × 4 bytes.
  QImage get(const ImageData& data);

  std::uint64_t decodes() const { return decodes_; }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    QImage image;
    std::list<std::uint64_t>::iterator use;
  };

  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::uint64_t decodes_ = 0;
  std::list<std::uint64_t> uses_;  // most recent first
  std::unordered_map<std::uint64_t, Entry> entries_;
};

}  // namespace quorvanta::desktop::ui
