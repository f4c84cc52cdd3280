/*
 * Reads a job's source, decodes text sources and provides the Markdown and image helpers the
 * conversions build on. A source is read between two metadata readings of the same entry, and a
 * difference discards the bytes. The front matter code works on views into the caller's text and
 * copies nothing, so that text must outlive the result. Its trimming steps through whole code
 * points and relies on a UTF-8 check made once at the start.
 */
#include "engines/documents/source_helpers.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/document/document_output.h"
#include "core/document/preflight.h"
#include "core/error/utf8.h"
#include "core/intake/intake.h"
#include "core/textconv/markdown_events.h"
#include "core/textconv/text_budget.h"
#include "core/textconv/text_input.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

constexpr std::string_view kConvert = "convert document";

core::Error io_failure(std::string_view operation, const std::filesystem::path& path, core::IoError io) {
  return core::error_from_io(operation, path, std::move(io), false);
}

// The code point at text[i] (valid UTF-8) and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  // The lead byte gives the length, and the mask keeps its payload bits: E2 80 89 has length 3, E2
  // & 0F is 2, and two shifts by 6 give U+2009. Callers remove the returned length from their
  // view, so a truncated sequence must not reach this point.
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) return {byte, 1};
  const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
  char32_t value = byte & (0x7F >> length);
  for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
    value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {value, length};
}

bool is_white_space(char32_t c) {
  // These are the code points with the Unicode White_Space property. The zero-width space U+200B
  // and the byte-order mark U+FEFF are not among them, so they survive trimming.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The last code point of `text` and its length.
std::pair<char32_t, std::size_t> decode_last(std::string_view text) {
  // `text` must not be empty, or the subtraction wraps around; trim_white_space tests for that
  // before each call.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return {decode_at(text, start).first, text.size() - start};
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto [c, length] = decode_at(text, 0);
    if (!is_white_space(c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    const auto [c, length] = decode_last(text);
    if (!is_white_space(c)) break;
    text.remove_suffix(length);
  }
  return text;
}

// Quotes are stripped from each end separately and need not pair up: `"it's"` becomes `it's`, and
// a value made of quotes alone becomes empty.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

bool unsafe_link_in(std::string_view markdown, const core::JobContext& context) {
  // Text that is not UTF-8, or that the parser does not accept, counts as having no unsafe link,
  // so it adds no note and fails nothing.
  if (!core::is_valid_utf8(markdown)) return false;
  auto events = core::MarkdownEvents::parse(markdown, {}, core::text_budget_from_context(context));
  if (!events) return false;
  core::MarkdownEvent event;
  while (events->next(event)) {
    if (event.kind == core::MarkdownEventKind::Start && event.element == core::MarkdownElement::Link &&
        !core::is_safe_link_target(event.destination))
      return true;
  }
  return false;
}

}  // namespace

bool same_entry_metadata(const platform::EntryMetadata& a, const platform::EntryMetadata& b) {
  // Size alone would miss a rewrite of equal length or another file put under the same name, so
  // the times and the identity are compared too.
  return a.kind == b.kind && a.identity == b.identity && a.size == b.size && a.permissions == b.permissions &&
         a.modified == b.modified && a.changed == b.changed && a.mount_id == b.mount_id && a.immutable == b.immutable;
}

platform::IoResult<platform::EntryRoute> open_rtfd_main_part(const platform::DirectoryRoute& package) {
  auto main = platform::route_child_entry(package, "TXT.rtf");
  if (!main) return main;
  // The route names the entry without looking it up; a package without its
  // main part fails here, not later.
  if (auto present = platform::route_entry_metadata(*main); !present) return std::unexpected(present.error());
  return main;
}

std::string_view operation_id_part(std::string_view id, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    // For "convert.rtfd.md" and index 2, the first round leaves "rtfd.md" and the second "md". The
    // result is a view into `id`, so keep a copy if it must outlive the id.
    const std::size_t dot = id.find('.');
    if (dot == std::string_view::npos) return {};
    id.remove_prefix(dot + 1);
  }
  return id.substr(0, id.find('.'));
}

