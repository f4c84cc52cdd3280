/*
 * Checks document tables against their shape rules and limits, the search for tables in nested
 * blocks, and the turning of conversion failures into errors. Tables start out well formed from
 * table_of and are then bent in one place, so that a single rule decides each refusal. The other
 * tests build their blocks and failures by hand and compare complete results.
 */
#include "core/document/document_model.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

namespace blk = document_block;
namespace inl = document_inline;

DocumentRow row_of(std::size_t cells) { return DocumentRow(cells, DocumentCell{}); }

// Body rows are counted without the header, while the limits include it: 255 body rows and a
// header of 128 columns make 256 * 128 = 32,768 cells, exactly the maximum.
DocumentTable table_of(std::size_t columns, std::size_t body_rows, bool header) {
  DocumentTable table;
  table.alignments.assign(columns, CellAlignment::Left);
  table.rows.assign(body_rows, row_of(columns));
  if (header) table.header = row_of(columns);
  return table;
}

struct TableCase {
  const char* name;
  DocumentTable table;
  const char* failure;  // nullptr: accepted
};

TEST(DocumentModel, TableShapesAndLimits) {
  // One text serves every limit, and also tables with no rows or no columns.
  constexpr const char* kLimit = "table limit exceeded (maximum 10000 rows, 256 columns, 32768 cells)";
  constexpr const char* kRows = "table rows must have equal column counts";
  constexpr const char* kAlign = "table cell alignment must match its row and column counts";
  DocumentTable short_header = table_of(3, 2, true);
  short_header.header->pop_back();
  DocumentTable long_body_row = table_of(3, 2, false);
  long_body_row.rows[1].push_back({});
  DocumentTable body_only_alignments = table_of(2, 2, true);
  // Cell alignments need one entry per row, header included. Two body rows and a header call for
  // three entries, and only two are given.
  body_only_alignments.cell_alignments.emplace(2, std::vector<CellAlignment>(2));
  DocumentTable narrow_alignment = table_of(2, 1, true);
  narrow_alignment.cell_alignments.emplace(2, std::vector<CellAlignment>(2));
  // The entry count is right here, two for a header and one row, but the last entry covers one
  // column of two.
  narrow_alignment.cell_alignments->back().pop_back();
  DocumentTable good_alignment = table_of(2, 1, true);
  good_alignment.cell_alignments.emplace(2, std::vector<CellAlignment>(2, CellAlignment::None));
  // Cases come in pairs on both sides of a limit: 256 * 129 is 33,024 cells, 257 columns fail with
  // a single row, and 9,999 body rows plus a header are exactly 10,000 rows.
  const std::vector<TableCase> cases = {
      {"256 x 128", table_of(256, 128, false), nullptr},
      {"256 x 129", table_of(256, 129, false), kLimit},
      {"128 x 256 with header", table_of(128, 255, true), nullptr},
      {"128 x 257 with header", table_of(128, 256, true), kLimit},
      {"header only", table_of(3, 0, true), nullptr},
      {"no rows", table_of(3, 0, false), kLimit},
      {"no columns", table_of(0, 1, false), kLimit},
      {"257 columns", table_of(257, 0, true), kLimit},
      {"1 x 10000", table_of(1, 9'999, true), nullptr},
      {"1 x 10001", table_of(1, 10'000, true), kLimit},
      {"short header", short_header, kRows},
      {"long body row", long_body_row, kRows},
      {"alignments without header entry", body_only_alignments, kAlign},
      {"short alignment entry", narrow_alignment, kAlign},
      {"alignments in shape", good_alignment, nullptr},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = validate_document_table(c.table);
    if (c.failure == nullptr) {
      EXPECT_TRUE(checked.has_value());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().kind, DocumentConversionFailure::Kind::Invalid);
      EXPECT_EQ(document_conversion_failure_text(checked.error()), c.failure);
    }
  }
}

TEST(DocumentModel, FindsTablesAtAnyDepth) {
  const DocumentBlock table{blk::Table{table_of(1, 1, false)}};
  const DocumentBlock paragraph{blk::Paragraph{{DocumentInline{inl::Text{"x"}}}}};
  // A table in a list item inside a quote, behind other blocks.
  blk::List list{std::nullopt, {{paragraph}, {paragraph, table}}};
  const DocumentBlocks nested = {paragraph, DocumentBlock{blk::Quote{{paragraph, DocumentBlock{list}}}}};
  EXPECT_TRUE(document_has_table(nested));
  EXPECT_TRUE(document_has_table({paragraph, table}));
  // Taking out the table leaves the same nesting with paragraphs alone, so the answer must come
  // from the table and not from the list or the quote.
  list.items[1].pop_back();
  EXPECT_FALSE(document_has_table({DocumentBlock{blk::Quote{{DocumentBlock{list}}}}}));
  EXPECT_FALSE(document_has_table({}));
}

TEST(DocumentModel, FailureMappings) {
  using Kind = DocumentConversionFailure::Kind;
  // The two mappings share the text but not the kind: document_conversion_failure picks
  // platform_kind by failure, while conversion_failure_to_error reports EncodeFailed for all four.
  struct Case {
    DocumentConversionFailure failure;
    ErrorKind platform_kind;
    const char* text;
  };
  // StepFailed and Invalid pass on their own detail. The other two carry none here and get a fixed
  // sentence.
  const std::vector<Case> cases = {
      {{Kind::PlatformUnavailable, {}}, ErrorKind::UnsupportedConversion,
       "Apple document conversion requires macOS 12 or later"},
      {{Kind::StepFailed, "bad bytes"}, ErrorKind::DecodeFailed, "bad bytes"},
      {{Kind::Invalid, "too big"}, ErrorKind::LimitsExceeded, "too big"},
      {{Kind::Interrupted, {}}, ErrorKind::Cancelled, "document conversion interrupted"},
  };
  const std::filesystem::path path = "/tmp/in.rtfd";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Error platform = document_conversion_failure(path, c.failure);
    EXPECT_EQ(platform, error_new(c.platform_kind, "convert document", path, c.text));
    const Error writer = conversion_failure_to_error(c.failure, path);
    EXPECT_EQ(writer, error_new(ErrorKind::EncodeFailed, "convert document", path, c.text));
  }
  // Here the system conversion reports itself unavailable and hands the file name back as context.
  const auto [failure, context] = system_document_conversion("notes.rtfd");
  EXPECT_EQ(failure.kind, Kind::PlatformUnavailable);
  EXPECT_EQ(context, "notes.rtfd");
}

}  // namespace
}  // namespace quorvanta::core
