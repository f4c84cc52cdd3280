// Word (.docx) packages: the parts built in memory from the document model
// (with its notes, page header and footer) and the plain text the document
// must read back as, then written as
// a stored ZIP archive into a staged output. All state belongs to one call
// on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document_model.h"
#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/output/staged_output.h"

namespace quorvanta::engines::documents {

struct WordPackage {
  // What the document reads back as: the body's text, then the notes',
  // the header's and the footer's, as each part holds them.
  std::string text;
  // The eight parts every package has, with word/footnotes.xml,
  // word/header1.xml and word/footer1.xml when it has notes, a header or a
  // footer, in the order they are written.
  std::map<std::string, std::string> parts;
};

// What a Word document may hold beside its body: notes (note n at n - 1,
// referred to by the body's note references) and the paragraphs of its
// page header and footer.
struct WordExtras {
  std::vector<core::DocumentBlocks> notes;
  std::vector<std::string> header;
  std::vector<std::string> footer;
};

// Points to twips: min(max(points, 216), 1584) * 20, rounded.
std::uint32_t word_page_twips(double points);

// `page_breaks` names the top-level blocks a new page starts before.
core::Result<WordPackage> write_docx_package(const core::DocumentBlocks& blocks,
                                             const std::set<std::uint64_t>& page_breaks, std::string_view title,
                                             std::uint64_t byte_limit, double page_width, double page_height,
                                             const std::filesystem::path& path, const core::JobContext& context,
                                             const WordExtras& extras = {});

// The parts, stored, dated 1980-01-01, written in pieces of at most 64 KiB
// into the staged file, never past `byte_limit`.
core::Result<void> finish_word_package(const WordPackage& package, const core::StagedFile& staged,
                                       std::uint64_t byte_limit, const std::filesystem::path& path,
                                       const core::JobContext& context);

}  // namespace quorvanta::engines::documents
