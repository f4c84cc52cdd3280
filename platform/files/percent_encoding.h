// Percent-encoding of path bytes for freedesktop texts (.trashinfo Path=
// lines, file lists on the clipboard).
//
// Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::platform {

// ASCII letters and digits and "-", ".", "/", "_", "~" stay as they are; every
// other byte, each byte of a multi-byte character included, becomes "%" and
// two upper-case hexadecimal digits.
std::string percent_encode_path(std::string_view bytes);

}  // namespace quorvanta::platform
