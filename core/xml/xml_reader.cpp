#include "core/xml/xml_reader.h"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <unordered_map>
#include <vector>

namespace quorvanta::core::xml {

namespace {

// Separates namespace name, local name and prefix in the names expat reports.
// XML 1.0 forbids U+001F in names and in namespace names.
constexpr char kSeparator = '\x1F';

// expat takes lengths as int, and copies what it is given into a buffer of
// its own: inputs go in pieces of 1 MiB, which keeps that buffer small.
constexpr std::size_t kFeedPiece = std::size_t{1} << 20;
// The last 64 MiB or less go in whole instead: expat keeps line and column
// bookkeeping over every piece that is not the last (a second pass over its
// bytes, about a sixth of the parse) and works them out for the last one only
// when an error is reported. That costs one buffer of the last piece's size.
constexpr std::size_t kFinalPiece = std::size_t{64} << 20;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

XmlName split_name(std::string_view raw, bool namespaces) {
  XmlName name;
  if (!namespaces) {
    name.local_name = raw;
    return name;
  }
  const std::size_t first = raw.find(kSeparator);
  if (first == std::string_view::npos) {
    name.local_name = raw;
    return name;
  }
  name.namespace_uri = raw.substr(0, first);
  std::string_view rest = raw.substr(first + 1);
  const std::size_t second = rest.find(kSeparator);
  if (second == std::string_view::npos) {
    name.local_name = rest;
  } else {
    name.local_name = rest.substr(0, second);
    name.prefix = rest.substr(second + 1);
  }
  return name;
}

// The hidden element that makes a fragment a document for expat.
constexpr std::string_view kFragmentOpen = "<qv-fragment>";
constexpr std::string_view kFragmentClose = "</qv-fragment>";

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether a name as expat reports it begins with "xmlns", read only as far
// as it matches: most attribute names are told apart at their first byte.
bool starts_with_xmlns(const XML_Char* name) {
  return name[0] == 'x' && name[1] == 'm' && name[2] == 'l' && name[3] == 'n' && name[4] == 's';
}

constexpr std::string_view kXmlNamespaceName = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespaceName = "http://www.w3.org/2000/xmlns/";

// A name as expat reports it with namespace processing off, measured and
// split at its colon in one pass over its bytes: false unless it has at most
// one colon, between two non-empty parts (what expat's namespace processing
// accepts).
bool split_qualified(const XML_Char* raw, std::size_t& written, std::string_view& prefix,
                     std::string_view& local) {
  std::size_t colon = 0;
  bool has_colon = false;
  std::size_t n = 0;
  for (; raw[n] != 0; ++n) {
    if (raw[n] != ':') continue;
    if (has_colon) return false;
    has_colon = true;
    colon = n;
  }
  written = n;
  if (!has_colon) {
    prefix = {};
    local = std::string_view(raw, n);
    return n != 0;
  }
  prefix = std::string_view(raw, colon);
  local = std::string_view(raw + colon + 1, n - colon - 1);
  return !prefix.empty() && !local.empty();
}

// The length of the name expat reports for it with namespace processing and
// triplets: namespace name, separator, local name, separator, prefix.
std::uint64_t expanded_size(const XmlName& name, std::size_t written) {
  if (name.namespace_uri.empty()) return written;
  return name.namespace_uri.size() + 1 + name.local_name.size() +
         (name.prefix.empty() ? 0 : 1 + name.prefix.size());
}

struct PrefixHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Where the hidden element goes: after a byte order mark and an XML
// declaration. Nothing while `head` may still grow into either.
std::optional<std::size_t> fragment_insert_point(std::string_view head, bool final) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t p = 0;
  if (head.starts_with(kBom)) {
    p = kBom.size();
  } else if (!final && kBom.starts_with(head)) {
    return std::nullopt;
  }
  const std::string_view rest = head.substr(p);
  constexpr std::string_view kDecl = "<?xml";
  if (rest.size() > kDecl.size() && rest.starts_with(kDecl) && is_xml_space(rest[kDecl.size()])) {
    const std::size_t end = rest.find("?>");
    if (end != std::string_view::npos) return p + end + 2;
    if (!final) return std::nullopt;
    return head.size();
  }
  if (!final && rest.size() <= kDecl.size() && kDecl.starts_with(rest)) return std::nullopt;
  return p;
}

}  // namespace

