/*
 * Turns Markdown into the document model within fixed limits, and decides which link targets are
 * kept. preflight_markdown checks size and encoding, parses the text into events and feeds them
 * one by one to a MarkdownWalk. The walk keeps a stack of frames: a start event pushes one, an end
 * event pops it and hands its content to the parent, and a leaf adds to the top. Running totals of
 * text and nodes cover the whole document, and the first error ends the work. finish comes last
 * and empties the walk.
 */
#include <algorithm>
#include <limits>

#include "core/document/html_block_text.h"
#include "core/document/markdown_walk.h"
#include "core/document/preflight.h"
#include "core/error/utf8.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {
namespace {

constexpr std::uint32_t kNestingLimit = 64;
constexpr std::size_t kTableColumnLimit = 256;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The number is spelled out here, so it has to change together with kNestingLimit.
constexpr std::string_view kNestingText = "Markdown nesting limit exceeded (maximum 64)";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The test subtracts so that it cannot overflow itself. A total that wrapped round would be
  // small and pass the limit checks; a saturated one stays at the maximum.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// The inline containers. start uses this to count the extra level of a paragraph around one that
// stands directly in a block container.
bool is_link_like(MarkdownElement element) {
  return element == MarkdownElement::Emphasis || element == MarkdownElement::Strong ||
         element == MarkdownElement::Link || element == MarkdownElement::Image;
}

CellAlignment alignment_of(std::uint8_t column) {
  switch (column) {
    case 'c': return CellAlignment::Center;
    case 'r': return CellAlignment::Right;
    // A column with another marker, or with none, is set to the left.
    default: return CellAlignment::Left;
  }
}

Result<MarkdownDocument> preflight_markdown(std::string_view input, std::uint64_t byte_limit,
                                            std::uint64_t text_limit,
                                            const std::filesystem::path& path,
                                            const JobContext* job) {
  // The size is tested first, so oversized input is refused without being scanned for encoding
  // faults.
  if (input.size() > byte_limit) {
    return std::unexpected(
        document_error(ErrorKind::LimitsExceeded, path, "Markdown preflight byte limit exceeded"));
  }
  if (const auto fault = find_utf8_fault(input)) {
    return std::unexpected(document_error(ErrorKind::DecodeFailed, path,
                                          "Markdown requires UTF-8: " + utf8_fault_text(*fault)));
  }
  // A view into the input, not a copy. Byte order marks at the front are passed over, however many
  // there are, so that they do not become part of the first line.
  std::string_view text = input;
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  // The parser's own memory and pacing come from the job's limits; without a
  // job, from the default limits and no deadline.
  TextBudget budget;
  if (job != nullptr) {
    budget = text_budget_from_context(*job);
  } else {
    budget.remaining = std::chrono::nanoseconds::max();
  }
  auto parsed = MarkdownEvents::parse(text, path, budget, MarkdownOptions{.tables = true});
  if (!parsed) {
    if (job != nullptr) {
      // A passed deadline may be what stopped the parser, so it is looked at first and its error
      // is the one returned.
      if (auto checked = check_job_deadline(*job); !checked) {
        return std::unexpected(std::move(checked).error());
      }
    }
    Error error = std::move(parsed).error();
    // Relabelled so that the caller sees the document operation; the parser's kind and detail
    // stay.
    error.operation = kDocumentOperation;
    return std::unexpected(std::move(error));
  }
  // byte_limit serves twice: above for the raw input, here for the text gathered from the events.
  // The event limit is derived from the text limit.
  MarkdownWalk walk(MarkdownWalkLimits{byte_limit, text_limit, markdown_event_limit(text_limit)}, path);
  // Filled anew for each event. The walk copies the text it keeps, so nothing in the document
  // points back into it.
  MarkdownEvent event;
  while (parsed->next(event)) {
    // Checked before each event, so a long document stops soon after its time is up.
    if (job != nullptr) {
      if (auto checked = check_job_deadline(*job); !checked) {
        return std::unexpected(std::move(checked).error());
      }
    }
    if (auto taken = walk.take(event); !taken) return std::unexpected(std::move(taken).error());
  }
  return walk.finish();
}

}  // namespace

