/*
 * Turns Markdown into HTML by parsing it to a tree, listing the nodes to rewrite, rewriting them,
 * and letting the library's writer render the result. rewrites_of only reads the tree; apply alone
 * changes it, following the steps in order. Tree, replacement nodes and rendered buffer share one
 * ParserMemory, which must be current on the thread before a node or iterator is made. A last pass
 * over the output puts back the line breaks of table cells.
 */
#include "core/textconv/markdown_html.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/textconv/markdown_marks.h"
#include "core/textconv/markdown_tree.h"

namespace quorvanta::core {
namespace {

struct IterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

bool is_line_break_literal(const char* literal, bool block) {
  return literal != nullptr && is_line_break_html(literal, block);
}

enum class Rewrite { LineBreak, BlockBreak, InlineText, BlockText, Unwrap, ListLabel, Drop };

// The node is borrowed from the tree and stays valid until its own step runs: HTML nodes have no
// children, and images, links and relabelled lists hand theirs on before being freed, so no step
// frees a node a later one names.
struct Step {
  cmark_node* node;
  Rewrite rewrite;
};

// The nodes to rewrite, in document order. Collected before any change, so
// that the walk never sees a tree being rewritten.
std::vector<Step> rewrites_of(cmark_node* document, const SafeHtmlRules& rules) {
  std::vector<Step> steps;
  std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(document));
  while (true) {
    const cmark_event_type type = cmark_iter_next(iter.get());
    if (type == CMARK_EVENT_DONE || type == CMARK_EVENT_NONE) break;
    // Links and images are met on entry and again on exit. Taking only the entry gives one step
    // per node; a second would reach a freed node.
    if (type != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HTML_INLINE:
        steps.push_back({node, is_line_break_literal(cmark_node_get_literal(node), false) ? Rewrite::LineBreak
                                                                                       : Rewrite::InlineText});
        break;
      case CMARK_NODE_HTML_BLOCK: {
        const char* literal = cmark_node_get_literal(node);
        const std::string_view html = literal == nullptr ? std::string_view() : std::string_view(literal);
        if (read_list_label_mark(html)) {
          steps.push_back({node, Rewrite::ListLabel});
        } else if (read_page_margin_mark(html)) {
          steps.push_back({node, Rewrite::Drop});
        } else {
          steps.push_back({node, is_line_break_literal(literal, true) ? Rewrite::BlockBreak : Rewrite::BlockText});
        }
        break;
      }
      case CMARK_NODE_IMAGE: steps.push_back({node, Rewrite::Unwrap}); break;
      case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(node);
        // Without a keep_link function no link is kept. A null destination is put to the function
        // as an empty one.
        if (!rules.keep_link || !rules.keep_link(url == nullptr ? std::string_view() : std::string_view(url))) {
          steps.push_back({node, Rewrite::Unwrap});
        }
        break;
      }
      default: break;
    }
  }
  return steps;
}

// Replaces `node` by `replacement` and frees it.
void replace(cmark_node* node, cmark_node* replacement) {
  // Needs `node` still in place, and a parent that accepts `replacement`; a break, which a table
  // cell refuses, is therefore inserted by apply itself.
  cmark_node_insert_before(node, replacement);
  cmark_node_free(node);  // unlinks first
}