// A tag that expat has accepted: its attributes are well formed.
const XmlAttribute* find_xml_attribute(const XmlStartElement& element, std::string_view qualified_name) {
  for (const XmlAttribute& attribute : element.attributes) {
    const XmlName& name = attribute.name;
    const bool matches =
        name.prefix.empty()
            ? name.local_name == qualified_name
            : qualified_name.size() == name.prefix.size() + 1 + name.local_name.size() &&
                  qualified_name.starts_with(name.prefix) && qualified_name[name.prefix.size()] == ':' &&
                  qualified_name.ends_with(name.local_name);
    if (matches) return &attribute;
  }
  return nullptr;
}

void xml_attribute_value_spans(std::string_view tag, std::uint64_t offset, std::vector<XmlSpan>& out) {
  out.clear();
  std::size_t i = 1;
  while (i < tag.size() && !is_xml_space(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
  while (i < tag.size()) {
    while (i < tag.size() && is_xml_space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') return;
    while (i < tag.size() && tag[i] != '=') ++i;
    ++i;
    while (i < tag.size() && is_xml_space(tag[i])) ++i;
    if (i >= tag.size()) return;
    const char quote = tag[i++];
    const std::size_t begin = i;
    while (i < tag.size() && tag[i] != quote) ++i;
    out.push_back(XmlSpan{offset + begin, i - begin});
    ++i;
  }
}

std::string_view xml_limit_name(XmlLimit limit) {
  switch (limit) {
    case XmlLimit::InputBytes: return "input byte";
    case XmlLimit::Depth: return "depth";
    case XmlLimit::Nodes: return "node";
    case XmlLimit::Attributes: return "attribute";
    case XmlLimit::NamespaceDeclarations: return "namespace declaration";
    case XmlLimit::EntityDeclarations: return "entity declaration";
    case XmlLimit::ContentBytes: return "content byte";
    case XmlLimit::Amplification: return "entity amplification";
  }
  return "unknown";
}

std::string xml_failure_text(const XmlFailure& failure) {
  if (failure.line == 0) return failure.description;
  return fmt::format("{} at line {}, column {}", failure.description, failure.line,
                     failure.column);
}

struct XmlReader::State {
  XmlReaderOptions options;
  XmlHandler& handler;
  XML_Parser parser = nullptr;
  std::optional<XmlFailure> failure;
  bool finished = false;

  std::uint64_t input_bytes = 0;
  std::uint32_t depth = 0;
  std::uint64_t nodes = 0;
  std::uint64_t attributes = 0;
  std::uint64_t namespace_declarations = 0;
  std::uint64_t entity_declarations = 0;
  std::uint64_t content_bytes = 0;

  // The text run being merged.
  bool run_open = false;
  std::string run;
  std::uint64_t run_begin = 0;
  std::uint64_t run_end = 0;

  std::vector<XmlAttribute> attribute_buffer;
  std::vector<XmlSpan> value_spans;

  // Prefix resolution (XmlReaderOptions::resolve_prefixes): the bound
  // prefixes, the default namespace, and what each open element's
  // declarations replaced, to be put back at its end.
  bool resolving = false;
  std::unordered_map<std::string, std::string, PrefixHash, std::equal_to<>> prefixes;
  std::string default_namespace;
  struct Replaced {
    std::string prefix;  // empty: the default namespace
    bool was_bound = false;
    std::string previous;
  };
  std::vector<Replaced> replaced;
  // Each open element: replaced.size() at its start, and where its name as
  // written splits, so that its end tag needs no second split.
  struct OpenElement {
    std::size_t replaced_mark = 0;
    std::uint32_t prefix_size = 0;
    std::uint32_t local_size = 0;
  };
  std::vector<OpenElement> scopes;
  std::vector<std::size_t> prefixed;  // positions of prefixed attributes in attribute_buffer
  // The prefix looked up last and its binding in `prefixes`: documents use
  // one or two prefixes throughout. Null whenever a binding has changed
  // since.
  std::string last_prefix;
  const std::string* last_bound = nullptr;

  // Fragment reading: the bytes held until the hidden element can be placed,
  // where it went in the input, and whether expat has reported it.
  std::string head;
  bool head_done = false;
  std::uint64_t insert_at = 0;
  std::uint64_t insert_line = 1;
  std::uint64_t insert_column = 0;
  bool wrapper_seen = false;
  bool closing = false;  // expat is reading the hidden end tag

  State(const XmlReaderOptions& o, XmlHandler& h) : options(o), handler(h) {}
  ~State() {
    if (parser != nullptr) XML_ParserFree(parser);
  }

  bool stopped() const { return failure.has_value(); }

  // Offsets of expat's stream back to offsets of the input.
  std::uint64_t input_offset(std::uint64_t stream) const {
    if (!options.fragment || !head_done || stream < insert_at) return stream;
    if (stream < insert_at + kFragmentOpen.size()) return insert_at;
    return std::min(stream - kFragmentOpen.size(), input_bytes);
  }

  XmlSpan current_span() const {
    const XML_Index index = XML_GetCurrentByteIndex(parser);
    const int count = XML_GetCurrentByteCount(parser);
    return XmlSpan{input_offset(index < 0 ? 0 : static_cast<std::uint64_t>(index)),
                   count < 0 ? 0 : static_cast<std::uint64_t>(count)};
  }

  // Line, column and offset of the current position, in input terms.
  void locate(XmlFailure& f) const {
    f.line = XML_GetCurrentLineNumber(parser);
    f.column = XML_GetCurrentColumnNumber(parser) + 1;
    const XML_Index index = XML_GetCurrentByteIndex(parser);
    f.offset = input_offset(index < 0 ? 0 : static_cast<std::uint64_t>(index));
    if (options.fragment && head_done && f.line == insert_line &&
        f.column > insert_column + kFragmentOpen.size()) {
      f.column -= kFragmentOpen.size();
    }
  }

  // A document type declaration inside a fragment is a syntax error to
  // expat; it is reported as the refusal it is.
  bool at_doctype() const {
    int offset = 0;
    int size = 0;
    const char* buffer = XML_GetInputContext(parser, &offset, &size);
    if (buffer == nullptr || offset < 0 || offset > size) return false;
    const std::string_view here(buffer + offset, static_cast<std::size_t>(size - offset));
    const std::string_view before(buffer, static_cast<std::size_t>(offset));
    return here.starts_with("<!DOCTYPE") || (here.starts_with("DOCTYPE") && before.ends_with("<!"));
  }

  void fail(XmlFailure f) {
    if (failure) return;
    locate(f);
    failure = std::move(f);
    XML_StopParser(parser, XML_FALSE);
  }

  void fail_limit(XmlLimit limit, std::uint64_t value) {
    XmlFailure f;
    f.kind = XmlFailure::Kind::Limit;
    f.limit = limit;
    f.description = fmt::format("XML {} limit of {} exceeded", xml_limit_name(limit), value);
    fail(std::move(f));
  }

  void fail_refused(std::string description) {
    XmlFailure f;
    f.kind = XmlFailure::Kind::Syntax;
    f.description = std::move(description);
    fail(std::move(f));
  }

  bool deliver(Result<void>&& result) {
    if (result) [[likely]]
      return true;
    return deliver_failure(std::move(result));
  }

  [[gnu::cold]] bool deliver_failure(Result<void>&& result) {
    XmlFailure f;
    f.kind = XmlFailure::Kind::Handler;
    f.description = error_text(result.error());
    f.handler_error = std::move(result.error());
    fail(std::move(f));
    return false;
  }

  bool count_node() {
    if (nodes >= options.limits.nodes) {
      fail_limit(XmlLimit::Nodes, options.limits.nodes);
      return false;
    }
    ++nodes;
    return true;
  }

  bool count_content(std::uint64_t bytes) {
    content_bytes = add_saturating(content_bytes, bytes);
    if (content_bytes > options.limits.content_bytes) {
      fail_limit(XmlLimit::ContentBytes, options.limits.content_bytes);
      return false;
    }
    return true;
  }

  // Hands the merged text run over before any other event.
  bool flush_text() {
    if (!run_open) return true;
    run_open = false;
    if (!count_node()) return false;
    const XmlText event{run, XmlSpan{run_begin, run_end - run_begin}};
    const bool ok = deliver(handler.text(event));
    run.clear();
    return ok;
  }

  void extend_run(XmlSpan span) {
    if (!run_open) {
      run_open = true;
      run_begin = span.offset;
      run_end = span.offset;
    }
    run_end = std::max(run_end, span.offset + span.length);
  }

  void leave_to_expat() { fail_refused(std::string(kXmlPrefixesLeftToExpat)); }

  // The namespace name bound to a prefix, or null.
  const std::string* bound(std::string_view prefix) {
    if (last_bound != nullptr && prefix == last_prefix) return last_bound;
    const auto found = prefixes.find(prefix);
    if (found == prefixes.end()) return nullptr;
    last_prefix.assign(prefix);
    last_bound = &found->second;
    return last_bound;
  }

  // An element's or attribute's name; the default namespace applies to
  // elements only.
  // `written` receives the length of the name as written.
  bool resolve(const XML_Char* raw, bool element, XmlName& name, std::size_t& written) {
    std::string_view prefix;
    std::string_view local;
    if (!split_qualified(raw, written, prefix, local)) return false;
    name.local_name = local;
    name.prefix = prefix;
    if (prefix.empty()) {
      name.namespace_uri = element ? std::string_view(default_namespace) : std::string_view();
      return true;
    }
    if (element && prefix == "xmlns") return false;
    const std::string* uri = bound(prefix);
    if (uri == nullptr) return false;
    name.namespace_uri = *uri;
    return true;
  }

  // The name of the element an end tag closes: the same bytes as its start
  // tag's name, resolved in the same scope, which is still open.
  bool resolve_end(const XML_Char* raw, XmlName& name) {
    if (scopes.empty()) {
      std::size_t written = 0;
      return resolve(raw, true, name, written);
    }
    const OpenElement& open = scopes.back();
    name.prefix = std::string_view(raw, open.prefix_size);
    name.local_name =
        std::string_view(raw + (open.prefix_size == 0 ? 0 : open.prefix_size + 1), open.local_size);
    if (name.prefix.empty()) {
      name.namespace_uri = default_namespace;
      return true;
    }
    const std::string* uri = bound(name.prefix);
    if (uri == nullptr) return false;
    name.namespace_uri = *uri;
    return true;
  }

  // Applies the namespace declarations among a start tag's attributes for
  // the element's scope. False when expat's processing must judge them.
  bool open_scope(const XML_Char** atts) {
    scopes.push_back(OpenElement{replaced.size(), 0, 0});
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      if (starts_with_xmlns(a[0])) return declare(a);
    }
    return true;
  }

  // The declarations among the attributes from `atts` on, for open_scope.
  [[gnu::noinline]] bool declare(const XML_Char** atts) {
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      if (!starts_with_xmlns(a[0])) continue;
      const std::string_view attr_name(a[0]);
      std::string_view prefix;
      if (attr_name.size() > 5) {
        if (attr_name[5] != ':') continue;
        prefix = attr_name.substr(6);
        if (prefix.empty() || prefix.find(':') != std::string_view::npos) return false;
        if (prefix == "xml" || prefix == "xmlns") return false;
      }
      const std::string_view uri(a[1]);
      if (uri == kXmlNamespaceName || uri == kXmlnsNamespaceName) return false;
      if (!prefix.empty() && uri.empty()) return false;
      if (namespace_declarations >= options.limits.namespace_declarations) {
        fail_limit(XmlLimit::NamespaceDeclarations, options.limits.namespace_declarations);
        return true;
      }
      ++namespace_declarations;
      if (prefix.empty()) {
        replaced.push_back(Replaced{{}, true, default_namespace});
        default_namespace.assign(uri);
        continue;
      }
      last_bound = nullptr;
      const auto found = prefixes.find(prefix);
      if (found == prefixes.end()) {
        replaced.push_back(Replaced{std::string(prefix), false, {}});
        prefixes.emplace(std::string(prefix), std::string(uri));
      } else {
        replaced.push_back(Replaced{std::string(prefix), true, found->second});
        found->second.assign(uri);
      }
    }
    return true;
  }

  void close_scope() {
    if (scopes.empty()) return;
    const std::size_t mark = scopes.back().replaced_mark;
    scopes.pop_back();
    while (replaced.size() > mark) {
      Replaced& r = replaced.back();
      if (r.prefix.empty()) {
        default_namespace = std::move(r.previous);
      } else if (r.was_bound) {
        last_bound = nullptr;
        prefixes.find(r.prefix)->second = std::move(r.previous);
      } else {
        last_bound = nullptr;
        prefixes.erase(prefixes.find(r.prefix));
      }
      replaced.pop_back();
    }
  }

  static bool is_declaration(const XML_Char* attr_name) {
    return starts_with_xmlns(attr_name) && (attr_name[5] == 0 || attr_name[5] == ':');
  }

  // Two prefixed attributes of one element with the same local name and
  // namespace name are one attribute repeated.
  bool repeats_prefixed() const {
    if (prefixed.size() > kXmlResolvedPrefixedAttributes) return true;
    for (std::size_t i = 0; i < prefixed.size(); ++i) {
      const XmlName& a = attribute_buffer[prefixed[i]].name;
      for (std::size_t j = 0; j < i; ++j) {
        const XmlName& b = attribute_buffer[prefixed[j]].name;
        if (a.local_name == b.local_name && a.namespace_uri == b.namespace_uri) return true;
      }
    }
    return false;
  }

  static State& of(void* user) { return *static_cast<State*>(user); }

  static void on_start(void* user, const XML_Char* raw_name, const XML_Char** atts) {
    State& s = of(user);
    if (s.stopped()) return;
    if (s.options.fragment && !s.wrapper_seen) {
      s.wrapper_seen = true;
      return;
    }
    if (!s.flush_text()) return;
    if (!s.count_node()) return;
    if (s.depth >= s.options.limits.depth) {
      s.fail_limit(XmlLimit::Depth, s.options.limits.depth);
      return;
    }
    ++s.depth;
    const bool ns = s.options.namespaces;
    XmlName element_name;
    std::uint64_t bytes = 0;
    if (s.resolving) {
      if (!s.open_scope(atts)) return s.leave_to_expat();
      if (s.stopped()) return;
      std::size_t written = 0;
      if (!s.resolve(raw_name, true, element_name, written)) return s.leave_to_expat();
      s.scopes.back().prefix_size = static_cast<std::uint32_t>(element_name.prefix.size());
      s.scopes.back().local_size = static_cast<std::uint32_t>(element_name.local_name.size());
      bytes = expanded_size(element_name, written);
    } else {
      const std::string_view name_text(raw_name);
      element_name = split_name(name_text, ns);
      bytes = name_text.size();
    }
    s.attribute_buffer.clear();
    s.prefixed.clear();
    const XmlSpan tag_span = s.current_span();
    std::string_view raw;
    int context_offset = 0;
    int context_size = 0;
    const char* buffer = XML_GetInputContext(s.parser, &context_offset, &context_size);
    if (buffer != nullptr && context_offset >= 0 &&
        tag_span.length <= static_cast<std::uint64_t>(context_size - context_offset)) {
      raw = std::string_view(buffer + context_offset, tag_span.length);
    }
    s.value_spans.clear();
    if (s.options.attribute_spans) xml_attribute_value_spans(raw, tag_span.offset, s.value_spans);
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      // Declarations are not attributes once namespaces are processed.
      if (s.resolving && is_declaration(a[0])) continue;
      if (s.attributes >= s.options.limits.attributes) {
        s.fail_limit(XmlLimit::Attributes, s.options.limits.attributes);
        return;
      }
      ++s.attributes;
      const std::string_view value(a[1]);
      XmlName name;
      std::uint64_t name_bytes = 0;
      if (s.resolving) {
        std::size_t written = 0;
        if (!s.resolve(a[0], false, name, written)) return s.leave_to_expat();
        if (!name.prefix.empty()) s.prefixed.push_back(s.attribute_buffer.size());
        name_bytes = expanded_size(name, written);
      } else {
        const std::string_view attr_name(a[0]);
        name = split_name(attr_name, ns);
        name_bytes = attr_name.size();
      }
      bytes = add_saturating(bytes, add_saturating(name_bytes, value.size()));
      const std::size_t position = s.attribute_buffer.size();
      const XmlSpan value_span =
          position < s.value_spans.size() ? s.value_spans[position] : XmlSpan{};
      s.attribute_buffer.push_back(XmlAttribute{name, value, value_span});
    }
    if (s.resolving && s.repeats_prefixed()) return s.leave_to_expat();
    if (!s.count_content(bytes)) return;
    const XmlStartElement event{element_name, s.attribute_buffer, s.depth, tag_span, raw};
    s.deliver(s.handler.start_element(event));
  }

  static void on_end(void* user, const XML_Char* raw_name) {
    State& s = of(user);
    if (s.stopped() || !s.flush_text()) return;
    if (s.options.fragment && s.depth == 0) return;  // the hidden element
    XmlName name;
    if (s.resolving) {
      if (!s.resolve_end(raw_name, name)) return s.leave_to_expat();
    } else {
      name = split_name(raw_name, s.options.namespaces);
    }
    const XmlEndElement event{name, s.depth, s.current_span()};
    if (s.depth > 0) --s.depth;
    if (s.deliver(s.handler.end_element(event)) && s.resolving) s.close_scope();
  }

  static void on_text(void* user, const XML_Char* text, int length) {
    State& s = of(user);
    if (s.stopped() || length <= 0 || !s.options.text) return;
    if (!s.count_content(static_cast<std::uint64_t>(length))) return;
    s.extend_run(s.current_span());
    s.run.append(text, static_cast<std::size_t>(length));
  }

  static void on_cdata_edge(void* user) {
    State& s = of(user);
    if (s.stopped() || !s.options.text) return;
    s.extend_run(s.current_span());
  }

  static void on_comment(void* user, const XML_Char* text) {
    State& s = of(user);
    if (s.stopped() || !s.flush_text()) return;
    if (!s.count_node()) return;
    const std::string_view body(text);
    if (!s.count_content(body.size())) return;
    s.deliver(s.handler.comment(XmlComment{body, s.current_span()}));
  }

  static void on_instruction(void* user, const XML_Char* target, const XML_Char* data) {
    State& s = of(user);
    if (s.stopped() || !s.flush_text()) return;
    if (!s.count_node()) return;
    const std::string_view t(target);
    const std::string_view d(data);
    if (s.resolving && t.find(':') != std::string_view::npos) return s.leave_to_expat();
    if (!s.count_content(t.size() + d.size())) return;
    s.deliver(s.handler.processing_instruction(
        XmlProcessingInstruction{t, d, s.current_span()}));
  }

  static void on_namespace(void* user, const XML_Char*, const XML_Char*) {
    State& s = of(user);
    if (s.stopped()) return;
    if (s.namespace_declarations >= s.options.limits.namespace_declarations) {
      s.fail_limit(XmlLimit::NamespaceDeclarations, s.options.limits.namespace_declarations);
      return;
    }
    ++s.namespace_declarations;
  }

  static void on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*,
                         int has_internal_subset) {
    State& s = of(user);
    if (s.stopped()) return;
    if (s.resolving) return s.leave_to_expat();
    if (s.options.doctype == XmlDoctype::Refuse ||
        (s.options.doctype == XmlDoctype::WithoutInternalSubset && has_internal_subset != 0)) {
      s.fail_refused(std::string(kXmlDoctypeRefused));
    }
  }

  // With an external subset expat passes over references to entities it
  // has no declaration for; where the caller asks, they are refused.
  static void on_skipped_entity(void* user, const XML_Char*, int is_parameter_entity) {
    State& s = of(user);
    if (s.stopped() || is_parameter_entity != 0) return;
    if (s.options.doctype == XmlDoctype::WithoutInternalSubset) s.fail_refused("undefined entity");
  }

  static void on_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*) {
    State& s = of(user);
    if (s.stopped()) return;
    if (s.entity_declarations >= s.options.limits.entity_declarations) {
      s.fail_limit(XmlLimit::EntityDeclarations, s.options.limits.entity_declarations);
      return;
    }
    ++s.entity_declarations;
  }

  // External entities are never loaded: a reference to one is an error.
  static int on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
    return XML_STATUS_ERROR;
  }

  void create() {
    resolving = options.namespaces && options.resolve_prefixes && !options.fragment;
    if (resolving) prefixes.emplace("xml", std::string(kXmlNamespaceName));
    parser = options.namespaces && !resolving ? XML_ParserCreateNS(nullptr, kSeparator)
                                              : XML_ParserCreate(nullptr);
    if (parser == nullptr) {
      failure = XmlFailure{XmlFailure::Kind::Syntax, XmlLimit::InputBytes,
                           "cannot create the XML parser", 0, 0, 0, std::nullopt};
      return;
    }
    XML_SetUserData(parser, this);
    if (options.namespaces && !resolving) {
      XML_SetReturnNSTriplet(parser, XML_TRUE);
      XML_SetStartNamespaceDeclHandler(parser, &State::on_namespace);
    }
    XML_SetElementHandler(parser, &State::on_start, &State::on_end);
    if (options.text) {
      XML_SetCharacterDataHandler(parser, &State::on_text);
      XML_SetCdataSectionHandler(parser, &State::on_cdata_edge, &State::on_cdata_edge);
    }
    XML_SetCommentHandler(parser, &State::on_comment);
    XML_SetProcessingInstructionHandler(parser, &State::on_instruction);
    XML_SetStartDoctypeDeclHandler(parser, &State::on_doctype);
    XML_SetSkippedEntityHandler(parser, &State::on_skipped_entity);
    XML_SetEntityDeclHandler(parser, &State::on_entity);
    XML_SetExternalEntityRefHandler(parser, &State::on_external_entity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  }

  XmlResult parse(const char* data, std::size_t size, bool final) {
    if (failure) return std::unexpected(*failure);
    do {
      const std::size_t piece = final && size <= kFinalPiece ? size : std::min(size, kFeedPiece);
      const bool last = final && piece == size;
      if (XML_Parse(parser, data, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) !=
          XML_STATUS_OK) {
        if (!failure) {
          XmlFailure f;
          const XML_Error code = XML_GetErrorCode(parser);
          if (code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) {
            f.kind = XmlFailure::Kind::Limit;
            f.limit = XmlLimit::Amplification;
          }
          const XML_LChar* message = XML_ErrorString(code);
          f.description = message != nullptr ? message : "unknown XML error";
          if (options.fragment && f.kind == XmlFailure::Kind::Syntax && at_doctype()) {
            f.description = std::string(kXmlDoctypeRefused);
          } else if (closing && code == XML_ERROR_TAG_MISMATCH) {
            f.description = "unclosed element at the end of the input";
          }
          locate(f);
          failure = std::move(f);
        }
        return std::unexpected(*failure);
      }
      if (failure) return std::unexpected(*failure);
      data += piece;
      size -= piece;
    } while (size > 0);
    if (final && !failure) flush_text();
    if (failure) return std::unexpected(*failure);
    return {};
  }

  // Fragment reading: holds the first bytes until the hidden element can be
  // placed, then hands expat the declaration, the element and the rest.
  XmlResult feed_fragment(std::string_view bytes, bool final) {
    if (!head_done) {
      std::string_view input = bytes;
      if (!head.empty()) {
        head.append(bytes);
        input = head;
      }
      const std::optional<std::size_t> insert = fragment_insert_point(input, final);
      if (!insert) {
        if (head.empty()) head.assign(bytes);
        return {};
      }
      head_done = true;
      insert_at = *insert;
      const std::string_view before = input.substr(0, *insert);
      insert_line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
      const std::size_t line_start = before.rfind('\n');
      insert_column = line_start == std::string_view::npos ? before.size() : before.size() - line_start - 1;
      if (auto r = parse(before.data(), before.size(), false); !r) return r;
      if (auto r = parse(kFragmentOpen.data(), kFragmentOpen.size(), false); !r) return r;
      const std::string_view rest = input.substr(*insert);
      if (auto r = parse(rest.data(), rest.size(), false); !r) return r;
      head.clear();
      head.shrink_to_fit();
    } else if (!bytes.empty()) {
      if (auto r = parse(bytes.data(), bytes.size(), false); !r) return r;
    }
    if (!final) return {};
    closing = true;
    return parse(kFragmentClose.data(), kFragmentClose.size(), true);
  }
};

