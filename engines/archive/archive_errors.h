// The errors every part of the archive engine shares: the expansion and
// memory refusals, and the mapping of reader and decoder failures onto the
// engine's own errors. Pure functions; safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "core/error/io_error.h"
#include "core/subprocess/process_failure.h"

namespace quorvanta::engines::archive {

inline constexpr std::string_view kProcessArchive = "process archive";
inline constexpr std::string_view kExpansionText = "This archive expands too much to unpack safely.";
inline constexpr std::string_view kDecoderMemoryText =
    "This archive needs more memory to unpack than Quorvanta allows.";
// The Zstandard library's window-memory message.
inline constexpr std::string_view kZstdMemoryPhrase = "Frame requires too much memory for decoding";

// An error of the "process archive" step.
core::Error archive_error(core::ErrorKind kind, const std::filesystem::path& path,
                          std::string detail);

// LimitsExceeded "This archive expands too much to unpack safely."
core::Error expansion_error(const std::filesystem::path& path);

// A reader's failure: the Error it carries unchanged, else the decoder
// failure of its text.
core::Error error_from_reader_io(const std::filesystem::path& path, const core::IoError& io);

// A decoder's failure by its display text: the memory refusal when the text
// holds the Zstandard window-memory phrase, else DecodeFailed with the text.
core::Error archive_decode_error(const std::filesystem::path& path, std::string_view text);
// An I/O failure while reading an archive is a decode failure, not Io.
core::Error archive_decode_error(const std::filesystem::path& path, const core::IoError& io);
// A child process's failure, by the runner's display text.
core::Error archive_decode_error(const std::filesystem::path& path,
                                 const core::ProcessFailure& failure);

// How a refusal names the member it is about: "the archive member "x"" (the
// name quoted and escaped as a debugger shows it).
std::string member_phrase(std::string_view name);
// The member that follows `previous`: "the archive member after "x"", or
// "the first archive member" when there is none.
std::string member_after_phrase(const std::optional<std::string>& previous);
// `phrase` with its first letter a capital, to open a sentence.
std::string sentence_case(std::string phrase);
// "The archive member "x" is cut short: its data ends before the size its
// header gives."
std::string member_cut_short_text(std::string_view name);

// An I/O error of kind Other that carries `error` through a byte stream.
core::IoError carried(core::Error error);

}  // namespace quorvanta::engines::archive
