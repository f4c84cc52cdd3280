/*
 * Checks a finished EPUB held in memory, in three phases that build on each other. First the
 * archive is unpacked into a map from entry name to text, with sizes, encoding and the mimetype
 * entry tested on the way. Then each XML entry is read through its own handler, which tests the
 * text and records what the container and package document declare in one shared Findings. Last,
 * those findings are compared as a whole. The first problem ends the check, and cancellation and
 * the deadline are polled during the first two phases.
 */
#include "engines/documents/epub_validator.h"

#include <limits>
#include <map>
#include <set>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_members.h"
#include "core/document/document_model.h"
#include "core/document/document_output.h"
#include "core/error/utf8.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

// The depth of the root element is 1, so an element at depth 128 passes and one at 129 is refused.
constexpr std::uint32_t kNestingLimit = 128;

// Holds references to the path and the context, so both must outlive it; validate_epub keeps it as
// a local for the length of one call.
class Check {
 public:
  Check(const std::filesystem::path& path, const EpubCheckContext& context) : path_(path), context_(context) {}

  core::Error invalid(std::string detail) const {
    return core::document_error(ErrorKind::ValidationFailed, path_, std::move(detail));
  }

  // Cancellation is tested first, so it is the answer when the deadline has passed as well. A null
  // flag means that the check cannot be cancelled.
  core::Result<void> interrupted() const {
    if (context_.cancel && context_.cancel->load() == core::CancelState::Requested) {
      return std::unexpected(core::document_error(ErrorKind::Cancelled, path_, "EPUB validation cancelled"));
    }
    if (std::chrono::steady_clock::now() >= context_.deadline) {
      return std::unexpected(core::document_error(ErrorKind::LimitsExceeded, path_, "EPUB validation deadline exceeded"));
    }
    return {};
  }

 private:
  const std::filesystem::path& path_;
  const EpubCheckContext& context_;
};

// The characters XML 1.0 allows. Refused are, for example, 0x0B, the surrogates 0xD800 to 0xDFFF,
// and 0xFFFE.
bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool only_xml_chars(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    // A length of 0 must leave the loop, because the index would otherwise never move.
    if (length == 0 || !xml_char(core::utf8_decode(text, i, length))) return false;
    i += length;
  }
  return true;
}

// Empty text counts as blank too.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Compares the local name only, so a prefix makes no difference. The pointer leads into the
// element's own attribute list and must not be kept beyond the event.
const core::xml::XmlAttribute* attribute(const core::xml::XmlStartElement& element, std::string_view name) {
  for (const core::xml::XmlAttribute& item : element.attributes) {
    if (item.name.local_name == name) return &item;
  }
  return nullptr;
}

// Filled across entries and judged only after the last one, so spine items may name manifest ids
// that are read later.
struct Findings {
  bool container = false;
  bool navigation = false;
  std::set<std::string, std::less<>> manifest;
  std::vector<std::string> spine;
};

// One XML entry's events: the well-formedness rules, and the container and
// package document read on the way.
class EntryHandler final : public core::xml::XmlHandler {
 public:
  // Made anew for each entry, so the root and depth counts start at zero. `entries` must already
  // be complete, because manifest items are looked up in it, and `text` must be the very string
  // given to the reader, because spans index into it.
  EntryHandler(const Check& check, std::string_view name, std::string_view text,
               const std::map<std::string, std::string, std::less<>>& entries, Findings& findings)
      : check_(check), name_(name), text_(text), entries_(entries), findings_(findings) {}

