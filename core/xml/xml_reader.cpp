#include "core/xml/xml_reader.h"

#include <expat.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace quorvanta::core::xml {

namespace {

// Separates namespace name, local name and prefix in the names expat reports.
// XML 1.0 forbids U+001F in names and in namespace names.
constexpr char kSeparator = '\x1F';

// expat takes lengths as int; larger inputs go in pieces.
constexpr std::size_t kFeedPiece = std::size_t{1} << 30;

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

}  // namespace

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

  State(const XmlReaderOptions& o, XmlHandler& h) : options(o), handler(h) {}
  ~State() {
    if (parser != nullptr) XML_ParserFree(parser);
  }

  bool stopped() const { return failure.has_value(); }

  XmlSpan current_span() const {
    const XML_Index index = XML_GetCurrentByteIndex(parser);
    const int count = XML_GetCurrentByteCount(parser);
    return XmlSpan{index < 0 ? 0 : static_cast<std::uint64_t>(index),
                   count < 0 ? 0 : static_cast<std::uint64_t>(count)};
  }

  void fail(XmlFailure f) {
    if (failure) return;
    f.line = XML_GetCurrentLineNumber(parser);
    f.column = XML_GetCurrentColumnNumber(parser) + 1;
    const XML_Index index = XML_GetCurrentByteIndex(parser);
    f.offset = index < 0 ? 0 : static_cast<std::uint64_t>(index);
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

  bool deliver(Result<void> result) {
    if (result) return true;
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

  static State& of(void* user) { return *static_cast<State*>(user); }

  static void on_start(void* user, const XML_Char* raw_name, const XML_Char** atts) {
    State& s = of(user);
    if (s.stopped() || !s.flush_text()) return;
    if (!s.count_node()) return;
    if (s.depth >= s.options.limits.depth) {
      s.fail_limit(XmlLimit::Depth, s.options.limits.depth);
      return;
    }
    ++s.depth;
    const bool ns = s.options.namespaces;
    const std::string_view name_text(raw_name);
    std::uint64_t bytes = name_text.size();
    s.attribute_buffer.clear();
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      if (s.attributes >= s.options.limits.attributes) {
        s.fail_limit(XmlLimit::Attributes, s.options.limits.attributes);
        return;
      }
      ++s.attributes;
      const std::string_view attr_name(a[0]);
      const std::string_view value(a[1]);
      bytes = add_saturating(bytes, attr_name.size() + value.size());
      s.attribute_buffer.push_back(XmlAttribute{split_name(attr_name, ns), value});
    }
    if (!s.count_content(bytes)) return;
    const XmlStartElement event{split_name(name_text, ns), s.attribute_buffer, s.depth,
                                s.current_span()};
    s.deliver(s.handler.start_element(event));
  }

  static void on_end(void* user, const XML_Char* raw_name) {
    State& s = of(user);
    if (s.stopped() || !s.flush_text()) return;
    const XmlEndElement event{split_name(raw_name, s.options.namespaces), s.depth,
                              s.current_span()};
    if (s.depth > 0) --s.depth;
    s.deliver(s.handler.end_element(event));
  }

  static void on_text(void* user, const XML_Char* text, int length) {
    State& s = of(user);
    if (s.stopped() || length <= 0) return;
    if (!s.count_content(static_cast<std::uint64_t>(length))) return;
    s.extend_run(s.current_span());
    s.run.append(text, static_cast<std::size_t>(length));
  }

  static void on_cdata_edge(void* user) {
    State& s = of(user);
    if (s.stopped()) return;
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

  static void on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    State& s = of(user);
    if (s.stopped()) return;
    if (s.options.doctype == XmlDoctype::Refuse) {
      s.fail_refused("document type declarations are not allowed");
    }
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
    parser = options.namespaces ? XML_ParserCreateNS(nullptr, kSeparator)
                                : XML_ParserCreate(nullptr);
    if (parser == nullptr) {
      failure = XmlFailure{XmlFailure::Kind::Syntax, XmlLimit::InputBytes,
                           "cannot create the XML parser", 0, 0, 0, std::nullopt};
      return;
    }
    XML_SetUserData(parser, this);
    if (options.namespaces) {
      XML_SetReturnNSTriplet(parser, XML_TRUE);
      XML_SetStartNamespaceDeclHandler(parser, &State::on_namespace);
    }
    XML_SetElementHandler(parser, &State::on_start, &State::on_end);
    XML_SetCharacterDataHandler(parser, &State::on_text);
    XML_SetCdataSectionHandler(parser, &State::on_cdata_edge, &State::on_cdata_edge);
    XML_SetCommentHandler(parser, &State::on_comment);
    XML_SetProcessingInstructionHandler(parser, &State::on_instruction);
    XML_SetStartDoctypeDeclHandler(parser, &State::on_doctype);
    XML_SetEntityDeclHandler(parser, &State::on_entity);
    XML_SetExternalEntityRefHandler(parser, &State::on_external_entity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  }

  XmlResult parse(const char* data, std::size_t size, bool final) {
    if (failure) return std::unexpected(*failure);
    do {
      const std::size_t piece = std::min(size, kFeedPiece);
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
          f.line = XML_GetCurrentLineNumber(parser);
          f.column = XML_GetCurrentColumnNumber(parser) + 1;
          const XML_Index index = XML_GetCurrentByteIndex(parser);
          f.offset = index < 0 ? 0 : static_cast<std::uint64_t>(index);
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
};

XmlReader::XmlReader(const XmlReaderOptions& options, XmlHandler& handler)
    : state_(std::make_unique<State>(options, handler)) {
  state_->create();
}

XmlReader::~XmlReader() = default;

XmlResult XmlReader::feed(std::string_view bytes) {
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
  if (bytes.empty()) return {};
  return s.parse(bytes.data(), bytes.size(), false);
}

XmlResult XmlReader::finish() {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.finished) return {};
  s.finished = true;
  return s.parse("", 0, true);
}

XmlResult read_xml(std::string_view document, const XmlReaderOptions& options,
                   XmlHandler& handler) {
  XmlReader reader(options, handler);
  if (auto fed = reader.feed(document); !fed) return fed;
  return reader.finish();
}

}  // namespace quorvanta::core::xml