bool is_safe_link_target(std::string_view target) {
  // Must come before target.front() below, which needs at least one character.
  if (target.empty()) return false;
  std::size_t at = 0;
  while (at < target.size()) {
    const std::size_t length = utf8_sequence_length(target, at);
    if (length == 0) return false;
    const char32_t c = utf8_decode(target, at, length);
    // Quotes, angle brackets and white space could end an attribute value or a tag if the target
    // is written into markup, so one such character refuses the whole target.
    if (is_unicode_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'"' ||
        c == U'\'' || c == U'<' || c == U'>' || c == U'\\') {
      return false;
    }
    at += length;
  }
  return target.starts_with("https://") || target.starts_with("http://") ||
         target.starts_with("mailto:") || target.front() == '#';
}

Result<MarkdownDocument> preflight_markdown_document(std::string_view input,
                                                     std::uint64_t byte_limit,
                                                     std::uint64_t text_limit,
                                                     const std::filesystem::path& path,
                                                     const JobContext& job) {
  return preflight_markdown(input, byte_limit, text_limit, path, &job);
}

Result<MarkdownDocument> preflight_markdown_for_pages(std::string_view input,
                                                      std::uint64_t byte_limit,
                                                      std::uint64_t text_limit,
                                                      const std::filesystem::path& path) {
  return preflight_markdown(input, byte_limit, text_limit, path, nullptr);
}

MarkdownWalk::MarkdownWalk(MarkdownWalkLimits limits, std::filesystem::path path)
    : limits_(limits), path_(std::move(path)) {
  // Each frame is at least one level deeper than its parent and the depth stops at 64, so the root
  // and 64 more is the most the stack can hold.
  stack_.reserve(kNestingLimit + 1);
  // The root frame collects the top-level blocks and must still be there when finish runs.
  stack_.emplace_back();
  stack_.back().kind = Kind::Document;
}

// The kinds that gather finished blocks. A list is not among them, because it gathers items.
bool MarkdownWalk::is_block_container(Kind kind) {
  return kind == Kind::Document || kind == Kind::Item || kind == Kind::BlockQuote;
}

// The kinds that gather inlines. Code and HTML blocks collect raw text instead, and tables and
// rows have their own storage.
bool MarkdownWalk::is_inline_container(Kind kind) {
  switch (kind) {
    case Kind::Paragraph:
    case Kind::Heading:
    case Kind::Emphasis:
    case Kind::Strong:
    case Kind::Link:
    case Kind::Image:
    case Kind::TableCell: return true;
    default: return false;
  }
}

Error MarkdownWalk::fail(ErrorKind kind, std::string detail) const {
  return document_error(kind, path_, std::move(detail));
}

// Adds to both totals and then compares, so reaching a limit exactly is allowed. Callers charge
// before they store, so refused text is not copied. Bytes are UTF-8 and units are UTF-16: U+00E9
// costs 2 bytes and 1 unit, U+1F600 costs 4 bytes and 2 units.
Result<void> MarkdownWalk::charge(std::uint64_t bytes, std::uint64_t units) {
  text_bytes_ = saturating_add(text_bytes_, bytes);
  text_units_ = saturating_add(text_units_, units);
  if (text_bytes_ > limits_.byte_limit) {
    return std::unexpected(fail(ErrorKind::LimitsExceeded, "Markdown preflight byte limit exceeded"));
  }
  if (text_units_ > limits_.text_limit) {
    return std::unexpected(fail(ErrorKind::LimitsExceeded, "Markdown text allocation limit exceeded"));
  }
  return {};
}

Result<void> MarkdownWalk::take(const MarkdownEvent& event) {
  // Two per event: the last event taken leaves the count at twice the limit.
  const std::uint64_t node_cap = limits_.event_limit * 2;
  // With an event limit of 3 the cap is 6: events arriving at counts 0, 2 and 4 pass, and the
  // fourth finds 6 and is refused. End events count as well.
  if (nodes_ > node_cap - 2) {
    return std::unexpected(fail(ErrorKind::LimitsExceeded, "Markdown node count limit exceeded"));
  }
  nodes_ += 2;
  switch (event.kind) {
    case MarkdownEventKind::Start: return start(event);
    case MarkdownEventKind::End: return end();
    default: return leaf(event);
  }
}

