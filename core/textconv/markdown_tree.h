// The CommonMark parser's tree and the memory it lives in, for the readers
// and writers of Markdown in this module: MarkdownEvents walks the tree, the
// HTML writer rewrites and renders it.
//
// A tree belongs to one thread at a time; it is freed with its memory.
#pragma once

#include <cmark-gfm.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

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
//
// A tree is millions of small blocks (nodes, short texts), freed all at once
// with the tree: they come from slabs of their own, by size class, and a
// freed one goes back to its class for reuse. What is counted against the
// cap is what the memory really holds: every small block handed out (a freed
// one waits for reuse), and each larger block.
class ParserMemory {
 public:
  explicit ParserMemory(std::uint64_t cap) : cap_(cap) {}
  ~ParserMemory() {
    while (first_ != nullptr) {
      Header* next = first_->next;
      std::free(first_);
      first_ = next;
    }
    while (slabs_ != nullptr) {
      Slab* next = slabs_->next;
      std::free(slabs_);
      slabs_ = next;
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
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  // Blocks up to this size are small; their sizes are rounded up to kAlign.
  static constexpr std::size_t kSmallLimit = 1024;
  static constexpr std::size_t kClasses = kSmallLimit / kAlign;
  static constexpr std::size_t kSlabBytes = std::size_t{256} << 10;

  // Just before every block: its memory and its size (a small block's
  // rounded size, which tells the two kinds apart).
  struct alignas(std::max_align_t) Tag {
    ParserMemory* owner;
    std::size_t size;
  };
  // A large block is linked, to be freed with the memory.
  struct alignas(std::max_align_t) Header {
    Header* previous;
    Header* next;
    Tag tag;
  };
  struct alignas(std::max_align_t) Slab {
    Slab* next;
  };
  // A freed small block, in its class's list.
  struct FreeBlock {
    FreeBlock* next;
  };

  static Tag* tag_of(void* block) { return static_cast<Tag*>(block) - 1; }
  static Header* header_of(Tag* tag) {
    return reinterpret_cast<Header*>(reinterpret_cast<char*>(tag) - offsetof(Header, tag));
  }

  void reserve(std::size_t size) {
    if (armed_ && (size > cap_ || used_ > cap_ - size)) std::longjmp(escape_, 1);
    used_ += size;
  }

  void link(Header* header, std::size_t size) {
    header->previous = nullptr;
    header->next = first_;
    header->tag = {this, size};
    if (first_ != nullptr) first_->previous = header;
    first_ = header;
  }

  void unlink(Header* header) {
    if (header->previous != nullptr) header->previous->next = header->next;
    if (header->next != nullptr) header->next->previous = header->previous;
    if (first_ == header) first_ = header->next;
  }

  // A small block of `rounded` bytes (a multiple of kAlign), not cleared.
  void* small_block(std::size_t rounded) {
    FreeBlock*& freed = free_[rounded / kAlign - 1];
    if (freed != nullptr) return std::exchange(freed, freed->next);
    const std::size_t stride = sizeof(Tag) + rounded;
    // A block is counted when it is first handed out: the rest of its slab
    // is not touched yet. A freed one stays counted until it is used again.
    reserve(rounded);
    if (slab_left_ < stride) {
      auto* slab = static_cast<Slab*>(std::malloc(kSlabBytes));
      if (slab == nullptr) std::abort();  // as the parser's own allocator does
      slab->next = slabs_;
      slabs_ = slab;
      slab_next_ = reinterpret_cast<char*>(slab + 1);
      slab_left_ = kSlabBytes - sizeof(Slab);
    }
    auto* tag = reinterpret_cast<Tag*>(slab_next_);
    *tag = {this, rounded};
    slab_next_ += stride;
    slab_left_ -= stride;
    return tag + 1;
  }

  void* large_block(std::size_t bytes) {
    reserve(bytes);
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + bytes));
    if (header == nullptr) std::abort();
    link(header, bytes);
    return header + 1;
  }

  static std::size_t rounded_size(std::size_t bytes) {
    return bytes == 0 ? kAlign : (bytes + kAlign - 1) / kAlign * kAlign;
  }

  static void* calloc_block(std::size_t count, std::size_t size) {
    ParserMemory* memory = current_;
    if (memory == nullptr || (size != 0 && count > (SIZE_MAX - sizeof(Header)) / size)) std::abort();
    const std::size_t bytes = count * size;
    void* block = bytes <= kSmallLimit ? memory->small_block(rounded_size(bytes)) : memory->large_block(bytes);
    std::memset(block, 0, bytes);
    return block;
  }

  static void* realloc_block(void* block, std::size_t size) {
    if (block == nullptr) return calloc_block(1, size);
    if (size > SIZE_MAX - sizeof(Header)) std::abort();
    Tag* tag = tag_of(block);
    ParserMemory* memory = tag->owner;
    const std::size_t old = tag->size;
    if (old <= kSmallLimit) {
      if (size <= old) return block;
      // Moves out of its class; a jump here leaves the old block in use.
      void* moved = size <= kSmallLimit ? memory->small_block(rounded_size(size)) : memory->large_block(size);
      std::memcpy(moved, block, old);
      memory->release_small(tag);
      return moved;
    }
    // A large block stays large, so that its size is its own.
    const std::size_t wanted = std::max(size, kSmallLimit + 1);
    // A jump here leaves the block linked with its old size, to be freed
    // with the rest.
    if (wanted > old) {
      memory->reserve(wanted - old);
    } else {
      memory->used_ -= old - wanted;
    }
    Header* header = header_of(tag);
    memory->unlink(header);
    auto* moved = static_cast<Header*>(std::realloc(header, sizeof(Header) + wanted));
    if (moved == nullptr) std::abort();
    memory->link(moved, wanted);
    return moved + 1;
  }

  void release_small(Tag* tag) {
    auto* freed = reinterpret_cast<FreeBlock*>(tag + 1);
    FreeBlock*& list = free_[tag->size / kAlign - 1];
    freed->next = list;
    list = freed;
  }

  static void free_block(void* block) {
    if (block == nullptr) return;
    Tag* tag = tag_of(block);
    ParserMemory* memory = tag->owner;
    if (tag->size <= kSmallLimit) {
      memory->release_small(tag);
      return;
    }
    memory->used_ -= tag->size;
    Header* header = header_of(tag);
    memory->unlink(header);
    std::free(header);
  }

  static inline thread_local ParserMemory* current_ = nullptr;

  std::uint64_t cap_;
  std::uint64_t used_ = 0;
  Header* first_ = nullptr;
  Slab* slabs_ = nullptr;
  char* slab_next_ = nullptr;
  std::size_t slab_left_ = 0;
  FreeBlock* free_[kClasses] = {};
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
