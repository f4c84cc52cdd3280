/*
 * Keeps the newest limit_ bytes in a buffer that first grows by appending and is then overwritten
 * in place. push moves head_ past the bytes it replaces, and contents joins the two halves at
 * head_ to restore arrival order.
 */
#include "core/subprocess/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace quorvanta::core {

void ByteRing::push(std::string_view bytes) {
  if (bytes.empty()) return;
  if (size_ + bytes.size() > limit_) truncated_ = true;
  if (limit_ == 0) return;
  if (bytes.size() >= limit_) {
    bytes.remove_prefix(bytes.size() - limit_);
    buffer_.assign(bytes.begin(), bytes.end());
    head_ = 0;
    size_ = limit_;
    return;
  }
  if (size_ < limit_) {
    // Filling phase: the oldest byte is at index 0.
    const std::size_t take = std::min(bytes.size(), limit_ - size_);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + take);
    size_ += take;
    bytes.remove_prefix(take);
  }
  // With limit 4 and "abcd" held, pushing "ef" overwrites indexes 0 and 1 and leaves head_ at 2,
  // so contents returns "cd" then "ef".
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), limit_ - head_);
    std::memcpy(buffer_.data() + head_, bytes.data(), take);
    head_ = (head_ + take) % limit_;
    bytes.remove_prefix(take);
  }
}

void ByteRing::clear() {
  buffer_.clear();
  head_ = 0;
  size_ = 0;
}

std::string ByteRing::contents() const {
  std::string out;
  out.reserve(size_);
  out.append(buffer_.begin() + static_cast<std::ptrdiff_t>(head_), buffer_.end());
  out.append(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
  return out;
}

}  // namespace quorvanta::core
