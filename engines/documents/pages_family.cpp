/*
 * Routes the conversions into and out of Pages by the parts of the operation id. Text clippings
 * and other sources bound for Pages are passed on to their writers. A Pages source is first read
 * as Markdown through the helper, then noted for what was lost, and finally handed to the EPUB,
 * Word or text writer by target. The text path renders that Markdown into a staged file with a
 * validator attached.
 */
#include "engines/documents/pages_family.h"

#include <algorithm>

#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "engines/documents/ebook_conversion.h"
#include "engines/documents/pages_via_helper.h"
#include "engines/documents/source_helpers.h"
#include "engines/documents/text_clipping.h"
#include "engines/documents/text_extraction.h"
#include "engines/documents/word_conversion.h"

namespace quorvanta::engines::documents {

namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

constexpr std::string_view kConvert = "convert document";
constexpr std::uint64_t kPagesTextCap = 16777216;

std::unexpected<core::Error> family_error(ErrorKind kind, const fs::path& path, std::string_view detail) {
  return std::unexpected(core::error_with_detail(kind, kConvert, path, detail));
}

}  // namespace

core::Result<core::EngineOutput> convert_pages_family(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                      core::JobContext& context) {
  // Errors need a path even for a job without inputs, so the destination stands in.
  const fs::path& path = job.inputs.empty() ? job.destination : job.inputs.front().path;
  if (!engine.helper()) return family_error(ErrorKind::UnsupportedConversion, path, kHelperReason);
  const std::string_view id = job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
  if (id == "convert.text_clipping.pages") return convert_text_clipping(engine, job, context);
  // In an id such as convert.pages.docx, part 1 is the source and part 2 the target, so a first
  // part other than pages means Pages is the output.
  if (operation_id_part(id, 1) != "pages") return write_pages_via_helper(engine, job, context);

  // The smallest of three bounds wins: an allocation limit of 256 MiB allows 8 MiB of text, and
  // from 512 MiB upwards the 16 MiB cap takes over.
  const std::uint64_t text_limit = std::min(
      {context.intake_limits.max_input_bytes, context.intake_limits.max_decode_alloc_bytes / 32, kPagesTextCap});
  PagesMarkdown read = QV_TRY(read_pages_via_helper(*engine.helper(), job, context, text_limit));
  const std::string_view target = operation_id_part(id, 2);
  // Must come before the branches below, which move the Markdown and, for Word, the page margins
  // out of read.
  add_pages_notes(read, target == "docx", context);
  if (target == "epub") {
    return convert_to_epub(engine.helper(), job, context, InlineSource{"md", std::move(read.markdown)},
                           MarkdownExtras{true, {}});
  }
  if (target == "docx") {
    return convert_to_word(engine.helper(), job, context, InlineSource{"md", std::move(read.markdown)},
                           MarkdownExtras{true, std::move(read.page_margins)});
  }
  return write_pages_text_output(read.markdown, target, path, context);
}

void add_pages_notes(const PagesMarkdown& read, bool keeps_margins, core::JobContext& context) {
  if (read.omissions.images > 0)
    context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, std::string(kPagesPicturesNote)});
  if (read.omissions.links > 0)
    context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, std::string(kPagesLinksNote)});
  // Word receives the margins as extras, so the note is for the targets that drop them.
  if (!keeps_margins && !read.page_margins.empty())
    context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, page_margins_note(read.page_margins)});
}

core::Result<core::EngineOutput> write_pages_text_output(std::string_view markdown, std::string_view target,
                                                         const fs::path& path, core::JobContext& context) {
  // A quarter of the allocation limit bounds the output, so 64 MiB allows 16 MiB unless the
  // engine's output limit is lower. The validator below gets the same limit.
  const std::uint64_t limit =
      std::min(context.intake_limits.max_decode_alloc_bytes / 4, context.engine_limits.max_output_bytes);
  if (const auto fault = core::find_utf8_fault(markdown))
    return family_error(ErrorKind::DecodeFailed, path, core::utf8_fault_text(*fault));
  // Report.pages gives the title Report. The file name may hold bytes that are not UTF-8, so it is
  // converted before it enters the output.
  const std::string stem = path.stem().string();
  const std::string title = stem.empty() ? std::string("document") : core::utf8_lossy(stem);
  const std::string bytes = QV_TRY(render_extracted_markdown(markdown, target, limit, context, path, title));
  // An unknown target is refused before any file is staged for it.
  if (!core::canonical_format_id(target)) return family_error(ErrorKind::EncodeFailed, path, "Unknown document format");
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, target));
  QV_TRY(write_in_pieces(staged.file.fd(), bytes, context, "Write Pages text", path));
  // The staged file read back within the limit and checked again as its
  // format before publication.
  staged.validator = document_output_recheck(std::string(target), limit, path);
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::documents
