// Builds TIFF-structured EXIF blocks for the tests: directories laid out one
// after another behind the header, then the out-of-line values, then an
// optional tail of raw data. Entries may point at other directories by index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::testing {

struct TestEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 7;
  std::optional<std::uint32_t> count;  // default: from the value
  std::string value;                   // raw bytes, used when `numbers` and `dirs` are empty
  std::vector<std::uint32_t> numbers;  // SHORT or LONG values, written in the block's order
  std::vector<int> dirs;               // LONG offsets of these directories
  std::optional<std::uint32_t> raw_field;  // a literal value field
};

struct TestDirectory {
  std::vector<TestEntry> entries;
  int next = -1;  // index of the next directory, -1 for none
};

inline TestEntry ascii_entry(std::uint16_t tag, std::string_view text) {
  return {tag, 2, std::nullopt, std::string(text) + '\0', {}, {}, {}};
}
inline TestEntry bytes_entry(std::uint16_t tag, std::string_view bytes, std::uint16_t type = 7) {
  return {tag, type, std::nullopt, std::string(bytes), {}, {}, {}};
}
inline TestEntry short_entry(std::uint16_t tag, std::vector<std::uint32_t> values) {
  return {tag, 3, std::nullopt, {}, std::move(values), {}, {}};
}
inline TestEntry long_entry(std::uint16_t tag, std::vector<std::uint32_t> values) {
  return {tag, 4, std::nullopt, {}, std::move(values), {}, {}};
}
inline TestEntry pointer_entry(std::uint16_t tag, int dir) {
  return {tag, 4, std::nullopt, {}, {}, {dir}, {}};
}
// UTF-16LE with a terminating zero unit, as the XP tags hold it.
inline std::string xp_value(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  out.append(2, '\0');
  return out;
}

class BlockBuilder {
 public:
  explicit BlockBuilder(bool little_endian = true) : le_(little_endian) {}

  std::string build(const std::vector<TestDirectory>& dirs,
                    std::optional<std::uint32_t> ifd0_offset = std::nullopt,
                    std::string_view tail = {}) {
    std::vector<std::uint32_t> offsets;
    std::uint32_t at = 8;
    for (const TestDirectory& dir : dirs) {
      offsets.push_back(at);
      at += static_cast<std::uint32_t>(2 + 12 * dir.entries.size() + 4);
    }
    std::string out = le_ ? std::string("II\x2A\0", 4) : std::string("MM\0\x2A", 4);
    out += u32(ifd0_offset.value_or(dirs.empty() ? 0 : offsets[0]));
    std::string values;
    const std::uint32_t values_at = at;
    for (std::size_t d = 0; d < dirs.size(); ++d) {
      out += u16(static_cast<std::uint16_t>(dirs[d].entries.size()));
      for (const TestEntry& entry : dirs[d].entries) {
        std::string value = entry.value;
        std::uint16_t type = entry.type;
        if (!entry.dirs.empty()) {
          value.clear();
          for (const int target : entry.dirs) value += u32(offsets[static_cast<std::size_t>(target)]);
        } else if (!entry.numbers.empty()) {
          value.clear();
          for (const std::uint32_t n : entry.numbers) {
            value += type == 3 ? u16(static_cast<std::uint16_t>(n)) : u32(n);
          }
        }
        const std::size_t unit = type == 3 || type == 8 ? 2 : (type == 4 || type == 9 || type == 11 || type == 13) ? 4
                               : (type == 5 || type == 10 || type == 12) ? 8 : 1;
        const std::uint32_t count = entry.count.value_or(static_cast<std::uint32_t>(value.size() / unit));
        out += u16(entry.tag);
        out += u16(type);
        out += u32(count);
        if (entry.raw_field) {
          out += u32(*entry.raw_field);
        } else if (value.size() <= 4) {
          value.resize(4, '\0');
          out += value;
        } else {
          if (values.size() % 2 != 0) values += '\0';
          out += u32(values_at + static_cast<std::uint32_t>(values.size()));
          values += value;
        }
      }
      out += u32(dirs[d].next < 0 ? 0 : offsets[static_cast<std::size_t>(dirs[d].next)]);
    }
    out += values;
    tail_at_ = static_cast<std::uint32_t>(out.size());
    out += tail;
    return out;
  }

  // Where the tail of the last build starts.
  std::uint32_t tail_at() const { return tail_at_; }

  std::string u16(std::uint16_t v) const {
    std::string s(2, '\0');
    s[le_ ? 0 : 1] = static_cast<char>(v & 0xFF);
    s[le_ ? 1 : 0] = static_cast<char>(v >> 8);
    return s;
  }
  std::string u32(std::uint32_t v) const {
    const std::string low = u16(static_cast<std::uint16_t>(v & 0xFFFF));
    const std::string high = u16(static_cast<std::uint16_t>(v >> 16));
    return le_ ? low + high : high + low;
  }

 private:
  bool le_;
  std::uint32_t tail_at_ = 0;
};

}  // namespace quorvanta::testing
