/*
 * Compares, checks and flattens the in-memory document, and turns conversion failures into errors.
 * A table check reports refusals as Invalid failures; two converters can then make an Error of a
 * failure, one with a single fixed kind and one that maps by variant, and both take their wording
 * from document_conversion_failure_text. Nested inlines are walked by recursion, nested blocks
 * with an explicit stack. The document is only read here, never changed.
 */
#include "core/document/document_model.h"

namespace quorvanta::core {

// Written out: the types are recursive, so the comparisons are defined once
// the element types are complete.
namespace document_inline {
bool Emphasis::operator==(const Emphasis& other) const { return children == other.children; }
bool Strong::operator==(const Strong& other) const { return children == other.children; }
bool Link::operator==(const Link& other) const { return url == other.url && children == other.children; }
}  // namespace document_inline

namespace document_block {
// An absent start differs from a start of 1, so a bulleted list never equals a numbered one. A
// field added to List must be added here by hand, since this comparison is not defaulted.
bool List::operator==(const List& other) const {
  return start == other.start && items == other.items && label == other.label;
}
bool Quote::operator==(const Quote& other) const { return blocks == other.blocks; }
}  // namespace document_block

std::string document_conversion_failure_text(const DocumentConversionFailure& failure) {
  using Kind = DocumentConversionFailure::Kind;
  switch (failure.kind) {
    // This text and the next are fixed, so a message stored with these two kinds is not shown.
    case Kind::PlatformUnavailable: return "Apple document conversion requires macOS 12 or later";
    case Kind::Interrupted: return "document conversion interrupted";
    case Kind::StepFailed:
    case Kind::Invalid: return failure.message;
  }
  return failure.message;
}

std::expected<void, DocumentConversionFailure> validate_document_table(const DocumentTable& table) {
  const auto invalid = [](std::string_view text) {
    return std::unexpected(
        DocumentConversionFailure{DocumentConversionFailure::Kind::Invalid, std::string(text)});
  };
  // The alignments define the column count, so a table with cells but no alignments has 0 columns
  // and is refused with the limit text.
  const std::uint64_t columns = table.alignments.size();
  const std::uint64_t rows = table.rows.size() + (table.header ? 1 : 0);
  // The product has its own limit: 200 rows of 200 columns pass the first tests but make 40,000
  // cells. It is evaluated last, when it can be at most 10,000 times 256, so it cannot overflow. A
  // header with 10,000 body rows makes 10,001 and is refused.
  if (columns < 1 || columns > 256 || rows < 1 || rows > 10'000 || rows * columns > 32'768) {
    return invalid(kTableLimitText);
  }
  if (table.header && table.header->size() != columns) {
    return invalid("table rows must have equal column counts");
  }
  for (const DocumentRow& row : table.rows) {
    if (row.size() != columns) return invalid("table rows must have equal column counts");
  }
  if (table.cell_alignments) {
    // The header has an entry of its own: a header and three body rows need four entries.
    bool shaped = table.cell_alignments->size() == rows;
    for (const auto& entry : *table.cell_alignments) shaped = shaped && entry.size() == columns;
    if (!shaped) return invalid("table cell alignment must match its row and column counts");
  }
  return {};
}

bool document_has_table(const DocumentBlocks& blocks) {
  // Holding pending blocks in a vector keeps deep nesting off the call stack. Blocks come out last
  // in, first out, which does not matter for a yes or no answer. A document's notes are separate
  // block lists and need their own call.
  std::vector<const DocumentBlock*> stack;
  for (const DocumentBlock& block : blocks) stack.push_back(&block);
  while (!stack.empty()) {
    const DocumentBlock* block = stack.back();
    stack.pop_back();
    if (std::holds_alternative<document_block::Table>(block->value)) return true;
    if (const auto* list = std::get_if<document_block::List>(&block->value)) {
      for (const DocumentBlocks& item : list->items) {
        for (const DocumentBlock& inner : item) stack.push_back(&inner);
      }
    } else if (const auto* quote = std::get_if<document_block::Quote>(&block->value)) {
      for (const DocumentBlock& inner : quote->blocks) stack.push_back(&inner);
    }
  }
  return false;
}

Error conversion_failure_to_error(const DocumentConversionFailure& failure,
                                  const std::filesystem::path& path) {
  // The variant survives only in the text: even Interrupted becomes EncodeFailed here, whereas
  // document_conversion_failure gives it Cancelled.
  return error_new(ErrorKind::EncodeFailed, kDocumentOperation, path,
                   document_conversion_failure_text(failure));
}

Error document_conversion_failure(const std::filesystem::path& path,
                                  const DocumentConversionFailure& failure) {
  using Kind = DocumentConversionFailure::Kind;
  ErrorKind kind = ErrorKind::DecodeFailed;
  switch (failure.kind) {
    case Kind::PlatformUnavailable: kind = ErrorKind::UnsupportedConversion; break;
    case Kind::StepFailed: kind = ErrorKind::DecodeFailed; break;
    case Kind::Invalid: kind = ErrorKind::LimitsExceeded; break;
    case Kind::Interrupted: kind = ErrorKind::Cancelled; break;
  }
  return document_error(kind, path, document_conversion_failure_text(failure));
}

Error document_error(ErrorKind kind, const std::filesystem::path& path, std::string detail) {
  return error_new(kind, kDocumentOperation, path, std::move(detail));
}

std::pair<DocumentConversionFailure, std::string> system_document_conversion(
    std::string_view context) {
  // The message stays empty because the text for PlatformUnavailable does not use it.
  return {DocumentConversionFailure{DocumentConversionFailure::Kind::PlatformUnavailable, {}},
          std::string(context)};
}

// Adds to what `out` already holds. With '\n' as the hard break, "a", a soft break, strong "b", a
// hard break and "c" give "a b", a line end and "c". A link adds its children but not its URL.
void append_inline_text(const DocumentInlines& inlines, std::string& out, char hard_break) {
  for (const DocumentInline& item : inlines) {
    if (const auto* text = std::get_if<document_inline::Text>(&item.value)) {
      out += text->text;
    } else if (const auto* code = std::get_if<document_inline::Code>(&item.value)) {
      out += code->text;
    } else if (const auto* emphasis = std::get_if<document_inline::Emphasis>(&item.value)) {
      append_inline_text(emphasis->children, out, hard_break);
    } else if (const auto* strong = std::get_if<document_inline::Strong>(&item.value)) {
      append_inline_text(strong->children, out, hard_break);
    } else if (const auto* link = std::get_if<document_inline::Link>(&item.value)) {
      append_inline_text(link->children, out, hard_break);
    } else if (std::holds_alternative<document_inline::SoftBreak>(item.value)) {
      out += ' ';
    } else if (std::holds_alternative<document_inline::NoteReference>(item.value)) {
      // A note's mark is no text of the paragraph.
    } else {
      // HardBreak is the one variant left at this point. A new inline variant without a branch of
      // its own would also land here and be written as a hard break.
      out += hard_break;
    }
  }
}

}  // namespace quorvanta::core