core::Result<std::string> read_pinned_document(const core::PlannedJob& job, const core::JobContext& context,
                                               std::string_view format, std::uint64_t limit) {
  if (auto deadline = core::check_job_deadline(context); !deadline) return std::unexpected(deadline.error());
  // The job must have at least one input: front() runs before the count is checked, and callers
  // refuse an empty job themselves.
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  // A folder is accepted only under the format "rtfd"; for other formats it is refused before
  // anything is opened.
  if (job.inputs.size() > 1 || (input.is_directory && format != "rtfd"))
    return std::unexpected(
        core::error_with_detail(core::ErrorKind::UnsupportedInput, kConvert, path, "Expected one document"));

  auto pinned = core::open_pinned_input(input);
  if (!pinned) {
    if (pinned.error().kind == core::ErrorKind::SourceChanged)
      return std::unexpected(core::error_with_detail(core::ErrorKind::SourceChanged, kConvert, path,
                                                     "Document changed since intake"));
    return std::unexpected(pinned.error());
  }
  platform::EntryRoute entry = std::move(*pinned);
  if (input.is_directory) {
    auto package = platform::route_enter_directory(entry);
    if (!package) return std::unexpected(io_failure("Open RTFD main part", path, std::move(package).error()));
    auto main = open_rtfd_main_part(*package);
    if (!main) return std::unexpected(io_failure("Open RTFD main part", path, std::move(main).error()));
    entry = std::move(*main);
  }

  // Taken before the file is opened, so that the opening and the whole read lie between this
  // reading and the one after.
  auto before = platform::route_entry_metadata(entry);
  if (!before) return std::unexpected(io_failure("Inspect Pages source", path, std::move(before).error()));
  auto file = platform::route_open_file(entry, false);
  if (!file) return std::unexpected(io_failure("Open Pages source", path, std::move(file).error()));
  struct stat status {};
  // The status comes from the open descriptor, not from the path, so it describes the very file
  // whose bytes are read next.
  if (::fstat(file->get(), &status) != 0)
    return std::unexpected(io_failure("Inspect Pages source", path, core::IoError::from_errno(errno)));
  // The package's main part is not what intake recorded; a file input must
  // still be the very file taken in, with its size and time.
  if (!input.is_directory && !core::pinned_status_matches(input, status))
    return std::unexpected(core::error_with_detail(core::ErrorKind::SourceChanged, kConvert, path,
                                                   "Document changed since intake"));

  auto bytes = core::read_document_limited(file->get(), limit, path);
  if (!bytes) return std::unexpected(bytes.error());

  auto after = platform::route_entry_metadata(entry);
  if (!after) return std::unexpected(io_failure("Reinspect Pages source", path, std::move(after).error()));
  // For an RTFD main part this comparison is the only change check, since the match against intake
  // covers file inputs alone.
  if (!same_entry_metadata(*before, *after))
    return std::unexpected(core::error_with_detail(core::ErrorKind::SourceChanged, kConvert, path,
                                                   "Document changed during conversion"));
  // Checked again because the read itself may have used up the remaining time.
  if (auto deadline = core::check_job_deadline(context); !deadline) return std::unexpected(deadline.error());
  return std::move(*bytes);
}

