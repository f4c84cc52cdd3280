/*
 * Proves that a finished text file still holds what the conversion produced, first byte for byte
 * and then by the rules of its format. The descriptor is rewound and read once in pieces against
 * the expected bytes; after a match, every later check works on the in-memory copy and not on the
 * file. The extension then picks a subtitle re-parse, a page scan, a Markdown event walk or
 * nothing further. Refusals come back as ValidationFailed, while deadline, cancellation, limit and
 * read errors keep their own kinds. The caller's budget is passed down to the loops over file
 * pieces, tags and Markdown events, so long inputs stay interruptible.
 */
#include "core/textconv/text_validation.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/error/utf8.h"
#include "core/textconv/html_output.h"
#include "core/textconv/markdown_events.h"
#include "core/textconv/subtitle.h"
#include "core/textconv/text_input.h"

namespace quorvanta::core {
namespace {

// Only the length is used: the tag scan starts after it, because "!DOCTYPE" is not a name in the
// element table and would be refused.
constexpr std::string_view kDoctype = "<!DOCTYPE html>";

std::unexpected<Error> validation_failed(const std::filesystem::path& path, std::string_view detail) {
  return std::unexpected(error_with_detail(ErrorKind::ValidationFailed, kTextOperation, path, detail));
}

struct AllowedElement {
  std::string_view name;
  // Two slots are the maximum per element; a third attribute for one element means widening the
  // array for all rows.
  std::array<std::string_view, 2> attributes;  // empty texts pad the list
  // Void elements never go on the stack of open tags, so they need no closing tag, and a closing
  // tag for one is refused.
  bool is_void = false;
};

// An allowlist: a tag name that is not here fails the page. Names are compared exactly, so "<P>"
// is refused although "p" is listed. Keep the count equal to the rows: a larger count would add
// rows with an empty name, and those would match the empty name of "<>".
constexpr std::array<AllowedElement, 23> kAllowedElements = {{
    {"a", {"href", "title"}, false},
    {"p", {}, false},
    {"br", {}, true},
    {"hr", {}, true},
    {"h1", {}, false},
    {"h2", {}, false},
    {"h3", {}, false},
    {"h4", {}, false},
    {"h5", {}, false},
    {"h6", {}, false},
    {"ul", {}, false},
    {"ol", {"start"}, false},
    {"li", {}, false},
    {"em", {}, false},
    {"pre", {}, false},
    {"html", {"lang"}, false},
    {"head", {}, false},
    {"meta", {"charset"}, true},
    {"body", {}, false},
    {"code", {"class"}, false},
    {"title", {}, false},
    {"strong", {}, false},
    {"blockquote", {}, false},
}};

const AllowedElement* find_element(std::string_view name) {
  for (const AllowedElement& element : kAllowedElements) {
    if (element.name == name) return &element;
  }
  return nullptr;
}

bool allows_attribute(const AllowedElement& element, std::string_view attribute) {
  for (const std::string_view allowed : element.attributes) {
    // The padding has to be skipped, otherwise an attribute with no name, as in ="x", would equal
    // an empty slot and pass.
    if (!allowed.empty() && allowed == attribute) return true;
  }
  return false;
}

// Looks at every "<" in the page, including those inside quoted attribute values, which the tag
// scan steps over. It matches a prefix with ASCII case folded, so "<ScRiPt" and "<scripts" both
// count.
bool contains_script_tag(std::string_view page) {
  constexpr std::string_view kScript = "<script";
  for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    // Too few characters remain for a match here, and any later "<" has fewer still, so the search
    // can end.
    if (page.size() - at < kScript.size()) return false;
    bool same = true;
    for (std::size_t k = 1; k < kScript.size() && same; ++k) {
      char c = page[at + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kScript[k];
    }
    if (same) return true;
  }
  return false;
}

// Where the tag opened at `open` ends: the first ">" outside a quoted run.
std::size_t tag_end(std::string_view page, std::size_t open) {
  // Holds the quote character that opened the current run, or 0 outside one. Only the same
  // character closes it, so in <a title="it's > 1"> neither the apostrophe nor the inner ">" ends
  // anything, and the final ">" is returned.
  char quote = 0;
  for (std::size_t i = open + 1; i < page.size(); ++i) {
    const char c = page[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// The slash is included so that "br/" gives the name "br" and leaves "/" to be stripped with the
// attributes.
bool ends_name(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/';
}

// The attributes of an opening tag: each allowed for the element, each value
// quoted, every href a safe link.
bool attributes_allowed(const AllowedElement& element, std::string_view text) {
  while (!text.empty()) {
    const std::size_t equals = text.find('=');
    // An attribute without a value is refused here when no "=" follows. If one does follow, as in
    // hidden href="x", the name becomes "hidden href", which no row allows.
    if (equals == std::string_view::npos) return false;
    const std::string_view name = trim_unicode_white_space(text.substr(0, equals));
    if (!allows_attribute(element, name)) return false;
    std::string_view rest = trim_unicode_white_space(text.substr(equals + 1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return false;
    // The search starts at 1 to step over the opening quote. The value is then close - 1
    // characters long, which is 0 for an empty value.
    const std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return false;
    if (name == "href" && !is_safe_link(rest.substr(1, close - 1))) return false;
    text = trim_unicode_white_space(rest.substr(close + 1));
  }
  return true;
}

}  // namespace

Result<void> check_literal_markdown(std::string_view text, const std::filesystem::path& path,
                                    const TextBudget& budget) {
  MarkdownEvents events = QV_TRY(MarkdownEvents::parse(text, path, budget));
  MarkdownEvent event;
  while (events.next(event)) {
    QV_TRY(text_check_deadline(budget, path));
    switch (event.kind) {
      case MarkdownEventKind::Start:
      case MarkdownEventKind::End:
        // Inside this switch, continue moves on to the next event, while break leaves the switch
        // and reaches the failure below. Event kinds not named here therefore fail by default.
        if (event.element == MarkdownElement::Paragraph) continue;
        break;
      case MarkdownEventKind::Text:
      case MarkdownEventKind::SoftBreak:
      case MarkdownEventKind::HardBreak: continue;
      default: break;
    }
    return validation_failed(path, "literal Markdown output contains formatting");
  }
  return {};
}

namespace {

Result<void> check_subtitles(std::string_view text, SubtitleFormat format,
                             const TextOutputExpectation& expected, const std::filesystem::path& path) {
  auto cues = parse_subtitles(text, format, path, expected.budget);
  // The error is moved out, so cues must not be used after this line.
  if (!cues) return std::unexpected(map_reparse_failure(std::move(cues).error(), path));
  // Without recorded timings, parsing successfully is the whole check.
  if (!expected.cue_timings) return {};
  const CueTimings& timings = *expected.cue_timings;
  // The sizes are compared first, and the loop runs only while they agree, so indexing cues by k
  // stays in range. Cues are matched by position: the same timings in another order fail.
  bool same = cues->size() == timings.size();
  for (std::size_t k = 0; same && k < timings.size(); ++k) {
    same = (*cues)[k].start_ms == timings[k].first && (*cues)[k].end_ms == timings[k].second;
  }
  if (!same) return validation_failed(path, "subtitle cue count or timing changed");
  return {};
}

// Whether `fd`, read from its position to its end, holds exactly `expected`:
// the file is read as read_text_file reads it (the same cap, deadline and
// cancellation checks, in the same order) and compared piece by piece, so
// that no second copy of the output is made.
Result<bool> file_holds(int fd, std::string_view expected, std::uint64_t cap, const std::filesystem::path& path,
                        const TextBudget& budget) {
  const auto cancelled = [&] {
    return budget.cancellation && budget.cancellation->load() == CancelState::Requested;
  };
  const auto cancellation = [&] {
    return std::unexpected(error_with_detail(ErrorKind::Cancelled, kTextOperation, path, "cancellation requested"));
  };
  if (cancelled()) return cancellation();
  constexpr std::size_t kReadPiece = std::size_t{256} << 10;
  std::vector<char> piece(kReadPiece);
  std::uint64_t read = 0;
  bool same = true;
  while (true) {
    QV_TRY(text_check_deadline(budget, path));
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0) return std::unexpected(error_from_io("read text file", path, IoError::from_errno(errno), false));
    // End of file. The size comparison catches a file that is a correct but shortened beginning of
    // the expected bytes, for which same is still true.
    if (got == 0) return same && read == expected.size();
    const auto length = static_cast<std::uint64_t>(got);
    // Compares with the room left under the cap, clamped to 0 so the unsigned subtraction cannot
    // wrap. With a cap of 300 KiB and 256 KiB already read, 44 KiB remain, and a piece of 50 KiB
    // is refused.
    if (length > (cap > read ? cap - read : 0)) {
      return std::unexpected(error_with_detail(ErrorKind::LimitsExceeded, kTextOperation, path,
                                               "text input/output byte or allocation limit exceeded"));
    }
    // Past a difference the file is still read to its end, for the cap.
    if (same) {
      // The length test must come before memcmp, which would otherwise read past the end of
      // expected when the file is longer.
      same = read + length <= expected.size() &&
             std::memcmp(piece.data(), expected.data() + read, static_cast<std::size_t>(length)) == 0;
    }
    read += length;
    if (cancelled()) return cancellation();
  }
}

}  // namespace

Error map_reparse_failure(Error error, const std::filesystem::path& path) {
  // Cancellation, deadline and limit errors of a re-parse must keep their kind, since they say
  // nothing about whether the output is correct.
  if (error.kind != ErrorKind::DecodeFailed) return error;
  return error_new(ErrorKind::ValidationFailed, kTextOperation, path, std::move(error.detail));
}

Result<void> validate_standalone_html(std::string_view page, const std::filesystem::path& path,
                                      const TextBudget& budget) {
  const auto refused = [&] { return validation_failed(path, kUnsafeHtmlOutput); };
  if (page.size() < kHtmlPageHead.size() || !page.starts_with(kHtmlPageHead) ||
      !page.ends_with(kHtmlPageTail)) {
    return refused();
  }
  if (contains_script_tag(page)) return refused();
  // Names of the elements still open, innermost last. The views point into the static table, not
  // into the page.
  std::vector<std::string_view> open;
  std::uint64_t opened = 0;
  std::size_t at = kDoctype.size();
  while (true) {
    const std::size_t lt = page.find('<', at);
    if (lt == std::string_view::npos) break;
    QV_TRY(text_check_deadline(budget, path));
    // Resuming after this position also means that a "<" inside a quoted value is not taken for a
    // new tag.
    const std::size_t gt = tag_end(page, lt);
    if (gt == std::string_view::npos) return refused();
    std::string_view tag = page.substr(lt + 1, gt - lt - 1);
    const bool closing = tag.starts_with('/');
    if (closing) tag.remove_prefix(1);
    tag = trim_unicode_white_space(tag);
    std::size_t name_end = 0;
    while (name_end < tag.size() && !ends_name(tag[name_end])) ++name_end;
    const AllowedElement* element = find_element(tag.substr(0, name_end));
    if (element == nullptr) return refused();
    std::string_view attributes = trim_unicode_white_space(tag.substr(name_end));
    while (attributes.ends_with('/')) attributes.remove_suffix(1);
    attributes = trim_unicode_white_space(attributes);
    if (closing) {
      // Tags must close in strict reverse order: in "<em><strong></em>" the innermost open name is
      // "strong", so "</em>" is refused.
      if (!attributes.empty() || open.empty() || open.back() != element->name) return refused();
      open.pop_back();
    } else {
      if (!attributes_allowed(*element, attributes)) return refused();
      if (!element->is_void) open.push_back(element->name);
      ++opened;
      // Called after the push, so the depth includes the element just opened. A void element
      // raises the total but not the depth.
      QV_TRY(text_check_elements(budget, opened, open.size(), path));
    }
    at = gt + 1;
  }
  if (!open.empty()) return refused();
  return {};
}

Result<void> validate_text_output(int fd, const std::filesystem::path& path,
                                  const TextOutputExpectation& expected) {
  const TextBudget& budget = expected.budget;
  QV_TRY(text_check_deadline(budget, path));
  // The offset may be anywhere after writing, and the comparison reads from the current position.
  // A successful check leaves it at the end of the file.
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(
        error_from_io("rewind text validation", path, IoError::from_errno(errno), true));
  }
  // QV_TRY hands read, limit and cancellation errors to the caller; only a plain false, meaning
  // different bytes, becomes the failure below.
  if (!QV_TRY(file_holds(fd, expected.bytes, text_output_cap(budget), path, budget))) {
    return validation_failed(path, "text output changed after encoding");
  }
  // The file holds exactly these bytes: the checks below read them here.
  const std::string_view text = expected.bytes;
  if (!is_valid_utf8(text)) return validation_failed(path, "output is not UTF-8");
  // Extensions are matched exactly, in lower case and without a dot. Others, "txt" among them, are
  // finished after the byte and UTF-8 checks.
  if (expected.extension == "srt") {
    QV_TRY(check_subtitles(text, SubtitleFormat::Srt, expected, path));
  } else if (expected.extension == "vtt") {
    QV_TRY(check_subtitles(text, SubtitleFormat::Vtt, expected, path));
  } else if (expected.extension == "html") {
    QV_TRY(validate_standalone_html(text, path, budget));
  } else if (expected.extension == "md") {
    QV_TRY(check_literal_markdown(text, path, budget));
  }
  return text_check_deadline(budget, path);
}

}  // namespace quorvanta::core
