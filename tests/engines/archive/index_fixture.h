// Pieces of the index-check tests: a memory file that records what was read,
// byte patches of ZIP archives built with the detection builders (ZIP64 end
// records, central-header fields), and 7Z numbers and signature headers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/little_endian.h"
#include "tests/core/detect/fixture_builders.h"

namespace quorvanta::engines::archive {

using testing::patch16;
using testing::patch32;
using testing::put16;
using testing::put32;

inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline void patch64(std::string& out, std::size_t at, std::uint64_t v) {
  std::string bytes;
  put64(bytes, v);
  out.replace(at, 8, bytes);
}

// Bytes in memory that remember every range read from them.
class CountingFile final : public core::DetectionFile {
 public:
  explicit CountingFile(std::string data) : data_(std::move(data)) {}
  core::IoExpected<std::uint64_t> seek_to(std::uint64_t offset) override {
    position_ = offset;
    return position_;
  }
  core::IoExpected<std::uint64_t> seek_end() override {
    position_ = data_.size();
    return position_;
  }
  core::IoExpected<std::size_t> read(std::span<char> buffer) override {
    if (position_ >= data_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(buffer.size(), data_.size() - position_);
    std::copy_n(data_.data() + position_, n, buffer.data());
    if (n > 0) reads_.push_back({position_, position_ + n});
    position_ += n;
    return n;
  }
  std::uint64_t size() const { return data_.size(); }
  // The lowest offset any read touched (the file size when nothing was read).
  std::uint64_t lowest_read() const {
    std::uint64_t lowest = data_.size();
    for (const auto& [from, to] : reads_) lowest = std::min(lowest, from);
    return lowest;
  }
  // Whether every byte read lies in one of `allowed` ([from, to) ranges).
  bool reads_within(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& allowed) const {
    return std::all_of(reads_.begin(), reads_.end(), [&](const auto& read) {
      return std::any_of(allowed.begin(), allowed.end(), [&](const auto& range) {
        return read.first >= range.first && read.second <= range.second;
      });
    });
  }
  std::uint64_t position() const { return position_; }

 private:
  std::string data_;
  std::uint64_t position_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reads_;
};

// Offsets in a ZIP built by build_zip with an empty comment.
inline std::size_t zip_end_at(const std::string& zip) { return zip.size() - 22; }
inline std::size_t zip_directory_at(const std::string& zip) {
  return core::le32(zip, zip_end_at(zip) + 16);
}
// Where the central header of entry `index` starts.
inline std::size_t central_header_at(const std::string& zip, std::size_t index) {
  std::size_t at = zip_directory_at(zip);
  for (std::size_t i = 0; i < index; ++i) {
    at += 46 + core::le16(zip, at + 28) + core::le16(zip, at + 30) + core::le16(zip, at + 32);
  }
  return at;
}

// Puts a ZIP64 end record and locator between the directory and the end
// record of a ZIP built by build_zip; the end record keeps its real values
// or gets the markers.
inline std::string with_zip64_end(const std::string& zip, bool markers) {
  const std::size_t end_at = zip_end_at(zip);
  const std::uint64_t entries = core::le16(zip, end_at + 10);
  const std::uint64_t size = core::le32(zip, end_at + 12);
  const std::uint64_t offset = core::le32(zip, end_at + 16);
  std::string record = "PK\x06\x06";
  put64(record, 44);
  put16(record, 45);
  put16(record, 45);
  put32(record, 0);
  put32(record, 0);
  put64(record, entries);
  put64(record, entries);
  put64(record, size);
  put64(record, offset);
  std::string locator = "PK\x06\x07";
  put32(locator, 0);
  put64(locator, end_at);
  put32(locator, 1);
  std::string end = zip.substr(end_at);
  if (markers) {
    patch16(end, 8, 0xFFFF);
    patch16(end, 10, 0xFFFF);
    patch32(end, 12, 0xFFFFFFFF);
    patch32(end, 16, 0xFFFFFFFF);
  }
  return zip.substr(0, end_at) + record + locator + end;
}

// A 7Z number: the leading 1-bits of the first byte count the low-order
// bytes that follow.
inline std::string seven_zip_number(std::uint64_t value) {
  for (int extra = 0; extra < 8; ++extra) {
    const int high_bits = 7 - extra;
    if (high_bits >= 0 && (value >> (8 * extra)) < (1ull << high_bits)) {
      std::string out(1, static_cast<char>(((0xFF00 >> extra) & 0xFF) | (value >> (8 * extra))));
      for (int i = 0; i < extra; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
      return out;
    }
  }
  std::string out(1, '\xFF');
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A 7Z file: the 32-byte signature header pointing at `index`, which follows
// `body`.
inline std::string seven_zip_file(const std::string& body, const std::string& index) {
  std::string out = "7z\xBC\xAF\x27\x1C";
  out += std::string("\x00\x04", 2);
  put32(out, 0);  // start header CRC, not looked at by the index check
  put64(out, body.size());
  put64(out, index.size());
  put32(out, 0);
  return out + body + index;
}

}  // namespace quorvanta::engines::archive
