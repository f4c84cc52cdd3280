/*
 * Checks the XML reader by turning its callbacks into lines of text and comparing them with the
 * expected events. A document goes in whole through read_xml, or in pieces through feed and then
 * finish on an XmlReader, and the handler is called as the markup is read. Recorder cuts each
 * event's span out of the original input, so a wrong offset shows up as wrong text. The same
 * machinery compares the reader's own prefix resolving with expat's namespace processing, and
 * piecewise input with whole input. Failing documents are checked by failure kind, limit, message
 * or position.
 */
#include "core/xml/xml_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta::core::xml {
namespace {

// Writes every event as one line: kind, names, values and the raw bytes of
// its span in the input.
class Recorder : public XmlHandler {
 public:
  // Keeps a view, not a copy, so the document must outlive the recorder. It has to be the complete
  // input even when the reader is fed in pieces, because spans count from the start of the input.
  explicit Recorder(std::string_view input) : input_(input) {}
  std::vector<std::string> lines;

  // Pushes exactly one line per start tag; SpanRecorder relies on this when it extends the last
  // line. Depth counts from 1 at the root.
  Result<void> start_element(const XmlStartElement& e) override {
    std::string line = fmt::format("start {} {}", e.depth, name(e.name));
    for (const XmlAttribute& a : e.attributes) line += fmt::format(" {}={}", name(a.name), a.value);
    lines.push_back(line + " " + raw(e.span));
    return {};
  }
  Result<void> end_element(const XmlEndElement& e) override {
    lines.push_back(fmt::format("end {} {} {}", e.depth, name(e.name), raw(e.span)));
    return {};
  }
  Result<void> text(const XmlText& t) override {
    lines.push_back(fmt::format("text {} {}", t.text, raw(t.span)));
    return {};
  }
  Result<void> comment(const XmlComment& c) override {
    lines.push_back(fmt::format("comment {} {}", c.text, raw(c.span)));
    return {};
  }
  Result<void> processing_instruction(const XmlProcessingInstruction& p) override {
    lines.push_back(fmt::format("pi {} {} {}", p.target, p.data, raw(p.span)));
    return {};
  }

 private:
  // A colon after the URI says that the name was written with a prefix: l:href becomes
  // {urn:l}:href, while use under a default namespace becomes {urn:s}use. The prefix itself is not
  // shown. Without a URI the local name stands alone, and with namespaces off it holds the whole
  // name as written, such as l:href.
  static std::string name(const XmlName& n) {
    if (n.namespace_uri.empty()) return std::string(n.local_name);
    return fmt::format("{{{}}}{}{}", n.namespace_uri, n.prefix.empty() ? "" : ":", n.local_name);
  }
  std::string raw(XmlSpan s) const {
    // The brackets make an empty span visible as []. substr cuts a length that runs past the end,
    // and throws if the offset itself lies beyond it.
    return "[" + std::string(input_.substr(s.offset, s.length)) + "]";
  }
  std::string_view input_;
};

// The default options refuse a document type declaration, so tests that declare entities start
// from these.
XmlReaderOptions with_doctype() {
  XmlReaderOptions options;
  options.doctype = XmlDoctype::InternalEntities;
  return options;
}

TEST(XmlReader, EventsInDocumentOrderWithRawSpans) {
  const std::string doc =
      "<?xml version='1.0'?><!--c--><r a='1' b=\"x&amp;y\">ab&amp;<![CDATA[<c>]]>d<e/>"
      "<?p q?></r>";
  Recorder rec(doc);
  ASSERT_TRUE(read_xml(doc, {}, rec));
  // The XML declaration gives no event. Characters, the entity and the CDATA section join into one
  // text event whose span covers all of them as written. An element closed by its own start tag
  // still gets an end event, with an empty span because no end tag stands in the input.
  const std::vector<std::string> expected = {
      "comment c [<!--c-->]",
      "start 1 r a=1 b=x&y [<r a='1' b=\"x&amp;y\">]",
      "text ab&<c>d [ab&amp;<![CDATA[<c>]]>d]",
      "start 2 e [<e/>]",
      "end 2 e []",
      "pi p q [<?p q?>]",
      "end 1 r [</r>]",
  };
  EXPECT_EQ(rec.lines, expected);
}

TEST(XmlReader, NamespacesResolvedOrLeftAsWritten) {
  const std::string doc =
      "<svg xmlns='urn:s' xmlns:l='urn:l'><use l:href='#a' href='#b' xml:space='p'/></svg>";
  Recorder on(doc);
  ASSERT_TRUE(read_xml(doc, {}, on));
  // The unprefixed href gets no namespace, since a default namespace does not apply to attributes.
  // The xmlns declarations are absent from the attributes, and the xml prefix is bound without
  // being declared.
  EXPECT_EQ(on.lines[1],
            "start 2 {urn:s}use {urn:l}:href=#a href=#b "
            "{http://www.w3.org/XML/1998/namespace}:space=p [<use l:href='#a' href='#b' "
            "xml:space='p'/>]");
  XmlReaderOptions off;
  off.namespaces = false;
  Recorder raw(doc);
  ASSERT_TRUE(read_xml(doc, off, raw));
  // With namespaces off, the declarations are ordinary attributes and the names keep their
  // prefixes.
  EXPECT_EQ(raw.lines[0], "start 1 svg xmlns=urn:s xmlns:l=urn:l [<svg xmlns='urn:s' xmlns:l='urn:l'>]");
  EXPECT_EQ(raw.lines[1],
            "start 2 use l:href=#a href=#b xml:space=p [<use l:href='#a' href='#b' xml:space='p'/>]");
}

// Also writes where each attribute value stands in the input.
class SpanRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  Result<void> start_element(const XmlStartElement& e) override {
    std::string spans;
    for (const XmlAttribute& a : e.attributes) {
      spans += fmt::format(" @{}+{}", a.value_span.offset, a.value_span.length);
    }
    // The base must record first: it pushes the line to which the spans are then added.
    QV_TRY(Recorder::start_element(e));
    lines.back() += spans;
    return {};
  }
};