Result<void> MarkdownWalk::start(const MarkdownEvent& event) {
  if (stack_.empty()) return std::unexpected(fail(ErrorKind::DecodeFailed, "missing Markdown container"));
  const Frame& top = stack_.back();
  // An inline container directly in a block container counts two levels, because append_inline
  // will put a paragraph around it. Emphasis in an item at depth 3 gets depth 5.
  const std::uint32_t step = is_block_container(top.kind) && is_link_like(event.element) ? 2 : 1;
  const std::uint32_t depth = top.depth + step;
  if (depth > kNestingLimit) return std::unexpected(fail(ErrorKind::LimitsExceeded, std::string(kNestingText)));
  Frame frame;
  frame.depth = depth;
  switch (event.element) {
    case MarkdownElement::Paragraph: frame.kind = Kind::Paragraph; break;
    case MarkdownElement::Heading:
      frame.kind = Kind::Heading;
      // Clamped to fit the one-byte field.
      frame.level = static_cast<std::uint8_t>(std::clamp(event.level, 0, 255));
      break;
    case MarkdownElement::BlockQuote: frame.kind = Kind::BlockQuote; break;
    case MarkdownElement::CodeBlock: frame.kind = Kind::CodeBlock; break;
    case MarkdownElement::List:
      frame.kind = Kind::List;
      // For an ordered list, level carries the first number, and a negative one becomes 0. An
      // unordered list leaves start as it was, which is how the two are told apart.
      if (event.ordered) frame.start = static_cast<std::uint64_t>(std::max(event.level, 0));
      break;
    case MarkdownElement::Item: frame.kind = Kind::Item; break;
    case MarkdownElement::Emphasis: frame.kind = Kind::Emphasis; break;
    case MarkdownElement::Strong: frame.kind = Kind::Strong; break;
    case MarkdownElement::Link:
      frame.kind = Kind::Link;
      // A refused target leaves url unset and is not charged; end then keeps the link's text
      // without the link.
      if (is_safe_link_target(event.destination)) {
        QV_TRY(charge(event.destination.size(), utf16_length_of_utf8(event.destination)));
        frame.url = std::string(event.destination);
      }
      break;
    case MarkdownElement::Image:
      frame.kind = Kind::Image;
      // The picture itself does not reach the document. This flag tells the caller so, and the
      // inlines inside it move up to the parent.
      images_omitted_ = true;
      break;
    case MarkdownElement::Table:
      // Checked before the alignments are copied; 256 columns still pass.
      if (event.alignments.size() > kTableColumnLimit) {
        return std::unexpected(fail(ErrorKind::LimitsExceeded, "table column limit exceeded"));
      }
      frame.kind = Kind::Table;
      for (const std::uint8_t column : event.alignments) {
        frame.table.alignments.push_back(alignment_of(column));
      }
      break;
    case MarkdownElement::TableHead:
    case MarkdownElement::TableRow:
      frame.kind = Kind::TableRow;
      frame.header = event.element == MarkdownElement::TableHead;
      break;
    case MarkdownElement::TableCell:
      // Each cell costs one byte and one unit even when it is empty, so a large table of empty
      // cells also uses up the limits.
      QV_TRY(charge(1, 1));
      frame.kind = Kind::TableCell;
      break;
    case MarkdownElement::HtmlBlock: frame.kind = Kind::HtmlBlock; break;
  }
  // Pushed only after every check has passed, so a refused element leaves the stack as it was.
  stack_.push_back(std::move(frame));
  return {};
}

void MarkdownWalk::append_block(DocumentBlock block) {
  Frame& parent = stack_.back();
  // A block whose parent cannot hold blocks is dropped without an error.
  if (is_block_container(parent.kind)) parent.blocks.push_back(std::move(block));
}

