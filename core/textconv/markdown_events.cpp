#include "core/textconv/markdown_events.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace quorvanta::core {
namespace {

// The parser is fed in pieces so that a large text still gives the deadline
// and the cancellation flag a say while it is parsed.
constexpr std::size_t kFeedPiece = 1 << 20;

// The parser builds the whole document tree before any event is read, and
// some small texts make large trees (8 MiB of ">" nest 8 million block
// quotes). Its memory is therefore counted, and a parse that would take more
// than the cap is given up at once: the allocation jumps back out of the
// parser, whose state is then abandoned, and every block it held is freed
// here. Blocks carry their owner, so the tree can be freed on any thread.
class ParserMemory {
 public:
  explicit ParserMemory(std::uint64_t cap) : cap_(cap) {}
  ~ParserMemory() {
    while (first_ != nullptr) {
      Header* next = first_->next;
      std::free(first_);
      first_ = next;
    }
  }
  ParserMemory(const ParserMemory&) = delete;
  ParserMemory& operator=(const ParserMemory&) = delete;

  static cmark_mem* allocator() {
    static cmark_mem mem = {&ParserMemory::calloc_block, &ParserMemory::realloc_block,
                            &ParserMemory::free_block};
    return &mem;
  }

  // Calls `parse` (which feeds or finishes the parser); false when the cap
  // stopped it. Only plain values live in this frame, so the jump skips no
  // destructor.
  template <class Parse>
  bool guarded(Parse parse) {
    if (setjmp(escape_) != 0) {
      armed_ = false;
      return false;
    }
    armed_ = true;
    parse();
    armed_ = false;
    return true;
  }

  // Makes this the memory new blocks of the calling thread come from.
  class Use {
   public:
    explicit Use(ParserMemory& memory) : previous_(current_) { current_ = &memory; }
    ~Use() { current_ = previous_; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    ParserMemory* previous_;
  };

 private:
  struct alignas(std::max_align_t) Header {
    Header* previous;
    Header* next;
    ParserMemory* owner;
    std::size_t size;
  };

  void reserve(std::size_t size) {
    if (armed_ && (size > cap_ || used_ > cap_ - size)) std::longjmp(escape_, 1);
    used_ += size;
  }

  void link(Header* header, std::size_t size) {
    header->previous = nullptr;
    header->next = first_;
    header->owner = this;
    header->size = size;
    if (first_ != nullptr) first_->previous = header;
    first_ = header;
  }

  void unlink(Header* header) {
    if (header->previous != nullptr) header->previous->next = header->next;
    if (header->next != nullptr) header->next->previous = header->previous;
    if (first_ == header) first_ = header->next;
  }

  static void* calloc_block(std::size_t count, std::size_t size) {
    ParserMemory* memory = current_;
    if (memory == nullptr || (size != 0 && count > (SIZE_MAX - sizeof(Header)) / size)) std::abort();
    const std::size_t bytes = count * size;
    memory->reserve(bytes);
    auto* header = static_cast<Header*>(std::calloc(1, sizeof(Header) + bytes));
    if (header == nullptr) std::abort();  // as the parser's own allocator does
    memory->link(header, bytes);
    return header + 1;
  }

  static void* realloc_block(void* block, std::size_t size) {
    if (block == nullptr) return calloc_block(1, size);
    Header* header = static_cast<Header*>(block) - 1;
    ParserMemory* memory = header->owner;
    if (size > SIZE_MAX - sizeof(Header)) std::abort();
    // A jump here leaves the block linked with its old size, to be freed
    // with the rest.
    if (size > header->size) {
      memory->reserve(size - header->size);
    } else {
      memory->used_ -= header->size - size;
    }
    memory->unlink(header);
    auto* moved = static_cast<Header*>(std::realloc(header, sizeof(Header) + size));
    if (moved == nullptr) std::abort();
    memory->link(moved, size);
    return moved + 1;
  }

