// The comment of an MP3 as players read it. FFmpeg's ID3v2 writer (5.1)
// stores every key it has no text frame for, "comment" among them, as a
// user-defined TXXX frame described "comment"; players show the comment of a
// COMM frame. After FFmpeg has written an MP3, its tag is rewritten in place
// with a COMM frame (language "eng", no description) for each such TXXX
// frame, the same text in the same encoding; the tag keeps its size, the
// bytes saved becoming padding, so the audio does not move.
//
// Thread-safety: pure functions, and one file rewritten by one caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::engines::media {

// The ID3v2 tag `tag` (header included, exactly as long as its header says)
// with its comment frames written as COMM; none when it holds no TXXX
// "comment" frame, or is a form FFmpeg does not write (a version other than
// 2.3 and 2.4, unsynchronisation, an extended header, a footer, frame flags).
std::optional<std::string> id3_tag_with_comment_frames(std::string_view tag);

// Rewrites the leading ID3v2 tag of the MP3 at `file` (at most `bound`
// bytes) as id3_tag_with_comment_frames gives it; a file without such a tag
// stays as it is. I/O failures name `file`.
core::Result<void> write_id3_comment_frames(const std::filesystem::path& file, std::uint64_t bound);

}  // namespace quorvanta::engines::media