// Inlines may arrive directly in a block container, for example the text of a tight list item.
// They then join the last block if it is a paragraph, or start a new one: "a *b* c" becomes one
// paragraph, not three. Under a parent of neither sort, such as a list, the inline is dropped.
void MarkdownWalk::append_inline(DocumentInline inline_node) {
  Frame& top = stack_.back();
  if (is_inline_container(top.kind)) {
    top.inlines.push_back(std::move(inline_node));
  } else if (is_block_container(top.kind)) {
    if (!top.blocks.empty()) {
      if (auto* paragraph = std::get_if<document_block::Paragraph>(&top.blocks.back().value)) {
        paragraph->inlines.push_back(std::move(inline_node));
        return;
      }
    }
    top.blocks.push_back(DocumentBlock{document_block::Paragraph{{std::move(inline_node)}}});
  }
}

Result<void> MarkdownWalk::end() {
  if (stack_.empty()) return std::unexpected(fail(ErrorKind::DecodeFailed, "unbalanced Markdown events"));
  // The frame is taken off before its content is handed on, because append_block and append_inline
  // write to the top of the stack, which must be the parent by then.
  Frame frame = std::move(stack_.back());
  stack_.pop_back();
  // One end event too many would have removed the root, so the stream is refused.
  if (stack_.empty()) return std::unexpected(fail(ErrorKind::DecodeFailed, "unbalanced Markdown document"));
  Frame& parent = stack_.back();
  switch (frame.kind) {
    case Kind::Paragraph: append_block(DocumentBlock{document_block::Paragraph{std::move(frame.inlines)}}); break;
    case Kind::Heading:
      append_block(DocumentBlock{document_block::Heading{std::move(frame.inlines), frame.level}});
      break;
    case Kind::List:
      append_block(DocumentBlock{document_block::List{frame.start, std::move(frame.items)}});
      break;
    case Kind::BlockQuote: append_block(DocumentBlock{document_block::Quote{std::move(frame.blocks)}}); break;
    case Kind::CodeBlock: append_block(DocumentBlock{document_block::Code{std::move(frame.code)}}); break;
    case Kind::Item:
      if (parent.kind == Kind::List) parent.items.push_back(std::move(frame.blocks));
      break;
    case Kind::Emphasis: append_inline(DocumentInline{document_inline::Emphasis{std::move(frame.inlines)}}); break;
    case Kind::Strong: append_inline(DocumentInline{document_inline::Strong{std::move(frame.inlines)}}); break;
    case Kind::Link:
      if (frame.url) {
        append_inline(DocumentInline{document_inline::Link{std::move(*frame.url), std::move(frame.inlines)}});
        break;
      }
      [[fallthrough]];
    case Kind::Image:
      // The contents move up in order into whatever encloses the link or picture, so its words and
      // their emphasis survive.
      for (DocumentInline& inner : frame.inlines) append_inline(std::move(inner));
      break;
    case Kind::Table:
      // Runs once the rows are complete, since the whole table is needed. Whatever it refuses is
      // reported as LimitsExceeded.
      if (auto checked = validate_document_table(frame.table); !checked) {
        return std::unexpected(
            fail(ErrorKind::LimitsExceeded, document_conversion_failure_text(checked.error())));
      }
      append_block(DocumentBlock{document_block::Table{std::move(frame.table)}});
      break;
    case Kind::TableRow: {
      if (parent.kind != Kind::Table) break;
      DocumentTable& table = parent.table;
      // Rows stored so far, the header if there is one, and the row now closing.
      const std::uint64_t count = table.rows.size() + (table.header ? 1 : 0) + 1;
      const std::uint64_t columns = table.alignments.size();
      // Dividing the cell limit avoids a product that might overflow, and the zero test guards the
      // division. With 5 columns 32768 / 5 is 6553, so 6553 rows pass and 6554 are refused; with 3
      // columns the limit of 10,000 rows is met first.
      if (count > 10'000 || (columns != 0 && count > 32'768 / columns)) {
        return std::unexpected(fail(ErrorKind::LimitsExceeded, "table row or cell limit exceeded"));
      }
      if (frame.header) {
        table.header = std::move(frame.cells);
      } else {
        table.rows.push_back(std::move(frame.cells));
      }
      break;
    }
    case Kind::TableCell:
      if (parent.kind == Kind::TableRow) parent.cells.push_back(std::move(frame.inlines));
      break;
    case Kind::HtmlBlock: {
      // The text a reader of the rendered Markdown sees; the tags go.
      HtmlBlockText text = html_block_text(frame.code);
      // Combined with "or", so a block without pictures does not clear what an earlier one set.
      images_omitted_ = images_omitted_ || text.pictures;
      for (DocumentInlines& paragraph : text.paragraphs) {
        append_block(DocumentBlock{document_block::Paragraph{std::move(paragraph)}});
      }
      break;
    }
    case Kind::Document:
    case Kind::Other: break;
  }
  return {};
}

