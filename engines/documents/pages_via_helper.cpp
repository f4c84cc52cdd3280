/*
 * Converts to and from Pages by way of a helper process that works on private copies. For writing,
 * the source becomes Markdown, the helper turns it into a package, and the staged result carries a
 * validator that has the helper read it back and compares the words with those of the Markdown.
 * For reading, the pinned input is copied under byte, entry and depth limits, with its metadata
 * compared before and after, and the helper extracts Markdown from the copy. Each private folder
 * is held in a local variable until the files in it have been used.
 */
#include "engines/documents/pages_via_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/document/document_model.h"
#include "core/document/document_output.h"
#include "core/document/html_check.h"
#include "core/document/preflight.h"
#include "core/error/refusal.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/textconv/text_input.h"
#include "core/textconv/text_scan.h"
#include "engines/pdf/pdf_text_recovery.h"
#include "engines/documents/word_conversion.h"
#include "core/intake/intake.h"
#include "core/output/output_validator.h"
#include "core/output/staging.h"
#include "engines/documents/doc_helper_client.h"
#include "engines/documents/source_helpers.h"
#include "engines/documents/text_extraction.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;
namespace fs = std::filesystem;

constexpr std::size_t kBlock = 65536;
constexpr std::uint64_t kMarkdownCap = 67108864;  // 64 MiB
constexpr std::uint64_t kTextCap = 16777216;      // 16 MiB
constexpr std::string_view kPicturesWarning = "Pictures were not included";

core::Error pages_error(ErrorKind kind, const fs::path& path, std::string_view detail) {
  return core::document_error(kind, path, std::string(detail));
}

// Differs from writing below only in the last flag passed to error_from_io, which tells a failed
// read from a failed write.
core::Error reading(std::string_view operation, const fs::path& path, core::IoError io) {
  return core::error_from_io(operation, path, std::move(io), false);
}

core::Error writing(std::string_view operation, const fs::path& path, core::IoError io) {
  return core::error_from_io(operation, path, std::move(io), true);
}

// Reads errno, so it must be called right after the failing system call, before another call can
// change it.
core::Error writing_errno(std::string_view operation, const fs::path& path) {
  return writing(operation, path, core::IoError::from_errno(errno));
}

// Private copies are created exclusively and readable by this user only.
core::Result<platform::UniqueFd> create_private(const fs::path& target, std::string_view operation,
                                                const fs::path& path) {
  platform::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(writing_errno(operation, path));
  return fd;
}

// mkdir fails on a name that exists, so a snapshot is never merged into a folder that was already
// there.
core::Result<void> create_private_folder(const fs::path& target, std::string_view operation, const fs::path& path) {
  if (::mkdir(target.c_str(), 0700) != 0) return std::unexpected(writing_errno(operation, path));
  return {};
}

// One hook for the whole process, created empty on first use. Returning a reference lets the
// setter replace it and run_snapshot_hook call it through the same accessor.
std::function<void()>& snapshot_hook() {
  static std::function<void()> hook;
  return hook;
}

void run_snapshot_hook() {
  if (snapshot_hook()) snapshot_hook()();
}

// Copies a single-file document. Two comparisons cover the copy: the opened file against the
// intake record, and the entry's metadata from before the open against that from after the copy.
core::Result<void> snapshot_file_source(const core::IntakeRecord& input, platform::EntryRoute entry,
                                        const fs::path& target, std::uint64_t budget,
                                        const core::JobContext& context) {
  const fs::path& path = input.path;
  auto before = platform::route_entry_metadata(entry);
  if (!before) return std::unexpected(reading("Inspect Pages input", path, std::move(before).error()));
  {
    auto file = platform::route_open_file(entry, false);
    if (!file) return std::unexpected(reading("Open Pages input", path, std::move(file).error()));
    struct stat status {};
    if (::fstat(file->get(), &status) != 0) {
      return std::unexpected(reading("Inspect Pages input", path, core::IoError::from_errno(errno)));
    }
    // Checked on the open descriptor rather than the path, so the file examined is the very one
    // that is copied.
    if (!S_ISREG(status.st_mode) || !core::pinned_status_matches(input, status)) {
      return std::unexpected(pages_error(ErrorKind::SourceChanged, path, "Pages input changed since intake"));
    }
    QV_TRY(copy_pages_file(file->get(), target, budget, path, context));
  }
  // Runs between the copy and the second look at the metadata, so a test that alters the source
  // here meets the comparison below.
  run_snapshot_hook();
  auto after = platform::route_entry_metadata(entry);
  if (!after) return std::unexpected(reading("Reinspect Pages input", path, std::move(after).error()));
  if (!same_entry_metadata(*before, *after)) {
    return std::unexpected(pages_error(ErrorKind::SourceChanged, path, "Pages input changed during snapshot"));
  }
  return {};
}

