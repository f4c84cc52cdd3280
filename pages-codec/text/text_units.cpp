#include "pages-codec/text/text_units.h"

#include <cstring>

#include "core/error/utf8.h"

namespace quorvanta::pages_codec {
namespace {

// The UTF-16 units of the character whose lead byte is `byte` (0 for a
// continuation byte).
constexpr std::uint64_t units_of_lead(unsigned char byte) {
  if (byte < 0x80) return 1;
  if (byte < 0xC0) return 0;
  if (byte < 0xF0) return 1;
  return 2;
}

bool ascii_only(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

bool ends_paragraph(unsigned char byte) {
  return byte == 0x04 || byte == 0x05 || byte == 0x0A || byte == 0x0C || byte == 0x0D;
}

// Visits each character of `text` as (byte offset, byte length, units); an
// ill-formed sequence counts as one U+FFFD. Stops when `visit` answers false.
template <class Visit>
void for_each_character(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint64_t units = 1;
    if (byte >= 0x80) {
      const core::Utf8Step step = core::utf8_step(text, i);
      length = step.length == 0 ? 1 : step.length;
      units = step.valid && length == 4 ? 2 : 1;
    }
    if (!visit(i, length, units)) return;
    i += length;
  }
}

}  // namespace

std::uint64_t iwork_utf16_length(std::string_view text) {
  // units_of_lead without branches, so that the loop vectorises.
  std::uint64_t length = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    length += static_cast<std::uint64_t>((byte & 0xC0) != 0x80) + (byte >= 0xF0);
  }
  return length;
}

std::optional<std::size_t> iwork_utf16_offset_to_byte(std::string_view text, std::uint64_t units) {
  std::uint64_t count = 0;
  std::optional<std::size_t> found;
  bool past = false;
  for_each_character(text, [&](std::size_t offset, std::size_t, std::uint64_t n) {
    if (count == units) {
      found = offset;
      return false;
    }
    count += n;
    if (count > units) {
      past = true;
      return false;
    }
    return true;
  });
  if (found || past) return found;
  if (count == units) return text.size();
  return std::nullopt;
}

std::vector<std::size_t> iwork_utf16_offsets_to_bytes(std::string_view text,
                                                      const std::vector<std::uint64_t>& positions) {
  std::vector<std::size_t> offsets(positions.size(), text.size());
  std::size_t next = 0;
  std::uint64_t count = 0;
  for_each_character(text, [&](std::size_t offset, std::size_t, std::uint64_t n) {
    while (next < positions.size() && positions[next] < count) ++next;  // inside a pair
    while (next < positions.size() && positions[next] == count) offsets[next++] = offset;
    count += n;
    return next < positions.size();
  });
  // Positions equal to the length stay at the byte length, as do the others.
  return offsets;
}

std::vector<IworkUnitRange> iwork_paragraph_ranges(std::string_view text) {
  std::vector<IworkUnitRange> ranges;
  std::uint64_t start = 0;
  std::uint64_t position = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    position += units_of_lead(byte);
    if (ends_paragraph(byte)) {
      ranges.emplace_back(start, position);
      start = position;
    }
  }
  if (start < position) ranges.emplace_back(start, position);
  return ranges;
}

std::vector<std::uint64_t> iwork_paragraph_starts(std::string_view text) {
  std::vector<std::uint64_t> starts;
  if (text.empty()) return starts;
  starts.push_back(0);
  std::uint64_t position = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    position += units_of_lead(byte);
    if (ends_paragraph(byte)) starts.push_back(position);
  }
  if (starts.back() == position) starts.pop_back();  // no empty last paragraph
  return starts;
}

std::string iwork_utf16_substring(std::string_view text, std::uint64_t start, std::uint64_t end) {
  const std::size_t b0 = iwork_utf16_offset_to_byte(text, start).value_or(text.size());
  const std::size_t b1 = iwork_utf16_offset_to_byte(text, end).value_or(text.size());
  if (b1 < b0) return {};
  return std::string(text.substr(b0, b1 - b0));
}

std::uint64_t iwork_joined_field_length(std::string_view bytes) {
  if (ascii_only(bytes)) return bytes.size();
  return core::is_valid_utf8(bytes) ? iwork_utf16_length(bytes)
                                    : iwork_utf16_length(core::utf8_lossy(bytes));
}

std::uint64_t iwork_storage_text_length(const PbFields& fields) {
  std::uint64_t length = 0;
  for (const PbField& field : fields) {
    const std::string* bytes = field.number == 3 ? pb_bytes(field.value) : nullptr;
    if (bytes != nullptr) length += iwork_joined_field_length(*bytes);
  }
  return length;
}

std::string iwa_joined_string_field(const PbFields& fields, std::uint32_t number) {
  std::string text;
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    if (ascii_only(*bytes) || core::is_valid_utf8(*bytes)) {
      text += *bytes;
    } else {
      text += core::utf8_lossy(*bytes);
    }
  }
  return text;
}

std::vector<std::uint64_t> iwork_section_character_positions(std::string_view text) {
  std::vector<std::uint64_t> positions;
  std::uint64_t position = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x04) positions.push_back(position);
    position += units_of_lead(byte);
  }
  return positions;
}

}  // namespace quorvanta::pages_codec