XmlReader::XmlReader(const XmlReaderOptions& options, XmlHandler& handler)
    : state_(std::make_unique<State>(options, handler)) {
  state_->create();
}

XmlReader::~XmlReader() = default;

// The input byte limit, and the refusal of input after the end; shared by
// every call that hands the reader bytes.
XmlResult XmlReader::count_input(std::string_view bytes) {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.finished) {
    s.failure = XmlFailure{XmlFailure::Kind::Syntax, XmlLimit::InputBytes,
                           "input after the end of the document", 0, 0, 0, std::nullopt};
    return std::unexpected(*s.failure);
  }
  s.input_bytes = add_saturating(s.input_bytes, bytes.size());
  if (s.input_bytes > s.options.limits.input_bytes) {
    s.failure = XmlFailure{XmlFailure::Kind::Limit, XmlLimit::InputBytes,
                           fmt::format("XML input byte limit of {} exceeded",
                                       s.options.limits.input_bytes),
                           0, 0, 0, std::nullopt};
    return std::unexpected(*s.failure);
  }
  return {};
}

XmlResult XmlReader::feed(std::string_view bytes) {
  if (auto counted = count_input(bytes); !counted) return counted;
  State& s = *state_;
  if (bytes.empty()) return {};
  if (s.options.fragment) return s.feed_fragment(bytes, false);
  return s.parse(bytes.data(), bytes.size(), false);
}

XmlResult XmlReader::finish() { return finish({}); }

XmlResult XmlReader::finish(std::string_view last) {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.finished && last.empty()) return {};
  if (auto counted = count_input(last); !counted) return counted;
  s.finished = true;
  if (s.options.fragment) {
    if (!last.empty()) {
      if (auto fed = s.feed_fragment(last, false); !fed) return fed;
    }
    return s.feed_fragment({}, true);
  }
  return s.parse(last.data(), last.size(), true);
}

XmlResult read_xml(std::string_view document, const XmlReaderOptions& options,
                   XmlHandler& handler) {
  XmlReader reader(options, handler);
  return reader.finish(document);
}

}  // namespace quorvanta::core::xml
