// The bounded property-list reader of text clippings: binary ("bplist00")
// and XML lists whose root dictionary keeps the clipping's content under
// "UTI-Data". Unlike the general reader in plist_read.h it reads only what a
// clipping needs, under fixed budgets (100,000 object reads and byte charges,
// 16 MiB of copied payload, values at most 4 levels deep), and every failure
// is a DecodeFailed error of the operation "convert document" naming the
// clipping. The XML form runs on the program's XML reader. Pure functions of
// the bytes (the path only labels errors); safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::core {

inline constexpr std::uint64_t kClipPlistObjectBudget = 100000;
inline constexpr std::uint64_t kClipPlistByteBudget = 16777216;
inline constexpr int kClipPlistDepthLimit = 5;  // a read at this depth fails

// One value as a clipping sees it: numbers, dates, booleans and every other
// kind it has no use for are Other.
struct ClipPlistValue {
  struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
  };
  struct Other {
    bool operator==(const Other&) const = default;
  };
  using Array = std::vector<ClipPlistValue>;
  struct Entry;
  using Dictionary = std::vector<Entry>;  // document order, keys may repeat

  std::variant<Other, Data, std::string, Array, Dictionary> value;

  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const ClipPlistValue& other) const;
};

struct ClipPlistValue::Entry {
  std::string key;
  ClipPlistValue value;
  bool operator==(const Entry&) const = default;
};

inline bool ClipPlistValue::operator==(const ClipPlistValue& other) const { return value == other.value; }

// The DecodeFailed error of the reader: operation "convert document".
Error clipping_decode_error(const std::filesystem::path& path, std::string_view detail);

// The value under "UTI-Data" in the root dictionary, or none when the root
// has no such key. Binary when the input starts with "bplist00", else XML.
Result<std::optional<ClipPlistValue>> read_clipping_uti_data(std::string_view bytes,
                                                             const std::filesystem::path& path);

// UTF-16 to UTF-8: FF FE first means little-endian, FE FF or no mark
// big-endian; the mark is dropped. "odd UTF-16 byte length", "invalid
// UTF-16 text".
Result<std::string> decode_utf16_text(std::string_view bytes, const std::filesystem::path& path);

// The base64 of an XML `data` element: white space (tab, LF, FF, CR, space)
// ignored, padding only at the end of the last group; none on bad input.
std::optional<std::string> clip_plist_decode_base64(std::string_view text);

}  // namespace quorvanta::core
