// Reading a whole text file under a byte cap, and decoding its bytes into the
// normalised text every text conversion works on: UTF-8 without a byte-order
// mark, line feeds as the only line ends, control characters refused (or,
// for subtitle output, removed).
//
// Only UTF-8 and UTF-16 are text here: UTF-16 after its byte-order mark, or
// UTF-16LE without one, which its NUL bytes tell (looks_like_unmarked_utf16le);
// nothing else is guessed. Pure functions apart from the descriptor read; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

inline constexpr std::string_view kUnsupportedTextEncoding =
    "unsupported encoding: expected UTF-8 or BOM-marked UTF-16 LE/BE (encrypted documents are "
    "unsupported)";

// Reads `fd` to its end in 8192-byte steps, checking cancellation and the
// deadline between reads. More than `cap` bytes fail with "text input/output
// byte or allocation limit exceeded"; a file of exactly `cap` bytes is read.
// An interrupted read is an error like any other.
Result<std::string> read_text_file(int fd, std::uint64_t cap, const std::filesystem::path& path,
                                   const TextBudget& budget);

// Decodes UTF-8 (a leading byte-order mark dropped) or UTF-16 LE/BE after its
// mark; UTF-32 marks, odd UTF-16 lengths, unpaired surrogates and invalid
// UTF-8 are refused. Control characters other than tab, line feed, form
// feed and carriage return refuse the text, unless `subtitle_target` is set:
// then every control character except those line ends (tab included) is
// removed. Finally CR LF, lone CR and form feed become LF.
//
// With the controls of a subtitle source (DropButTab) a form feed becomes a
// space instead: white space inside a timing line or between a cue's words.
Result<std::string> decode_text_input(std::string_view bytes, const std::filesystem::path& path,
                                      bool subtitle_target);

// What decoding does with control characters other than line feed and
// carriage return: refuse the text (tab kept), remove them all (tab
// included), or remove all but tab (subtitle sources, whose cues may carry
// stray controls that players ignore).
enum class TextControls : std::uint8_t { Refuse, DropAll, DropButTab };
Result<std::string> decode_text_input(std::string_view bytes, const std::filesystem::path& path,
                                      TextControls controls);
// The same, decoding UTF-8 in the buffer of `bytes`, which it takes.
Result<std::string> decode_text_input(std::string&& bytes, const std::filesystem::path& path,
                                      TextControls controls);

}  // namespace quorvanta::core
