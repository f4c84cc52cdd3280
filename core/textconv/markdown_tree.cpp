#include "core/textconv/markdown_tree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <sys/mman.h>

#include <array>
#include <bit>
#include <utility>

namespace quorvanta::core {
namespace {

// The first region of a tree is small (most texts are); the later ones are
// large enough for huge pages, aligned to them.
constexpr std::size_t kFirstRegionBytes = std::size_t{256} << 10;
constexpr std::size_t kRegionBytes = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `bytes` of zeroed memory, aligned to `alignment` (a multiple of the page
// size, or 0 for none).
void* map_region(std::size_t bytes, std::size_t alignment) {
  const std::size_t mapped = bytes + alignment;
  void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) std::abort();  // as the parser's own allocator does
  if (alignment == 0) return at;
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
  if (aligned > start) ::munmap(at, aligned - start);
  const std::uintptr_t tail = start + mapped - (aligned + bytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  void* region = reinterpret_cast<void*>(aligned);
  (void)::madvise(region, bytes, MADV_HUGEPAGE);  // advice only
  return region;
}

// A large region with its pages present (where the kernel can), made on the
// mapping thread while the parser fills the current one.
void* populated_region() {
  void* region = map_region(kRegionBytes, kHugePage);
#ifdef MADV_POPULATE_WRITE
  (void)::madvise(region, kRegionBytes, MADV_POPULATE_WRITE);  // faults come later otherwise
#endif
  return region;
}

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

void ParserMemory::release_ahead() {
  for (Ahead& ahead : ahead_) {
    if (ahead.thread.joinable()) ahead.thread.join();
    if (ahead.region != nullptr) ::munmap(std::exchange(ahead.region, nullptr), kRegionBytes);
  }
}

ParserMemory::~ParserMemory() {
  release_ahead();
  while (first_ != nullptr) {
    Header* next = first_->next;
    std::free(first_);
    first_ = next;
  }
  while (regions_ != nullptr) {
    Region* next = regions_->next;
    ::munmap(regions_, regions_->bytes);
    regions_ = next;
  }
}

void ParserMemory::link(Header* header, std::size_t size) {
  header->previous = nullptr;
  header->next = first_;
  header->tag = {this, size};
  if (first_ != nullptr) first_->previous = header;
  first_ = header;
}

void ParserMemory::unlink(Header* header) {
  if (header->previous != nullptr) header->previous->next = header->next;
  if (header->next != nullptr) header->next->previous = header->previous;
  if (first_ == header) first_ = header->next;
}

void* ParserMemory::next_large_region() {
  Ahead& next = ahead_[next_ahead_];
  if (next.thread.joinable()) next.thread.join();
  void* region = std::exchange(next.region, nullptr);
  if (region == nullptr) region = map_region(kRegionBytes, kHugePage);
  // Most texts that outgrow the first region fit in the second: regions are
  // mapped ahead only from the third on.
  if (regions_->next == nullptr) return region;
  // Every empty slot is filled again; each thread writes only to its own.
  // Called from inside the parser: no exception may leave. Without a thread
  // a region is mapped when it is needed.
  for (Ahead& ahead : ahead_) {
    if (ahead.thread.joinable() || ahead.region != nullptr) continue;
    try {
      ahead.thread = std::thread([&ahead] { ahead.region = populated_region(); });
    } catch (...) {
    }
  }
  next_ahead_ = (next_ahead_ + 1) % kRegionsAhead;
  return region;
}

void ParserMemory::make_room(std::size_t stride) {
  // A large region holds any region block; the first may be too small for
  // one that comes first.
  static_assert(kRegionBytes >= 2 * kRegionLimit);
  while (region_left_ < stride) {
    const bool first = regions_ == nullptr;
    const std::size_t bytes = first ? kFirstRegionBytes : kRegionBytes;
    auto* region = static_cast<Region*>(first ? map_region(bytes, 0) : next_large_region());
    region->next = regions_;
    region->bytes = bytes;
    regions_ = region;
    region_next_ = reinterpret_cast<char*>(region + 1);
    region_left_ = bytes - sizeof(Region);
  }
}

void* ParserMemory::region_block(std::size_t room, bool& fresh) {
  const std::size_t stride = sizeof(Tag) + room;
  // A block is counted when it is first handed out: the rest of its region
  // is not touched yet. A freed one stays counted until it is used again.
  reserve(room);
  make_room(stride);
  auto* tag = reinterpret_cast<Tag*>(region_next_);
  *tag = {this, room};
  region_next_ += stride;
  region_left_ -= stride;
  last_ = tag;
  fresh = true;
  return tag + 1;
}

void* ParserMemory::small_block(std::size_t bytes, bool& fresh) {
  const std::size_t rounded = rounded_size(bytes);
  FreeBlock*& freed = small_free_[rounded / kAlign - 1];
  if (freed != nullptr) return std::exchange(freed, freed->next);
  return region_block(rounded, fresh);
}

void* ParserMemory::large_block(std::size_t bytes, bool& fresh) {
  // Class k holds blocks of at least 2^(k + 11) bytes.
  const auto width = static_cast<std::size_t>(std::bit_width(bytes - 1));
  FreeBlock*& freed = large_free_[width - 11];
  if (freed != nullptr) return std::exchange(freed, freed->next);
  return region_block(std::size_t{1} << width, fresh);
}

void* ParserMemory::system_block(std::size_t bytes) {
  reserve(bytes);
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + bytes));
  if (header == nullptr) std::abort();
  link(header, bytes);
  return header + 1;
}

void* ParserMemory::any_block(std::size_t bytes, bool& fresh) {
  fresh = false;
  if (bytes <= kSmallLimit) return small_block(bytes, fresh);
  if (bytes <= kRegionLimit) return large_block(bytes, fresh);
  return system_block(bytes);
}

void ParserMemory::release(Tag* tag) {
  auto* freed = reinterpret_cast<FreeBlock*>(tag + 1);
  FreeBlock** list = nullptr;
  if (tag->size <= kSmallLimit) {
    list = &small_free_[tag->size / kAlign - 1];
  } else {
    // Its room may have grown past its class's size: it joins the class it
    // still fills.
    list = &large_free_[static_cast<std::size_t>(std::bit_width(tag->size)) - 12];
  }
  freed->next = *list;
  *list = freed;
}

bool ParserMemory::grow_in_place(Tag* tag, std::size_t size) {
  if (tag != last_ || tag->size <= kSmallLimit || size > kRegionLimit) return false;
  const std::size_t room = rounded_size(size);
  const std::size_t extra = room - tag->size;
  if (extra > region_left_) return false;
  reserve(extra);
  region_next_ += extra;
  region_left_ -= extra;
  tag->size = room;
  return true;
}

void* ParserMemory::calloc_block(std::size_t count, std::size_t size) {
  ParserMemory* memory = current_;
  if (memory == nullptr || (size != 0 && count > (SIZE_MAX - sizeof(Header)) / size)) std::abort();
  const std::size_t bytes = count * size;
  bool fresh = false;
  void* block = memory->any_block(bytes, fresh);
  if (!fresh) std::memset(block, 0, bytes);
  return block;
}

void* ParserMemory::realloc_block(void* block, std::size_t size) {
  if (block == nullptr) return calloc_block(1, size);
  if (size > SIZE_MAX - sizeof(Header)) std::abort();
  Tag* tag = tag_of(block);
  ParserMemory* memory = tag->owner;
  const std::size_t old = tag->size;
  if (old <= kRegionLimit) {
    if (size <= old || memory->grow_in_place(tag, size)) return block;
    // Moves to a larger block; a jump here leaves the old block in use.
    bool fresh = false;
    void* moved = memory->any_block(size, fresh);
    std::memcpy(moved, block, old);
    memory->release(tag);
    return moved;
  }
  // A system block stays one, so that its size is its own.
  const std::size_t wanted = std::max(size, kRegionLimit + 1);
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

void ParserMemory::free_block(void* block) {
  if (block == nullptr) return;
  Tag* tag = tag_of(block);
  ParserMemory* memory = tag->owner;
  if (tag->size <= kRegionLimit) {
    memory->release(tag);
    return;
  }
  memory->used_ -= tag->size;
  Header* header = header_of(tag);
  memory->unlink(header);
  std::free(header);
}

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
  memory.release_ahead();
  return tree;
}

}  // namespace quorvanta::core
