#include "pages-codec/iwa/pb_fields.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/error/result.h"

namespace quorvanta::pages_codec {
namespace {

constexpr std::uint64_t kMaxFieldNumber = std::numeric_limits<std::uint32_t>::max();

std::uint64_t little_endian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

void append_little_endian(std::string& out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) {
    out.push_back(static_cast<char>(value & 0xFF));
    value >>= 8;
  }
}

// Index of the first field with a number greater than `number`, or the size.
std::size_t first_greater(const PbFields& fields, std::uint32_t number) {
  const auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const PbField& f) { return f.number > number; });
  return static_cast<std::size_t>(it - fields.begin());
}

}  // namespace

std::uint32_t pb_wire_type(const PbValue& value) {
  static constexpr std::uint32_t kWireTypes[] = {0, 1, 2, 5};
  return kWireTypes[value.index()];
}

std::optional<std::uint64_t> pb_varint(const PbValue& value) {
  if (const auto* v = std::get_if<PbVarint>(&value)) return v->value;
  return std::nullopt;
}

std::optional<std::uint64_t> pb_fixed64(const PbValue& value) {
  if (const auto* v = std::get_if<PbFixed64>(&value)) return v->value;
  return std::nullopt;
}

std::optional<std::uint32_t> pb_fixed32(const PbValue& value) {
  if (const auto* v = std::get_if<PbFixed32>(&value)) return v->value;
  return std::nullopt;
}

const std::string* pb_bytes(const PbValue& value) {
  if (const auto* v = std::get_if<PbBytes>(&value)) return &v->bytes;
  return nullptr;
}

const PbField* iwa_first_field(const PbFields& fields, std::uint32_t number) {
  for (const PbField& field : fields) {
    if (field.number == number) return &field;
  }
  return nullptr;
}

PbField* iwa_first_field(PbFields& fields, std::uint32_t number) {
  for (PbField& field : fields) {
    if (field.number == number) return &field;
  }
  return nullptr;
}

std::optional<std::uint64_t> iwa_first_varint(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  return field == nullptr ? std::nullopt : pb_varint(field->value);
}

const std::string* iwa_first_bytes(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  return field == nullptr ? nullptr : pb_bytes(field->value);
}

std::optional<PbFields> iwa_first_message(const PbFields& fields, std::uint32_t number) {
  const std::string* bytes = iwa_first_bytes(fields, number);
  return bytes == nullptr ? std::nullopt : iwa_parse_fields_lossless(*bytes);
}

namespace detail {

IwaResult<std::uint64_t> read_long_varint(PbCursor& cursor) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (cursor.at_end()) return std::unexpected("truncated varint");
    const auto byte = static_cast<unsigned char>(cursor.bytes[cursor.offset++]);
    if (i == 9) {
      // The tenth byte holds only bit 63; its other value bits are ignored.
      if (byte & 0x80) return std::unexpected("varint too long");
      return value | (static_cast<std::uint64_t>(byte & 0x01) << 63);
    }
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) return value;
  }
  return value;  // not reached: the tenth byte always returns
}

}  // namespace detail

IwaResult<std::string_view> iwa_read_bytes(PbCursor& cursor, std::uint64_t length) {
  if (length > std::numeric_limits<std::size_t>::max() - cursor.offset) {
    return std::unexpected("length overflow");
  }
  if (length > cursor.remaining()) return std::unexpected("truncated field");
  const std::string_view taken = cursor.bytes.substr(cursor.offset, length);
  cursor.offset += length;
  return taken;
}

namespace {

// Whether the varint just read from [from, cursor.offset) is in its shortest
// form: a longer one ends in a zero group (or, at ten bytes, in anything but
// the single bit 63).
bool read_shortest(const PbCursor& cursor, std::size_t from) {
  const std::size_t length = cursor.offset - from;
  if (length <= 1) return true;
  const auto last = static_cast<unsigned char>(cursor.bytes[cursor.offset - 1]);
  return length == 10 ? last == 0x01 : last != 0;
}

}  // namespace

