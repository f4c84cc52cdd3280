/*
 * Finds elements by streaming through a part and builds changed text by copying around their byte
 * spans. Scanner records the elements a selection picks, while Visiting hands the tags to a
 * caller's visitor; both keep their own failure, which is looked at before the reader's result.
 * edit_office_xml_path scans one level, recurses into the content it found and splices the result
 * back, or wraps new content when the level is absent. Offsets belong to the exact text that was
 * scanned, so records are stale once that text has been edited.
 */
#include "engines/documents/office_pdf/fonts/office_xml.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "core/error/utf8.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::documents::office_fonts {

namespace {

namespace xml = core::xml;
using core::dochelper::doc_helper_failure;

// Fragment mode is needed because edit_office_xml_path scans the inside of an element, which may
// hold several top-level elements or none. Such a slice can also use prefixes declared outside it,
// so namespace handling is off.
xml::XmlReaderOptions scan_options(bool attribute_spans) {
  xml::XmlReaderOptions options;
  options.namespaces = false;
  options.fragment = true;
  options.attribute_spans = attribute_spans;
  options.text = false;
  constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  // The scan counts nesting itself, so that the 257th level fails with its
  // own text; the other limits are the caller's (the part's byte budget).
  options.limits.depth = kOfficeXmlMaxDepth + 1;
  options.limits.input_bytes = kNone;
  options.limits.nodes = kNone;
  options.limits.attributes = kNone;
  options.limits.content_bytes = kNone;
  return options;
}

// Turns reader events into records with three stacks: stack_ has the names shown to the selection,
// open_ a slot for each open element that is not self-closing, and pending_ the selected elements
// whose end is still to come. With a self-closing b inside a and both selected, b is recorded at
// its start and a at its end, so b comes first.
class Scanner final : public xml::XmlHandler {
 public:
  Scanner(std::string_view text, const OfficeXmlSelection& select, std::string_view child,
          const DocHelperRequest& request)
      : text_(text), select_(select), child_(child), request_(request) {}

  std::optional<Failure> failure;
  std::vector<OfficeXmlElement> records;

  core::Result<void> start_element(const xml::XmlStartElement& e) override {
    if (!check_count()) return stop();
    if (depth_ >= kOfficeXmlMaxDepth) {
      failure = doc_helper_failure(request_, "resourceLimit", kNestingLimitText);
      return stop();
    }
    // Strings are assigned over instead of being freed, so entries from depth_ onwards are
    // leftovers and must not be read as open elements.
    if (stack_.size() <= depth_) stack_.emplace_back();
    stack_[depth_].assign(xml_local_name(e.name.local_name));
    ++depth_;
    // open_ still ends with the parent here, because this element is pushed further down. The flag
    // is thus set by direct children, self-closing ones included, and not by deeper descendants.
    if (!child_.empty() && !open_.empty() && open_.back() >= 0 && stack_[depth_ - 1] == child_) {
      pending_[static_cast<std::size_t>(open_.back())].has_child = true;
    }
    const std::size_t begin = e.span.offset;
    const std::size_t end = e.span.offset + e.span.length;
    const bool self_closing = e.span.length >= 3 && text_[end - 2] == '/';
    const bool selected = select_(std::span<const std::string>(stack_.data(), depth_));
    if (!selected) {
      // A self-closing element gets no slot, since end_element returns before popping open_ when
      // the end has a zero-length span.
      if (!self_closing) open_.push_back(-1);
      return {};
    }
    OfficeXmlElement element;
    // Drops the opening bracket and the one or two closing characters: a self-closing tag with a
    // one-letter name spans 4, and 4 - 3 leaves the name.
    element.start_tag.assign(text_.substr(begin + 1, e.span.length - (self_closing ? 3 : 2)));
    element.name_len = e.name.local_name.size();
    element.element_start = begin;
    element.content_start = end;
    element.self_closing = self_closing;
    element.attributes.reserve(e.attributes.size());
    // Value spans are worked out for the selected elements only.
    xml::xml_attribute_value_spans(e.raw, e.span.offset, spans_);
    for (std::size_t i = 0; i < e.attributes.size(); ++i) {
      const xml::XmlAttribute& a = e.attributes[i];
      const xml::XmlSpan span = i < spans_.size() ? spans_[i] : xml::XmlSpan{};
      element.attributes.push_back(
          OfficeXmlAttribute{std::string(a.name.local_name), std::string(a.value), span.offset, span.offset + span.length});
    }
    if (self_closing) {
      // The content is an empty range after the tag. Text written there would land outside the
      // element, which is why element_content_edit rebuilds the tag.
      element.element_end = end;
      element.content_end = end;
      records.push_back(std::move(element));
    } else {
      open_.push_back(static_cast<long>(pending_.size()));
      pending_.push_back(std::move(element));
    }
    return {};
  }

