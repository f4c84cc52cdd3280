// The XHTML body of one e-book chapter, written from document blocks: a
// small fixed set of elements, every heading with the anchor the package
// writer chose for it, links between chapters resolved, unsafe links
// reduced to their text, and the chapter's byte budget tested on every node.
//
// One context serves a whole book on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/document/document_model.h"
#include "core/error/result.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::documents {

// One heading of the book, in depth-first document order.
struct NavEntry {
  std::string text;
  std::string anchor;
  std::uint64_t chapter = 0;  // 0-based
  std::uint8_t level = 1;     // 1 to 6
};

struct ChapterWriteContext {
  const std::vector<NavEntry>* nav = nullptr;
  std::size_t next_nav = 0;  // shared by every chapter: headings take entries in book order
  const std::map<std::string, std::string>* links = nullptr;  // "#anchor" -> "chapter-NNNN.xhtml#anchor"
  std::filesystem::path path;
  const core::JobContext* job = nullptr;
  std::uint64_t budget = 0;  // of the chapter body, set before each chapter
};

core::Result<void> write_ebook_blocks(ChapterWriteContext& context, const core::DocumentBlocks& blocks,
                                      std::string& out);
core::Result<void> write_ebook_inlines(ChapterWriteContext& context, const core::DocumentInlines& inlines,
                                       std::string& out);
core::Result<void> write_ebook_table_row(ChapterWriteContext& context, const core::DocumentRow& cells,
                                         std::string_view cell, std::string& out);

// "EPUB output byte limit exceeded".
core::Error epub_limit_error(const std::filesystem::path& path);

}  // namespace quorvanta::engines::documents
