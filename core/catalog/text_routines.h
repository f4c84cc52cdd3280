// Small text and list tests shared by naming, validation and the editors.
// Pure functions; safe on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::core {

// The first character is "." or a space; false for an empty text.
bool starts_with_dot_or_space(std::string_view text);

// The last character is "." or a space; false for an empty text.
bool ends_with_dot_or_space(std::string_view text);

// One element equals `text` byte for byte.
bool text_list_contains(std::span<const std::string_view> list, std::string_view text);
bool text_list_contains(std::span<const std::string> list, std::string_view text);

// Some element has the same length and the same bytes; false for an empty
// list.
bool list_contains_bytes(std::span<const std::vector<unsigned char>> list,
                         std::span<const unsigned char> bytes);

}  // namespace quorvanta::core
