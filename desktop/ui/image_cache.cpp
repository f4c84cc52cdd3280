/*
 * Looks a picture up by id and, on a miss, checks, converts and stores it. The use list and the
 * entry map hold the same ids, and each entry keeps its place in the list, so neither a hit nor an
 * eviction has to search the list.
 */
#include "desktop/ui/image_cache.h"

namespace quorvanta::desktop::ui {

ImageCache& ImageCache::shared() {
  static ImageCache cache;
  return cache;
}

QImage ImageCache::get(const ImageData& data) {
  if (const auto it = entries_.find(data.id); it != entries_.end()) {
    // Moves the list node itself, so the iterator kept in the entry stays valid.
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.image;
  }
  const std::uint64_t stride = std::uint64_t{data.width} * 4;
  const std::uint64_t need = stride * data.height;
  if (!data.rgba || data.width == 0 || data.height == 0 || data.width > 32768 || data.height > 32768 ||
      data.rgba->size() < need) {
    return {};
  }
  // Premultiplied, the format QPainter blends fastest; the copy owns its
  // pixels, so the handle's buffer may go.
  QImage image = QImage(data.rgba->data(), static_cast<int>(data.width), static_cast<int>(data.height),
                        static_cast<qsizetype>(stride), QImage::Format_RGBA8888)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ++decodes_;
  const std::size_t size = static_cast<std::size_t>(image.sizeInBytes());
  // A picture larger than the whole budget empties the cache and is still stored.
  while (!uses_.empty() && bytes_ + size > budget_) {
    const auto last = entries_.find(uses_.back());
    bytes_ -= static_cast<std::size_t>(last->second.image.sizeInBytes());
    entries_.erase(last);
    uses_.pop_back();
  }
  uses_.push_front(data.id);
  entries_.emplace(data.id, Entry{image, uses_.begin()});
  bytes_ += size;
  return image;
}

}  // namespace quorvanta::desktop::ui
