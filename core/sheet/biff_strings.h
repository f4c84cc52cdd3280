// BIFF8 (and BIFF5) records and strings: the record types the scan and the reader look
// at, the shared string table read across its CONTINUE pieces,
// and characters stored narrow (one byte each, the first 256 code points) or
// wide (UTF-16LE) turned into UTF-8. Used by the pre-parse scan, which only
// walks the strings, and by the reader, which keeps them.
//
// A cursor borrows its pieces and is used by one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::core::sheet {

namespace biff {
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kDateMode = 0x0022;
inline constexpr std::uint16_t kNote = 0x001C;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kDimensions = 0x0200;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kString = 0x0207;
inline constexpr std::uint16_t kArray = 0x0221;
inline constexpr std::uint16_t kTable = 0x0236;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kSharedFormula = 0x04BC;
inline constexpr std::uint16_t kFormat = 0x041E;
inline constexpr std::uint16_t kBof = 0x0809;
// The BOF version of Excel 5.0/95 workbooks (BIFF5), whose strings are bytes
// in the workbook's code page; BIFF8 has 0x0600.
inline constexpr std::uint16_t kBiff5 = 0x0500;
}  // namespace biff

// Appends `bytes` as UTF-8: narrow bytes are code points 0 to 255; wide
// units are UTF-16LE, an unpaired surrogate becoming U+FFFD.
void append_biff_characters(std::string_view bytes, bool wide, std::string& out);

// Appends BIFF5 string bytes as UTF-8: windows-1252 for the code page 1252
// (the usual one), the first 256 code points for any other.
void append_biff5_characters(std::string_view bytes, std::uint16_t code_page, std::string& out);

// The shared string table's pieces (the SST's data, then each CONTINUE's)
// read as one byte sequence, except where a string's characters cross into
// the next piece: there that piece starts with a new flags byte.
class SstCursor {
 public:
  explicit SstCursor(const std::vector<std::string_view>& pieces) : pieces_(pieces) {}

  bool at_end() {
    settle();
    return piece_ >= pieces_.size();
  }

  // Reads `n` bytes (at most 4) as a little-endian number across pieces.
  std::optional<std::uint32_t> number(std::size_t n) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      settle();
      if (piece_ >= pieces_.size()) return std::nullopt;
      value |= std::uint32_t{static_cast<unsigned char>(pieces_[piece_][at_++])} << (8 * i);
    }
    return value;
  }

  bool skip(std::uint64_t n) {
    while (n > 0) {
      settle();
      if (piece_ >= pieces_.size()) return false;
      const std::uint64_t take = std::min<std::uint64_t>(n, pieces_[piece_].size() - at_);
      at_ += static_cast<std::size_t>(take);
      n -= take;
    }
    return true;
  }

  // Skips `count` characters, starting `wide` (2 bytes each) or narrow.
  bool characters(std::uint64_t count, bool wide) { return walk(count, wide, nullptr); }

  // Appends `count` characters, starting `wide` or narrow, to `out` as UTF-8.
  bool read_characters(std::uint64_t count, bool wide, std::string& out) { return walk(count, wide, &out); }

 private:
  bool walk(std::uint64_t count, bool wide, std::string* out) {
    while (count > 0) {
      if (piece_ >= pieces_.size()) return false;
      if (at_ == pieces_[piece_].size()) {
        // The characters go on in the next piece, behind a new flags byte.
        ++piece_;
        at_ = 0;
        while (piece_ < pieces_.size() && pieces_[piece_].empty()) ++piece_;
        if (piece_ >= pieces_.size()) return false;
        wide = (static_cast<unsigned char>(pieces_[piece_][at_++]) & 0x01) != 0;
        continue;
      }
      const std::size_t width = wide ? 2 : 1;
      const std::uint64_t left = pieces_[piece_].size() - at_;
      const std::uint64_t take = std::min<std::uint64_t>(count, left / width);
      if (take == 0) return false;  // a character split across pieces
      if (out != nullptr) {
        append_biff_characters(pieces_[piece_].substr(at_, static_cast<std::size_t>(take * width)), wide, *out);
      }
      at_ += static_cast<std::size_t>(take * width);
      count -= take;
    }
    return true;
  }

  void settle() {
    while (piece_ < pieces_.size() && at_ == pieces_[piece_].size()) {
      ++piece_;
      at_ = 0;
    }
  }

  const std::vector<std::string_view>& pieces_;
  std::size_t piece_ = 0;
  std::size_t at_ = 0;
};

}  // namespace quorvanta::core::sheet