// With resolve_prefixes false expat handles the namespaces, with true the reader resolves prefixes
// itself. Attribute spans are on for both, so that SpanRecorder's offsets can be compared as well.
XmlResult read_resolving(std::string_view doc, bool resolve_prefixes, const XmlLimits& limits,
                         Recorder& on) {
  XmlReaderOptions options = with_doctype();
  options.resolve_prefixes = resolve_prefixes;
  options.attribute_spans = true;
  options.limits = limits;
  return read_xml(doc, options, on);
}

// The smallest value of one limit at which expat's own namespace processing
// reads the document.
std::uint64_t least_passing(std::string_view doc, std::uint64_t XmlLimits::*limit) {
  // Counting up from 0 finds the boundary without knowing how the reader counts. Each try starts
  // from default limits, so only the chosen one can change the outcome. The documents are short,
  // so a value below 4096 is expected to pass; UINT64_MAX says that none did.
  for (std::uint64_t value = 0; value < 4096; ++value) {
    XmlLimits limits;
    limits.*limit = value;
    Recorder on(doc);
    if (read_resolving(doc, false, limits, on)) return value;
  }
  return UINT64_MAX;
}

TEST(XmlReader, ResolvedPrefixesMatchExpatsNamespaceProcessing) {
  // These must give identical events both ways. They cover the undeclaring xmlns='', the attribute
  // xmlnsx which only looks like a declaration, and a beside d:a, which do not clash because an
  // unprefixed attribute has no namespace.
  const std::vector<std::string> same = {
      "<svg xmlns='urn:s' xmlns:l='urn:l'><use l:href='#a' href='#b' xml:space='p'/></svg>",
      "<a:r xmlns:a='urn:a' a:x='1' y='2'><a:s xmlns:a='urn:b' a:x='3'/><a:t a:x='4'/></a:r>",
      "<r xmlns='urn:d'><s xmlns=''><t/></s><u/><?pi data?><!--c-->text &amp; more</r>",
      "<r><s xmlns:p='urn:p'><p:t p:a='1' q='2'/></s><xml:u xml:lang='en'/></r>",
      "<?xml version='1.0'?><r xmlns:p='urn:p' xmlns:q='urn:q' p:a='1' q:a='2' a='3'/>",
      "<r xmlnsx='1' xmlns:p='urn:p'><p:s/></r>",
      "<r xmlns='urn:d' xmlns:d='urn:d' a='1' d:a='2'/>",
      // A prefix bound again inside, then back to its outer binding, and
      // declarations after other attributes.
      "<r xmlns:p='urn:a'><p:s p:x='1'><p:t xmlns:p='urn:b' p:x='2'/><p:u p:x='3'/></p:s>"
      "<p:v a='1' xmlns:p='urn:c' xmlns='urn:d' p:x='4'><w/></p:v><p:w/></r>",
  };
  // The reader's own resolving declines all of these with one fixed description. Some are valid
  // XML, such as the plain doctype or xml bound to its own URI; others are namespace errors, such
  // as the unbound p. Declining leaves the verdict to expat.
  const std::vector<std::string> left = {
      "<!DOCTYPE r><r/>",
      "<p:r/>",
      "<r p:a='1'/>",
      "<a:b:c xmlns:a='urn:a'/>",
      "<r xmlns:a='urn:a' a:b:c='1'/>",
      "<?a:b data?><r/>",
      "<r xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
      "<r xmlns:xmlns='urn:x'/>",
      "<r xmlns:p='http://www.w3.org/2000/xmlns/'/>",
      "<r xmlns='http://www.w3.org/XML/1998/namespace'/>",
      "<r xmlns:p=''/>",
      "<r xmlns:a='urn:x' xmlns:b='urn:x' a:v='1' b:v='2'/>",
      "<xmlns:r/>",
  };
  for (const std::string& doc : same) {
    SCOPED_TRACE(doc);
    SpanRecorder expat(doc);
    ASSERT_TRUE(read_resolving(doc, false, {}, expat));
    SpanRecorder ours(doc);
    ASSERT_TRUE(read_resolving(doc, true, {}, ours));
    EXPECT_EQ(ours.lines, expat.lines);
    // Every count reaches its limit at the same point.
    for (const auto limit : {&XmlLimits::content_bytes, &XmlLimits::attributes,
                             &XmlLimits::namespace_declarations, &XmlLimits::nodes}) {
      const std::uint64_t least = least_passing(doc, limit);
      ASSERT_NE(least, UINT64_MAX);
      XmlLimits limits;
      limits.*limit = least;
      Recorder at(doc);
      EXPECT_TRUE(read_resolving(doc, true, limits, at)) << least;
      // Zero has no smaller value to try, and least - 1 would wrap round to the largest one.
      if (least == 0) continue;
      limits.*limit = least - 1;
      Recorder below(doc);
      // One below the boundary must fail as a limit, so both ways count the same things.
      const XmlResult r = read_resolving(doc, true, limits, below);
      ASSERT_FALSE(r) << least;
      EXPECT_EQ(r.error().kind, XmlFailure::Kind::Limit);
    }
  }
  for (const std::string& doc : left) {
    SCOPED_TRACE(doc);
    Recorder ours(doc);
    const XmlResult r = read_resolving(doc, true, {}, ours);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, kXmlPrefixesLeftToExpat);
  }
  // One prefixed attribute over the compared number is left to expat too.
  std::string many = "<r xmlns:p='urn:p'";
  // The <= makes one attribute more than the constant, p:a0 up to p:aN. The names all differ, so
  // the refusal cannot come from a duplicate.
  for (std::size_t i = 0; i <= kXmlResolvedPrefixedAttributes; ++i)
    many += fmt::format(" p:a{}='1'", i);
  many += "/>";
  // Expat must read the document, which shows that it is valid and that the count alone made the
  // resolver decline.
  Recorder expat(many);
  EXPECT_TRUE(read_resolving(many, false, {}, expat));
  Recorder ours(many);
  const XmlResult r = read_resolving(many, true, {}, ours);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().description, kXmlPrefixesLeftToExpat);
}

