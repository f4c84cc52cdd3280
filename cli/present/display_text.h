// Text from outside the program (file names, engine and error messages) as it
// is shown in the human output: invalid UTF-8 replaced by U+FFFD, and control
// characters written as visible escapes so that a file name cannot move the
// cursor, recolour the terminal or break a line apart. Pure functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvanta::cli {

// The path's bytes with each invalid UTF-8 sequence replaced by U+FFFD.
std::string path_lossy_text(const std::filesystem::path& path);

// `text` made lossy, then every C0 control and DEL written as "\xHH" and every
// C1 control (U+0080 to U+009F) as "\u{HH}" (lower-case hex).
std::string display_text(std::string_view text);

// display_text of the path's lossy text.
std::string display_path(const std::filesystem::path& path);

// `text` for an output that is meant to be taken as it is (clipboard text):
// unchanged except that, for a terminal, the controls other than tab and line
// feed are escaped as in display_text.
std::string raw_text_for(std::string_view text, bool terminal);

}  // namespace quorvanta::cli
