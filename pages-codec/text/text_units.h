// Storage texts and their positions. A text storage keeps its text as UTF-8 in
// one or more field-3 pieces, while every position the format stores counts
// UTF-16 code units: a character below U+10000 counts one unit, a character
// at or above it two. These are the conversions everything else uses; there
// is one offset converter, iwork_utf16_offset_to_byte. Pure functions; safe
// on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

// A range of UTF-16 positions [start, end).
using IworkUnitRange = std::pair<std::uint64_t, std::uint64_t>;

// The length in UTF-16 units, counted from the lead bytes: below 0x80 and
// 0xC0 to 0xEF count one, 0xF0 and above two, continuation bytes nothing.
std::uint64_t iwork_utf16_length(std::string_view text);

// The byte offset of the character boundary `units` units into `text`, or
// nothing when that position is inside a surrogate pair or beyond the end.
std::optional<std::size_t> iwork_utf16_offset_to_byte(std::string_view text, std::uint64_t units);

// The byte offsets of ascending positions in one walk, each as
// iwork_utf16_substring reads it: the byte length for a position inside a
// surrogate pair or beyond the end.
std::vector<std::size_t> iwork_utf16_offsets_to_bytes(std::string_view text,
                                                      const std::vector<std::uint64_t>& positions);

// The paragraphs of a text: a paragraph ends after each U+0004, U+0005,
// U+000A, U+000C or U+000D (the terminator belongs to it); a non-empty rest
// after the last terminator is one more. The empty text has none.
std::vector<IworkUnitRange> iwork_paragraph_ranges(std::string_view text);
inline std::vector<IworkUnitRange> iwork_text_paragraphs(std::string_view text) {
  return iwork_paragraph_ranges(text);
}
// The first members of the paragraph ranges, ascending.
std::vector<std::uint64_t> iwork_paragraph_starts(std::string_view text);

// The part of `text` between two UTF-16 positions. A position beyond the end,
// or inside a surrogate pair, stands for the end; a reversed range is empty.
std::string iwork_utf16_substring(std::string_view text, std::uint64_t start, std::uint64_t end);
inline std::string iwork_text_range(std::string_view text, std::uint64_t start, std::uint64_t end) {
  return iwork_utf16_substring(text, start, end);
}

// Every length-delimited field `number`, in field order, read as UTF-8 with
// each ill-formed sequence replaced by U+FFFD, joined with nothing between.
std::string iwa_joined_string_field(const PbFields& fields, std::uint32_t number);
// The UTF-16 units one string field adds to iwa_joined_string_field's text.
std::uint64_t iwork_joined_field_length(std::string_view bytes);
// The text of a storage message: its field-3 pieces joined that way.
inline std::string iwork_storage_text(const PbFields& fields) {
  return iwa_joined_string_field(fields, 3);
}
inline std::string iwork_message_text(const PbFields& fields) { return iwork_storage_text(fields); }
// The UTF-16 length of that text, without joining it.
std::uint64_t iwork_storage_text_length(const PbFields& fields);

// The UTF-16 positions of every U+0004 of `text`, ascending.
std::vector<std::uint64_t> iwork_section_character_positions(std::string_view text);

}  // namespace quorvanta::pages_codec
