// XmlReader: the one bounded XML reader of the program, a thin event layer
// over expat.
//
// It hands a handler the elements, merged text runs, comments and processing
// instructions of a document in document order, each with the byte span it
// came from in the input, so that byte-exact passes can copy untouched parts
// unchanged. Every document is read under explicit limits (input bytes, depth,
// nodes, attributes, namespace declarations, entity declarations, bytes handed
// to the handler); expat's protection against entity amplification stays on.
// Document type declarations are refused unless the caller allows their
// internal entities; external entities are never loaded.
//
// A reader is used by one thread at a time; separate readers are independent.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::core::xml {

// Bytes [offset, offset + length) of the input. Events that come from the
// expansion of an internal entity carry the span of the entity reference; the
// end tag of an empty-element tag has length 0.
struct XmlSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// With namespace processing on, the namespace name (empty for none), the local
// name and the prefix as written (empty for none). With it off, local_name is
// the name as written and the other two are empty.
struct XmlName {
  std::string_view namespace_uri;
  std::string_view local_name;
  std::string_view prefix;
};

struct XmlAttribute {
  XmlName name;
  std::string_view value;  // after unescaping
  // The value as written, between its quotes; only with
  // XmlReaderOptions::attribute_spans, else empty at offset 0.
  XmlSpan value_span;
};

struct XmlStartElement {
  XmlName name;
  std::span<const XmlAttribute> attributes;  // document order
  std::uint32_t depth = 0;                   // 1 for the root element
  XmlSpan span;
  std::string_view raw;  // the tag as written (the bytes of `span`)
};

// The spans of the attribute values of a start tag as reported (`raw` at
// input offset `offset`), in document order: what
// XmlReaderOptions::attribute_spans gives, for handlers that want them of a
// few elements only.
void xml_attribute_value_spans(std::string_view raw, std::uint64_t offset, std::vector<XmlSpan>& out);

// The attribute whose qualified name (prefix, colon, local name; or the name
// as written with namespace processing off) is exactly `qualified_name`, or
// null. The reader has already refused malformed and repeated attributes.
const XmlAttribute* find_xml_attribute(const XmlStartElement& element, std::string_view qualified_name);

struct XmlEndElement {
  XmlName name;
  std::uint32_t depth = 0;
  XmlSpan span;
};

// Character data between two other events, merged into one run: plain text,
// character and entity references, CDATA sections.
struct XmlText {
  std::string_view text;
  XmlSpan span;
};

struct XmlComment {
  std::string_view text;
  XmlSpan span;
};

struct XmlProcessingInstruction {
  std::string_view target;
  std::string_view data;
  XmlSpan span;
};

// Receives the events. An Error returned by any call stops the reader, which
// then fails with that Error (XmlFailure::Kind::Handler).
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual Result<void> start_element(const XmlStartElement&) { return {}; }
  virtual Result<void> end_element(const XmlEndElement&) { return {}; }
  virtual Result<void> text(const XmlText&) { return {}; }
  virtual Result<void> comment(const XmlComment&) { return {}; }
  virtual Result<void> processing_instruction(const XmlProcessingInstruction&) { return {}; }
};

enum class XmlDoctype : std::uint8_t {
  Refuse,            // a document type declaration is an error
  InternalEntities,  // allowed; internal entities are expanded, external ones refused
  // Allowed only without an internal subset (an external identifier is kept
  // unread); a reference to an entity no declaration names is an error.
  WithoutInternalSubset,
};

struct XmlLimits {
  std::uint64_t input_bytes = 64ull << 20;
  std::uint32_t depth = 256;
  std::uint64_t nodes = 1'000'000;  // elements, text runs, comments, processing instructions
  std::uint64_t attributes = 4'000'000;          // in the whole document
  std::uint64_t namespace_declarations = 65'535;  // in the whole document
  // Bounds the nesting of entity references as well as their number: expat
  // 2.5 expands nested internal entities recursively.
  std::uint64_t entity_declarations = 1'024;
  // Names, values, texts, comments and instructions handed to the handler,
  // expanded entities included.
  std::uint64_t content_bytes = 256ull << 20;
};

