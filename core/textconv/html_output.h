// The output of the text conversions that are not subtitles: plain text as
// literal Markdown or as a standalone HTML page of paragraphs, and Markdown
// as plain text or as a sanitised standalone HTML page. The link rule that
// both the writer and the page check apply lives here too.
//
// Every output byte goes through text_push_output, so the output cap, the
// deadline and cancellation apply to each append. Pure computation on the
// caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

// The 103 bytes every page starts with and the 16 bytes it ends with.
inline constexpr std::string_view kHtmlPageHead =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Converted "
    "text</title></head><body>\n";
inline constexpr std::string_view kHtmlPageTail = "\n</body></html>\n";

// The bytes of one output file for decoded `text` of `source_format` ("txt"
// or "md") written as `output_extension` ("md", "html" or "txt"; a Markdown
// source takes "txt" or "html"). `text_owner`, when given, is the string
// `text` views: it is emptied once the text is no longer needed (a Markdown
// source after its parse), so that the tree and the output are not held
// beside it.
Result<std::string> write_html_document(std::string_view text, std::string_view source_format,
                                        std::string_view output_extension,
                                        const std::filesystem::path& path,
                                        const TextBudget& budget,
                                        std::string* text_owner = nullptr);

// Whether a link destination may stay a link: no control character, white
// space or backslash, and either relative (no ":" before the first "#", "/"
// or "?") or of the scheme http, https or mailto, in any letter case.
bool is_safe_link(std::string_view destination);

}  // namespace quorvanta::core
