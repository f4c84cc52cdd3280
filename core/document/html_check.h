// The check of written HTML pages, and the escaping of literal text as
// Markdown.
//
// The documents engine writes HTML pages of one fixed shape: a doctype, an
// html element, a head and a body. validate_html_output reads a written page
// back and checks that shape and that its tags balance within a nesting
// limit; it is a textual check, not an HTML parser. Both functions are pure
// and safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::core {

// Nothing, or an Error with operation "convert document" and `path`.
Result<void> validate_html_output(std::string_view text, const std::filesystem::path& path);

// `text` as Markdown that reads back as the same text: the Markdown
// punctuation ! # * + - . < > [ \ ] _ ` { | } gets a backslash, U+FFFC and
// control characters other than tab and line feed are dropped.
std::string markdown_escape_text(std::string_view text);

}  // namespace quorvanta::core