TEST(XmlReader, InternalEntitiesExpandOnlyWhenAllowed) {
  const std::string doc = "<!DOCTYPE r [<!ENTITY e 'EE'>]><r a='&e;'>x&e;y</r>";
  Recorder refused(doc);
  const XmlResult r = read_xml(doc, {}, refused);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, XmlFailure::Kind::Syntax);
  EXPECT_EQ(r.error().description, "document type declarations are not allowed");
  EXPECT_EQ(r.error().line, 1u);

  Recorder allowed(doc);
  ASSERT_TRUE(read_xml(doc, with_doctype(), allowed));
  // The value holds the replacement text while the span still shows the reference as written.
  EXPECT_EQ(allowed.lines[0], "start 1 r a=EE [<r a='&e;'>]");
  EXPECT_EQ(allowed.lines[1], "text xEEy [x&e;y]");
}

TEST(XmlReader, ExternalEntitiesAreNeverLoaded) {
  const std::string doc = "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><r>&e;</r>";
  Recorder rec(doc);
  // This option accepts the doctype, so the failure comes from the reference &e; in the content:
  // it stops the read instead of expanding to nothing.
  const XmlResult r = read_xml(doc, with_doctype(), rec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, XmlFailure::Kind::Syntax);
  EXPECT_EQ(r.error().description, "error in processing external entity reference");
}

