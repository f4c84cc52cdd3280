/*
 * Converts one plain text, Markdown, RTF or EPUB source into a staged Word file. convert_to_word
 * checks the job, gets the source from the pinned input, from bytes already provided or through
 * the helper, parses it into document blocks, and has them packaged and written to a staged file.
 * It then attaches a validator that holds the text the file must contain. The limits for input,
 * text and output all derive from the job's allocation limit, and problems along the way come back
 * as errors.
 */
#include "engines/documents/word_conversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/document/document_output.h"
#include "core/document/preflight.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/intake/intake.h"
#include "core/output/staging.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/source_helpers.h"
#include "engines/documents/text_extraction.h"
#include "engines/documents/word_package.h"
#include "engines/documents/word_validator.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/launch/locale_region.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;
namespace block = core::document_block;
namespace inl = core::document_inline;

// A ceiling of 16 MiB that holds however generous the job's own limits are.
constexpr std::uint64_t kInputCap = 16777216;
// Operations that may read the job's input file themselves; under any other id the source has to
// be provided.
constexpr std::array<std::string_view, 4> kDirectIds = {"convert.txt.docx", "convert.md.docx", "convert.rtf.docx",
                                                        "convert.epub.docx"};

core::Error word_error(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return core::document_error(kind, path, std::string(detail));
}

std::string_view operation_id(const core::PlannedJob& job) {
  // A job without an operation gives an empty id, which matches no direct conversion and so needs
  // a provided source.
  return job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
}

// The second dot-separated part of the id (everything after the first dot
// when there is no second).
std::string_view source_format_of(std::string_view id) {
  const std::size_t first = id.find('.');
  if (first == std::string_view::npos) return {};
  id.remove_prefix(first + 1);
  // "convert.epub.docx" gives "epub". The result is a view into the id, so it must not outlive the
  // operation's string.
  return id.substr(0, id.find('.'));
}

// The source file's bytes, checked against intake before and after reading.
core::Result<std::string> read_word_source(const core::IntakeRecord& input, std::uint64_t limit) {
  const std::filesystem::path& path = input.path;
  platform::EntryRoute entry = QV_TRY(core::open_pinned_input(input));
  auto before = platform::route_entry_metadata(entry);
  if (!before) return std::unexpected(core::error_from_io("inspect Word source", path, std::move(before).error(), false));
  auto file = platform::route_open_file(entry, false);
  if (!file) return std::unexpected(core::error_from_io("open Word source", path, std::move(file).error(), false));
  // The status comes from the open descriptor, so the comparison with intake concerns the very
  // file that is read, even if the path has come to name another.
  struct stat status {};
  if (::fstat(file->get(), &status) != 0) {
    return std::unexpected(core::error_from_io("inspect Word source", path, core::IoError::from_errno(errno), false));
  }
  if (!S_ISREG(status.st_mode) || !core::pinned_status_matches(input, status)) {
    return std::unexpected(word_error(ErrorKind::SourceChanged, path, "document changed since intake"));
  }
  std::string bytes = QV_TRY(core::read_document_limited(file->get(), limit, path));
  // Looking at the entry again after the read catches a file that was changed or replaced
  // meanwhile, whose bytes could mix two states.
  auto after = platform::route_entry_metadata(entry);
  if (!after) return std::unexpected(core::error_from_io("reinspect Word source", path, std::move(after).error(), false));
  if (!same_entry_metadata(*before, *after)) {
    return std::unexpected(word_error(ErrorKind::SourceChanged, path, "document changed during Word conversion"));
  }
  return bytes;
}

}  // namespace

// 612 by 792 points is US Letter, 8.5 by 11 inches at 72 points to the inch. A missing or unlisted
// region gives A4.
std::pair<double, double> default_page_size_for_region(const std::optional<std::string>& region) {
  static constexpr std::array<std::string_view, 8> kLetter = {"US", "CA", "MX", "PH", "CL", "CO", "VE", "PR"};
  if (region && std::ranges::find(kLetter, *region) != kLetter.end()) return {612.0, 792.0};
  return {595.2755905511812, 841.8897637795276};
}

// Appends the text of the blocks to out in document order, going into lists and quotes. Rules add
// nothing.
void document_tree_walk(const core::DocumentBlocks& blocks, std::string& out) {
  for (const core::DocumentBlock& item : blocks) {
    if (const auto* heading = std::get_if<block::Heading>(&item.value)) {
      core::append_inline_text(heading->inlines, out, '\n');
      out += '\n';
    } else if (const auto* paragraph = std::get_if<block::Paragraph>(&item.value)) {
      core::append_inline_text(paragraph->inlines, out, '\n');
      out += '\n';
    } else if (const auto* list = std::get_if<block::List>(&item.value)) {
      for (const core::DocumentBlocks& entry : list->items) document_tree_walk(entry, out);
    } else if (const auto* quote = std::get_if<block::Quote>(&item.value)) {
      document_tree_walk(quote->blocks, out);
    } else if (const auto* code = std::get_if<block::Code>(&item.value)) {
      out += code->text;
      out += '\n';
    } else if (const auto* table = std::get_if<block::Table>(&item.value)) {
      // A tab follows each cell, including the last, so a row of "a" and "b" gives "a\tb\t\n".
      const auto row = [&](const core::DocumentRow& cells) {
        for (const core::DocumentCell& cell : cells) {
          core::append_inline_text(cell, out, '\n');
          out += '\t';
        }
        out += '\n';
      };
      if (table->table.header) row(*table->table.header);
      for (const core::DocumentRow& cells : table->table.rows) row(cells);
    }
  }
}

