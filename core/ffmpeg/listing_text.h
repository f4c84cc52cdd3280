// Splitting FFmpeg's capability listings into lines and tokens.
//
// Lines end at LF (a CR before it is dropped; nothing follows a final LF).
// White space is Unicode white space; tokens are the pieces between runs of
// it. Pure functions over UTF-8 text; thread-safe.
#pragma once

#include <string_view>
#include <vector>

namespace quorvanta::core {

std::vector<std::string_view> listing_lines(std::string_view text);
std::string_view trim_space(std::string_view text);
std::vector<std::string_view> split_tokens(std::string_view line);

// True when every character is an ASCII letter, digit or '_' (and there is one).
bool is_word(std::string_view text);

// The tokens from index `first` on, joined with single spaces.
std::string join_tokens(const std::vector<std::string_view>& tokens, std::size_t first);

}  // namespace quorvanta::core
