// The body of word/document.xml written from the document model, together
// with the plain text the finished document must read back as, the accepted
// hyperlink targets and the numbering instance of every list. Every step
// tests the job's deadline and one byte budget over all four buffers.
//
// One context per document, on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document_model.h"
#include "core/error/result.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::documents {

struct WordWriteContext {
  std::string body;
  std::string text;       // what the document reads back as
  std::vector<std::string> links;  // accepted targets, relationship "link<n>" is links[n - 1]
  std::string numbering;  // the <w:num> instances
  std::filesystem::path path;
  const core::JobContext* job = nullptr;
  std::uint64_t link_bytes = 0;
  std::uint64_t lists = 0;  // the last numbering instance given out
  std::uint64_t limit = 0;
  std::int32_t text_width = 0;  // twips
  bool page_break = false;      // taken by the next paragraph start
  std::map<std::string, std::uint64_t, std::less<>> heading_ids;  // uses of each heading bookmark name
  std::uint64_t bookmarks = 0;  // the last bookmark number given out
};

struct ParagraphProps {
  std::optional<std::pair<std::uint64_t, std::uint32_t>> marker;  // numbering instance and level
  bool in_list = false;
  std::uint32_t level = 0;
  std::uint32_t quote_depth = 0;
  bool border = false;
  core::CellAlignment alignment = core::CellAlignment::None;
};

struct RunFlags {
  bool bold = false;
  bool italic = false;
  bool code = false;
  bool link = false;
};

core::Result<void> write_word_blocks(WordWriteContext& context, std::span<const core::DocumentBlock> blocks,
                                     ParagraphProps& properties, std::uint32_t depth);
void begin_word_paragraph(WordWriteContext& context, std::string_view style, ParagraphProps& properties);
core::Result<void> write_word_paragraph(WordWriteContext& context, const core::DocumentInlines& inlines,
                                        std::string_view style, ParagraphProps& properties);
core::Result<void> write_word_inlines(WordWriteContext& context, const core::DocumentInlines& inlines, RunFlags flags);
core::Result<void> write_word_run(WordWriteContext& context, std::string_view text, RunFlags flags);

// The deadline, then the budget over body, text, numbering and link targets.
core::Result<void> word_checkpoint(const WordWriteContext& context);

// Lower-case http:// or https://, or mailto:, without white space, control
// characters or any of " ' < > \.
bool word_link_allowed(std::string_view target);

// The identifier a Markdown reader gives a heading of this text, for links
// to "#identifier": lower case, white space as "-", punctuation other than
// "-" and "_" left out.
std::string heading_identifier(std::string_view text);

// Column i (0-based) as "i + 1", or as spreadsheet letters (A, ..., Z, AA).
std::string column_label(std::uint64_t index, bool letters);

}  // namespace quorvanta::engines::documents
