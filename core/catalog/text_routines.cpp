/*
 * Answers yes-or-no questions about the ends of a text and about list membership, keeping no state
 * between calls.
 */
#include "core/catalog/text_routines.h"

#include <algorithm>

namespace quorvanta::core {
namespace {

bool is_dot_or_space(char c) { return c == '.' || c == ' '; }

}  // namespace

bool starts_with_dot_or_space(std::string_view text) {
  // The empty check must come first, since front() on an empty view is undefined.
  return !text.empty() && is_dot_or_space(text.front());
}

bool ends_with_dot_or_space(std::string_view text) {
  return !text.empty() && is_dot_or_space(text.back());
}

bool text_list_contains(std::span<const std::string_view> list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

bool text_list_contains(std::span<const std::string> list, std::string_view text) {
  return std::ranges::any_of(list, [text](const std::string& item) { return item == text; });
}

bool list_contains_bytes(std::span<const std::vector<unsigned char>> list,
                         std::span<const unsigned char> bytes) {
  return std::ranges::any_of(list, [bytes](const std::vector<unsigned char>& item) {
    // Lengths count too: an empty item matches empty bytes, but a mere prefix does not match.
    return std::ranges::equal(item, bytes);
  });
}

}  // namespace quorvanta::core