// The counterpart of snapshot_file_source for a document that is a folder. The metadata compared
// here is that of the top folder, while snapshot_pages_package compares each entry inside it.
core::Result<void> snapshot_package_source(const core::IntakeRecord& input, platform::EntryRoute entry,
                                           const fs::path& target, std::uint64_t budget,
                                           const core::JobContext& context) {
  const fs::path& path = input.path;
  auto before = platform::route_entry_metadata(entry);
  if (!before) return std::unexpected(reading("Inspect Pages package", path, std::move(before).error()));
  QV_TRY(create_private_folder(target, "Stage Pages package", path));
  // One budget goes by reference through the whole recursion, so the limits apply to the package
  // as a sum and not to each folder.
  PackageSnapshotBudget left{budget, kPagesEntryLimit};
  {
    auto package = platform::route_enter_directory(entry);
    if (!package) return std::unexpected(reading("Open Pages package", path, std::move(package).error()));
    QV_TRY(snapshot_pages_package(*package, target, 0, left, path, context));
  }
  run_snapshot_hook();
  auto after = platform::route_entry_metadata(entry);
  if (!after) return std::unexpected(reading("Reinspect Pages package", path, std::move(after).error()));
  if (!same_entry_metadata(*before, *after)) {
    return std::unexpected(pages_error(ErrorKind::SourceChanged, path, "Pages package changed during conversion"));
  }
  return {};
}

// An empty clock means the steady clock. Deadlines must be built and compared through this same
// function, or the two instants would come from different clocks.
core::MonotonicInstant now_on(const core::MonotonicClock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

// Reads a file the helper left in a private folder. A missing file, or a symbolic link in its
// place, fails at the open, and the limit bounds what is read into memory.
core::Result<std::string> read_private(const fs::path& file, std::uint64_t limit, std::string_view operation,
                                       const fs::path& path) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::unexpected(writing_errno(operation, path));
  return core::read_document_limited(fd.get(), limit, path);
}