  core::Result<void> end_element(const xml::XmlEndElement& e) override {
    if (!check_count()) return stop();
    // This also runs for self-closing elements, because start_element raised depth_ for them too.
    if (depth_ > 0) --depth_;
    if (e.span.length == 0) return {};  // the end of a self-closing element
    // Elements close innermost first, so a slot other than -1 belongs to the last entry of
    // pending_.
    const long slot = open_.back();
    open_.pop_back();
    if (slot < 0) return {};
    OfficeXmlElement element = std::move(pending_.back());
    pending_.pop_back();
    element.content_end = e.span.offset;
    element.element_end = e.span.offset + e.span.length;
    records.push_back(std::move(element));
    return {};
  }

  core::Result<void> text(const xml::XmlText&) override { return check_count() ? core::Result<void>{} : stop(); }
  core::Result<void> comment(const xml::XmlComment&) override {
    return check_count() ? core::Result<void>{} : stop();
  }
  core::Result<void> processing_instruction(const xml::XmlProcessingInstruction&) override {
    return check_count() ? core::Result<void>{} : stop();
  }

  // Looks at the records already stored, so record 65537 is noticed at the next event. When no
  // event follows, the call after the read in scan_office_xml_elements catches it.
  bool check_count() {
    if (records.size() <= kOfficeXmlMaxElements) return true;
    failure = doc_helper_failure(request_, "resourceLimit", kElementLimitText);
    return false;
  }

 private:
  // The empty error just halts the reader. The caller's text is in failure, which must be set
  // before this is returned.
  static core::Result<void> stop() {
    return std::unexpected(core::Error{});
  }

  std::string_view text_;
  const OfficeXmlSelection& select_;
  std::string_view child_;
  const DocHelperRequest& request_;
  std::vector<std::string> stack_;  // reused strings; the first depth_ are open
  std::size_t depth_ = 0;
  std::vector<long> open_;  // per open element: its index in pending_, or -1
  std::vector<OfficeXmlElement> pending_;
  std::vector<xml::XmlSpan> spans_;
};

class Visiting final : public xml::XmlHandler {
 public:
  Visiting(std::string_view text, OfficeXmlVisitor& visitor) : text_(text), visitor_(visitor) {}
  std::optional<Failure> failure;

  core::Result<void> start_element(const xml::XmlStartElement& e) override {
    const bool self_closing = e.span.length >= 3 && text_[e.span.offset + e.span.length - 2] == '/';
    // The vector and its strings are reused for the next tag, so a visitor must copy what it wants
    // to keep after start() returns.
    attributes_.resize(e.attributes.size());
    for (std::size_t i = 0; i < e.attributes.size(); ++i) {
      const xml::XmlAttribute& a = e.attributes[i];
      attributes_[i].name.assign(a.name.local_name);
      attributes_[i].value.assign(a.value);
      attributes_[i].value_start = a.value_span.offset;
      attributes_[i].value_end = a.value_span.offset + a.value_span.length;
    }
    return pass(visitor_.start(e.name.local_name, attributes_, self_closing));
  }
  core::Result<void> end_element(const xml::XmlEndElement& e) override {
    if (e.span.length == 0) return {};
    return pass(visitor_.end());
  }

