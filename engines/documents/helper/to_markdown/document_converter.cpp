/*
 * Turns a document's bytes into Markdown by one of several routes that convert_to_markdown picks
 * from the format and, for RTF and Excel, from the content. Pandoc and LibreOffice run as children
 * on files in a private work folder; PDF is read in this process through poppler. A legacy
 * document passes through LibreOffice first, and its result joins the route of the newer format.
 * The work folder is a local value that lasts until the child's output and the filters' count
 * files are read. Pandoc or PDF text over output_limit comes back as a success that is too long.
 */
#include "engines/documents/helper/to_markdown/document_converter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <vector>

#include <fmt/format.h>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/job/cancel_flag.h"
#include "core/output/staging.h"
#include "core/subprocess/command_spec.h"
#include "core/subprocess/stream_runner.h"
#include "engines/documents/helper/helper_io.h"
#include "engines/documents/office_pdf/libreoffice_converter.h"
#include "engines/documents/office_pdf/office_to_pdf.h"
#include "engines/documents/office_pdf/process_reaper.h"
#include "engines/documents/pages/reader/pages_markdown.h"
#include "engines/documents/helper/to_markdown/office_text.h"
#include "engines/documents/helper/to_markdown/pictures_filter.h"
#include "engines/documents/helper/to_markdown/rtf_unicode.h"
#include "engines/documents/helper/to_markdown/table_cells_filter.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {

namespace {

namespace office_pdf = quorvanta::documents::office_pdf;

constexpr std::chrono::minutes kChildTimeout{30};
constexpr std::uint64_t kErrorCaptureBytes = 64 * 1024;
// The most a LibreOffice conversion of a legacy document may give back.
constexpr std::uint64_t kConvertedPackageBytes = 512ull << 20;

ConverterFailure failure(ConverterFailureKind kind, std::string text) { return ConverterFailure{kind, std::move(text)}; }

// Without a line break, end is npos and substr keeps the whole text. A text that begins with a
// break gives an empty string, which child_failure replaces by a general message.
std::string first_line(std::string_view text) {
  const auto end = text.find_first_of("\r\n");
  return std::string(text.substr(0, end));
}

// A work folder that goes away on every path: removed here when the
// conversion ends, by the watcher when the helper is killed first.
struct WorkFolder {
  // Declared before folder and so destroyed after it: the watcher stays in place until the folder
  // has been removed.
  office_pdf::FolderReaper reaper;
  core::PrivateTempFolder folder;
  const std::filesystem::path& path() const { return folder.path(); }
};

std::expected<WorkFolder, ConverterFailure> create_work_folder() {
  auto folder = core::create_private_temp_folder(nullptr, ".quorvanta-md-");
  if (!folder) return std::unexpected(failure(ConverterFailureKind::Io, folder.error().message()));
  // Started before anything is written into the folder, so no document bytes lie there without a
  // watcher.
  office_pdf::FolderReaper reaper(folder->path());
  return WorkFolder{std::move(reaper), std::move(*folder)};
}

struct PrivateInput {
  WorkFolder folder;
  std::filesystem::path path;
};

std::expected<void, ConverterFailure> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes a name that already exists an error, so each file in the work folder can be
  // created only once, and mode 0600 keeps it to the owner.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return std::unexpected(failure(ConverterFailureKind::Io, core::dochelper::system_error_text(errno)));
  if (auto written = write_all(fd.get(), bytes); !written) {
    return std::unexpected(failure(ConverterFailureKind::Io, core::dochelper::system_error_text(written.error())));
  }
  // Closed by hand because a delayed write error may show up only at close, and a destructor could
  // not return it. release gives up the descriptor first, so it is not closed twice; after EINTR
  // Linux has already closed it, so that counts as done.
  if (::close(fd.release()) != 0 && errno != EINTR) {
    return std::unexpected(failure(ConverterFailureKind::Io, core::dochelper::system_error_text(errno)));
  }
  return {};
}

