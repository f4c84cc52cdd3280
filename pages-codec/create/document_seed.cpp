/*
 * Turns a random UUID text into a number by dropping the dashes and parsing the leading hex
 * digits.
 */
#include "pages-codec/create/document_seed.h"

#include <charconv>

namespace quorvanta::pages_codec {

std::string iwork_strip_dashes(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text) {
    if (c != '-') digits += c;
  }
  return digits;
}

std::uint64_t iwork_document_seed(const IworkRandomSource& source) {
  const std::string digits = iwork_strip_dashes(iwork_random_uuid(source));
  std::uint64_t seed = 0;
  // Sixteen hex digits fill 64 bits exactly, so the parse cannot overflow; a shorter text is
  // parsed whole.
  const std::size_t length = digits.size() < 16 ? digits.size() : 16;
  std::from_chars(digits.data(), digits.data() + length, seed, 16);
  return seed;
}

}  // namespace quorvanta::pages_codec
