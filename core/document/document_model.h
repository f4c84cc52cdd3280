// The document model: the in-memory form of a simple text document that the
// Markdown and plain-text preflights build and the document writers (Word,
// EPUB, presentation notes, Pages) read. Plain owned values: a document owns
// its blocks, a block its inlines and nested blocks; nothing is shared.
//
// Also here: the table check every writer runs before it writes a table, the
// search for a table anywhere in a document, the failure of document-model
// steps and the documents engine's error constructors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error/error.h"
#include "core/error/result.h"
#include "core/textconv/markdown_marks.h"

namespace quorvanta::core {

inline constexpr std::string_view kDocumentOperation = "convert document";

// One byte; writers write no alignment for None.
enum class CellAlignment : std::uint8_t { Left = 0, Center = 1, Right = 2, None = 255 };

struct DocumentInline;
using DocumentInlines = std::vector<DocumentInline>;

namespace document_inline {
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Emphasis {
  DocumentInlines children;
  bool operator==(const Emphasis&) const;
};
struct Strong {
  DocumentInlines children;
  bool operator==(const Strong&) const;
};
struct Code {
  std::string text;
  bool operator==(const Code&) const = default;
};
struct SoftBreak {
  bool operator==(const SoftBreak&) const = default;
};
struct HardBreak {
  bool operator==(const HardBreak&) const = default;
};
struct Link {
  std::string url;
  DocumentInlines children;
  bool operator==(const Link&) const;
};
// Where note `number` (from 1; MarkdownDocument::notes) is referred to.
struct NoteReference {
  std::uint64_t number = 0;
  bool operator==(const NoteReference&) const = default;
};
}  // namespace document_inline

// Eight variants, numbered in this order.
struct DocumentInline {
  std::variant<document_inline::Text, document_inline::Emphasis, document_inline::Strong,
               document_inline::Code, document_inline::SoftBreak, document_inline::HardBreak,
               document_inline::Link, document_inline::NoteReference>
      value;
  bool operator==(const DocumentInline&) const = default;
};

using DocumentCell = DocumentInlines;
using DocumentRow = std::vector<DocumentCell>;

struct DocumentTable {
  std::vector<DocumentRow> rows;  // body rows
  std::vector<CellAlignment> alignments;  // one per column: the column count
  std::optional<DocumentRow> header;
  // One list per row, header first; overrides `alignments` cell by cell.
  std::optional<std::vector<std::vector<CellAlignment>>> cell_alignments;
  // Column ranges shown to the reader use spreadsheet letters (A, B, ... AA).
  bool letter_columns = false;
  bool operator==(const DocumentTable&) const = default;
};

struct DocumentBlock;
using DocumentBlocks = std::vector<DocumentBlock>;

namespace document_block {
struct Heading {
  DocumentInlines inlines;
  std::uint8_t level = 1;  // writers treat 0 as 1 and above 6 as 6
  bool operator==(const Heading&) const = default;
};
struct Paragraph {
  DocumentInlines inlines;
  bool operator==(const Paragraph&) const = default;
};
struct List {
  std::optional<std::uint64_t> start;  // present for a numbered list
  std::vector<DocumentBlocks> items;
  // How a numbered list labels its items, when its Markdown was marked
  // (core/textconv/markdown_marks.h).
  ListLabelKind label = ListLabelKind::Decimal;
  bool operator==(const List&) const;
};
struct Quote {
  DocumentBlocks blocks;
  bool operator==(const Quote&) const;
};
struct Code {
  std::string text;  // line ends included
  bool operator==(const Code&) const = default;
};
struct Table {
  DocumentTable table;
  bool operator==(const Table&) const = default;
};
struct Rule {
  bool operator==(const Rule&) const = default;
};
}  // namespace document_block

// Seven variants, numbered in this order.
struct DocumentBlock {
  std::variant<document_block::Heading, document_block::Paragraph, document_block::List,
               document_block::Quote, document_block::Code, document_block::Table,
               document_block::Rule>
      value;
  bool operator==(const DocumentBlock&) const = default;
};

struct MarkdownDocument {
  DocumentBlocks blocks;
  bool images_omitted = false;  // the source held at least one image
  // The notes the text refers to, note n at n - 1 (with footnotes read).
  std::vector<DocumentBlocks> notes;
  bool operator==(const MarkdownDocument&) const = default;
};

// The failure of a document-model step or of the platform's document
// conversion.
struct DocumentConversionFailure {
  enum class Kind : std::uint8_t { PlatformUnavailable, StepFailed, Invalid, Interrupted };
  Kind kind = Kind::StepFailed;
  std::string message;  // StepFailed and Invalid
  bool operator==(const DocumentConversionFailure&) const = default;
};

// The failure's text.
std::string document_conversion_failure_text(const DocumentConversionFailure& failure);

inline constexpr std::string_view kTableLimitText =
    "table limit exceeded (maximum 10000 rows, 256 columns, 32768 cells)";

// 1 to 256 columns, 1 to 10,000 rows counting the header, at most 32,768
// cells; every row (header included) one cell per column; the cell alignment
// table, when present, one entry per row and one alignment per column. Fails
// with the Invalid variant.
std::expected<void, DocumentConversionFailure> validate_document_table(const DocumentTable& table);

// Appends the plain text of inlines: text and code as written, the children
// of emphasis, strong and links, a space for a soft break and `hard_break`
// for a hard one.
void append_inline_text(const DocumentInlines& inlines, std::string& out, char hard_break);

// True when a Table block occurs anywhere, inside lists and quotes included.
bool document_has_table(const DocumentBlocks& blocks);

// EncodeFailed with the failure's text: how the writers report a refusal.
Error conversion_failure_to_error(const DocumentConversionFailure& failure,
                                  const std::filesystem::path& path);

// The platform conversion's failure as an Error, by variant: unavailable is
// UnsupportedConversion, failed DecodeFailed, limit LimitsExceeded,
// interrupted Cancelled. The limit variant is carried by Invalid.
Error document_conversion_failure(const std::filesystem::path& path,
                                  const DocumentConversionFailure& failure);

// An Error of the documents engine: operation "convert document", no I/O kind.
Error document_error(ErrorKind kind, const std::filesystem::path& path, std::string detail);

// RTFD packages are converted by an operating-system service this platform
// lacks: always PlatformUnavailable, with a copy of the context text.
std::pair<DocumentConversionFailure, std::string> system_document_conversion(
    std::string_view context);

}  // namespace quorvanta::core