TEST(XmlReader, DoctypeWithoutInternalSubset) {
  XmlReaderOptions options;
  options.doctype = XmlDoctype::WithoutInternalSubset;
  // An external identifier alone is accepted. &amp; is predefined in XML and needs no DTD, and as
  // the doctype gives no event the text is the second line.
  const std::string external = "<!DOCTYPE r PUBLIC '-//X//Y//EN' 'http://example.com/r.dtd'><r>a&amp;b</r>";
  Recorder kept(external);
  ASSERT_TRUE(read_xml(external, options, kept));
  EXPECT_EQ(kept.lines[1], "text a&b [a&amp;b]");
  // An internal subset, even an empty one, and an entity no declaration
  // names (expat passes over it when a DTD may declare it) are refused.
  for (const std::string doc : {"<!DOCTYPE r []><r/>",
                                "<!DOCTYPE r SYSTEM 'r.dtd'><r>&nbsp;</r>"}) {
    Recorder refused(doc);
    const XmlResult r = read_xml(doc, options, refused);
    ASSERT_FALSE(r) << doc;
    EXPECT_EQ(r.error().kind, XmlFailure::Kind::Syntax) << doc;
  }
}

TEST(XmlReader, SyntaxErrorsCarryExpatsTextAndPosition) {
  const std::string doc = "<r>\n  <a></b></r>";
  Recorder rec(doc);
  const XmlResult r = read_xml(doc, {}, rec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, XmlFailure::Kind::Syntax);
  EXPECT_EQ(xml_failure_text(r.error()), "mismatched tag at line 2, column 8");
}

// Element content: several top-level elements or none, after an optional
// byte order mark and XML declaration; spans are those of the input, whole or
// fed in pieces.
TEST(XmlReader, FragmentsKeepInputSpans) {
  XmlReaderOptions options;
  options.fragment = true;
  options.namespaces = false;
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  // Empty input is a success without events, and text outside any element is reported, which a
  // whole document would not allow. The byte order mark (3 bytes) and the declaration (38 bytes)
  // give no event but still count, so the line break after them has its span at offset 41.
  const std::vector<Case> cases = {
      {"", {}},
      {"just text", {"text just text [just text]"}},
      {"<a:x/>t<b>u</b>",
       {"start 1 a:x [<a:x/>]", "end 1 a:x []", "text t [t]", "start 1 b [<b>]", "text u [u]",
        "end 1 b [</b>]"}},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" standalone=\"yes\"?>\n<r/><!--c-->",
       {"text \n [\n]", "start 1 r [<r/>]", "end 1 r []", "comment c [<!--c-->]"}},
  };
  for (const Case& c : cases) {
    Recorder whole(c.input);
    ASSERT_TRUE(read_xml(c.input, options, whole)) << c.input;
    EXPECT_EQ(whole.lines, c.lines) << c.input;
    Recorder pieces(c.input);
    XmlReader reader(options, pieces);
    // Single bytes split the byte order mark, tags and declaration at every possible place. Each
    // view points to a loop variable, so the reader must not go back to a piece after feed
    // returns.
    for (char byte : c.input) ASSERT_TRUE(reader.feed(std::string_view(&byte, 1)));
    ASSERT_TRUE(reader.finish());
    EXPECT_EQ(pieces.lines, c.lines) << c.input;
  }
}