// The file must not exist yet, as create_private refuses an existing name. On failure a partly
// written file stays in the private folder.
core::Result<void> write_private(const fs::path& file, std::string_view bytes, std::string_view operation,
                                 const fs::path& path) {
  platform::UniqueFd fd = QV_TRY(create_private(file, operation, path));
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the error built from it.
      if (wrote == 0) errno = EIO;
      return std::unexpected(writing_errno(operation, path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // Closing explicitly lets an error that appears only at close be reported, which a destructor
  // could not do. EINTR is not treated as a failure.
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(writing_errno(operation, path));
  return {};
}

// A newly created private folder, made canonical.
core::Result<std::pair<core::PrivateTempFolder, fs::path>> private_folder(
    std::expected<core::PrivateTempFolder, core::IoError> created, std::string_view create, std::string_view resolve,
    const fs::path& path) {
  if (!created) return std::unexpected(writing(create, path, std::move(created).error()));
  std::error_code error;
  fs::path resolved = fs::canonical(created->path(), error);
  if (error) return std::unexpected(writing(resolve, path, core::IoError::from_errno(error.value())));
  // The folder object travels with its path, and the caller must keep both: the path is of use
  // only while the object keeps the folder in place.
  return std::make_pair(std::move(*created), std::move(resolved));
}

// Plain text as Markdown: every line escaped and ended by a hard break.
std::string plain_text_markdown(std::string_view text) {
  std::string markdown;
  while (true) {
    // Without a further line feed, end is npos and substr takes the whole rest. The text a, line
    // feed, b thus becomes two lines, each ended by two spaces and a line feed, and empty text
    // still yields one such line.
    const std::size_t end = text.find('\n');
    markdown += core::markdown_escape_text(text.substr(0, end));
    markdown += "  \n";
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return markdown;
}

// The Markdown a Pages document is written from.
core::Result<std::string> pages_source_markdown(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                core::JobContext& context, std::string_view format,
                                                const std::optional<InlineSource>& inline_source,
                                                std::uint64_t text_limit, const fs::path& path) {
  // A lambda, so that the input is read only in the branches that want its bytes. Content handed
  // over by an earlier step takes precedence over the job's pinned input.
  const auto source_bytes = [&]() -> core::Result<std::string> {
    if (inline_source) return inline_source->bytes;
    return read_pinned_document(job, context, format, text_limit);
  };
  // Text recovery needs the PDF engine, so its absence is reported as an unsupported conversion.
  // The recovered pages are joined by blank lines, which keeps the last paragraph of one page
  // apart from the first of the next.
  if (format == "pdf") {
    if (!engine.pdf_engine()) {
      return std::unexpected(pages_error(ErrorKind::UnsupportedConversion, path, kRenderingReason));
    }
    const pdf::PdfTextRecovery recovered = QV_TRY(pdf::recover_pdf_text(*engine.pdf_engine(), job, context));
    std::string markdown;
    for (std::size_t i = 0; i < recovered.pages.size(); ++i) {
      if (i > 0) markdown += "\n\n";
      markdown += recovered.pages[i];
    }
    return markdown;
  }
  if (format == "epub") {
    ExtractedMarkdown extracted = QV_TRY(extract_via_helper(*engine.helper(), job, context, text_limit, inline_source));
    ebook_omission_warnings(extracted.markdown, extracted.omissions.images, extracted.omissions.links, false, context);
    return std::move(extracted.markdown);
  }
  // These formats are always given to the helper as bytes, whether they came inline or from the
  // pinned input, so both cases take the same path.
  if (format == "docx" || format == "rtfd" || format == "rtf") {
    InlineSource bytes{std::string(format), QV_TRY(source_bytes())};
    ExtractedMarkdown extracted = QV_TRY(extract_via_helper(*engine.helper(), job, context, text_limit, bytes));
    return std::move(extracted.markdown);
  }
  const std::string bytes = QV_TRY(source_bytes());
  if (format == "txt") return plain_text_markdown(QV_TRY(core::decode_text_input(bytes, path, false)));
  // Any format not handled above is taken as Markdown. Its front matter is cut off, so metadata
  // does not end up as body text.
  return std::string(split_markdown_front_matter(bytes).body);
}

// Adapts verify_pages_output to the staged file's validator interface. The check is owned by
// value, since validation runs after write_pages_via_helper has returned and its locals are gone.
class PagesOutputValidator final : public core::FileValidator {
 public:
  explicit PagesOutputValidator(PagesOutputCheck check) : check_(std::move(check)) {}
  core::Result<void> validate(int fd, const fs::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return verify_pages_output(check_, fd, path);
  }

 private:
  PagesOutputCheck check_;
};

}  // namespace

void set_pages_snapshot_hook_for_tests(std::function<void()> hook) { snapshot_hook() = std::move(hook); }

// Reduces Markdown to its visible words, each pair parted by one space. Lines and paragraphs
// broken differently thus compare equal: a, two spaces, b, line feed, c gives a b c. Both the
// expected text and the text read back pass through here, so a change to the rule affects both
// sides alike.
core::Result<std::string> markdown_plain_text(std::string_view markdown, const fs::path& path,
                                              std::uint64_t byte_limit) {
  const core::MarkdownDocument document =
      QV_TRY(core::preflight_markdown_for_pages(markdown, byte_limit, kPagesCheckTextBudget, path));
  std::string visible;
  document_tree_walk(document.blocks, visible);
  std::string words;
  core::WhiteSpaceWords split(visible);
  for (std::string_view word; split.next(word);) {
    // The separator goes before each word but the first, so the result has no space at either end
    // and is empty when there are no words.
    if (!words.empty()) words += ' ';
    words += word;
  }
  return words;
}

// Writes Pages in four steps: source to Markdown, Markdown to package through the helper, package
// into a staged file, and a validator attached for the check before publication. With
// inline_source given, its format replaces the one in the operation id, but the job must still
// have an input, whose path names errors and the title.
core::Result<core::EngineOutput> write_pages_via_helper(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                        core::JobContext& context,
                                                        const std::optional<InlineSource>& inline_source) {
  if (job.inputs.empty()) {
    return std::unexpected(pages_error(ErrorKind::UnsupportedInput, job.destination, "Missing Pages input"));
  }
  const fs::path& path = job.inputs.front().path;
  if (!engine.helper()) return std::unexpected(pages_error(ErrorKind::UnsupportedConversion, path, kHelperReason));
  const std::string_view id = job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
  const std::string format = inline_source ? inline_source->format : std::string(operation_id_part(id, 1));
  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  // Bounds the source text: an allocation limit of 128 MiB gives 4 MiB, provided the input limit
  // is no lower.
  const std::uint64_t text_limit = std::min({context.intake_limits.max_input_bytes, allocation / 32, kTextCap});
  const std::string markdown =
      QV_TRY(pages_source_markdown(engine, job, context, format, inline_source, text_limit, path));

  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  // The folder variable must stay in scope although only private_dir is used below, because the
  // helper's input and output both lie in it.
  auto [folder, private_dir] = QV_TRY(private_folder(core::create_owned_working_folder(job.destination),
                                                     "Stage Pages output", "Resolve Pages staging", path));
  const fs::path input = private_dir / "input.md";
  QV_TRY(write_private(input, markdown, "Write private Pages Markdown", path));

  // Larger than the text bound, since it also covers the finished package: an allocation limit of
  // 256 MiB gives 32 MiB, and the 64 MiB cap is reached at 512 MiB. The same number bounds the
  // helper's input, its output and the later validation.
  const std::uint64_t byte_limit = std::min({allocation / 8, context.engine_limits.max_output_bytes, kMarkdownCap});
  const std::string stem = path.filename().empty() ? std::string() : path.stem().string();
  DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::MarkdownToPages;
  // The title comes from the input's file name, converted to valid UTF-8, with a fixed word when
  // the name is empty.
  request.title = stem.empty() ? std::string("document") : core::utf8_lossy(stem);
  request.input_path = input.string();
  request.input_format = "md";
  request.output_path = (private_dir / "output.pages").string();
  request.input_bytes = byte_limit;
  request.output_bytes = byte_limit;
  const DocHelperResponse response =
      QV_TRY(run_doc_helper(*engine.helper(), request, path, context.cancel, core::job_time_remaining(context)));
  for (const std::string& warning : response.warnings) {
    context.job_notes.push_back({core::ReportNoteCode::LossyConversion, warning});
  }
  const std::string pages = QV_TRY(read_private(request.output_path, byte_limit, "Read private Pages output", path));
  // Taken from the Markdown the helper was given, not from anything it answered, so the later
  // comparison is independent of the helper's own report.
  std::string expected = QV_TRY(markdown_plain_text(markdown, path, byte_limit));

  // The time left is turned into a fixed instant, because validation happens later and the time
  // spent until then must count. With 30 seconds left now and 10 used before validation, the
  // helper gets 20 there.
  const core::MonotonicInstant deadline = now_on(context.clock) + core::job_time_remaining(context);
  if (!core::canonical_format_id("pages")) {
    return std::unexpected(pages_error(ErrorKind::EncodeFailed, path, "Unknown Pages format"));
  }
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "pages"));
  QV_TRY(write_in_pieces(staged.file.fd(), pages, context, "Write staged Pages output", path));
  // Everything validation needs is stored in the check itself: helper path, expected words,
  // deadline, clock, cancel flag and limit.
  staged.validator = core::CustomValidator{std::make_shared<const PagesOutputValidator>(PagesOutputCheck{
      *engine.helper(), std::move(expected), deadline, context.clock, context.cancel, byte_limit})};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

// Has the helper read the staged package back as Markdown and demands the same words in the same
// order. Differences in styles, line breaks or spacing do not fail it, while a missing, added or
// moved word does.
core::Result<void> verify_pages_output(const PagesOutputCheck& check, int staged, const fs::path& path) {
  // Only a cancellation ends the check at this point, and it gets a message that names the
  // validation.
  if (auto running = core::check_cancel_flag(check.cancel, path); !running && running.error().kind == ErrorKind::Cancelled) {
    return std::unexpected(pages_error(ErrorKind::Cancelled, path, "Pages validation cancelled"));
  }
  // The descriptor may stand at the end of the file after the staged bytes were written, and
  // reading from there would yield nothing.
  if (::lseek(staged, 0, SEEK_SET) < 0) {
    return std::unexpected(reading("Read Pages validation snapshot", path, core::IoError::from_errno(errno)));
  }
  const std::string pages = QV_TRY(core::read_document_limited(staged, check.byte_limit, path));
  auto created = core::create_private_temp_folder(nullptr, ".quorvanta-pages-check-");
  auto [folder, private_dir] =
      QV_TRY(private_folder(std::move(created), "Stage Pages validation", "Resolve Pages validation", path));
  const fs::path snapshot = private_dir / "check.pages";
  // The helper takes paths, not descriptors, so it is given a private copy of exactly the bytes
  // read from the staged descriptor.
  QV_TRY(write_private(snapshot, pages, "Write Pages validation snapshot", path));
  DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::ToMarkdown;
  request.input_path = snapshot.string();
  request.input_format = "pages";
  request.output_path = (private_dir / "check.md").string();
  request.input_bytes = check.byte_limit;
  request.output_bytes = check.byte_limit;
  const auto now = now_on(check.clock);
  // A deadline already passed gives zero rather than a negative duration.
  const auto left = check.deadline > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(check.deadline - now)
                                         : std::chrono::nanoseconds(0);
  QV_TRY(run_doc_helper(check.helper, request, path, check.cancel, left));
  const std::string markdown = QV_TRY(read_private(request.output_path, check.byte_limit, "Read Pages validation text", path));
  const std::string text = QV_TRY(markdown_plain_text(markdown, path, check.byte_limit));
  if (text != check.expected_text) {
    return std::unexpected(pages_error(ErrorKind::ValidationFailed, path, "Pages text did not match the intended text"));
  }
  return {};
}

// Copies from an open descriptor in blocks and charges each block to bytes_left, which is the
// caller's variable. The target must not exist. On failure a partial copy remains for the private
// folder's removal.
core::Result<void> copy_pages_file(int source, const fs::path& target, std::uint64_t& bytes_left, const fs::path& path,
                                   const core::JobContext& context) {
  platform::UniqueFd out = QV_TRY(create_private(target, "Stage Pages snapshot", path));
  std::string buffer(kBlock, '\0');
  while (true) {
    // Asked before every block, so a long copy stops soon after the deadline rather than at its
    // end.
    QV_TRY(core::check_job_deadline(context));
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(reading("Read Pages snapshot", path, core::IoError::from_errno(errno)));
    }
    if (got == 0) return {};
    const auto size = static_cast<std::uint64_t>(got);
    // Checked before the block is written, so the copy never grows past the budget. With 100000
    // bytes left, a first block of 65536 leaves 34464, and a second full block is refused. A file
    // of exactly the budget's size passes.
    if (size > bytes_left) {
      return std::unexpected(pages_error(ErrorKind::LimitsExceeded, path, "Pages package byte limit exceeded"));
    }
    bytes_left -= size;
    std::string_view rest(buffer.data(), static_cast<std::size_t>(got));
    while (!rest.empty()) {
      const ssize_t wrote = ::write(out.get(), rest.data(), rest.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        if (wrote == 0) errno = EIO;
        return std::unexpected(writing_errno("Write Pages snapshot", path));
      }
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
  }
}

// Copies one folder level and calls itself for subfolders, with target already created by the
// caller. Entries and bytes are drawn from the shared budget, while depth belongs to the call and
// starts at 0 for the package folder.
core::Result<void> snapshot_pages_package(const platform::DirectoryRoute& route, const fs::path& target,
                                          unsigned depth, PackageSnapshotBudget& budget, const fs::path& path,
                                          const core::JobContext& context) {
  // The comparison is strict, so a folder at the limit itself is still copied and the first one
  // below it is refused.
  if (depth > kPagesDepthLimit) {
    return std::unexpected(pages_error(ErrorKind::LimitsExceeded, path, "Pages package depth exceeded"));
  }
  // One more entry than the budget allows is listed, so that the limit is
  // met at the entry that crosses it.
  auto listed = platform::route_list_directory(route, static_cast<std::size_t>(budget.entries_left) + 1);
  if (!listed) {
    // This case is told from other listing failures by its message alone, so the text must stay
    // equal to the one the listing reports.
    if (listed.error().message() == "directory entry limit exceeded") {
      return std::unexpected(pages_error(ErrorKind::LimitsExceeded, path, "Pages package entry limit exceeded"));
    }
    return std::unexpected(reading("List Pages package", path, std::move(listed).error()));
  }
  for (const platform::EntryRoute& item : *listed) {
    QV_TRY(core::check_job_deadline(context));
    // Subfolders spend from the same count. With 3 entries left, a file, a folder and one file
    // inside that folder use them up, and the next entry beside the folder is refused.
    if (budget.entries_left == 0) {
      return std::unexpected(pages_error(ErrorKind::LimitsExceeded, path, "Pages package entry limit exceeded"));
    }
    --budget.entries_left;
    const std::string name = item.name() != nullptr ? *item.name() : std::string();
    auto entry = platform::route_child_entry(route, name);
    if (!entry) return std::unexpected(reading("Pin Pages entry", path, std::move(entry).error()));
    // Taken before the entry is opened and compared after its copy. For a folder the pair encloses
    // the whole recursion, so a change to the folder's own metadata while its contents are copied
    // is noticed.
    auto before = platform::route_entry_metadata(*entry);
    if (!before) return std::unexpected(reading("Inspect Pages entry", path, std::move(before).error()));
    const fs::path child = target / name;
    if (before->kind == platform::EntryKind::Directory) {
      QV_TRY(create_private_folder(child, "Stage Pages subdirectory", path));
      auto folder = platform::route_enter_directory(*entry);
      if (!folder) return std::unexpected(reading("Open Pages subdirectory", path, std::move(folder).error()));
      // The subfolder's own path is passed down, so errors from inside it name that folder instead
      // of the package.
      QV_TRY(snapshot_pages_package(*folder, child, depth + 1, budget, path / name, context));
    } else {
      // Opened without following links: a symbolic link fails here.
      auto file = platform::route_open_file(*entry, false);
      if (!file) return std::unexpected(reading("Open Pages entry", path, std::move(file).error()));
      // The read is bounded by what is left of the budget, which keeps the subtraction below from
      // wrapping. The whole entry is held in memory before it is written out.
      const std::string bytes = QV_TRY(core::read_document_limited(file->get(), budget.bytes_left, path));
      budget.bytes_left -= bytes.size();
      platform::UniqueFd out = QV_TRY(create_private(child, "Stage Pages entry", path));
      if (auto written = write_in_pieces(out.get(), bytes, context, "Stage Pages entry", path); !written) {
        return std::unexpected(written.error());
      }
    }
    auto after = platform::route_entry_metadata(*entry);
    if (!after) return std::unexpected(reading("Reinspect Pages entry", path, std::move(after).error()));
    if (!same_entry_metadata(*before, *after)) {
      return std::unexpected(pages_error(ErrorKind::SourceChanged, path, "Pages entry changed during snapshot"));
    }
  }
  return {};
}

// The helper's refusal of a Pages document as one sentence, which the front
// ends show alone: its detail without the operation and path the error
// already names, and a document the codec could not read said in words
// instead of the codec's.
core::Error pages_reading_refusal(core::Error error, const fs::path& path) {
  const std::string prefix = "Convert document '" + path.string() + "': ";
  // The prefix is cut only on an exact match with this path, and a detail without it stays whole.
  if (error.detail.starts_with(prefix)) error.detail.erase(0, prefix.size());
  // Other kinds, such as an exceeded limit or a cancellation, keep their kind and shortened
  // detail. Only decoding failures are put into words below.
  if (error.kind != ErrorKind::DecodeFailed) return error;
  // Details that already read as sentences for the user. They are matched by their beginning and
  // passed on whole, so anything that follows the sentence is kept.
  constexpr std::string_view kSentences[] = {
      "This Pages document is password-protected",
      "This older Pages format isn't supported",
      "This is a Numbers spreadsheet, not a Pages document",
      "This is a Keynote presentation, not a Pages document",
      "Pages package contains a link or special file",
  };
  for (const std::string_view sentence : kSentences) {
    if (error.detail.starts_with(sentence)) return core::refusal(error.kind, path, std::move(error.detail));
  }
  // Two exact details mean the package is something other than a Pages document. Every other
  // decoding failure is reported as a damaged one, so a new helper message falls into that group
  // until it is listed here or above.
  const bool not_pages =
      error.detail == "Package is not a Pages document" || error.detail == "Missing Index/Document.iwa";
  return core::refusal(error.kind, path, std::string(not_pages ? kNotPagesSentence : kDamagedPagesSentence));
}

// Reads the job's first input as Markdown. The source is copied first and the helper sees only the
// copy, so changes to the original after the snapshot cannot affect the extraction.
core::Result<PagesMarkdown> read_pages_via_helper(const fs::path& helper, const core::PlannedJob& job,
                                                  core::JobContext& context, std::uint64_t text_limit) {
  if (job.inputs.empty()) {
    return std::unexpected(pages_error(ErrorKind::UnsupportedInput, job.destination, "Missing Pages input"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  const fs::path& path = input.path;
  // The lower of the intake limit and the snapshot cap. It bounds the bytes copied and, further
  // down, the input size the helper is told to accept.
  const std::uint64_t budget = std::min(context.intake_limits.max_input_bytes, kPagesSnapshotCap);

  auto created = core::create_owned_working_folder(job.destination);
  if (!created) return std::unexpected(writing("Stage Pages input", path, std::move(created).error()));
  // Must live until the extracted Markdown has been read, as the snapshot and the helper's output
  // both lie in this folder.
  const core::PrivateTempFolder folder = std::move(*created);
  std::error_code resolve_error;
  const fs::path private_dir = fs::canonical(folder.path(), resolve_error);
  if (resolve_error) {
    return std::unexpected(writing("Resolve Pages staging", path, core::IoError::from_errno(resolve_error.value())));
  }
  const fs::path snapshot = private_dir / "input.pages";

  // Opens the input recorded at intake, and the snapshot then works from this entry instead of
  // looking the path up again.
  platform::EntryRoute entry = QV_TRY(core::open_pinned_input(input));
  if (input.is_directory) {
    QV_TRY(snapshot_package_source(input, std::move(entry), snapshot, budget, context));
  } else {
    QV_TRY(snapshot_file_source(input, std::move(entry), snapshot, budget, context));
  }

  DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::ToMarkdown;
  request.input_path = snapshot.string();
  request.input_format = "pages";
  request.output_path = (private_dir / "extracted.md").string();
  request.input_bytes = budget;
  request.output_bytes = std::min(text_limit, kMarkdownCap);
  auto answered = run_doc_helper(helper, request, path, context.cancel, core::job_time_remaining(context));
  // Only failures of the helper run are reworded. Snapshot errors above have already returned with
  // their own messages.
  if (!answered) return std::unexpected(pages_reading_refusal(std::move(answered).error(), path));
  const DocHelperResponse& response = *answered;
  for (const std::string& warning : response.warnings) {
    // The pictures warning is left out here because response.omissions carries the count of
    // images, from which add_pages_notes makes the same note. Passing both on would report the
    // loss twice.
    if (warning != kPicturesWarning) context.job_notes.push_back({core::ReportNoteCode::LossyConversion, warning});
  }

  // O_NOFOLLOW makes the open fail if the output name is a symbolic link, so the text comes from a
  // file in the private folder itself.
  platform::UniqueFd extracted(::open(request.output_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!extracted) return std::unexpected(writing_errno("Read Pages Markdown", path));
  std::string markdown = QV_TRY(core::read_document_limited(extracted.get(), text_limit, path));
  QV_TRY(core::check_job_deadline(context));
  // Works on the Markdown string itself and so must run before that string is moved into the
  // result.
  std::vector<core::PageMarginText> margins = take_page_margins(markdown);
  return PagesMarkdown{std::move(markdown), response.omissions, std::move(margins)};
}

}  // namespace quorvanta::engines::documents
