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
  // The notes of the book: how many there are, the chapter being written,
  // the chapter each note referred to so far is written at the end of (the
  // one of its first reference), and the notes the current chapter has yet
  // to write.
  std::uint64_t notes = 0;
  std::string chapter;
  std::map<std::uint64_t, std::string> note_chapters;
  std::vector<std::uint64_t> chapter_notes;
};

core::Result<void> write_ebook_blocks(ChapterWriteContext& context, const core::DocumentBlocks& blocks,
                                      std::string& out);
core::Result<void> write_ebook_inlines(ChapterWriteContext& context, const core::DocumentInlines& inlines,
                                       std::string& out);
core::Result<void> write_ebook_table_row(ChapterWriteContext& context, const core::DocumentRow& cells,
                                         std::string_view cell, std::string& out);

// The notes first referred to in the current chapter, at its end, each an
// aside with the anchor its references lead to.
core::Result<void> write_ebook_notes(ChapterWriteContext& context, const std::vector<core::DocumentBlocks>& notes,
                                     std::string& out);

// "EPUB output byte limit exceeded".
core::Error epub_limit_error(const std::filesystem::path& path);

}  // namespace quorvanta::engines::documents