std::expected<PrivateInput, ConverterFailure> write_private_input(std::string_view bytes, std::string_view extension) {
  auto folder = create_work_folder();
  if (!folder) return std::unexpected(std::move(folder).error());
  std::filesystem::path path = folder->path() / ("input." + std::string(extension));
  if (auto written = write_new_file(path, bytes); !written) return std::unexpected(std::move(written).error());
  return PrivateInput{std::move(*folder), std::move(path)};
}

// The number a filter left in the work folder under `name`; nothing when it
// did not run or wrote no number.
std::uint64_t filter_count(const std::filesystem::path& folder, std::string_view name) {
  platform::UniqueFd fd(::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return 0;
  auto text = read_up_to(fd.get(), 20);
  if (!text) return 0;
  std::uint64_t count = 0;
  // from_chars stops at the first character that is not a digit, so "3\n" gives 3; with no leading
  // digit or a number too large, count keeps its 0.
  std::from_chars(text->data(), text->data() + text->size(), count);
  return count;
}

std::string joined_tables_note(std::uint64_t count) {
  return fmt::format("{} {} held lists, several paragraphs or nested tables in {} cells; each such cell was "
                     "joined into one line",
                     count, count == 1 ? "table" : "tables", count == 1 ? "its" : "their");
}

ConverterFailure child_failure(const core::ProcessFailure& process, std::string_view program_name) {
  switch (process.kind) {
    case core::ProcessFailureKind::Exit: {
      std::string line = first_line(process.stderr);
      if (line.empty()) line = std::string(program_name) + " failed";
      return failure(ConverterFailureKind::Malformed, std::move(line));
    }
    case core::ProcessFailureKind::MemoryLimit:
      return failure(ConverterFailureKind::ResourceLimit, std::string(program_name) + " ran out of memory");
    case core::ProcessFailureKind::Timeout:
      return failure(ConverterFailureKind::ResourceLimit, std::string(program_name) + " took too long");
    default:
      return failure(ConverterFailureKind::Io, core::process_failure_text(process));
  }
}

// The Lua filters a reading goes through: the table filter when the source
// may hold tables, the pictures filter when its pictures live inside it.
struct Filters {
  bool tables = true;
  bool pictures = false;
};

constexpr Filters kOfficeFilters{.tables = true, .pictures = true};

std::expected<std::string, ConverterFailure> run_pandoc(std::string_view bytes, std::string_view reader,
                                                        std::string_view extension, std::uint64_t output_limit,
                                                        std::vector<std::string>& notes, Filters filters = {}) {
  auto input = write_private_input(bytes, extension);
  if (!input) return std::unexpected(std::move(input).error());
  std::vector<core::CommandArg> filter_args;
  // Pandoc applies filters in command-line order, so the table filter sees the document as the
  // pictures filter left it.
  for (const auto& [wanted, name, source] : {std::tuple{filters.pictures, "pictures.lua", kPicturesFilter},
                                             std::tuple{filters.tables, "table-cells.lua", kTableCellsFilter}}) {
    if (!wanted) continue;
    const std::filesystem::path filter = input->folder.path() / name;
    if (auto written = write_new_file(filter, source); !written) return std::unexpected(std::move(written).error());
    filter_args.push_back(core::text_arg("--lua-filter"));
    filter_args.push_back(core::path_arg(filter));
  }

  core::CommandLimits limits;
  limits.capture_limit = kErrorCaptureBytes;
  limits.line_limit = kErrorCaptureBytes;
  limits.timeout = kChildTimeout;
  // HOME points into the work folder, so a per-user pandoc folder looked up under it is not the
  // account's own.
  limits.env = {{"HOME", input->folder.path().native()}, {"LANG", "C.UTF-8"}};
  auto spec = core::validate_command(kPandocProgram, std::move(limits));
  if (!spec) return std::unexpected(failure(ConverterFailureKind::Unsupported, "pandoc is not available: " + spec.error().detail));
  spec->memory_limit = kPandocMemoryBytes;

  // --sandbox keeps pandoc's readers and writers to the files named on the command line, but it
  // does not bind Lua filters, which can still leave their count files. gfm-raw_html is GitHub
  // Markdown with raw HTML turned off, and --wrap=none keeps a paragraph from being broken by
  // width.
  std::vector<core::CommandArg> args = {
      core::text_arg("--sandbox"), core::text_arg("-f"),           core::text_arg(reader),
      core::text_arg("-t"),        core::text_arg("gfm-raw_html"), core::text_arg("--wrap=none"),
  };
  args.insert(args.end(), filter_args.begin(), filter_args.end());
  args.push_back(core::path_arg(input->path));
  // Read up to one byte past the limit; the child is stopped there and the
  // caller refuses the oversized text.
  const std::uint64_t keep = output_limit == UINT64_MAX ? output_limit : output_limit + 1;
  std::string markdown;
  const core::CancelFlag cancel = core::new_cancel_flag();
  auto run = core::run_streaming(*spec, args, cancel, platform::UniqueFd(), input->folder.path(),
                                 [&](core::StdoutStream& stream) -> core::Result<void> {
                                   char buffer[32 * 1024];
                                   // keep is the limit plus one, except at UINT64_MAX, where the
                                   // sum would wrap to 0 and nothing would be read. With a limit
                                   // of 100 keep is 101, so after a read of 60 bytes the next asks
                                   // for at most 41.
                                   while (markdown.size() < keep) {
                                     const std::size_t want = static_cast<std::size_t>(
                                         std::min<std::uint64_t>(sizeof buffer, keep - markdown.size()));
                                     auto got = stream.read(std::span<char>(buffer, want));
                                     if (!got) return std::unexpected(core::error_from_io("read pandoc output", {}, got.error(), false));
                                     if (*got == 0) return {};
                                     markdown.append(buffer, *got);
                                   }
                                   return std::unexpected(core::error_new(core::ErrorKind::LimitsExceeded,
                                                                          "read pandoc output", {}, "output limit"));
                                 });
  // Tested before run, because in this case run holds the stop raised by the reader above; the
  // other order would report an oversized text as a failure of pandoc. A text exactly at the limit
  // goes on to the normal checks.
  if (markdown.size() > output_limit) return markdown;
  if (!run) return std::unexpected(child_failure(run.error().process, "pandoc"));
  if (const std::uint64_t joined = filter_count(input->folder.path(), kJoinedTablesFile); joined > 0) {
    notes.push_back(joined_tables_note(joined));
  }
  if (filter_count(input->folder.path(), kDroppedPicturesFile) > 0) notes.emplace_back(kPagesPicturesWarning);
  return markdown;
}

// LibreOffice turns a legacy binary document into its Office Open XML form,
// which is then read like any other.
std::expected<std::string, ConverterFailure> through_libreoffice(std::string_view bytes, std::string_view extension,
                                                                 office_pdf::OfficeFormat format,
                                                                 std::uint64_t output_limit,
                                                                 std::vector<std::string>& notes) {
  // Refused here so that the answer is Encrypted; an error from the conversion below is told as
  // Malformed.
  if (is_encrypted_office_package(bytes)) {
    return std::unexpected(failure(ConverterFailureKind::Encrypted, "The document is encrypted"));
  }
  auto folder = create_work_folder();
  if (!folder) return std::unexpected(std::move(folder).error());
  office_pdf::OfficeConversionInput input;
  input.package = bytes;
  input.format = format;
  input.work_folder = folder->path();
  // Despite its name, this bounds an Office package here: target asks for the format's own
  // extension, so converted->pdf holds, say, the .docx made from a .doc.
  input.max_pdf_bytes = kConvertedPackageBytes;
  input.input_extension = extension;
  input.target = office_pdf::office_format_extension(format);
  auto converted = office_pdf::convert_with_libreoffice(input);
  if (!converted) return std::unexpected(failure(ConverterFailureKind::Malformed, converted.error()));
  if (converted->pdf.size() > kConvertedPackageBytes) {
    return std::unexpected(failure(ConverterFailureKind::ResourceLimit, "Converted document byte limit exceeded"));
  }
  // Lives until the return, since what follows takes it as a view. Only the Word branch runs
  // pandoc, which makes a second work folder of its own.
  const std::string package = std::move(converted->pdf);
  switch (format) {
    case office_pdf::OfficeFormat::Word: return run_pandoc(package, "docx", "docx", output_limit, notes, kOfficeFilters);
    case office_pdf::OfficeFormat::Presentation: return presentation_to_markdown(package, false, output_limit);
    case office_pdf::OfficeFormat::Spreadsheet: return workbook_to_markdown(package, "xlsx", output_limit);
  }
  return std::unexpected(failure(ConverterFailureKind::Unsupported, "Unsupported document format"));
}

// Appends first and tests after, so a refused text is left longer than the limit, and that length
// is how the caller of pdf_to_markdown learns of it.
bool append_bounded(std::string& out, std::string_view text, std::uint64_t limit) {
  out.append(text);
  return out.size() <= limit;
}

}  // namespace

