// Reading property lists: Apple's binary form ("bplist00") and its XML form.
//
// Both readers are bounded: values nest at most 32 levels, and a binary list
// may expand to at most 1,048,576 object reads (objects shared by several
// containers count at every use, so a small list cannot describe a huge
// tree). Failures are plain texts ("binary property list is truncated", ...)
// that callers pass on. The XML form is read by a plain byte-level scan: the
// first element after <plist ...> is the value, entities are decoded once,
// numeric character references and markup inside strings are kept as written.
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/plist/plist_value.h"

namespace quorvanta::core {

template <class T>
using PlistResult = std::expected<T, std::string>;

inline constexpr int kPlistMaxDepth = 32;
inline constexpr std::uint64_t kPlistMaxReads = 1048576;

// Chooses the form by the first bytes and reads the top value.
PlistResult<PlistValue> plist_parse(std::string_view bytes);

// `count` unsigned numbers, the i-th read big-endian from the `width` bytes
// (1 to 8) at start + i × width. The caller has checked the bounds.
std::vector<std::uint64_t> plist_read_be_uints(std::string_view data, std::size_t start,
                                               std::size_t width, std::size_t count);

// The fields of a binary list's 32-byte trailer, read unchecked from the last
// 32 bytes of `bytes` (the caller has checked there are that many).
struct PlistTrailer {
  std::size_t offset_size = 0;
  std::size_t ref_size = 0;
  std::uint64_t count = 0;
  std::uint64_t top = 0;
  std::uint64_t table = 0;  // where the offset table starts
};
PlistTrailer plist_read_trailer(std::string_view bytes);

// The big-endian 16-bit units of an even-length byte run.
std::vector<std::uint16_t> plist_utf16be_units(std::string_view bytes);

// The XML reader's helpers.
// "&lt;", "&gt;", "&quot;", "&apos;" and last "&amp;" replaced, in that order.
std::string plist_xml_unescape(std::string_view text);
// Base64 with white space and '=' skipped anywhere and trailing bits dropped.
PlistResult<std::string> plist_base64_decode(std::string_view text);
// The value at `position` of an XML list's text (moved past it).
PlistResult<PlistValue> plist_read_xml_value(std::string_view text, std::size_t& position,
                                             int level);

}  // namespace quorvanta::core