TEST(XmlReader, TextCanBeLeftOut) {
  const std::string doc = "<r>a<![CDATA[b]]><e/>c</r>";
  XmlReaderOptions options;
  options.text = false;
  Recorder rec(doc);
  ASSERT_TRUE(read_xml(doc, options, rec));
  // Neither the plain characters nor the CDATA section gives an event, while the element events
  // keep their spans.
  const std::vector<std::string> expected = {"start 1 r [<r>]", "start 2 e [<e/>]", "end 2 e []", "end 1 r [</r>]"};
  EXPECT_EQ(rec.lines, expected);
}

TEST(XmlReader, FragmentFailuresNameTheInput) {
  XmlReaderOptions options;
  options.fragment = true;
  options.namespaces = false;
  struct Case {
    std::string input;
    std::string text;
    std::uint64_t offset;
  };
  // Offsets count from 0 and columns from 1. For the doctype the position lies after the <!, so
  // <a/> (4 bytes) plus 2 gives offset 6 and column 7; after the 21-byte declaration it is 23 and
  // 24. The duplicate is reported at the second x, offset 9.
  const std::vector<Case> cases = {
      {"<a/><!DOCTYPE a>", "document type declarations are not allowed at line 1, column 7", 6},
      {"<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e 'x'>]><a/>",
       "document type declarations are not allowed at line 1, column 24", 23},
      {"<a></b>", "mismatched tag at line 1, column 6", 5},
      {"</b>", "mismatched tag at line 1, column 3", 2},
      {"<a>", "unclosed element at the end of the input at line 1, column 6", 3},
      {"<a x='1' x='2'/>", "duplicate attribute at line 1, column 10", 9},
  };
  for (const Case& c : cases) {
    Recorder rec(c.input);
    const XmlResult r = read_xml(c.input, options, rec);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(xml_failure_text(r.error()), c.text) << c.input;
    EXPECT_EQ(r.error().offset, c.offset) << c.input;
  }
}

TEST(XmlReader, AttributeValueSpansAreTheValuesAsWritten) {
  const std::string doc = "<r>\n<e a = \"x&amp;y\"\tb='' c='&#65;\"'/></r>";
  struct Spans : XmlHandler {
    std::string_view input;
    std::vector<std::string> seen;
    Result<void> start_element(const XmlStartElement& e) override {
      // The checks here are EXPECT because ASSERT returns void, which does not fit a method
      // returning Result.
      EXPECT_EQ(e.raw, input.substr(e.span.offset, e.span.length));
      std::vector<XmlSpan> lazy;
      // Works out the value spans afterwards from the start tag's text alone, with the tag's
      // offset as the base. They must equal those the reader delivers when attribute_spans is on.
      xml_attribute_value_spans(e.raw, e.span.offset, lazy);
      EXPECT_EQ(lazy.size(), e.attributes.size());
      // Bounded by both sizes, since the EXPECT above does not stop the method when they differ.
      for (std::size_t i = 0; i < e.attributes.size() && i < lazy.size(); ++i) {
        const XmlAttribute& a = e.attributes[i];
        EXPECT_EQ(lazy[i].offset, a.value_span.offset);
        EXPECT_EQ(lazy[i].length, a.value_span.length);
        seen.push_back(fmt::format("{}={}|{}", a.name.local_name, a.value,
                                   input.substr(a.value_span.offset, a.value_span.length)));
      }
      return {};
    }
  } spans;
  spans.input = doc;
  XmlReaderOptions options;
  options.attribute_spans = true;
  ASSERT_TRUE(read_xml(doc, options, spans));
  // Left of the bar is the decoded value, right of it the bytes between the quotes. An empty value
  // has a span of length 0, and the double quote inside c does not end a value opened with a
  // single quote.
  const std::vector<std::string> expected = {"a=x&y|x&amp;y", "b=|", "c=A\"|&#65;\""};
  EXPECT_EQ(spans.seen, expected);
}

