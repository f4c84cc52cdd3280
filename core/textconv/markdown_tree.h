// The CommonMark parser's tree and the memory it lives in, for the readers
// and writers of Markdown in this module: MarkdownEvents walks the tree, the
// HTML writer rewrites and renders it.
//
// A tree belongs to one thread at a time; it is freed with its memory.
#pragma once

#include <cmark-gfm.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/error/result.h"
#include "core/textconv/markdown_events.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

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

  static inline thread_local ParserMemory* current_ = nullptr;

  std::uint64_t cap_;
  std::uint64_t used_ = 0;
  Header* first_ = nullptr;
  bool armed_ = false;
  std::jmp_buf escape_;
};


struct MarkdownNodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};

struct MarkdownTree {
  // Declared first, so freed last: the tree's blocks are its own.
  std::unique_ptr<ParserMemory> memory;
  std::unique_ptr<cmark_node, MarkdownNodeFree> document;
  // The syntax extensions the text was parsed with; the HTML writer needs
  // them again. Its cells live in `memory` and go with it.
  cmark_llist* extensions = nullptr;
  int options = CMARK_OPT_DEFAULT;  // the parser's cmark options
};

// Parses `text` (valid UTF-8) in pieces, checking the deadline between them,
// with the extensions `options` names. The tree's memory is capped at a
// quarter of the budget's allocation limit.
Result<MarkdownTree> parse_markdown_tree(std::string_view text, const std::filesystem::path& path,
                                         const TextBudget& budget, MarkdownOptions options);

}  // namespace quorvanta::core
