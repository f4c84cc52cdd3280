// Builds XSettings property bytes for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvanta::platform::test {

// Appends settings one after another in wire order, in either byte order. The calls chain, and
// bytes() may be taken at any point.
class XsettingsBuilder {
 public:
  // The header is 12 bytes: the byte-order mark, three of padding, the serial at offset 4 and the
  // count at offset 8.
  explicit XsettingsBuilder(bool big_endian = false) : big_(big_endian) {
    bytes_.push_back(big_ ? 'B' : 'l');
    zeros(3);
    u32(0);  // serial
    u32(0);  // count, patched by count()
  }
  XsettingsBuilder& integer(const std::string& name, std::int32_t value) {
    header(0, name);
    u32(static_cast<std::uint32_t>(value));
    ++count_;
    return *this;
  }
  XsettingsBuilder& text(const std::string& name, const std::string& value) {
    header(1, name);
    // The stored length is that of the text itself; the padding added after it is not counted.
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    pad(value.size());
    ++count_;
    return *this;
  }
  XsettingsBuilder& colour(const std::string& name) {
    header(2, name);
    // Four 16-bit channels, all zero.
    zeros(8);
    ++count_;
    return *this;
  }
  // Writes the count into a copy, so the builder can go on growing afterwards.
  std::vector<std::uint8_t> bytes() const {
    auto out = bytes_;
    put32(out, 8, count_);
    return out;
  }

 private:
  void header(std::uint8_t type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    const auto n = static_cast<std::uint16_t>(name.size());
    if (big_) {
      bytes_.push_back(static_cast<std::uint8_t>(n >> 8));
      bytes_.push_back(static_cast<std::uint8_t>(n));
    } else {
      bytes_.push_back(static_cast<std::uint8_t>(n));
      bytes_.push_back(static_cast<std::uint8_t>(n >> 8));
    }
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    pad(name.size());
    u32(0);  // last-change serial
  }
  // Fills up to a multiple of four: 5 bytes get 3 more, 8 get none.
  void pad(std::size_t n) { zeros((4 - n % 4) % 4); }
  void zeros(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes_.push_back(0);
  }
  void u32(std::uint32_t v) {
    zeros(4);
    put32(bytes_, bytes_.size() - 4, v);
  }
  void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) {
      // For 0x01020304 big-endian shifts by 24 first and stores 01; little-endian shifts by 0 and
      // stores 04.
      const int shift = big_ ? 8 * (3 - i) : 8 * i;
      out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> shift);
    }
  }

  bool big_;
  std::vector<std::uint8_t> bytes_;
  std::uint32_t count_ = 0;
};

}  // namespace quorvanta::platform::test