std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// set lowers one limit and leaves the others at their defaults; limit is the one the failure must
// then name. The lambdas capture nothing, so they convert to a plain function pointer.
struct LimitCase {
  const char* label;
  std::string document;
  void (*set)(XmlLimits&);
  XmlLimit limit;
};

TEST(XmlReader, EveryLimitStopsTheReader) {
  // Each document goes over its own limit: 107 bytes against 100, depth 5 against 4, 10 elements
  // against 9 nodes, 3 attributes against 2, 2 declarations against 1, 64 content bytes against
  // 63. In the text run case the three elements and two texts make 5 nodes against 4.
  const std::vector<LimitCase> cases = {
      {"input", "<r>" + repeat("x", 100) + "</r>", [](XmlLimits& l) { l.input_bytes = 100; },
       XmlLimit::InputBytes},
      {"depth", repeat("<a>", 5) + repeat("</a>", 5), [](XmlLimits& l) { l.depth = 4; },
       XmlLimit::Depth},
      {"nodes", "<r>" + repeat("<a/>", 9) + "</r>", [](XmlLimits& l) { l.nodes = 9; },
       XmlLimit::Nodes},
      {"text runs count as nodes", "<r><a/>t<a/>t</r>", [](XmlLimits& l) { l.nodes = 4; },
       XmlLimit::Nodes},
      {"attributes", "<r a='1'><s b='1' c='2'/></r>", [](XmlLimits& l) { l.attributes = 2; },
       XmlLimit::Attributes},
      {"namespaces", "<r xmlns='u'><s xmlns:p='v'/></r>",
       [](XmlLimits& l) { l.namespace_declarations = 1; }, XmlLimit::NamespaceDeclarations},
      {"entities", "<!DOCTYPE r [<!ENTITY a 'x'><!ENTITY b 'y'>]><r/>",
       [](XmlLimits& l) { l.entity_declarations = 1; }, XmlLimit::EntityDeclarations},
      {"content", "<r>" + repeat("y", 64) + "</r>", [](XmlLimits& l) { l.content_bytes = 63; },
       XmlLimit::ContentBytes},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The entity case carries a doctype, which the default options would refuse as a syntax error
    // before counting its declarations.
    XmlReaderOptions options = with_doctype();
    c.set(options.limits);
    Recorder rec(c.document);
    const XmlResult r = read_xml(c.document, options, rec);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, XmlFailure::Kind::Limit);
    EXPECT_EQ(r.error().limit, c.limit);
  }
}

TEST(XmlReader, EntityAmplificationIsRefused) {
  // a0 is 10 characters and each further entity repeats the one before ten times, so a1 is 100 and
  // a9 would be 10,000,000,000 characters from a document of well under a kilobyte.
  std::string doc = "<!DOCTYPE r [<!ENTITY a0 'aaaaaaaaaa'>";
  for (int i = 1; i < 10; ++i) {
    doc += fmt::format("<!ENTITY a{} '{}'>", i, repeat(fmt::format("&a{};", i - 1), 10));
  }
  doc += "]><r>&a9;</r>";
  // The base class accepts every event and does nothing with it, so the failure can only come from
  // the reader.
  XmlHandler ignore;
  const XmlResult r = read_xml(doc, with_doctype(), ignore);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, XmlFailure::Kind::Limit);
  // Either guard may be the first to trip, so the test accepts both.
  EXPECT_TRUE(r.error().limit == XmlLimit::Amplification ||
              r.error().limit == XmlLimit::ContentBytes);
}

TEST(XmlReader, LongEntityChainsStopAtTheDeclarationLimit) {
  // expat 2.5 expands nested entities recursively; a chain this long
  // overflows the stack unless its length is bounded first.
  std::string doc = "<!DOCTYPE r [";
  // Each entity refers to the next, and the last, e100000, ends the chain: 100,001 declarations in
  // all. The default declaration limit has to stop the read inside the doctype, before &e0; is
  // reached and expansion begins.
  for (int i = 0; i < 100'000; ++i) doc += fmt::format("<!ENTITY e{} '&e{};'>", i, i + 1);
  doc += "<!ENTITY e100000 'x'>]><r>&e0;</r>";
  XmlHandler ignore;
  const XmlResult r = read_xml(doc, with_doctype(), ignore);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().limit, XmlLimit::EntityDeclarations);
}

