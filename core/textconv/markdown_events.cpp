/*
 * Parses Markdown with cmark and hands its tree out as a pull stream, one event for each
 * successful call. The parse step builds the tree and places an iterator on its root; each later
 * call advances that iterator until a node yields an event. Code and HTML blocks are the
 * exception: the iterator visits them once, so their content and end are produced from saved state
 * on the two calls that follow. The texts handed out are views into the tree, so they must not
 * outlive the reader's state.
 */
#include "core/textconv/markdown_events.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>

#include "core/textconv/markdown_tree.h"

namespace quorvanta::core {
namespace {


struct IterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// A null string from cmark reads as empty; otherwise the view borrows the node's bytes without
// copying.
std::string_view view_of(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text, std::strlen(text));
}

// A paragraph whose list is tight has no element of its own.
bool is_tight_paragraph(cmark_node* node) {
  // Only a direct child of an item qualifies: a paragraph in a block quote inside a tight item has
  // the quote as its parent and keeps its own element.
  cmark_node* item = cmark_node_parent(node);
  if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list != nullptr && cmark_node_get_list_tight(list) != 0;
}

}  // namespace

bool is_line_break_html(std::string_view text, bool block) {
  // One line feed at most is dropped, so a block "<br>\n" matches while "<br>\n\n" does not.
  if (block && text.ends_with('\n')) text.remove_suffix(1);
  return text == "<br>" || text == "<br/>" || text == "<br />";
}

struct MarkdownEvents::State {
  // Declared first, so freed last.
  MarkdownTree tree;
  // Walks the nodes of `tree`, so it has to be destroyed before it.
  std::unique_ptr<cmark_iter, IterFree> iter;
  // The content and end of the code or HTML block whose start was given.
  cmark_node* leaf_block = nullptr;
  // 0 while the block's content is due, 1 once only its end is left.
  int leaf_step = 0;
};

// Copies of a reader share this state, so advancing one advances them all.
MarkdownEvents::MarkdownEvents(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<MarkdownEvents> MarkdownEvents::parse(std::string_view text,
                                             const std::filesystem::path& path,
                                             const TextBudget& budget, MarkdownOptions options) {
  auto state = std::make_unique<State>();
  state->tree = QV_TRY(parse_markdown_tree(text, path, budget, options));
  const ParserMemory::Use use(*state->tree.memory);
  state->iter.reset(cmark_iter_new(state->tree.document.get()));
  return MarkdownEvents(std::move(state));
}

bool MarkdownEvents::next(MarkdownEvent& event) {
  State& s = *state_;
  const ParserMemory::Use use(*s.tree.memory);
  // Clears what the previous event left, since each case below sets only the fields it needs.
  event = MarkdownEvent{};
  // A pending block is finished before the iterator moves on. Even an empty code block gives three
  // events: start, an empty Text, end.
  if (s.leaf_block != nullptr) {
    const bool code = cmark_node_get_type(s.leaf_block) == CMARK_NODE_CODE_BLOCK;
    if (s.leaf_step == 0) {
      event.kind = code ? MarkdownEventKind::Text : MarkdownEventKind::Html;
      event.text = view_of(cmark_node_get_literal(s.leaf_block));
      s.leaf_step = 1;
      return true;
    }
    event.kind = MarkdownEventKind::End;
    event.element = code ? MarkdownElement::CodeBlock : MarkdownElement::HtmlBlock;
    s.leaf_block = nullptr;
    return true;
  }
  while (true) {
    const cmark_event_type type = cmark_iter_next(s.iter.get());
    if (type == CMARK_EVENT_DONE || type == CMARK_EVENT_NONE) return false;
    cmark_node* node = cmark_iter_get_node(s.iter.get());
    const bool enter = type == CMARK_EVENT_ENTER;
    const auto element = [&](MarkdownElement which) {
      event.kind = enter ? MarkdownEventKind::Start : MarkdownEventKind::End;
      event.element = which;
      return true;
    };
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        // The test looks only at the node's ancestors, so entering and leaving are skipped alike
        // and starts stay paired with ends.
        if (is_tight_paragraph(node)) continue;
        return element(MarkdownElement::Paragraph);
      case CMARK_NODE_HEADING:
        // Set on the end as well, because a writer needs the level again for the closing tag.
        event.level = cmark_node_get_heading_level(node);
        return element(MarkdownElement::Heading);
      case CMARK_NODE_BLOCK_QUOTE: return element(MarkdownElement::BlockQuote);
      case CMARK_NODE_LIST:
        event.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        event.level = cmark_node_get_list_start(node);
        return element(MarkdownElement::List);
      case CMARK_NODE_ITEM: return element(MarkdownElement::Item);
      case CMARK_NODE_EMPH: return element(MarkdownElement::Emphasis);
      case CMARK_NODE_STRONG: return element(MarkdownElement::Strong);
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE:
        // The end carries no destination, so a consumer that judges links must remember its
        // verdict from the start.
        if (enter) {
          event.destination = view_of(cmark_node_get_url(node));
          event.title = view_of(cmark_node_get_title(node));
        }
        return element(cmark_node_get_type(node) == CMARK_NODE_LINK ? MarkdownElement::Link
                                                                     : MarkdownElement::Image);
      case CMARK_NODE_CODE_BLOCK:
        event.info = view_of(cmark_node_get_fence_info(node));
        // cmark gives leaf nodes no exit event; this makes the next two calls supply the content
        // and the end.
        s.leaf_block = node;
        s.leaf_step = 0;
        return element(MarkdownElement::CodeBlock);
      case CMARK_NODE_HTML_BLOCK:
        s.leaf_block = node;
        s.leaf_step = 0;
        return element(MarkdownElement::HtmlBlock);
      case CMARK_NODE_TEXT:
        event.kind = MarkdownEventKind::Text;
        event.text = view_of(cmark_node_get_literal(node));
        return true;
      case CMARK_NODE_CODE:
        event.kind = MarkdownEventKind::Code;
        event.text = view_of(cmark_node_get_literal(node));
        return true;
      case CMARK_NODE_HTML_INLINE:
        event.kind = MarkdownEventKind::Html;
        event.text = view_of(cmark_node_get_literal(node));
        return true;
      case CMARK_NODE_SOFTBREAK: event.kind = MarkdownEventKind::SoftBreak; return true;
      case CMARK_NODE_LINEBREAK: event.kind = MarkdownEventKind::HardBreak; return true;
      case CMARK_NODE_THEMATIC_BREAK: event.kind = MarkdownEventKind::Rule; return true;
      default: break;
    }
    // The extension's node types are only known by name.
    const std::string_view name = view_of(cmark_node_get_type_string(node));
    if (name == "table") {
      if (enter) {
        event.alignments = std::span<const std::uint8_t>(
            cmark_gfm_extensions_get_table_alignments(node),
            cmark_gfm_extensions_get_table_columns(node));
      }
      return element(MarkdownElement::Table);
    }
    // Header and body rows share one node type in cmark; just the name tells them apart.
    if (name == "table_header") return element(MarkdownElement::TableHead);
    if (name == "table_row") return element(MarkdownElement::TableRow);
    if (name == "table_cell") return element(MarkdownElement::TableCell);
    // The document, and the nodes of the other extensions, whose content
    // comes as events of its own.
    continue;
  }
}

}  // namespace quorvanta::core