// Runs inside the memory guard: plain values only.
void apply(const std::vector<Step>& steps) {
  cmark_mem* mem = ParserMemory::allocator();
  for (const Step& step : steps) {
    cmark_node* node = step.node;
    switch (step.rewrite) {
      case Rewrite::LineBreak: {
        // A table cell takes no line break node: there the break stays the
        // raw HTML it was, which the writer leaves a placeholder for.
        cmark_node* line_break = cmark_node_new_with_mem(CMARK_NODE_LINEBREAK, mem);
        if (cmark_node_insert_before(node, line_break)) {
          cmark_node_free(node);
        } else {
          cmark_node_free(line_break);
        }
        break;
      }
      case Rewrite::Drop: cmark_node_free(node); break;
      case Rewrite::ListLabel: {
        // The numbered list right after the mark is written with its label
        // kind: its items under a list element of its own.
        const char* literal = cmark_node_get_literal(node);
        const auto kind = read_list_label_mark(literal == nullptr ? "" : literal);
        // Looked up before the mark is freed, which takes it out of its place among its siblings.
        cmark_node* list = cmark_node_next(node);
        cmark_node_free(node);
        // A mark with no ordered list right behind it just disappears, and what follows is left as
        // it is.
        if (!kind || list == nullptr || cmark_node_get_type(list) != CMARK_NODE_LIST ||
            cmark_node_get_list_type(list) != CMARK_ORDERED_LIST) {
          break;
        }
        const int start = cmark_node_get_list_start(list);
        std::string open = "<ol";
        // An upper-alpha list starting at 4 gets type "A" and start "4"; a decimal list starting
        // at 1 gets neither attribute.
        if (const std::string_view type = html_list_type(*kind); !type.empty()) open += " type=\"" + std::string(type) + "\"";
        if (start != 1) open += " start=\"" + std::to_string(start) + "\"";
        open += ">\n";
        cmark_node* block = cmark_node_new_with_mem(CMARK_NODE_CUSTOM_BLOCK, mem);
        cmark_node_set_on_enter(block, open.c_str());
        cmark_node_set_on_exit(block, "</ol>\n");
        while (cmark_node* item = cmark_node_first_child(list)) cmark_node_append_child(block, item);
        // The list is empty by now, so freeing it leaves the items, and nodes inside them that
        // still await a step, alive under `block`.
        replace(list, block);
        break;
      }
      case Rewrite::InlineText: {
        cmark_node* text = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
        cmark_node_set_literal(text, cmark_node_get_literal(node));
        replace(node, text);
        break;
      }
      case Rewrite::BlockBreak:
      case Rewrite::BlockText: {
        // Inline content cannot stand among blocks: a block without markup
        // of its own holds it, and the writer puts it on lines of its own.
        cmark_node* block = cmark_node_new_with_mem(CMARK_NODE_CUSTOM_BLOCK, mem);
        cmark_node* content = nullptr;
        if (step.rewrite == Rewrite::BlockBreak) {
          content = cmark_node_new_with_mem(CMARK_NODE_LINEBREAK, mem);
        } else {
          content = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
          cmark_node_set_literal(content, cmark_node_get_literal(node));
        }
        cmark_node_append_child(block, content);
        replace(node, block);
        break;
      }
      // The children move up in their old order. Raw HTML or an image among them has a later step
      // of its own, which then works in the new parent.
      case Rewrite::Unwrap:
        while (cmark_node* child = cmark_node_first_child(node)) cmark_node_insert_before(node, child);
        cmark_node_free(node);
        break;
    }
  }
}

}  // namespace

Result<std::string> render_safe_markdown_html(std::string_view text, const std::filesystem::path& path,
                                              const TextBudget& budget, MarkdownOptions options,
                                              const SafeHtmlRules& rules) {
  MarkdownTree tree = QV_TRY(parse_markdown_tree(text, path, budget, options));
  QV_TRY(text_check_deadline(budget, path));
  ParserMemory& memory = *tree.memory;
  // The parse ended its own Use on returning, and calloc_block aborts when no memory is current;
  // the iterator below already allocates.
  const ParserMemory::Use use(memory);
  const std::vector<Step> steps = rewrites_of(tree.document.get(), rules);
  QV_TRY(text_check_deadline(budget, path));
  char* html = nullptr;
  cmark_node* document = tree.document.get();
  cmark_llist* extensions = tree.extensions;
  const int render_options = tree.options;
  // Rewriting and rendering both allocate, so both are guarded. When the cap stops them the tree
  // may be half rewritten: it is not used again, and its blocks go with `tree` on return.
  const bool done = memory.guarded([&] {
    apply(steps);
    html = cmark_render_html_with_mem(document, render_options, extensions, ParserMemory::allocator());
  });
  if (!done) {
    return std::unexpected(error_with_detail(ErrorKind::LimitsExceeded, kTextOperation, path,
                                             "text input/output byte or allocation limit exceeded"));
  }
  // The buffer belongs to the tree's memory, which ends with this call, so the result is a copy.
  std::string rendered(html);
  ParserMemory::allocator()->free(html);
  // Every other raw HTML became text above, so each placeholder is a
  // cell's line break.
  constexpr std::string_view kPlaceholder = "<!-- raw HTML omitted -->";
  // The search resumes at the replacement, which holds no placeholder. Text spelling out the
  // placeholder is not matched, because the writer escapes its angle brackets.
  for (std::size_t at = rendered.find(kPlaceholder); at != std::string::npos; at = rendered.find(kPlaceholder, at)) {
    rendered.replace(at, kPlaceholder.size(), "<br />");
  }
  QV_TRY(text_check_deadline(budget, path));
  return rendered;
}

}  // namespace quorvanta::core
