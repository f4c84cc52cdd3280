// The schema-less protobuf layer of the Pages codec.
//
// A message is read into an ordered list of fields in wire order, keeping
// unknown and repeated fields, and written back field by field; a message read
// and written unchanged comes out byte for byte the same as long as its varints
// were in their shortest form. A length-delimited value counts as a nested
// message exactly when iwa_parse_fields_lossless gives a list for it.
// Failures are plain texts, which the callers pass on as IworkError::Invalid.
// Pure functions over values; safe on any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pages-codec/iwa/iwork_error.h"

namespace quorvanta::pages_codec {

// The four kinds of a field's value, in their fixed order (wire types 0, 1, 2, 5).
struct PbVarint {
  std::uint64_t value = 0;
  bool operator==(const PbVarint&) const = default;
};
// Eight bytes little-endian on the wire; a double travels as its bits.
struct PbFixed64 {
  std::uint64_t value = 0;
  bool operator==(const PbFixed64&) const = default;
};
// A string, bytes, a packed repeated field or a nested message; owns its bytes.
struct PbBytes {
  std::string bytes;
  bool operator==(const PbBytes&) const = default;
};
// Four bytes little-endian on the wire; a float travels as its bits.
struct PbFixed32 {
  std::uint32_t value = 0;
  bool operator==(const PbFixed32&) const = default;
};

using PbValue = std::variant<PbVarint, PbFixed64, PbBytes, PbFixed32>;

// One field of a message: its number (1 to 4294967295) and value.
struct PbField {
  std::uint32_t number = 0;
  PbValue value;
  bool operator==(const PbField&) const = default;
};

// A parsed message: fields in wire order, nothing merged, sorted or dropped.
using PbFields = std::vector<PbField>;

// The protobuf wire type of a value: 0, 1, 2 or 5.
std::uint32_t pb_wire_type(const PbValue& value);

// The value when it is of that kind, else nothing (a field of the wrong wire
// type counts as absent).
std::optional<std::uint64_t> pb_varint(const PbValue& value);
std::optional<std::uint64_t> pb_fixed64(const PbValue& value);
std::optional<std::uint32_t> pb_fixed32(const PbValue& value);
const std::string* pb_bytes(const PbValue& value);

// The first field with `number`, or null. Lookups by number take the first
// occurrence.
const PbField* iwa_first_field(const PbFields& fields, std::uint32_t number);
PbField* iwa_first_field(PbFields& fields, std::uint32_t number);

// The first field with `number` read as a varint, as bytes, or as a nested
// message parsed losslessly; a field of another wire type counts as absent.
std::optional<std::uint64_t> iwa_first_varint(const PbFields& fields, std::uint32_t number);
const std::string* iwa_first_bytes(const PbFields& fields, std::uint32_t number);
std::optional<PbFields> iwa_first_message(const PbFields& fields, std::uint32_t number);

// A read position over a byte string; the readers advance `offset`.
struct PbCursor {
  std::string_view bytes;
  std::size_t offset = 0;

