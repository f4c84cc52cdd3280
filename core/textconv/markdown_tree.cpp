#include "core/textconv/markdown_tree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <array>

namespace quorvanta::core {
namespace {

// The parser is fed in pieces so that a large text still gives the deadline
// and the cancellation flag a say while it is parsed.
constexpr std::size_t kFeedPiece = 1 << 20;

// A syntax extension of the library by name, registered once per process;
// null when the library does not offer it.
cmark_syntax_extension* syntax_extension(const char* name) {
  static const bool registered = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return true;
  }();
  (void)registered;
  return cmark_find_syntax_extension(name);
}

}  // namespace

Result<MarkdownTree> parse_markdown_tree(std::string_view text, const std::filesystem::path& path,
                                         const TextBudget& budget, MarkdownOptions options) {
  std::array<cmark_syntax_extension*, 3> wanted{};
  std::size_t count = 0;
  const std::pair<bool, const char*> names[] = {
      {options.tables, "table"}, {options.strikethrough, "strikethrough"}, {options.tasklists, "tasklist"}};
  for (const auto& [on, name] : names) {
    if (!on) continue;
    cmark_syntax_extension* extension = syntax_extension(name);
    if (extension == nullptr) {
      return std::unexpected(error_with_detail(ErrorKind::UnsupportedConversion, kTextOperation, path,
                                               std::string_view(name) == "table"
                                                   ? "Markdown table support is unavailable"
                                                   : "Markdown extension support is unavailable"));
    }
    wanted[count++] = extension;
  }

  MarkdownTree tree;
  tree.options = options.footnotes ? CMARK_OPT_FOOTNOTES : CMARK_OPT_DEFAULT;
  tree.memory = std::make_unique<ParserMemory>(budget.intake_limits.max_decode_alloc_bytes / 4);
  ParserMemory& memory = *tree.memory;
  const ParserMemory::Use use(memory);
  const auto too_large = [&] {
    return std::unexpected(error_with_detail(ErrorKind::LimitsExceeded, kTextOperation, path,
                                             "text input/output byte or allocation limit exceeded"));
  };
  cmark_parser* parser = nullptr;
  cmark_llist* extensions = nullptr;
  const int parser_options = tree.options;
  if (!memory.guarded([&] {
        parser = cmark_parser_new_with_mem(parser_options, ParserMemory::allocator());
        for (std::size_t i = 0; i < count; ++i) {
          cmark_parser_attach_syntax_extension(parser, wanted[i]);
          extensions = cmark_llist_append(ParserMemory::allocator(), extensions, wanted[i]);
        }
      })) {
    return too_large();
  }
  tree.extensions = extensions;
  // After a refused allocation the parser is left as it is: its blocks go
  // with the tree's memory.
  for (std::size_t at = 0; at < text.size(); at += kFeedPiece) {
    const std::string_view piece = text.substr(at, kFeedPiece);
    if (auto checked = text_check_deadline(budget, path); !checked) {
      cmark_parser_free(parser);
      return std::unexpected(std::move(checked).error());
    }
    if (!memory.guarded([&] { cmark_parser_feed(parser, piece.data(), piece.size()); })) return too_large();
  }
  if (auto checked = text_check_deadline(budget, path); !checked) {
    cmark_parser_free(parser);
    return std::unexpected(std::move(checked).error());
  }
  cmark_node* document = nullptr;
  if (!memory.guarded([&] { document = cmark_parser_finish(parser); })) return too_large();
  cmark_parser_free(parser);
  tree.document.reset(document);
  return tree;
}

}  // namespace quorvanta::core