core::Result<core::EngineOutput> convert_to_word(const std::optional<std::filesystem::path>& helper,
                                                 const core::PlannedJob& job, core::JobContext& context,
                                                 const std::optional<InlineSource>& provided) {
  const std::string_view id = operation_id(job);
  // Has to come before front(), which is undefined on an empty list. With no input to name, the
  // error names the destination.
  if (job.inputs.empty()) return std::unexpected(word_error(ErrorKind::UnsupportedInput, job.destination, "missing Word input"));
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  const bool direct = std::ranges::find(kDirectIds, id) != kDirectIds.end();
  // A direct conversion takes either provided bytes or an input that is not a directory; the
  // others accept provided bytes only. More than one input is refused in both cases.
  if (job.inputs.size() != 1 || (direct ? (!provided && input.is_directory) : !provided)) {
    return std::unexpected(word_error(ErrorKind::UnsupportedInput, path, "expected one supported Word input"));
  }
  if ((id == "convert.epub.docx" || id == "convert.rtf.docx") && !helper) {
    return std::unexpected(word_error(ErrorKind::UnsupportedConversion, path, kHelperReason));
  }
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Decode, core::stage_fraction(core::JobStage::Decode));

  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  // With an allocation limit of 1 GiB the input share is 32 MiB, which the cap lowers to 16 MiB;
  // output may take 128 MiB and text 8 MiB, unless the job's own limits are lower.
  const std::uint64_t input_limit = std::min({allocation / 32, context.intake_limits.max_input_bytes, kInputCap});
  const std::uint64_t output_limit = std::min(allocation / 8, context.engine_limits.max_output_bytes);
  const std::uint64_t text_budget = allocation / 128;
  const std::string format = provided ? provided->format : std::string(source_format_of(id));

  std::string source;
  core::dochelper::Omissions omissions;
  if (format == "epub" || format == "rtf") {
    // Tested again because the format can come from the provided source, under an id that the
    // earlier test does not cover.
    if (!helper) return std::unexpected(word_error(ErrorKind::UnsupportedConversion, path, kHelperReason));
    context.job_notes.push_back({core::ReportNoteCode::LossyConversion, "Formatting is simplified in this conversion"});
    ExtractedMarkdown extracted = QV_TRY(extract_via_helper(*helper, job, context, input_limit, provided));
    source = std::move(extracted.markdown);
    omissions = extracted.omissions;
  } else if (provided) {
    source = provided->bytes;
  } else {
    source = QV_TRY(decoded_text_source(QV_TRY(read_word_source(input, input_limit)), format, path, context));
  }

  core::DocumentBlocks blocks;
  bool images_omitted = false;
  std::optional<std::string> title;
  // Plain text goes through its own reader so that characters such as '*' are not taken as markup.
  // Text from the helper is Markdown and shares the other path.
  if (format == "txt") {
    blocks = QV_TRY(core::preflight_plain_text_for_office(source, input_limit, text_budget, path, context));
  } else {
    std::string_view body = source;
    if (format == "md") {
      const MarkdownFrontMatter front = split_markdown_front_matter(source);
      // An empty front matter title is ignored, so the file name is used further down.
      if (front.title && !front.title->empty()) title = std::string(*front.title);
      body = front.body;
    }
    core::MarkdownDocument document = QV_TRY(core::preflight_markdown_document(body, input_limit, text_budget, path, context));
    blocks = std::move(document.blocks);
    images_omitted = document.images_omitted;
  }
  if (format == "epub") {
    // The ebook warnings combine what the helper left out with the images dropped while parsing;
    // other formats need just the one note.
    ebook_omission_warnings(source, omissions.images, omissions.links, images_omitted, context);
  } else if (images_omitted) {
    context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, "Linked images were not included"});
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  if (!title) {
    const std::string stem = path.stem().string();
    // File names may hold bytes that are not UTF-8, so the stem is made valid before it becomes
    // the title. "report.final.txt" gives "report.final".
    title = stem.empty() ? std::string("document") : core::utf8_lossy(stem);
  }
  const auto [width, height] = default_page_size_for_region(platform::locale_country_code());
  const WordPackage package = QV_TRY(write_docx_package(blocks, {}, *title, output_limit, width, height, path, context));
  if (!core::canonical_format_id("docx")) {
    return std::unexpected(word_error(ErrorKind::EncodeFailed, path, "unknown Word format"));
  }
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "docx"));
  QV_TRY(finish_word_package(package, staged, output_limit, path, context));
  // The job's own clock is used when it has one, so that the deadline computed from it is on the
  // same time scale as the rest of the job.
  const core::MonotonicInstant now = context.clock ? context.clock() : std::chrono::steady_clock::now();
  // The validator gets a fixed point in time rather than the time left, because it runs later and
  // must not start the allowance afresh. It expects the text collected while the body was written.
  staged.validator = core::CustomValidator{std::make_shared<const WordOutputCheck>(
      package.text, now + core::job_time_remaining(context), context.cancel, output_limit)};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::documents
