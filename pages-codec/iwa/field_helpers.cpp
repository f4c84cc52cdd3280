/*
 * Reads and builds small pieces of decoded messages for other readers: values looked up by field
 * number, colours, lists of field numbers, and hexadecimal text. Most readers go through the first
 * field with a given number and treat a value of an unexpected kind like a missing one, so
 * malformed input yields a default or an empty result instead of an error. Nothing is kept between
 * calls; results are returned by value, except that the hexadecimal writer appends to the caller's
 * string.
 */
#include "pages-codec/iwa/field_helpers.h"

#include <algorithm>
#include <bit>

#include "core/error/utf8.h"

namespace quorvanta::pages_codec {
namespace {

bool has_number(const PbFields& fields, std::uint32_t number) {
  return iwa_first_field(fields, number) != nullptr;
}

std::optional<float> first_float(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  if (field == nullptr) return std::nullopt;
  const auto bits = pb_fixed32(field->value);
  if (!bits) return std::nullopt;
  // Reinterprets the stored bits rather than converting the number: 0x3F800000 becomes 1.0, not
  // 1065353216.
  return std::bit_cast<float>(*bits);
}

}  // namespace

std::vector<std::pair<std::string, std::uint64_t>> iwork_objects_text_and_number(
    const IworkObjectIndex& index, std::span<const std::uint64_t> identifiers) {
  std::vector<std::pair<std::string, std::uint64_t>> found;
  for (const std::uint64_t identifier : identifiers) {
    const auto it = index.find(identifier);
    // Unknown identifiers are dropped without a placeholder, so the result can be shorter than the
    // list and its positions need not match. An identifier listed twice gives two entries.
    if (it == index.end()) continue;
    const PbFields& fields = it->second.fields;
    const PbField* text_field = iwa_first_field(fields, 4);
    const std::string* text = text_field ? pb_bytes(text_field->value) : nullptr;
    const PbField* number_field = iwa_first_field(fields, 2);
    const auto number = number_field ? pb_varint(number_field->value) : std::nullopt;
    found.emplace_back(text ? core::utf8_lossy(*text) : std::string(), number.value_or(0));
  }
  return found;
}

std::vector<std::uint64_t> iwork_section_ids(const IworkObjectIndex& index) {
  std::vector<std::uint64_t> ids;
  // The map iterates by ascending key, which gives the promised order without a sort.
  for (const auto& [identifier, object] : index) {
    if (object.type == kIworkSectionType) ids.push_back(identifier);
  }
  return ids;
}

PbFields iwa_encode_colour(float red, float green, float blue, float alpha) {
  PbFields colour;
  iwa_set_field(colour, 1, PbVarint{1});
  // Channels are stored as raw float bits, unclamped, so iwa_read_color gets back exactly the
  // values passed in; it ignores fields 1, 12 and 13.
  iwa_set_field(colour, 3, PbFixed32{std::bit_cast<std::uint32_t>(red)});
  iwa_set_field(colour, 4, PbFixed32{std::bit_cast<std::uint32_t>(green)});
  iwa_set_field(colour, 5, PbFixed32{std::bit_cast<std::uint32_t>(blue)});
  iwa_set_field(colour, 6, PbFixed32{std::bit_cast<std::uint32_t>(alpha)});
  iwa_set_field(colour, 12, PbVarint{1});
  iwa_set_field(colour, 13, PbFixed32{std::bit_cast<std::uint32_t>(1.0F)});
  return colour;
}

std::optional<IwaColor> iwa_read_color(const PbFields& fields) {
  const auto red = first_float(fields, 3);
  const auto green = first_float(fields, 4);
  const auto blue = first_float(fields, 5);
  // One unreadable channel rejects the whole colour, whereas an unreadable alpha merely falls back
  // to opaque.
  if (!red || !green || !blue) return std::nullopt;
  return IwaColor{*red, *green, *blue, first_float(fields, 6).value_or(1.0F)};
}

std::vector<std::uint32_t> iwa_other_field_numbers(const PbFields& fields,
                                                   std::span<const IwaFieldRange> known) {
  std::vector<std::uint32_t> numbers;
  for (const PbField& field : fields) {
    const bool is_known = std::any_of(known.begin(), known.end(), [&](const IwaFieldRange& r) {
      // Both ends are inclusive. With the transition ranges, fields 2, 14, 14, 21 give 14, 14, 21:
      // repeats are kept.
      return field.number >= r.first && field.number <= r.last;
    });
    if (!is_known) numbers.push_back(field.number);
  }
  return numbers;
}

std::vector<std::uint32_t> iwa_fields_missing_from(std::span<const std::uint32_t> candidates,
                                                   const PbFields& a, const PbFields& b) {
  std::vector<std::uint32_t> missing;
  for (const std::uint32_t number : candidates) {
    // Only presence counts; a field that both messages hold with different values is not reported.
    if (has_number(a, number) && !has_number(b, number)) missing.push_back(number);
  }
  return missing;
}

void iwork_hex_upper(std::string_view bytes, std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text.reserve(text.size() + 2 * bytes.size());
  for (const char c : bytes) {
    // Plain char may be signed, and a byte such as 0xE9 would then shift to a negative index. As
    // unsigned it splits into 14 and 9, written "E9".
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
}

}  // namespace quorvanta::pages_codec
