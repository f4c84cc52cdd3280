// ByteRing: keeps the last `limit` bytes appended to it and remembers whether
// any byte had to be dropped (or could not be kept because the limit is 0).
//
// Not thread-safe; CaptureTail puts it behind a mutex.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::core {

class ByteRing {
 public:
  explicit ByteRing(std::size_t limit) : limit_(limit) {}

  void push(std::string_view bytes);
  void clear();

  std::size_t size() const { return size_; }
  std::size_t limit() const { return limit_; }
  bool truncated() const { return truncated_; }
  // The kept bytes, oldest first.
  std::string contents() const;

 private:
  std::size_t limit_;
  std::vector<char> buffer_;  // grows to `limit_`, then is overwritten in a circle
  std::size_t head_ = 0;      // index of the oldest byte once the buffer is full
  std::size_t size_ = 0;
  bool truncated_ = false;
};

}  // namespace quorvanta::core