struct XmlReaderOptions {
  bool namespaces = true;
  XmlDoctype doctype = XmlDoctype::Refuse;
  XmlLimits limits;
  // Reads element content instead of a document: any number of top-level
  // elements (none included), text, comments and processing instructions,
  // after an optional byte order mark and XML declaration. Top-level elements
  // have depth 1; spans and failure offsets are those of the input. A document
  // type declaration is always refused here, wherever it stands.
  bool fragment = false;
  // Fills XmlAttribute::value_span.
  bool attribute_spans = false;
  // Hands text runs to the handler; passes that only look at markup turn it
  // off and save the copying.
  bool text = true;
  // With namespaces on (and not for fragments): expat reads the names as
  // written and this reader resolves their prefixes, which costs much less
  // on documents of many elements. The events, counts and limits are those
  // of expat's own resolution, but only documents this reader resolves
  // exactly as expat would are read: no document type declaration, names
  // of at most one colon between two non-empty parts (instruction targets
  // of none), no declared prefix or empty prefix value that expat refuses,
  // no reserved namespace name declared, no undeclared prefix, no attribute
  // repeated under two prefixes and at most kXmlResolvedPrefixedAttributes
  // prefixed attributes on one element. A document outside that, and any
  // other failure in this mode, may fail differently from expat's own
  // resolution: callers read it again with this off and report that answer.
  bool resolve_prefixes = false;
};

// Prefixed attributes of one element that XmlReaderOptions::resolve_prefixes
// compares with each other for repeats.
inline constexpr std::size_t kXmlResolvedPrefixedAttributes = 16;

// The description of a document XmlReaderOptions::resolve_prefixes leaves to
// expat's own resolution.
inline constexpr std::string_view kXmlPrefixesLeftToExpat =
    "names left to expat's namespace processing";

// The description of a refused document type declaration.
inline constexpr std::string_view kXmlDoctypeRefused = "document type declarations are not allowed";

enum class XmlLimit : std::uint8_t {
  InputBytes,
  Depth,
  Nodes,
  Attributes,
  NamespaceDeclarations,
  EntityDeclarations,
  ContentBytes,
  Amplification,  // expat's own protection against entity amplification
};

// "node", "attribute", ...: the limit's name in failure descriptions.
std::string_view xml_limit_name(XmlLimit limit);

struct XmlFailure {
  enum class Kind : std::uint8_t {
    Syntax,   // not well-formed, or refused markup (DOCTYPE, external entity)
    Limit,    // one of the limits above
    Handler,  // the handler returned an Error
  };
  Kind kind = Kind::Syntax;
  XmlLimit limit = XmlLimit::InputBytes;  // for Kind::Limit
  std::string description;  // expat's own error string, or the refusal or limit
  std::uint64_t line = 0;   // 1-based; 0 when unknown
  std::uint64_t column = 0;
  std::uint64_t offset = 0;
  std::optional<Error> handler_error;  // for Kind::Handler
};

// "description at line L, column C" (without the position when unknown).
std::string xml_failure_text(const XmlFailure& failure);

using XmlResult = std::expected<void, XmlFailure>;

// Incremental form: feed the input in pieces, then finish. After a failure
// every later call returns the same failure.
class XmlReader {
 public:
  XmlReader(const XmlReaderOptions& options, XmlHandler& handler);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  XmlResult feed(std::string_view bytes);
  XmlResult finish();
  // Feeds the last bytes of the input and finishes, in one step.
  XmlResult finish(std::string_view last);

 private:
  XmlResult count_input(std::string_view bytes);

  struct State;
  std::unique_ptr<State> state_;
};

// Reads a whole document held in memory.
XmlResult read_xml(std::string_view document, const XmlReaderOptions& options,
                   XmlHandler& handler);

}  // namespace quorvanta::core::xml