std::string markdown_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool line_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>': case '|': case '~': case '&':
        out.push_back('\\');
        break;
      // These are block markers only at the start of a line, as a heading, a bullet or an
      // underline, so "a - b" stays as it is while "---" becomes "\---".
      case '#': case '-': case '+': case '=':
        if (line_start) out.push_back('\\');
        break;
      case '.': case ')':
        // "12." or "3)" at the start would open an ordered list.
        if (i > 0 && !out.empty()) {
          // Walks back over the digits already written to see whether they began the line: "12. x"
          // becomes "12\. x", while in "v1.2" the v stops the walk and the dot stays bare.
          std::size_t j = out.size();
          while (j > 0 && out[j - 1] >= '0' && out[j - 1] <= '9') --j;
          if (j < out.size() && (j == 0 || out[j - 1] == '\n')) out.push_back('\\');
        }
        break;
      default:
        break;
    }
    out.push_back(c);
    // Leading blanks keep the flag set, so the dash in "  - x" is escaped too.
    line_start = c == '\n' || (line_start && (c == ' ' || c == '\t'));
  }
  return out;
}

std::expected<std::string, ConverterFailure> pdf_to_markdown(std::string_view bytes, std::uint64_t output_limit) {
  // The response is the helper's only report; poppler's own complaints are
  // not printed.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  // Read in place: the bytes outlive the document, and a second copy of a
  // large PDF would not fit the helper's address space.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    // poppler takes the length as an int, so a larger size would not survive the cast below.
    return std::unexpected(failure(ConverterFailureKind::ResourceLimit, "The PDF is too large"));
  }
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return std::unexpected(failure(ConverterFailureKind::Malformed, "The PDF could not be read"));
  // poppler also returns a document when the password is missing, so a non-null pointer is not
  // enough to go on.
  if (document->is_locked()) return std::unexpected(failure(ConverterFailureKind::Encrypted, "The PDF needs a password"));
  std::string markdown;
  bool any_text = false;
  const int pages = document->pages();
  for (int index = 0; index < pages; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    // Named so that it outlives text, which is only a view of it.
    const poppler::byte_array utf8 = page->text().to_utf8();
    const std::string_view text(utf8.data(), utf8.size());
    // Lines in a run become one paragraph; blank lines and page ends part them.
    std::string paragraph;
    // Returns false once the limit is passed, and true for an empty paragraph, so several blank
    // lines in a row add nothing. The paragraph is escaped whole, with its line breaks, so that
    // markers at the start of its inner lines are caught as well.
    const auto flush = [&] {
      if (paragraph.empty()) return true;
      any_text = true;
      const bool fits = append_bounded(markdown, markdown_escaped(paragraph) + "\n\n", output_limit);
      paragraph.clear();
      return fits;
    };
    std::size_t start = 0;
    // The <= lets a last line without a break through: in "ab\ncd" the lines end at 2 and 5, and
    // start then becomes 6, past the size of 5. An empty page gives one empty line.
    while (start <= text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t' || line.back() == '\f')) line.remove_suffix(1);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\f')) line.remove_prefix(1);
      if (line.empty()) {
        if (!flush()) return markdown;
      } else {
        if (!paragraph.empty()) paragraph.push_back('\n');
        paragraph.append(line);
      }
      start = end + 1;
    }
    if (!flush()) return markdown;
  }
  // any_text is still false when every page was blank or could not be created.
  if (!any_text) return std::unexpected(failure(ConverterFailureKind::NeedsOcr, "The PDF has no text layer; it needs text recognition"));
  return markdown;
}

