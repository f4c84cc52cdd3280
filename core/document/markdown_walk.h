// MarkdownWalk: folds a stream of Markdown events into the document model
// with an explicit stack of open containers, charging the budgets as text is
// taken in. The Markdown preflight drives it with the parser's events; tests
// may drive it with events of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document_model.h"
#include "core/error/result.h"
#include "core/textconv/markdown_events.h"

namespace quorvanta::core {

// What one event of the walk holds in the model (a block or an inline and
// its share of the containers), counted in the UTF-16 units of the text
// budget: a walk may take text_limit / kMarkdownUnitsPerEvent events, and
// never fewer than kMarkdownMinEvents.
inline constexpr std::uint64_t kMarkdownUnitsPerEvent = 16;
inline constexpr std::uint64_t kMarkdownMinEvents = 32'768;

// The number of events a walk with this text budget may take.
constexpr std::uint64_t markdown_event_limit(std::uint64_t text_limit) {
  return text_limit / kMarkdownUnitsPerEvent > kMarkdownMinEvents ? text_limit / kMarkdownUnitsPerEvent
                                                                  : kMarkdownMinEvents;
}

struct MarkdownWalkLimits {
  std::uint64_t byte_limit = 0;   // text taken into the model, in bytes
  std::uint64_t text_limit = 0;   // the same text in UTF-16 code units
  std::uint64_t event_limit = 32'768;
};

class MarkdownWalk {
 public:
  MarkdownWalk(MarkdownWalkLimits limits, std::filesystem::path path);

  // Takes the next event; the first failure ends the walk.
  Result<void> take(const MarkdownEvent& event);

  // After the last event: the document, when every container was closed.
  Result<MarkdownDocument> finish();

 private:
  enum class Kind : std::uint8_t {
    Document, Paragraph, Heading, List, Item, BlockQuote, CodeBlock, Emphasis, Strong, Link,
    Image, Table, TableRow, TableCell, HtmlBlock, Other,
  };
  struct Frame {
    Kind kind = Kind::Other;
    std::uint32_t depth = 0;
    DocumentBlocks blocks;     // Document, Item, BlockQuote
    DocumentInlines inlines;   // inline containers
    std::uint8_t level = 1;    // Heading
    std::optional<std::uint64_t> start;  // List
    std::vector<DocumentBlocks> items;   // List
    std::string code;          // CodeBlock, HtmlBlock
    std::optional<std::string> url;      // Link
    DocumentTable table;       // Table
    DocumentRow cells;         // TableRow
    bool header = false;       // TableRow
  };

  static bool is_block_container(Kind kind);
  static bool is_inline_container(Kind kind);
  Error fail(ErrorKind kind, std::string detail) const;
  Result<void> charge(std::uint64_t bytes, std::uint64_t units);
  Result<void> start(const MarkdownEvent& event);
  Result<void> end();
  Result<void> leaf(const MarkdownEvent& event);
  void append_inline(DocumentInline inline_node);
  void append_block(DocumentBlock block);

  MarkdownWalkLimits limits_;
  std::filesystem::path path_;
  std::vector<Frame> stack_;
  std::uint64_t nodes_ = 0;
  std::uint64_t text_bytes_ = 0;
  std::uint64_t text_units_ = 0;
  bool images_omitted_ = false;
};

}  // namespace quorvanta::core