  static void free_block(void* block) {
    if (block == nullptr) return;
    Header* header = static_cast<Header*>(block) - 1;
    header->owner->used_ -= header->size;
    header->owner->unlink(header);
    std::free(header);
  }

  static thread_local ParserMemory* current_;

  std::uint64_t cap_;
  std::uint64_t used_ = 0;
  Header* first_ = nullptr;
  bool armed_ = false;
  std::jmp_buf escape_;
};

thread_local ParserMemory* ParserMemory::current_ = nullptr;

struct NodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

std::string_view view_of(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text, std::strlen(text));
}

// A paragraph whose list is tight has no element of its own.
bool is_tight_paragraph(cmark_node* node) {
  cmark_node* item = cmark_node_parent(node);
  if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list != nullptr && cmark_node_get_list_tight(list) != 0;
}

// The table extension, registered once per process; null when the library
// does not offer it.
cmark_syntax_extension* table_extension() {
  static cmark_syntax_extension* const extension = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return cmark_find_syntax_extension("table");
  }();
  return extension;
}

}  // namespace

struct MarkdownEvents::State {
  // Declared first, so freed last: the tree's blocks are its own.
  std::unique_ptr<ParserMemory> memory;
  std::unique_ptr<cmark_node, NodeFree> document;
  std::unique_ptr<cmark_iter, IterFree> iter;
  // The content and end of the code or HTML block whose start was given.
  cmark_node* leaf_block = nullptr;
  int leaf_step = 0;
};

MarkdownEvents::MarkdownEvents(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<MarkdownEvents> MarkdownEvents::parse(std::string_view text,
                                             const std::filesystem::path& path,
                                             const TextBudget& budget, MarkdownOptions options) {
  cmark_syntax_extension* tables = nullptr;
  if (options.tables) {
    tables = table_extension();
    if (tables == nullptr) {
      return std::unexpected(error_with_detail(ErrorKind::UnsupportedConversion, kTextOperation,
                                               path, "Markdown table support is unavailable"));
    }
  }
  auto state = std::make_unique<State>();
  state->memory = std::make_unique<ParserMemory>(budget.intake_limits.max_decode_alloc_bytes / 4);
  ParserMemory& memory = *state->memory;
  const ParserMemory::Use use(memory);
  const auto too_large = [&] {
    return std::unexpected(error_with_detail(ErrorKind::LimitsExceeded, kTextOperation, path,
                                             "text input/output byte or allocation limit exceeded"));
  };
  cmark_parser* parser = nullptr;
  if (!memory.guarded([&] { 
        parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, ParserMemory::allocator());
        if (tables != nullptr) cmark_parser_attach_syntax_extension(parser, tables);
      })) {
    return too_large();
  }
  // After a refused allocation the parser is left as it is: its blocks go
  // with `memory`.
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
  state->document.reset(document);
  state->iter.reset(cmark_iter_new(document));
  return MarkdownEvents(std::move(state));
}

bool MarkdownEvents::next(MarkdownEvent& event) {
  State& s = *state_;
  const ParserMemory::Use use(*s.memory);
  event = MarkdownEvent{};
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
        if (is_tight_paragraph(node)) continue;
        return element(MarkdownElement::Paragraph);
      case CMARK_NODE_HEADING:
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
        if (enter) {
          event.destination = view_of(cmark_node_get_url(node));
          event.title = view_of(cmark_node_get_title(node));
        }
        return element(cmark_node_get_type(node) == CMARK_NODE_LINK ? MarkdownElement::Link
                                                                     : MarkdownElement::Image);
      case CMARK_NODE_CODE_BLOCK:
        event.info = view_of(cmark_node_get_fence_info(node));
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
    if (name == "table_header") return element(MarkdownElement::TableHead);
    if (name == "table_row") return element(MarkdownElement::TableRow);
    if (name == "table_cell") return element(MarkdownElement::TableCell);
    // The document; with only tables on, no other extension node exists.
    continue;
  }
}

}  // namespace quorvanta::core