TEST(XmlReader, HandlerErrorStopsAndIsReturned) {
  struct Stop : XmlHandler {
    int starts = 0;
    Result<void> start_element(const XmlStartElement&) override {
      // The first start is r and the second a, so the error is returned while b and c are still
      // unread.
      if (++starts == 2) {
        return std::unexpected(error_new(ErrorKind::Cancelled, "check job", {}, "stop"));
      }
      return {};
    }
  } stop;
  const XmlResult r = read_xml("<r><a/><b/><c/></r>", {}, stop);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, XmlFailure::Kind::Handler);
  ASSERT_TRUE(r.error().handler_error);
  EXPECT_EQ(r.error().handler_error->kind, ErrorKind::Cancelled);
  // Still 2 after the read, so no start event was delivered once the handler had failed.
  EXPECT_EQ(stop.starts, 2);
}

TEST(XmlReader, PiecewiseFeedingGivesTheSameEventsAndOffsets) {
  const std::string doc = "<r a='1'>one &amp; two<b>three</b><!--four--></r>";
  Recorder whole(doc);
  ASSERT_TRUE(read_xml(doc, {}, whole));
  Recorder pieces(doc);
  XmlReader reader({}, pieces);
  // The pieces cut through tags, the comment and &amp;, yet the text "one & two" must still arrive
  // as one event with one span.
  for (char c : doc) ASSERT_TRUE(reader.feed(std::string_view(&c, 1)));
  ASSERT_TRUE(reader.finish());
  EXPECT_EQ(pieces.lines, whole.lines);
}

// The last piece goes to expat whole, which works out line and column only
// for a failure: they must be those of the same input fed in pieces, also
// past the first mebibyte.
TEST(XmlReader, FailurePositionsDoNotDependOnHowTheInputIsFed) {
  std::string long_document = "<r>";
  for (int i = 0; i < 20'000; ++i) long_document += std::string(79, 'x') + "\n";
  long_document += "</q>";
  const std::vector<std::string> documents = {"<r>\n  <a></b></r>", "<r>\n<a>\n",
                                              "<r>\n\n  <a x='1' x='2'/></r>", "<r>\n\t&bad;</r>",
                                              long_document};
  for (const std::string& doc : documents) {
    SCOPED_TRACE(doc.substr(0, 40));
    Recorder whole_events(doc);
    const XmlResult whole = read_xml(doc, {}, whole_events);
    ASSERT_FALSE(whole);
    Recorder piece_events(doc);
    XmlReader pieces({}, piece_events);
    XmlResult fed;
    // A default XmlResult is a success, so the loop starts, and it ends at the first failed piece.
    // That leaves the first failure in fed for the comparison below.
    for (std::size_t at = 0; at < doc.size() && fed; at += 4096) {
      fed = pieces.feed(std::string_view(doc).substr(at, 4096));
    }
    // An unclosed element, as in the second document, shows itself only when the input ends, so
    // finish is needed if no piece failed. After a failure it is not called.
    if (fed) fed = pieces.finish();
    ASSERT_FALSE(fed);
    Recorder split_events(doc);
    XmlReader split({}, split_events);
    XmlResult head = split.feed(std::string_view(doc).substr(0, doc.size() / 2));
    // finish can take the last piece itself. For the long document that is about 800,000 bytes
    // handed over at once, after a first half went through feed.
    if (head) head = split.finish(std::string_view(doc).substr(doc.size() / 2));
    ASSERT_FALSE(head);
    for (const XmlResult* other : {&fed, &head}) {
      // The text includes line and column, so this compares the position as well as the message.
      EXPECT_EQ(xml_failure_text(other->error()), xml_failure_text(whole.error()));
      EXPECT_EQ(other->error().offset, whole.error().offset);
    }
    // The events delivered before the failure must also be the same, however the input was cut.
    EXPECT_EQ(piece_events.lines, whole_events.lines);
    EXPECT_EQ(split_events.lines, whole_events.lines);
  }
}

}  // namespace
}  // namespace quorvanta::core::xml