std::expected<std::string, ConverterFailure> convert_to_markdown(std::string_view bytes, ConverterFormat format,
                                                                 std::uint64_t output_limit,
                                                                 std::vector<std::string>& notes) {
  switch (format) {
    case ConverterFormat::Word:
      if (is_encrypted_office_package(bytes)) {
        return std::unexpected(failure(ConverterFailureKind::Encrypted, "The document is encrypted"));
      }
      return run_pandoc(bytes, "docx", "docx", output_limit, notes, kOfficeFilters);
    case ConverterFormat::OpenDocumentText: return run_pandoc(bytes, "odt", "odt", output_limit, notes, kOfficeFilters);
    case ConverterFormat::Rtf:
      // An RTF with tables is turned into .docx first and read like a Word document, with the
      // table filter on; without tables pandoc reads the RTF itself and the table filter is left
      // out.
      if (rtf_holds_tables(bytes)) {
        return through_libreoffice(rtf_with_backed_table_depth(bytes), "rtf", office_pdf::OfficeFormat::Word,
                                   output_limit, notes);
      }
      return run_pandoc(rtf_unicode_as_utf8(bytes), "rtf", "rtf", output_limit, notes, {.tables = false, .pictures = true});
    // The reader's own paragraphs and headings: without native spans and
    // divs it would pass each span and section on as a raw block of its own.
    case ConverterFormat::Epub: return run_pandoc(bytes, "epub", "epub", output_limit, notes);
    case ConverterFormat::Csv: return run_pandoc(bytes, "csv", "csv", output_limit, notes);
    case ConverterFormat::Pdf: return pdf_to_markdown(bytes, output_limit);
    case ConverterFormat::PowerPoint: return presentation_to_markdown(bytes, false, output_limit);
    case ConverterFormat::OpenDocumentPresentation: return presentation_to_markdown(bytes, true, output_limit);
    case ConverterFormat::Excel:
      // The Excel format covers three containers, told apart by content. ZIP files start with
      // "PK": without it the bytes are read as .xls; with it, an xl/workbook.bin entry marks the
      // binary .xlsb, which LibreOffice rewrites first, and anything else is read as .xlsx.
      if (!bytes.starts_with("PK")) return workbook_to_markdown(bytes, "xls", output_limit);
      if (zip_has_entry(bytes, "xl/workbook.bin")) {
        return through_libreoffice(bytes, "xlsb", office_pdf::OfficeFormat::Spreadsheet, output_limit, notes);
      }
      return workbook_to_markdown(bytes, "xlsx", output_limit);
    case ConverterFormat::WordLegacy:
      return through_libreoffice(bytes, "doc", office_pdf::OfficeFormat::Word, output_limit, notes);
    case ConverterFormat::PowerPointLegacy:
      return through_libreoffice(bytes, "ppt", office_pdf::OfficeFormat::Presentation, output_limit, notes);
    case ConverterFormat::OpenDocumentSpreadsheet: return workbook_to_markdown(bytes, "ods", output_limit);
    default: break;
  }
  // Every named format returns from its own case, so only a value outside the enum's names gets
  // here.
  return std::unexpected(failure(ConverterFailureKind::Unsupported, "Unsupported document format"));
}

}  // namespace quorvanta::engines::documents
