// The payload bytes of one archive message: immutable, and shared by copies.
//
// A copy of a payload costs a reference count, not its bytes, so the
// rollback copies of a document and the results a layer keeps beside it hold
// the very bytes of the records. A record read from a stream views the block
// its chunks were decompressed into, which lives while any payload views it.
// Two payloads that share their bytes compare equal without reading them.
// A payload changes by being given new bytes, or through `edit`, which
// changes its bytes in place when no copy shares them.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quorvanta::pages_codec {

class IwaPayload {
 public:
  IwaPayload() noexcept = default;
  // Takes the bytes of `bytes` (its buffer moves along, nothing is copied).
  IwaPayload(std::string bytes) {  // NOLINT(google-explicit-constructor): payloads are assigned texts
    if (!bytes.empty()) adopt(std::make_shared<std::string>(std::move(bytes)));
  }
  explicit IwaPayload(std::string_view bytes) : IwaPayload(std::string(bytes)) {}
  IwaPayload(const char* bytes) : IwaPayload(std::string(bytes)) {}  // NOLINT
  // `bytes` inside a block that `owner` keeps alive.
  IwaPayload(std::shared_ptr<const void> owner, std::string_view bytes) noexcept
      : owner_(std::move(owner)), data_(bytes.data()), size_(bytes.size()) {}

  IwaPayload(const IwaPayload&) = default;
  IwaPayload& operator=(const IwaPayload&) = default;
  // A payload moved from is empty.
  IwaPayload(IwaPayload&& other) noexcept
      : owner_(std::move(other.owner_)),
        owned_(std::exchange(other.owned_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  IwaPayload& operator=(IwaPayload&& other) noexcept {
    if (this != &other) {
      owner_ = std::move(other.owner_);
      owned_ = std::exchange(other.owned_, nullptr);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~IwaPayload() = default;

  const char* data() const noexcept { return size_ == 0 ? "" : data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size_; }
  char operator[](std::size_t i) const noexcept { return data_[i]; }
  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  // Calls change(std::string&) on the bytes: in place when no copy shares
  // them, else on a copy of them that this payload alone then holds.
  template <class Change>
  void edit(Change&& change) {
    if (owned_ == nullptr || owner_.use_count() != 1) {
      // With room to grow, as the string the bytes would otherwise be
      // spliced in would have.
      auto bytes = std::make_shared<std::string>();
      bytes->reserve(size_ + size_ / 2 + 16);
      bytes->append(view());
      adopt(std::move(bytes));
    }
    std::forward<Change>(change)(*owned_);
    data_ = owned_->data();
    size_ = owned_->size();
  }

  friend bool operator==(const IwaPayload& a, const IwaPayload& b) noexcept {
    return a.size_ == b.size_ &&
           (a.data_ == b.data_ || a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
  }
  friend bool operator==(const IwaPayload& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const IwaPayload& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const IwaPayload& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }

 private:
  void adopt(std::shared_ptr<std::string> bytes) noexcept {
    owned_ = bytes.get();
    data_ = bytes->data();
    size_ = bytes->size();
    owner_ = std::move(bytes);
  }

  std::shared_ptr<const void> owner_;
  std::string* owned_ = nullptr;  // the bytes, when `owner_` is a string of a payload's own
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quorvanta::pages_codec