  core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
    QV_TRY(check_.interrupted());
    if (element.depth > kNestingLimit) return std::unexpected(check_.invalid("document XML nesting limit exceeded"));
    if (element.depth == 1) ++roots_;
    // Follows the nesting depth: an element's start sets it to its own depth, and its end sets it
    // to its parent's. It is 0 outside the root.
    open_ = element.depth;
    for (const core::xml::XmlAttribute& item : element.attributes) {
      if (!only_xml_chars(item.value)) return std::unexpected(check_.invalid("invalid document XML attribute"));
    }
    const std::string_view local = element.name.local_name;
    if (name_ == "META-INF/container.xml" && local == "rootfile") {
      if (const auto* full_path = attribute(element, "full-path"); full_path && full_path->value == "OEBPS/content.opf") {
        findings_.container = true;
      }
    }
    if (name_ == "OEBPS/content.opf") QV_TRY(package_element(element));
    return {};
  }

  core::Result<void> end_element(const core::xml::XmlEndElement& element) override {
    open_ = element.depth - 1;
    return {};
  }

  core::Result<void> text(const core::xml::XmlText& text) override {
    // The source bytes are searched because the marker of a CDATA section belongs to the markup,
    // not to the text it yields.
    const std::string_view raw = text_.substr(text.span.offset, text.span.length);
    if (raw.find("<![CDATA[") != std::string_view::npos) {
      return std::unexpected(check_.invalid("unsupported document XML declaration"));
    }
    if (!only_xml_chars(text.text)) return std::unexpected(check_.invalid("invalid document XML text"));
    // Outside the root element, only white space may stand.
    if (open_ == 0 && !blank(text.text)) return std::unexpected(check_.invalid("invalid document XML text"));
    return {};
  }

  // True for exactly one root element that has been closed again; an entry without elements is not
  // complete.
  bool complete() const { return roots_ == 1 && open_ == 0; }

 private:
  // Reads the two package elements that matter here. An "itemref" only records its idref, while an
  // "item" must have an id and an href that leads to an entry of the archive.
  core::Result<void> package_element(const core::xml::XmlStartElement& element) {
    const std::string_view local = element.name.local_name;
    if (local == "itemref") {
      const auto* idref = attribute(element, "idref");
      if (idref == nullptr) return std::unexpected(check_.invalid("spine item without idref"));
      findings_.spine.emplace_back(idref->value);
    } else if (local == "item") {
      const auto* id = attribute(element, "id");
      if (id == nullptr) return std::unexpected(check_.invalid("manifest item without id"));
      const auto* href = attribute(element, "href");
      if (href == nullptr) return std::unexpected(check_.invalid("manifest item without href"));
      const std::string_view target = href->value;
      // The href must be a plain file name next to the package document: "nav.xhtml" is looked up
      // as "OEBPS/nav.xhtml", while "text/a.xhtml" is refused for its slash.
      if (target.find_first_of("/\\:#") != std::string_view::npos ||
          !entries_.contains("OEBPS/" + std::string(target))) {
        return std::unexpected(check_.invalid("manifest item is missing or unsafe"));
      }
      if (const auto* properties = attribute(element, "properties")) {
        std::string_view tokens = properties->value;
        while (!tokens.empty()) {
          const std::size_t start = tokens.find_first_not_of(" \t\r\n");
          if (start == std::string_view::npos) break;
          tokens.remove_prefix(start);
          // For the last token find_first_of returns npos, and the minimum turns that into the
          // rest of the text. "svg nav" yields "svg" and then "nav"; tokens are compared whole, so
          // "xnav" does not count.
          const std::size_t end = std::min(tokens.find_first_of(" \t\r\n"), tokens.size());
          if (tokens.substr(0, end) == "nav") findings_.navigation = target.ends_with(".xhtml");
          tokens.remove_prefix(end);
        }
      }
      if (!findings_.manifest.emplace(id->value).second) {
        return std::unexpected(check_.invalid("duplicate manifest id"));
      }
    }
    return {};
  }

  const Check& check_;
  std::string_view name_;
  std::string_view text_;
  const std::map<std::string, std::string, std::less<>>& entries_;
  Findings& findings_;
  std::uint32_t roots_ = 0;
  std::uint32_t open_ = 0;
};

bool is_xml_entry(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".opf") || name.ends_with(".xhtml") || name.ends_with(".ncx");
}

// Stops at the maximum instead of wrapping, since a wrapped sum would look small and pass a limit
// test. Adding 5 to the maximum less 1 gives the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

