/*
 * Estimates how many pictures and links of an EPUB did not reach the Markdown: it counts them in
 * the chapters and takes off one for each picture or link the Markdown holds. The path runs from
 * the container file to the package file, from its spine and manifest to the chapter names, and
 * through the chapters in spine order. One EpubParts object serves every read, so all parts draw
 * on a single byte budget. A failure on the way ends the scan, except a chapter that is not
 * well-formed, which gives a note instead.
 */
#include "engines/documents/helper/to_markdown/epub_omissions.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "core/detect/detection_file.h"
#include "core/detect/zip_entry_reader.h"
#include "core/error/utf8.h"
#include "core/textconv/markdown_events.h"

namespace quorvanta::engines::documents {

namespace {

using core::dochelper::doc_helper_failure;

// Needed because the XML is read with namespaces off, so names keep their prefix: "opf:item" gives
// "item".
std::string_view local_name(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Stays at the largest value instead of wrapping to 0.
void saturating_add(std::uint64_t& counter) {
  if (counter != UINT64_MAX) ++counter;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The ZIP archive and the byte budget that every part read shares.
class EpubParts {
 public:
  EpubParts(std::string_view bytes, const DocHelperRequest& request) : file_(bytes), request_(request) {}

  // Has to succeed before read is called, because read uses reader_ without a check.
  std::expected<void, Failure> open(std::uint64_t size) {
    auto reader = core::ZipArchiveReader::open(file_, size, request_.input_path,
                                               core::zip_unbounded_limits("read EPUB package"));
    if (!reader) return std::unexpected(doc_helper_failure(request_, "invalidEpub", reader.error()));
    if (reader->entry_count() > kEpubScanEntryLimit) {
      return std::unexpected(doc_helper_failure(request_, "resourceLimit", "EPUB omission scan entry limit exceeded"));
    }
    reader_.emplace(std::move(*reader));
    return {};
  }

  std::expected<std::string, Failure> read(std::string_view name) {
    std::optional<std::size_t> index;
    // Names are compared byte for byte, letter case included, and the first of several entries
    // with the same name wins.
    for (std::size_t i = 0; i < reader_->entry_count(); ++i) {
      if (reader_->entry(i).raw_name == name) {
        index = i;
        break;
      }
    }
    if (!index) {
      return std::unexpected(doc_helper_failure(request_, "invalidEpub", "ZIP entry not found: " + std::string(name)));
    }
    auto stream = reader_->open_data(*index);
    if (!stream) return std::unexpected(doc_helper_failure(request_, "invalidEpub", stream.error()));
    // The size the archive declares is tested before anything is unpacked. The loop below counts
    // the real bytes as well, since a declared size may be too low.
    if (reader_->entry(*index).unpacked_size > budget_) return byte_limit();
    std::string content;
    char buffer[32 * 1024];
    // Reads at most one byte past the budget: with 10 bytes left, 10 pass and an 11th leads to the
    // limit failure.
    while (content.size() <= budget_) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(sizeof buffer, budget_ + 1 - content.size()));
      auto got = stream->read(std::span<char>(buffer, want));
      if (!got) return std::unexpected(doc_helper_failure(request_, "io", got.error()));
      if (*got == 0) break;
      content.append(buffer, *got);
    }
    if (content.size() > budget_) return byte_limit();
    budget_ -= content.size();
    return content;
  }

 private:
  std::unexpected<Failure> byte_limit() const {
    return std::unexpected(doc_helper_failure(request_, "resourceLimit", "EPUB omission scan byte limit exceeded"));
  }

  core::MemoryDetectionFile file_;
  const DocHelperRequest& request_;
  std::optional<core::ZipArchiveReader> reader_;
  std::uint64_t budget_ = kEpubScanByteBudget;
};

core::xml::XmlReaderOptions epub_xml_options() {
  core::xml::XmlReaderOptions options;
  // Prefixes are matched as written; an XHTML chapter's DOCTYPE is passed.
  options.namespaces = false;
  options.doctype = core::xml::XmlDoctype::InternalEntities;
  options.text = false;
  options.limits.input_bytes = kEpubScanByteBudget;
  return options;
}

// Runs `visit` on every start element of `document`; its Failure, or the
// reader's, ends the read. With `malformed` given, the reader's refusal of a
// document that is not well-formed is left there instead; its limits still
// end the read.
template <class Visit>
std::expected<void, Failure> each_element(std::string_view document, const DocHelperRequest& request, Visit visit,
                                          std::optional<std::string>* malformed = nullptr) {
  struct Handler : core::xml::XmlHandler {
    Visit& visit;
    std::optional<Failure> failure;
    explicit Handler(Visit& v) : visit(v) {}
    core::Result<void> start_element(const core::xml::XmlStartElement& element) override {
      auto done = visit(element);
      if (done) return {};
      // The reader's interface carries only a core error, so the visitor's Failure is kept here,
      // and the error returned next serves just to stop the read.
      failure = std::move(done).error();
      return std::unexpected(core::error_new(core::ErrorKind::UnsupportedInput, "scan EPUB part", {}, "stopped"));
    }
  } handler(visit);
  auto read = core::xml::read_xml(document, epub_xml_options(), handler);
  // Tested before read, which in this case holds just that stopping error.
  if (handler.failure) return std::unexpected(std::move(*handler.failure));
  if (!read && malformed != nullptr && read.error().kind == core::xml::XmlFailure::Kind::Syntax) {
    *malformed = core::xml::xml_failure_text(read.error());
    // The elements before the fault have been visited by now, so the caller has to undo what they
    // added.
    return {};
  }
  if (!read) return std::unexpected(doc_helper_failure(request, "invalidXml", core::xml::xml_failure_text(read.error())));
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, Failure> epub_xml_attribute(const core::xml::XmlStartElement& element,
                                                                      std::string_view qualified_name,
                                                                      const DocHelperRequest&) {
  // The reader has refused malformed attribute lists and bad entities
  // before the element is handed over; its values are unescaped.
  const core::xml::XmlAttribute* attribute = core::xml::find_xml_attribute(element, qualified_name);
  // An absent attribute is an empty optional, while one written as "" is an optional holding an
  // empty string; the link count relies on the difference.
  if (attribute == nullptr) return std::optional<std::string>();
  return std::optional<std::string>(std::string(attribute->value));
}

std::expected<std::string, Failure> resolve_epub_part(std::string_view base_part, std::string_view href,
                                                      const DocHelperRequest& request) {
  // npos is the largest value, so min finds whichever mark comes first and, with neither present,
  // keeps the whole href: "ch1.xhtml#s2" gives "ch1.xhtml".
  href = href.substr(0, std::min(href.find('?'), href.find('#')));
  std::string decoded;
  decoded.reserve(href.size());
  for (std::size_t i = 0; i < href.size(); ++i) {
    if (href[i] != '%') {
      decoded.push_back(href[i]);
      continue;
    }
    const int high = i + 1 < href.size() ? hex_value(href[i + 1]) : -1;
    const int low = i + 2 < href.size() ? hex_value(href[i + 2]) : -1;
    // %41 gives 4 * 16 + 1 = 65, the letter A; an escape cut short, such as "%4" at the end, has
    // no low digit and is refused.
    if (high < 0 || low < 0) return std::unexpected(doc_helper_failure(request, "invalidEpub", "Invalid EPUB part URI"));
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (auto fault = core::find_utf8_fault(decoded)) {
    return std::unexpected(doc_helper_failure(request, "invalidEpub", core::utf8_fault_text(*fault)));
  }
  // Tested on the decoded text, so that a leading slash written as %2F counts like a plain one.
  // The length 3 is given because the set begins with a NUL, which would end a plain C string.
  if (decoded.starts_with('/') || decoded.find_first_of(std::string_view("\0\\:", 3)) != std::string::npos) {
    return std::unexpected(doc_helper_failure(request, "invalidEpub", "Invalid EPUB part path"));
  }
  std::vector<std::string_view> stack;
  const auto split = [](std::string_view text, auto&& each) {
    std::size_t start = 0;
    while (start <= text.size()) {
      const auto slash = std::min(text.find('/', start), text.size());
      each(text.substr(start, slash - start));
      start = slash + 1;
    }
  };
  // The href is relative to the folder of the part that names it: base "OEBPS/content.opf" leaves
  // "OEBPS" on the stack, and "text/../ch1.xhtml" then pushes text, pops it and ends as
  // "OEBPS/ch1.xhtml".
  const auto folder_end = base_part.rfind('/');
  if (folder_end != std::string_view::npos) {
    split(base_part.substr(0, folder_end), [&](std::string_view segment) {
      if (!segment.empty()) stack.push_back(segment);
    });
  }
  bool escapes = false;
  split(decoded, [&](std::string_view segment) {
    if (escapes || segment.empty() || segment == ".") return;
    if (segment == "..") {
      // With nothing left to pop, the path would climb above the package root. The lambda cannot
      // return from the outer function, so it sets a flag that makes it pass over the remaining
      // segments.
      if (stack.empty()) {
        escapes = true;
        return;
      }
      stack.pop_back();
      return;
    }
    stack.push_back(segment);
  });
  if (escapes) return std::unexpected(doc_helper_failure(request, "invalidEpub", "EPUB part escapes package"));
  std::string joined;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) joined.push_back('/');
    joined.append(stack[i]);
  }
  return joined;
}

std::expected<Omissions, Failure> scan_epub_omissions(std::string_view bytes, std::string_view markdown,
                                                      const DocHelperRequest& request, std::vector<std::string>& notes) {
  EpubParts parts(bytes, request);
  if (auto opened = parts.open(bytes.size()); !opened) return std::unexpected(std::move(opened).error());

  auto container = parts.read("META-INF/container.xml");
  if (!container) return std::unexpected(std::move(container).error());
  std::optional<std::string> package_path;
  auto rootfiles = each_element(*container, request, [&](const core::xml::XmlStartElement& element)
                                                         -> std::expected<void, Failure> {
    // The first rootfile with a full-path wins; one without it leaves package_path empty, so the
    // next is tried.
    if (package_path || local_name(element.name.local_name) != "rootfile") return {};
    auto path = epub_xml_attribute(element, "full-path", request);
    if (!path) return std::unexpected(std::move(path).error());
    package_path = std::move(*path);
    return {};
  });
  if (!rootfiles) return std::unexpected(std::move(rootfiles).error());
  if (!package_path) return std::unexpected(doc_helper_failure(request, "invalidEpub", "Missing EPUB package"));

  auto package_part = resolve_epub_part("", *package_path, request);
  if (!package_part) return std::unexpected(std::move(package_part).error());
  auto package = parts.read(*package_part);
  if (!package) return std::unexpected(std::move(package).error());
  std::map<std::string, std::string, std::less<>> manifest;
  std::vector<std::string> spine;
  auto listed = each_element(*package, request, [&](const core::xml::XmlStartElement& element)
                                                    -> std::expected<void, Failure> {
    const std::string_view name = local_name(element.name.local_name);
    if (name == "itemref") {
      auto idref = epub_xml_attribute(element, "idref", request);
      if (!idref) return std::unexpected(std::move(idref).error());
      if (*idref) spine.push_back(std::move(**idref));
    } else if (name == "item") {
      auto id = epub_xml_attribute(element, "id", request);
      if (!id) return std::unexpected(std::move(id).error());
      auto href = epub_xml_attribute(element, "href", request);
      if (!href) return std::unexpected(std::move(href).error());
      // Of several items with the same id the last one stands. An item lacking id or href is left
      // out, and a spine entry that names it fails later as missing.
      if (*id && *href) manifest.insert_or_assign(std::move(**id), std::move(**href));
    }
    return {};
  });
  if (!listed) return std::unexpected(std::move(listed).error());

  Omissions omissions;
  // Matched only after the whole package is read, so it does not matter whether manifest or spine
  // comes first in it.
  for (const std::string& idref : spine) {
    const auto item = manifest.find(idref);
    if (item == manifest.end()) return std::unexpected(doc_helper_failure(request, "invalidEpub", "Missing EPUB spine item"));
    auto chapter_part = resolve_epub_part(*package_part, item->second, request);
    if (!chapter_part) return std::unexpected(std::move(chapter_part).error());
    auto chapter = parts.read(*chapter_part);
    if (!chapter) return std::unexpected(std::move(chapter).error());
    // pandoc reads a chapter that is not well-formed as HTML; its count
    // would be a guess, so the note says so and names it.
    std::optional<std::string> malformed;
    // Kept so that a chapter found malformed halfway can give back the counts it had added.
    const Omissions before = omissions;
    auto counted = each_element(*chapter, request, [&](const core::xml::XmlStartElement& element)
                                                       -> std::expected<void, Failure> {
      const std::string_view name = local_name(element.name.local_name);
      // The second name takes in SVG pictures, whose element is image.
      if (name == "img" || name == "image") {
        saturating_add(omissions.images);
      } else if (name == "a" || name == "area") {
        auto href = epub_xml_attribute(element, "href", request);
        if (!href) return std::unexpected(std::move(href).error());
        auto xlink = epub_xml_attribute(element, "xlink:href", request);
        if (!xlink) return std::unexpected(std::move(xlink).error());
        // An href that is present decides alone, even when empty; xlink:href counts only when href
        // is absent. An element with neither, such as a bare anchor target, is no link.
        const bool counts = *href ? !(*href)->empty() : (*xlink && !(*xlink)->empty());
        if (counts) saturating_add(omissions.links);
      }
      return {};
    }, &malformed);
    if (!counted) return std::unexpected(std::move(counted).error());
    if (malformed) {
      omissions = before;
      notes.push_back(fmt::format("The chapter {} is not well-formed ({}); it was read as HTML, and the pictures "
                                  "and links it left out are not counted",
                                  *chapter_part, *malformed));
    }
  }

  core::TextBudget budget;
  budget.intake_limits.max_decode_alloc_bytes = 1ULL << 30;
  budget.remaining = std::chrono::nanoseconds::max();
  core::MarkdownOptions options{.tables = true, .strikethrough = true, .tasklists = true, .footnotes = true};
  auto events = core::MarkdownEvents::parse(markdown, {}, budget, options);
  if (!events) return std::unexpected(doc_helper_failure(request, "malformed", events.error()));
  core::MarkdownEvent event;
  while (events->next(event)) {
    if (event.kind != core::MarkdownEventKind::Start) continue;
    // Matching is by number, not by target: 5 pictures in the chapters and 3 in the Markdown leave
    // 2. The test for more than 0 keeps a Markdown with more of them than the chapters from
    // wrapping the unsigned count.
    if (event.element == core::MarkdownElement::Image && omissions.images > 0) --omissions.images;
    if (event.element == core::MarkdownElement::Link && omissions.links > 0) --omissions.links;
  }
  return omissions;
}

}  // namespace quorvanta::engines::documents
