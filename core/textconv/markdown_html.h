// Markdown rendered as HTML by the CommonMark library's own HTML writer,
// after the parsed tree has been made safe to show: raw HTML never reaches
// the page as markup.
//
// Pure computation on the caller's thread; the tree lives only during the
// call.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/textconv/markdown_events.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

struct SafeHtmlRules {
  // Whether a link with this destination stays a link; a refused link is
  // replaced by its content.
  std::function<bool(std::string_view destination)> keep_link;
};

// The HTML of `text` (valid UTF-8) with the extensions `options` names.
// Before rendering, raw HTML (inline or a block) whose whole text is "<br>",
// "<br/>" or "<br />" becomes a hard line break; any other raw HTML becomes
// text (escaped by the writer); every image is replaced by its description;
// links are kept or replaced as `rules` says. The parse, the rewriting and
// the rendering share the parser's memory cap.
Result<std::string> render_safe_markdown_html(std::string_view text, const std::filesystem::path& path,
                                              const TextBudget& budget, MarkdownOptions options,
                                              const SafeHtmlRules& rules);

}  // namespace quorvanta::core
