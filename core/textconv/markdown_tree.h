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
#include <thread>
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
// A tree is millions of small blocks (nodes, short texts) and the growing
// buffers of paragraphs and texts, freed all at once with the tree. Blocks
// up to kRegionLimit come from regions of their own: small ones by size
// class, larger ones by power-of-two class, and a freed block goes back to
// its class for reuse; the block handed out last grows where it lies while
// its region has room. Regions after the first are large and advised for
// huge pages, so that a large text takes few page faults; from the third on,
// while one is used the next two are mapped and their pages made present,
// each on a thread of its own. Fresh region memory is zero already and is not cleared again. Larger blocks come from
// the system allocator. What is counted against the cap is what the memory
// really holds: every region block handed out (a freed one waits for reuse,
// still counted), and each larger block.
class ParserMemory {
 public:
  explicit ParserMemory(std::uint64_t cap) : cap_(cap) {}
  ~ParserMemory();

  // Lets go of the regions mapped ahead and not used yet: once a parse has
  // finished, the tree takes little more memory.
  void release_ahead();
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
  static constexpr std::size_t kSmallClasses = kSmallLimit / kAlign;
  // Larger blocks up to this size come from the regions, in classes of
  // 2^k bytes (k from 11 to 20).
  static constexpr std::size_t kRegionLimit = std::size_t{1} << 20;
  static constexpr std::size_t kLargeClasses = 10;

  // Just before every block: its memory and its size (a small block's
  // rounded size, a region block's room, a system block's size above
  // kRegionLimit; the size tells the three kinds apart).
  struct alignas(std::max_align_t) Tag {
    ParserMemory* owner;
    std::size_t size;
  };
  // A system block is linked, to be freed with the memory.
  struct alignas(std::max_align_t) Header {
    Header* previous;
    Header* next;
    Tag tag;
  };
  // One mapping the region blocks are carved from.
  struct alignas(std::max_align_t) Region {
    Region* next;
    std::size_t bytes;  // of the whole mapping
  };
  // A freed region block, in its class's list.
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

  void link(Header* header, std::size_t size);
  void unlink(Header* header);
  // Room for `stride` more bytes at the region's end; a new region when the
  // current one has too little.
  void make_room(std::size_t stride);
  // The large region mapped ahead, or a new one; and the next one started.
  void* next_large_region();
  // A region block of `room` bytes (a multiple of kAlign); `fresh` tells
  // whether it is still zero.
  void* region_block(std::size_t room, bool& fresh);
  void* small_block(std::size_t bytes, bool& fresh);
  void* large_block(std::size_t bytes, bool& fresh);
  void* system_block(std::size_t bytes);
  void* any_block(std::size_t bytes, bool& fresh);
  void release(Tag* tag);
  // Whether the region block at `tag` grew in place to `size` bytes.
  bool grow_in_place(Tag* tag, std::size_t size);

  static std::size_t rounded_size(std::size_t bytes) {
    return bytes == 0 ? kAlign : (bytes + kAlign - 1) / kAlign * kAlign;
  }

  static void* calloc_block(std::size_t count, std::size_t size);
  static void* realloc_block(void* block, std::size_t size);
  static void free_block(void* block);

  static inline thread_local ParserMemory* current_ = nullptr;

  std::uint64_t cap_;
  std::uint64_t used_ = 0;
  Header* first_ = nullptr;
  Region* regions_ = nullptr;
  // The large regions being mapped ahead, the next first, each with the
  // thread mapping it (joined before its region is read).
  struct Ahead {
    void* region = nullptr;
    std::thread thread;
  };
  static constexpr std::size_t kRegionsAhead = 2;
  Ahead ahead_[kRegionsAhead];
  std::size_t next_ahead_ = 0;  // the slot taken next
  char* region_next_ = nullptr;
  std::size_t region_left_ = 0;
  // The block handed out last from the current region, which may grow.
  Tag* last_ = nullptr;
  FreeBlock* small_free_[kSmallClasses] = {};
  FreeBlock* large_free_[kLargeClasses] = {};
  bool armed_ = false;
  std::jmp_buf escape_;
};


// Every node of a tree, and all it holds, lives in the tree's memory, which
// gives it all back at once: freeing the nodes one by one first would only
// walk the whole tree again.
struct MarkdownNodeFree {
  void operator()(cmark_node* /*node*/) const {}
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