Result<void> MarkdownWalk::leaf(const MarkdownEvent& event) {
  if (stack_.empty()) return std::unexpected(fail(ErrorKind::DecodeFailed, "missing Markdown container"));
  const Frame& top = stack_.back();
  // The leaves that append_inline wraps in a paragraph when they stand directly in a block
  // container, and so sit one level deeper there. A rule is a block itself and needs no wrapping.
  const bool texty = event.kind == MarkdownEventKind::Text || event.kind == MarkdownEventKind::Code ||
                     event.kind == MarkdownEventKind::SoftBreak ||
                     event.kind == MarkdownEventKind::HardBreak;
  // Text in a code block joins its string and makes no node, so it adds no depth. Elsewhere, text
  // directly in an item at depth 62 reaches 64 and passes; at depth 63 it would be 65 and is
  // refused.
  if (top.kind != Kind::CodeBlock) {
    const std::uint32_t depth = top.depth + 1 + (texty && is_block_container(top.kind) ? 1 : 0);
    if (depth > kNestingLimit) return std::unexpected(fail(ErrorKind::LimitsExceeded, std::string(kNestingText)));
  }
  switch (event.kind) {
    case MarkdownEventKind::Text:
      QV_TRY(charge(event.text.size(), utf16_length_of_utf8(event.text)));
      if (top.kind == Kind::CodeBlock) {
        // Appended, so one code block may arrive in several events.
        stack_.back().code.append(event.text);
      } else {
        append_inline(DocumentInline{document_inline::Text{std::string(event.text)}});
      }
      break;
    case MarkdownEventKind::Code:
      QV_TRY(charge(event.text.size(), utf16_length_of_utf8(event.text)));
      append_inline(DocumentInline{document_inline::Code{std::string(event.text)}});
      break;
    case MarkdownEventKind::SoftBreak:
      // A break is charged like one character.
      QV_TRY(charge(1, 1));
      append_inline(DocumentInline{document_inline::SoftBreak{}});
      break;
    case MarkdownEventKind::HardBreak:
      QV_TRY(charge(1, 1));
      append_inline(DocumentInline{document_inline::HardBreak{}});
      break;
    case MarkdownEventKind::Rule: append_block(DocumentBlock{document_block::Rule{}}); break;
    case MarkdownEventKind::Html:
      if (top.kind == Kind::HtmlBlock) {
        // The raw markup is charged in full, tags included, although end keeps just the visible
        // text.
        QV_TRY(charge(event.text.size(), utf16_length_of_utf8(event.text)));
        stack_.back().code.append(event.text);
      } else if (is_line_break_html(event.text, false)) {
        QV_TRY(charge(1, 1));
        append_inline(DocumentInline{document_inline::HardBreak{}});
      }
      break;  // other inline HTML is markup, not text
    default: break;
  }
  return {};
}

Result<MarkdownDocument> MarkdownWalk::finish() {
  // A frame still open here means that an end event is missing, so no partial document is
  // returned.
  if (stack_.size() != 1 || stack_.back().kind != Kind::Document) {
    return std::unexpected(fail(ErrorKind::DecodeFailed, "unbalanced Markdown document"));
  }
  MarkdownDocument document{std::move(stack_.back().blocks), images_omitted_};
  // After this the walk is spent: a further take finds no container and a second finish is
  // refused.
  stack_.clear();
  return document;
}

}  // namespace quorvanta::core