MarkdownFrontMatter split_markdown_front_matter(std::string_view text) {
  // Returned whenever no block is taken off. It holds the text exactly as given, with any
  // byte-order mark still in front.
  const MarkdownFrontMatter unchanged{text, std::nullopt, std::nullopt};
  if (!core::is_valid_utf8(text)) return unchanged;
  std::string_view rest = text;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  // The opening line must be exactly three dashes, while the closing one is trimmed first and may
  // have spaces or a carriage return around it.
  if (rest.starts_with("---\n"))
    rest.remove_prefix(4);
  else if (rest.starts_with("---\r\n"))
    rest.remove_prefix(5);
  else
    return unchanged;

  std::optional<std::string_view> language;
  std::optional<std::string_view> title;
  // A block without a closing "---" runs to the end of the text and leaves the input unchanged, so
  // a document that merely starts with a rule loses nothing.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed == "---") {
      // An invalid tag is dropped here, after all lines were read. If "language: en_UK" is the
      // only entry, the underscore voids it, nothing is left, and the block stays in the body.
      if (language && !is_valid_language_tag(*language)) language.reset();
      if (!language && !title) return unchanged;
      return {rest, language, title};
    }
    // Only the first colon splits the line, so `title: "A: B"` gives the key "title" and the value
    // "A: B". Lines without a colon are skipped.
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trim_white_space(trimmed.substr(0, colon));
    const std::string_view value = strip_quotes(trim_white_space(trimmed.substr(colon + 1)));
    // The last entry wins, and "lang" and "language" share one slot. An empty language replaces an
    // earlier one and is then voided at the closing line, whereas an empty title is ignored.
    if (key == "language" || key == "lang") language = value;
    if (key == "title" && !value.empty()) title = value;
  }
  return unchanged;
}

bool is_valid_language_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 63) return false;
  // `part` counts the characters since the last dash. It is 0 at a leading or doubled dash and, at
  // the end, after a trailing one, so "-en", "en--US" and "en-" fail while "en-US" passes.
  std::size_t part = 0;
  for (char c : tag) {
    if (c == '-') {
      if (part == 0) return false;
      part = 0;
      continue;
    }
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum || ++part > 8) return false;
  }
  return part != 0;
}

void ebook_omission_warnings(std::string_view markdown, std::uint64_t images, std::uint64_t links, bool images_flag,
                             core::JobContext& context) {
  if (images > 0 || images_flag)
    context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, "Images in the book were not included"});
  // The Markdown is parsed only when the caller counted no links, as one counted link already
  // calls for the note.
  if (links > 0 || unsafe_link_in(markdown, context))
    context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, "External links were not included"});
}

core::Result<std::string> decoded_text_source(std::string bytes, std::string_view format,
                                              const std::filesystem::path& path, core::JobContext& context) {
  if (format != "txt" && format != "md") return bytes;
  std::string text = QV_TRY(core::decode_text_input(std::move(bytes), path, core::TextControls::Refuse));
  bool replaced = false;
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8, and U+FFFD is EF BF BD, so changing the
  // third byte is enough. The length stays the same and the search can go on in place.
  for (std::size_t at = text.find("\xEF\xBF"); at != std::string::npos; at = text.find("\xEF\xBF", at + 1)) {
    if (at + 2 < text.size() && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) {
      text[at + 2] = '\xBD';
      replaced = true;
    }
  }
  if (replaced) {
    context.job_notes.push_back(
        {core::ReportNoteCode::LossyConversion, "Characters that a document cannot hold (U+FFFE, U+FFFF) were replaced with U+FFFD"});
  }
  return text;
}

std::optional<core::BufferedSource> memory_image_source(std::string_view bytes, const std::filesystem::path& path,
                                                        core::MonotonicInstant deadline, core::CancelFlag cancel,
                                                        core::MonotonicClock clock) {
  platform::UniqueFd fd(::memfd_create("quorvanta-image", MFD_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  // Kept now because the loop below shrinks `bytes` to nothing, and the bounded source needs the
  // full size.
  const std::size_t size = bytes.size();
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size());
    // A write may take only part of the data, so the loop goes on with the rest. An interrupted
    // call is repeated; a result of 0 counts as failure, since retrying it could loop forever.
    if (wrote <= 0) {
      if (wrote < 0 && errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // Writing left the file offset at the end, where a sequential reader would find no data.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::nullopt;
  return core::new_buffered_source(
      65536, core::BoundedSource(path, std::move(fd), deadline, std::move(cancel), size, std::move(clock)));
}

}  // namespace quorvanta::engines::documents
