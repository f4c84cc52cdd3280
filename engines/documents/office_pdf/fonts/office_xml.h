// Bounded editing of Office XML parts by splicing bytes: a pull scan that
// finds elements with their byte spans, edits that replace spans, and a path
// editor that walks down a chain of element names to a leaf action. No tree
// is built and nothing is serialised again, so every byte that is not meant
// to change stays as it was.
//
// Names are matched by local name (the part after the first colon of a name
// read from the text, after the last colon of a name a caller gives). All
// failures are the request's doc_helper_failure. Pure functions; safe on any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dochelper/doc_helper_protocol.h"

namespace quorvanta::documents::office_fonts {

using core::dochelper::DocHelperRequest;
using core::dochelper::Failure;

template <class T>
using OfficeResult = std::expected<T, Failure>;

// The ECMA-376 transitional namespaces that created elements declare.
inline constexpr std::string_view kDrawingmlNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kPresentationmlNamespace =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view kWordprocessingmlNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kSpreadsheetmlNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kOfficeDocumentRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline constexpr std::size_t kOfficeXmlMaxDepth = 256;
inline constexpr std::size_t kOfficeXmlMaxElements = 65536;

inline constexpr std::string_view kNestingLimitText = "Office font XML nesting limit exceeded";
inline constexpr std::string_view kElementLimitText = "Office font element limit exceeded";
inline constexpr std::string_view kDtdText = "Office font XML must not contain a DTD";
inline constexpr std::string_view kOverlapText = "Overlapping Office font elements";

// The local name of a name read from a text: after its first colon.
std::string_view xml_local_name(std::string_view qualified);
// The local name of a name a caller gives: after its last colon.
std::string_view path_local_name(std::string_view qualified);

// One attribute of a scanned element: its qualified name as written, its
// value unescaped, and the value as written (between its quotes) as offsets
// into the scanned text.
struct OfficeXmlAttribute {
  std::string name;
  std::string value;
  std::size_t value_start = 0;
  std::size_t value_end = 0;
};

struct OfficeXmlElement {
  std::string start_tag;  // between '<' and the closing '>' or "/>"
  std::size_t name_len = 0;
  std::size_t element_start = 0;
  std::size_t element_end = 0;
  std::size_t content_start = 0;
  std::size_t content_end = 0;
  bool self_closing = false;
  std::vector<OfficeXmlAttribute> attributes;  // document order
  // Whether the content holds a top-level element of the local name the
  // scan was asked about (see scan_office_xml_elements).
  bool has_child = false;

  std::string_view qualified_name() const { return std::string_view(start_tag).substr(0, name_len); }
};

struct OfficeXmlEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string replacement;
};

// Decides on an element from the local names of the open elements, its own
// on top.
using OfficeXmlSelection = std::function<bool(std::span<const std::string> stack)>;

// The selected elements in the order in which they end. The whole text is
// always read: at most 256 open elements, at most 65536 selected elements, no
// document type declaration.
OfficeResult<std::vector<OfficeXmlElement>> scan_office_xml_elements(std::string_view text,
                                                                     const OfficeXmlSelection& select,
                                                                     const DocHelperRequest& request);

// The same, also noting for each selected element whether its content holds
// a top-level element whose local name is `child`: what a scan of the
// content for that name would find, in the one pass over the text.
OfficeResult<std::vector<OfficeXmlElement>> scan_office_xml_elements(std::string_view text,
                                                                     const OfficeXmlSelection& select,
                                                                     std::string_view child,
                                                                     const DocHelperRequest& request);

// Top-level elements whose local name is `local_name`.
OfficeXmlSelection top_level_named(std::string_view local_name);

// The tags of a part in document order, for scans that follow the nesting
// themselves. A self-closing tag is one start() with no end().
class OfficeXmlVisitor {
 public:
  virtual ~OfficeXmlVisitor() = default;
  // `element` is the qualified name as written; each attribute's name is
  // qualified as written, its value unescaped, its value span into the text.
  virtual OfficeResult<void> start(std::string_view element, std::span<const OfficeXmlAttribute> attributes,
                                   bool self_closing) = 0;
  virtual OfficeResult<void> end() = 0;
};

// Reads the whole text under the scan's rules (no document type
// declaration, a reader error is a decode failure); a visitor's failure ends
// it and comes back as it is.
OfficeResult<void> visit_office_xml(std::string_view text, OfficeXmlVisitor& visitor,
                                    const DocHelperRequest& request);

// `<{name}{declaration}>{content}</{name}>`; the prefixes a, p and w declare
// their namespace.
std::string wrap_office_xml_element(std::string_view qualified_name, std::string_view content);

OfficeXmlEdit element_content_edit(std::string_view text, const OfficeXmlElement& element,
                                   std::string_view new_content);
std::string replace_element_content(std::string_view text, const OfficeXmlElement& element,
                                    std::string_view new_content);

// Splices the edits, ordered by start (stably); overlapping edits fail.
OfficeResult<std::string> apply_office_xml_edits(std::string_view text, std::vector<OfficeXmlEdit> edits,
                                                 const DocHelperRequest& request);

using OfficeLeafAction = std::function<OfficeResult<std::string>(std::string_view content)>;

// Walks `path` down from the text's last top-level element of the first name,
// creating missing elements, and applies `leaf` to the innermost content.
OfficeResult<std::string> edit_office_xml_path(std::string_view text, std::span<const std::string_view> path,
                                               const OfficeLeafAction& leaf, const DocHelperRequest& request);

// The leaf action that appends `snippet` to the content.
OfficeLeafAction append_snippet(std::string snippet);

}  // namespace quorvanta::documents::office_fonts