  std::size_t remaining() const { return bytes.size() - offset; }
  bool at_end() const { return offset >= bytes.size(); }
};

namespace detail {
IwaResult<std::uint64_t> read_long_varint(PbCursor& cursor);
}  // namespace detail

// One varint of at most ten bytes; "truncated varint" or "varint too long".
// Most varints of a document (keys, lengths, small numbers) are one byte, and
// those are read here without a call.
inline IwaResult<std::uint64_t> iwa_read_varint(PbCursor& cursor) {
  if (!cursor.at_end()) {
    const auto first = static_cast<unsigned char>(cursor.bytes[cursor.offset]);
    if (first < 0x80) {
      ++cursor.offset;
      return first;
    }
  }
  return detail::read_long_varint(cursor);
}

// The next `length` bytes; "length overflow" or "truncated field".
IwaResult<std::string_view> iwa_read_bytes(PbCursor& cursor, std::uint64_t length);

// The key and value of one field.
IwaResult<PbField> iwa_read_field(PbCursor& cursor);

// One field as read, its bytes still in the input: for readers that keep only
// a few fields of what they walk over.
struct PbFieldView {
  std::uint32_t number = 0;
  std::uint32_t wire_type = 0;  // 0, 1, 2 or 5
  std::uint64_t scalar = 0;     // the value of wire types 0, 1 and 5
  std::string_view bytes;       // the value of wire type 2
  // Every varint of the field (key, value, length) in its shortest form, so
  // that writing the field back gives the bytes it was read from.
  bool shortest = true;
};
namespace detail {
IwaResult<PbFieldView> read_any_field_view(PbCursor& cursor);
}  // namespace detail

// Fields numbered below 16 with a one-byte value or length, or a varint value
// of up to nine bytes, are read here without a call; every other field, and
// every failure, goes the long way.
inline IwaResult<PbFieldView> iwa_read_field_view(PbCursor& cursor) {
  const std::size_t at = cursor.offset;
  if (cursor.remaining() >= 2) {
    const auto key = static_cast<unsigned char>(cursor.bytes[at]);
    const auto next = static_cast<unsigned char>(cursor.bytes[at + 1]);
    if (key < 0x80 && key >= 0x08 && (key & 0x07) == 0 && next >= 0x80) {
      // A varint value of two to nine bytes, in its shortest form when its
      // last byte is not zero.
      std::uint64_t value = next & 0x7F;
      const std::size_t end = std::min(cursor.bytes.size(), at + 10);
      for (std::size_t p = at + 2; p < end; ++p) {
        const auto byte = static_cast<unsigned char>(cursor.bytes[p]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * (p - at - 1));
        if (byte < 0x80) {
          PbFieldView field;
          field.number = key >> 3;
          field.scalar = value;
          field.shortest = byte != 0;
          cursor.offset = p + 1;
          return field;
        }
      }
    }
    if (key < 0x80 && key >= 0x08 && next < 0x80) {
      PbFieldView field;
      field.number = key >> 3;
      field.wire_type = key & 0x07;
      if (field.wire_type == 0) {
        field.scalar = next;
        cursor.offset = at + 2;
        return field;
      }
      if (field.wire_type == 2 && next <= cursor.remaining() - 2) {
        field.bytes = cursor.bytes.substr(at + 2, next);
        cursor.offset = at + 2 + next;
        return field;
      }
    }
  }
  return detail::read_any_field_view(cursor);
}
PbField iwa_field_from_view(const PbFieldView& view);

// Every field of `bytes`, or the failure of the first field that fails.
IwaResult<PbFields> iwa_parse_fields(std::string_view bytes);

// The wire bytes of `fields`, in list order, every varint in its shortest form.
std::string iwa_encode_fields(const PbFields& fields);
void iwa_append_fields(std::string& out, const PbFields& fields);
void iwa_append_varint(std::string& out, std::uint64_t value);

// The fields of `bytes` when they parse and encode back to exactly `bytes`;
// nothing for empty input, a parse failure or any difference.
std::optional<PbFields> iwa_parse_fields_lossless(std::string_view bytes);

// Replaces the value of the first field with `number`; without one, inserts
// before the first field with a greater number (or appends).
void iwa_set_field(PbFields& fields, std::uint32_t number, PbValue value);

// Adds one more occurrence: after the last field with `number`; without one,
// before the first field with a greater number (or appends).
void iwa_put_field(PbFields& fields, std::uint32_t number, PbValue value);

// Replaces the value of the first field with `number`, else appends at the end.
void iwa_replace_or_append_field(PbFields& fields, std::uint32_t number, PbValue value);

// Removes every field with `number`; the others keep their order.
void iwa_remove_field(PbFields& fields, std::uint32_t number);

}  // namespace quorvanta::pages_codec