IwaResult<PbFieldView> detail::read_any_field_view(PbCursor& cursor) {
  std::size_t from = cursor.offset;
  const std::uint64_t key = QV_TRY(iwa_read_varint(cursor));
  bool shortest = read_shortest(cursor, from);
  const std::uint64_t number = key >> 3;
  if (number == 0 || number > kMaxFieldNumber) {
    return std::unexpected(fmt::format("field number {} out of range", number));
  }
  PbFieldView field;
  field.number = static_cast<std::uint32_t>(number);
  field.wire_type = static_cast<std::uint32_t>(key & 0x07);
  switch (field.wire_type) {
    case 0:
      from = cursor.offset;
      field.scalar = QV_TRY(iwa_read_varint(cursor));
      shortest = shortest && read_shortest(cursor, from);
      break;
    case 1:
      field.scalar = little_endian(QV_TRY(iwa_read_bytes(cursor, 8)));
      break;
    case 2: {
      from = cursor.offset;
      const std::uint64_t length = QV_TRY(iwa_read_varint(cursor));
      shortest = shortest && read_shortest(cursor, from);
      field.bytes = QV_TRY(iwa_read_bytes(cursor, length));
      break;
    }
    case 5:
      field.scalar = little_endian(QV_TRY(iwa_read_bytes(cursor, 4)));
      break;
    default:
      return std::unexpected(fmt::format("unsupported wire type {}", field.wire_type));
  }
  field.shortest = shortest;
  return field;
}

PbField iwa_field_from_view(const PbFieldView& view) {
  switch (view.wire_type) {
    case 0:
      return {view.number, PbVarint{view.scalar}};
    case 1:
      return {view.number, PbFixed64{view.scalar}};
    case 2:
      return {view.number, PbBytes{std::string(view.bytes)}};
    default:
      return {view.number, PbFixed32{static_cast<std::uint32_t>(view.scalar)}};
  }
}

IwaResult<PbField> iwa_read_field(PbCursor& cursor) {
  return iwa_field_from_view(QV_TRY(iwa_read_field_view(cursor)));
}

IwaResult<PbFields> iwa_parse_fields(std::string_view bytes) {
  PbCursor cursor{bytes, 0};
  PbFields fields;
  while (!cursor.at_end()) fields.push_back(QV_TRY(iwa_read_field(cursor)));
  return fields;
}

void iwa_append_varint(std::string& out, std::uint64_t value) {
  char bytes[10];
  std::size_t count = 0;
  while (value >= 0x80) {
    bytes[count++] = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  bytes[count++] = static_cast<char>(value);
  out.append(bytes, count);
}

void iwa_append_fields(std::string& out, const PbFields& fields) {
  for (const PbField& field : fields) {
    iwa_append_varint(out,
                      (static_cast<std::uint64_t>(field.number) << 3) | pb_wire_type(field.value));
    switch (field.value.index()) {
      case 0:
        iwa_append_varint(out, std::get<PbVarint>(field.value).value);
        break;
      case 1:
        append_little_endian(out, std::get<PbFixed64>(field.value).value, 8);
        break;
      case 2: {
        const std::string& bytes = std::get<PbBytes>(field.value).bytes;
        iwa_append_varint(out, bytes.size());
        out += bytes;
        break;
      }
      default:
        append_little_endian(out, std::get<PbFixed32>(field.value).value, 4);
        break;
    }
  }
}

std::string iwa_encode_fields(const PbFields& fields) {
  std::string out;
  iwa_append_fields(out, fields);
  return out;
}

std::optional<PbFields> iwa_parse_fields_lossless(std::string_view bytes) {
  // Fields are written back in the order read, so the bytes come back
  // exactly when every varint was in its shortest form.
  if (bytes.empty()) return std::nullopt;
  PbCursor cursor{bytes, 0};
  PbFields fields;
  while (!cursor.at_end()) {
    const auto view = iwa_read_field_view(cursor);
    if (!view || !view->shortest) return std::nullopt;
    fields.push_back(iwa_field_from_view(*view));
  }
  return fields;
}

void iwa_set_field(PbFields& fields, std::uint32_t number, PbValue value) {
  if (PbField* existing = iwa_first_field(fields, number)) {
    existing->value = std::move(value);
    return;
  }
  const std::size_t at = first_greater(fields, number);
  fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at),
                PbField{number, std::move(value)});
}

void iwa_put_field(PbFields& fields, std::uint32_t number, PbValue value) {
  std::size_t at = fields.size();
  const auto last = std::find_if(fields.rbegin(), fields.rend(),
                                 [&](const PbField& f) { return f.number == number; });
  if (last != fields.rend()) {
    at = static_cast<std::size_t>(fields.rend() - last);  // just after the last one
  } else {
    at = first_greater(fields, number);
  }
  fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at),
                PbField{number, std::move(value)});
}

void iwa_replace_or_append_field(PbFields& fields, std::uint32_t number, PbValue value) {
  if (PbField* existing = iwa_first_field(fields, number)) {
    existing->value = std::move(value);
    return;
  }
  fields.push_back(PbField{number, std::move(value)});
}

void iwa_remove_field(PbFields& fields, std::uint32_t number) {
  std::erase_if(fields, [&](const PbField& f) { return f.number == number; });
}

}  // namespace quorvanta::pages_codec
