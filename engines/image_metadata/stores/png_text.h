// PNG text chunks (tEXt, zTXt, iTXt): parsing with bounded inflating, the
// keywords that stand for fields, what a reader sees and the payload that
// replaces an edited chunk. Pure functions over chunk bodies.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engines/image_metadata/stores/fields.h"

namespace quorvanta::engines::image_metadata {

inline constexpr std::size_t kPngTextLimit = 16 * 1024 * 1024;
inline constexpr std::string_view kPngXmpKeyword = "XML:com.adobe.xmp";

struct PngTextChunk {
  std::string kind;     // "tEXt", "zTXt" or "iTXt"
  std::string keyword;  // decoded from Latin-1 into UTF-8
  std::string prefix;   // body bytes before the text
  std::string text;     // inflated, not decoded: Latin-1 (tEXt, zTXt) or UTF-8 (iTXt)
  bool operator==(const PngTextChunk&) const = default;
};

// Parses a text chunk's body; compressed text is inflated to at most
// min(`inflate_limit`, 16 MiB) bytes. Errors: EncodeFailed,
// "process image tool", `path`.
Result<PngTextChunk> parse_png_text(std::string_view kind, std::string_view body,
                                    std::size_t inflate_limit, const std::filesystem::path& path);

// The field a keyword stands for (exact bytes), or none.
std::optional<std::string_view> png_keyword_field(std::string_view keyword);

// True when the chunk's keyword stands for a field the edits touch.
bool png_text_touched(const PngTextChunk& chunk, const core::MetadataEdits& edits);

// What replaces a chunk: a kind and body, or nothing (the chunk is removed).
struct PngTextReplacement {
  std::string kind;
  std::string body;
  bool operator==(const PngTextReplacement&) const = default;
};

Result<std::optional<PngTextReplacement>> png_text_field_value(const PngTextChunk& chunk,
                                                               const core::MetadataEdits& edits,
                                                               const std::filesystem::path& path);

// What a reader sees of one chunk: at most one value, or one other entry.
MetadataFieldSet read_png_text_field(const PngTextChunk& chunk);

// ImageMagick's profile chunks: keyword "Raw profile type <name>", text made
// of a line break, a description line, the byte count after blanks on its
// own line, then the bytes in hexadecimal over lines of any length.
struct RawProfile {
  std::string description;  // the line after the first line break
  std::string bytes;
  bool operator==(const RawProfile&) const = default;
};

// The lower-case name of a raw profile keyword, or none for any other keyword.
std::optional<std::string> raw_profile_name(std::string_view keyword);

// The profile a raw profile chunk's text holds. Errors: EncodeFailed,
// "process image tool", `path`.
Result<RawProfile> decode_raw_profile(std::string_view text, const std::filesystem::path& path);

// The text of a raw profile, 36 bytes to a line as ImageMagick writes it.
std::string encode_raw_profile(const RawProfile& profile);

// The chunk's prefix followed by `text`, compressed at level 6 when the chunk
// is compressed.
Result<std::string> encode_png_text_payload(const PngTextChunk& chunk, std::string_view text,
                                            const std::filesystem::path& path);

}  // namespace quorvanta::engines::image_metadata