 private:
  core::Result<void> pass(OfficeResult<void> result) {
    if (result) return {};
    failure = std::move(result.error());
    return std::unexpected(core::Error{});
  }
  std::string_view text_;
  OfficeXmlVisitor& visitor_;
  std::vector<OfficeXmlAttribute> attributes_;
};

// A refused DOCTYPE is recognised by the reader's description and gets a fixed text; other reader
// errors keep their own wording.
Failure read_failure(const xml::XmlFailure& failure, const DocHelperRequest& request) {
  if (failure.description == xml::kXmlDoctypeRefused) return doc_helper_failure(request, "decode", kDtdText);
  return doc_helper_failure(request, "decode", xml::xml_failure_text(failure));
}

// The bytes must be known to hold a fault, because the search result is dereferenced without a
// test.
Failure invalid_utf8(const DocHelperRequest& request, std::string_view bytes) {
  const auto fault = core::find_utf8_fault(bytes);
  return doc_helper_failure(request, "decode", core::utf8_fault_text(*fault));
}

}  // namespace

// The name a:b:c gives b:c here and c from path_local_name. A name without a colon comes back
// whole, and the result views the argument's memory.
std::string_view xml_local_name(std::string_view qualified) {
  const std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view path_local_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

OfficeResult<std::vector<OfficeXmlElement>> scan_office_xml_elements(std::string_view text,
                                                                     const OfficeXmlSelection& select,
                                                                     const DocHelperRequest& request) {
  return scan_office_xml_elements(text, select, {}, request);
}

OfficeResult<std::vector<OfficeXmlElement>> scan_office_xml_elements(std::string_view text,
                                                                     const OfficeXmlSelection& select,
                                                                     std::string_view child,
                                                                     const DocHelperRequest& request) {
  Scanner scanner(text, select, child, request);
  const xml::XmlResult read = xml::read_xml(text, scan_options(false), scanner);
  // The scanner's failure goes first, since a stopped read also reports an error and would hide
  // the limit text.
  if (scanner.failure) return std::unexpected(*scanner.failure);
  if (!read) return std::unexpected(read_failure(read.error(), request));
  if (!scanner.check_count()) return std::unexpected(*scanner.failure);
  return std::move(scanner.records);
}

OfficeResult<void> visit_office_xml(std::string_view text, OfficeXmlVisitor& visitor,
                                    const DocHelperRequest& request) {
  Visiting visiting(text, visitor);
  const xml::XmlResult read = xml::read_xml(text, scan_options(true), visiting);
  if (visiting.failure) return std::unexpected(std::move(*visiting.failure));
  if (!read) return std::unexpected(read_failure(read.error(), request));
  return {};
}

OfficeXmlSelection top_level_named(std::string_view local_name) {
  // The lambda owns its copy of the name, so the selection may outlive the caller's string. Size 1
  // means the outermost level of the scanned text, however deep that slice lies in the part.
  return [name = std::string(path_local_name(local_name))](std::span<const std::string> stack) {
    return stack.size() == 1 && stack.back() == name;
  };
}

// Declaring the prefix on the element itself lets it resolve even where the surrounding text does
// not bind it. Names with other prefixes get no declaration and depend on where they are put.
std::string wrap_office_xml_element(std::string_view qualified_name, std::string_view content) {
  const std::string_view prefix = qualified_name.substr(0, qualified_name.find(':'));
  std::string_view ns;
  if (prefix == "a") ns = kDrawingmlNamespace;
  if (prefix == "p") ns = kPresentationmlNamespace;
  if (prefix == "w") ns = kWordprocessingmlNamespace;
  std::string out;
  // The 16 covers the fixed characters: 5 for brackets and slash, and 11 for a declaration with a
  // one-letter prefix.
  out.reserve(content.size() + 2 * qualified_name.size() + ns.size() + 16);
  out.append("<").append(qualified_name);
  if (!ns.empty()) out.append(" xmlns:").append(prefix).append("=\"").append(ns).append("\"");
  out.append(">").append(content).append("</").append(qualified_name).append(">");
  return out;
}

OfficeXmlEdit element_content_edit(std::string_view text, const OfficeXmlElement& element,
                                   std::string_view new_content) {
  if (!element.self_closing) {
    return OfficeXmlEdit{element.content_start, element.content_end, std::string(new_content)};
  }
  // There is no content range to write into, so the whole element is replaced. Cutting the last
  // two characters keeps the name and attributes; a bracket, the content and an end tag follow.
  std::string replacement(text.substr(element.element_start, element.element_end - 2 - element.element_start));
  replacement.append(">").append(new_content).append("</").append(element.qualified_name()).append(">");
  return OfficeXmlEdit{element.element_start, element.element_end, std::move(replacement)};
}

std::string replace_element_content(std::string_view text, const OfficeXmlElement& element,
                                    std::string_view new_content) {
  const OfficeXmlEdit edit = element_content_edit(text, element, new_content);
  std::string out;
  out.reserve(text.size() - (edit.end - edit.start) + edit.replacement.size());
  out.append(text.substr(0, edit.start)).append(edit.replacement).append(text.substr(edit.end));
  return out;
}

OfficeResult<std::string> apply_office_xml_edits(std::string_view text, std::vector<OfficeXmlEdit> edits,
                                                 const DocHelperRequest& request) {
  // Stable sorting keeps several insertions at one offset in the order given.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const OfficeXmlEdit& a, const OfficeXmlEdit& b) { return a.start < b.start; });
  std::size_t added = 0;
  for (const OfficeXmlEdit& e : edits) added += e.replacement.size();
  std::string out;
  out.reserve(text.size() + added);
  std::size_t cursor = 0;
  for (const OfficeXmlEdit& e : edits) {
    // Edits may touch: after one over 2 to 5, a start of 5 passes and a start of 4 fails. At equal
    // starts an insertion must be given before a replacement, which moves cursor past the shared
    // start.
    if (e.start < cursor) return std::unexpected(doc_helper_failure(request, "decode", kOverlapText));
    out.append(text.substr(cursor, e.start - cursor)).append(e.replacement);
    cursor = e.end;
  }
  out.append(text.substr(cursor));
  return out;
}

OfficeResult<std::string> edit_office_xml_path(std::string_view text, std::span<const std::string_view> path,
                                               const OfficeLeafAction& leaf, const DocHelperRequest& request) {
  if (path.empty()) return leaf(text);
  auto found = scan_office_xml_elements(text, top_level_named(path.front()), request);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!found->empty()) {
    const OfficeXmlElement& element = found->back();
    const std::string_view content =
        text.substr(element.content_start, element.content_end - element.content_start);
    auto inner = edit_office_xml_path(content, path.subspan(1), leaf, request);
    if (!inner) return inner;
    // Returning the text untouched keeps a self-closing element from being expanded for no change.
    if (*inner == content) return std::string(text);
    return replace_element_content(text, element, *inner);
  }
  // Empty text makes the recursion create the remaining levels from the inside out. For the path
  // a:x, a:y the leaf's result is wrapped in a:y, then in a:x, and appended after the existing
  // text.
  auto created = edit_office_xml_path({}, path.subspan(1), leaf, request);
  if (!created) return created;
  if (core::find_utf8_fault(*created)) return std::unexpected(invalid_utf8(request, *created));
  std::string out(text);
  out.append(wrap_office_xml_element(path.front(), *created));
  return out;
}

// No check is made for an earlier copy of the snippet, so applying the action twice adds it twice.
OfficeLeafAction append_snippet(std::string snippet) {
  return [snippet = std::move(snippet)](std::string_view content) -> OfficeResult<std::string> {
    std::string out(content);
    out.append(snippet);
    return out;
  };
}

}  // namespace quorvanta::documents::office_fonts