core::Result<void> validate_epub(std::string_view bytes, const std::filesystem::path& path,
                                 const EpubCheckContext& context) {
  const Check check(path, context);
  // This bounds the packed file; the sum of the unpacked sizes is held to the same limit below.
  if (bytes.size() > context.byte_limit) return std::unexpected(check.invalid("EPUB exceeds byte limit"));

  // Phase 1: archive and entries.
  core::MemoryDetectionFile file(bytes);
  auto list = core::read_zip_member_records(file, bytes.size(), path, core::zip_unbounded_limits(core::kDocumentOperation));
  if (!list) return std::unexpected(check.invalid(std::move(list).error().detail));
  std::map<std::string, std::string, std::less<>> entries;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < list->members.size(); ++i) {
    QV_TRY(check.interrupted());
    const core::ZipMemberRecord& member = list->members[i];
    // The offset is tested as well as the position in the list, because the first record listed
    // need not be the first in the file.
    if (i == 0 && (member.name != "mimetype" || member.method != core::kZipStored || member.local_header_offset != 0)) {
      return std::unexpected(check.invalid("EPUB mimetype must be first and uncompressed"));
    }
    const std::uint64_t before = total;
    // Added and tested before the entry is unpacked: under a limit of 100, entries of 60 and 50
    // bytes fail at the second one, at 110, without its data being read.
    total = saturating_add(total, member.unpacked_size);
    if (total > context.byte_limit || member.is_directory || member.name.ends_with('/') ||
        member.name.ends_with('\\')) {
      return std::unexpected(check.invalid("EPUB expanded byte limit exceeded"));
    }
    (void)before;  // the recorded size bounds the read: the reader refuses data that differs from it
    auto data = core::read_zip_member_data(file, *list, member, path, core::kDocumentOperation);
    if (!data) return std::unexpected(check.invalid(std::move(data).error().detail));
    if (const auto fault = core::find_utf8_fault(*data)) {
      return std::unexpected(check.invalid(core::utf8_fault_text(*fault)));
    }
    // The map would silently keep the first of two entries with the same name, so the failed
    // insert is made an error.
    if (!entries.emplace(member.name, std::move(*data)).second) {
      return std::unexpected(check.invalid("duplicate EPUB entry"));
    }
  }
  const auto mimetype = entries.find("mimetype");
  // The content must match byte for byte, so even a final line break is refused. An archive
  // without entries also ends here.
  if (mimetype == entries.end() || mimetype->second != "application/epub+zip") {
    return std::unexpected(check.invalid("invalid EPUB mimetype"));
  }

  // Phase 2: XML entries, in name order.
  Findings findings;
  core::xml::XmlReaderOptions options;
  // One level above the handler's limit, to let the handler's own test answer first. A depth
  // failure from the reader is given the same text below.
  options.limits.depth = kNestingLimit + 1;
  // The unpacked total is already bounded by phase 1, so the reader's own byte limits are raised
  // out of the way.
  options.limits.input_bytes = std::numeric_limits<std::uint64_t>::max();
  options.limits.content_bytes = std::numeric_limits<std::uint64_t>::max();
  for (const auto& [name, text] : entries) {
    if (!is_xml_entry(name)) continue;
    EntryHandler handler(check, name, text, entries, findings);
    const core::xml::XmlResult read = core::xml::read_xml(text, options, handler);
    if (!read) {
      const core::xml::XmlFailure& failure = read.error();
      // The handler's error is passed on unchanged, so a cancelled check stays Cancelled and is
      // not reported as an invalid book.
      if (failure.kind == core::xml::XmlFailure::Kind::Handler && failure.handler_error) {
        return std::unexpected(*failure.handler_error);
      }
      if (failure.kind == core::xml::XmlFailure::Kind::Limit && failure.limit == core::xml::XmlLimit::Depth) {
        return std::unexpected(check.invalid("document XML nesting limit exceeded"));
      }
      // Recognized by the reader's exact wording; if that changed, the failure would fall through
      // to the general text at the end.
      if (failure.description == "document type declarations are not allowed") {
        return std::unexpected(check.invalid("unsupported document XML declaration"));
      }
      // A syntax failure at the very end of the text, with the root not closed, means that the
      // entry was cut short.
      if (failure.kind == core::xml::XmlFailure::Kind::Syntax && !handler.complete() &&
          failure.offset >= text.size()) {
        return std::unexpected(check.invalid("incomplete document XML root"));
      }
      return std::unexpected(check.invalid(core::xml::xml_failure_text(failure)));
    }
    if (!handler.complete()) return std::unexpected(check.invalid("incomplete document XML root"));
  }

  // Phase 3: structure.
  bool spine_known = !findings.spine.empty();
  // An empty spine has already made this false. Otherwise, one idref without a manifest id is
  // enough to fail the book.
  for (const std::string& idref : findings.spine) spine_known = spine_known && findings.manifest.contains(idref);
  if (!findings.container || !findings.navigation || findings.manifest.empty() || !spine_known) {
    return std::unexpected(check.invalid("incomplete EPUB container, navigation, manifest or spine"));
  }
  return {};
}

// The intake limits and the progress callback are not used; the context given at construction sets
// the bounds. With a byte limit at the 64-bit maximum, the added byte saturates, so the read limit
// does not wrap to 0.
core::Result<void> EpubValidator::validate(int fd, const std::filesystem::path& path, const core::IntakeLimits&,
                                           const core::ValidationProgress&) const {
  // One byte more than the limit, so that an oversized book gets the
  // validator's own text.
  const std::uint64_t read_limit = saturating_add(context_.byte_limit, 1);
  const std::string bytes = QV_TRY(core::read_document_limited(fd, read_limit, path));
  return validate_epub(bytes, path, context_);
}

}  // namespace quorvanta::engines::documents
