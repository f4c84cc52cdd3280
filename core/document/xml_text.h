// The escaping of every text the document writers put into XML markup
// (Word, EPUB, PowerPoint). Pure function.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::core {

// & < > " ' as their entity references; tab, line feed and carriage return
// unchanged; other characters below U+0020, U+FFFE and U+FFFF as U+FFFD;
// everything else unchanged. "abc<" is "abc&lt;".
std::string xml_escape_text(std::string_view text);

// Appends the escaped text to `out`.
void append_xml_escaped(std::string& out, std::string_view text);

}  // namespace quorvanta::core
