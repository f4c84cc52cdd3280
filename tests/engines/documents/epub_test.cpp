// EPUB books: the package writer, the chapter bodies, the validator and the
// language of a book, on small documents built in the tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/detect/zip_writer.h"
#include "core/document/preflight.h"
#include "engines/documents/ebook_language.h"
#include "engines/documents/epub_body.h"
#include "engines/documents/epub_validator.h"
#include "engines/documents/epub_writer.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
namespace block = core::document_block;
namespace inl = core::document_inline;

// Only a label for the calls that want a source path; the tests pass blocks or bytes and never
// create this file.
const fs::path kPath = "/books/source.md";

// Some tests hand out the address of the returned context, so they keep it in a local variable for
// as long as the writer runs.
core::JobContext job() {
  core::JobContext context;
  context.started = std::chrono::steady_clock::now();
  context.cancel = core::new_cancel_flag();
  return context;
}

core::DocumentInline text(std::string value) { return {inl::Text{std::move(value)}}; }
core::DocumentInline link(std::string url, std::string label) { return {inl::Link{std::move(url), {text(std::move(label))}}}; }
core::DocumentBlock para(core::DocumentInlines inlines) { return {block::Paragraph{std::move(inlines)}}; }
// Naming DocumentInlines selects the overload above, so both forms build the same kind of
// paragraph.
core::DocumentBlock para(std::string value) { return para(core::DocumentInlines{text(std::move(value))}); }
core::DocumentBlock heading(std::uint8_t level, std::string value) { return {block::Heading{{text(std::move(value))}, level}}; }

EpubMetadata metadata() {
  // The '&' in the title shows whether each output escapes it, and the modified time falls on a
  // leap day. `identifier` is left unset, so the book's id has to come from the seed.
  EpubMetadata m;
  m.identifier_seed = "seed";
  m.title = "Book & Co";
  m.language = "en";
  m.modified = {951782400, 0};
  return m;
}

// The default limit is 1,048,576 bytes, far more than these small books need, so only tests that
// pass their own limit meet it.
core::Result<EpubEntries> package(const core::DocumentBlocks& blocks, std::uint64_t limit = 1 << 20,
                                  const std::vector<core::DocumentBlocks>& notes = {}) {
  const core::JobContext context = job();
  return write_epub_package(blocks, metadata(), limit, kPath, context, notes);
}

// The body of one chapter document.
std::string body_of(const std::string& document) {
  // 6 is the length of "<body>", so the result starts right after the tag. The document must have
  // that tag without attributes.
  const std::size_t start = document.find("<body>") + 6;
  return document.substr(start, document.rfind("</body>") - start);
}

struct Member {
  std::string name;
  std::string data;
  // Off by default, so a member is stored unless a test asks for compression.
  bool deflate = false;
};

// A ZIP of `entries` with "mimetype" first, as the writer lays it out.
std::vector<Member> layout(const EpubEntries& entries) {
  // The package writer's entries do not include "mimetype", so it is added here ahead of the
  // others. A test that needs another order changes the returned list.
  std::vector<Member> members = {{"mimetype", "application/epub+zip"}};
  for (const auto& [name, data] : entries) members.push_back({name, data});
  return members;
}

std::string zip(const std::vector<Member>& members) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "book.epub", "write test book");
  for (const Member& m : members) {
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a string.
    EXPECT_TRUE((m.deflate ? writer.add_deflated(m.name, m.data) : writer.add_stored(m.name, m.data)).has_value());
  }
  // The writer has to finish before the bytes are taken, since a ZIP ends with its central
  // directory and cannot be read without it.
  EXPECT_TRUE(writer.finish().has_value());
  return sink.take();
}

core::Result<void> validate(const std::string& bytes, std::uint64_t limit = 1 << 20, core::CancelFlag cancel = {}) {
  // A flag left out is replaced by a fresh one that nobody has raised, and the deadline lies an
  // hour ahead, so a test ends by cancellation only if it asks for it.
  return validate_epub(bytes, "/out/book.epub",
                       EpubCheckContext{limit, cancel ? cancel : core::new_cancel_flag(),
                                        std::chrono::steady_clock::now() + std::chrono::hours(1)});
}

TEST(EpubWriter, AnEmptyDocumentIsOneEmptyChapterAndATitleItem) {
  const auto entries = package({});
  ASSERT_TRUE(entries.has_value()) << entries.error().detail;
  std::vector<std::string> names;
  for (const auto& [name, data] : *entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"META-INF/container.xml", "OEBPS/chapter-0001.xhtml", "OEBPS/content.opf",
                                             "OEBPS/nav.xhtml", "OEBPS/style.css", "OEBPS/toc.ncx"}));
  // The container and the style sheet are fixed texts, so their exact sizes are known; the refusal
  // at the end of this test builds on both.
  EXPECT_EQ(entries->at("META-INF/container.xml").size(), 238u);
  EXPECT_EQ(entries->at("OEBPS/style.css").size(), 287u);
  EXPECT_EQ(body_of(entries->at("OEBPS/chapter-0001.xhtml")), "");
  // Without a heading the contents would be empty, so the single item carries the book's title and
  // points to the file with no fragment.
  EXPECT_NE(entries->at("OEBPS/nav.xhtml").find("<li><a href=\"chapter-0001.xhtml\">Book &amp; Co</a></li>"),
            std::string::npos);
  const std::string& opf = entries->at("OEBPS/content.opf");
  // Manifest ids count from 0 and file names from 1, so "ch0" belongs to chapter-0001.
  EXPECT_NE(opf.find("<item id=\"ch0\" href=\"chapter-0001.xhtml\" media-type=\"application/xhtml+xml\"/>"),
            std::string::npos);
  // This is 951782400 from metadata(), which is 11016 whole days after 1970-01-01.
  EXPECT_NE(opf.find("<meta property=\"dcterms:modified\">2000-02-29T00:00:00Z</meta>"), std::string::npos);
  EXPECT_NE(opf.find("<dc:identifier id=\"book-id\">" + derive_book_identifier("seed") + "</dc:identifier>"),
            std::string::npos);
  EXPECT_TRUE(validate(zip(layout(*entries))).has_value());

  // 525 is 238 + 287, the two fixed files together, which leaves no byte for the chapter, the
  // package document or the contents. A limit of 0 already refuses the first byte.
  for (std::uint64_t limit : {0ull, 525ull}) {
    const auto refused = package({}, limit);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::LimitsExceeded);
    EXPECT_EQ(refused.error().detail, "EPUB output byte limit exceeded");
  }
}

TEST(EpubWriter, SplitsChaptersAtTopLevelHeadings) {
  // Chapters are cut at level 1 if the document has such a heading at its top level, otherwise at
  // level 2. The first heading of that level does not cut: "p0" stays in front of A in chapter 1,
  // and B opens chapter 2. In the third case B is the only level-1 heading, so everything remains
  // one chapter.
  const struct {
    std::string name;
    core::DocumentBlocks blocks;
    std::vector<std::string> bodies;
  } cases[] = {
      {"level 1",
       {para("p0"), heading(1, "A"), para("p1"), heading(1, "B"), para("p2")},
       {"<p>p0</p><h1 id=\"a\">A</h1><p>p1</p>", "<h1 id=\"b\">B</h1><p>p2</p>"}},
      {"level 2 without level 1",
       {heading(2, "A"), para("p1"), heading(2, "B"), heading(3, "C")},
       {"<h2 id=\"a\">A</h2><p>p1</p>", "<h2 id=\"b\">B</h2><h3 id=\"c\">C</h3>"}},
      {"one level-1 heading switches to level 1",
       {heading(2, "A"), heading(1, "B"), heading(2, "C")},
       {"<h2 id=\"a\">A</h2><h1 id=\"b\">B</h1><h2 id=\"c\">C</h2>"}},
      {"headings in quotes never split",
       {heading(1, "A"), core::DocumentBlock{block::Quote{{heading(1, "Q")}}}, heading(1, "B")},
       {"<h1 id=\"a\">A</h1><blockquote><h1 id=\"q\">Q</h1></blockquote>", "<h1 id=\"b\">B</h1>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = package(c.blocks);
    ASSERT_TRUE(entries.has_value()) << entries.error().detail;
    // The expected bodies are in chapter order. The "000" prefix gives the four-digit name only up
    // to chapter 9, which is enough for these cases.
    for (std::size_t i = 0; i < c.bodies.size(); ++i) {
      EXPECT_EQ(body_of(entries->at("OEBPS/chapter-000" + std::to_string(i + 1) + ".xhtml")), c.bodies[i]);
    }
    // The next number must be absent, otherwise a surplus chapter would pass unnoticed.
    EXPECT_FALSE(entries->contains("OEBPS/chapter-000" + std::to_string(c.bodies.size() + 1) + ".xhtml"));
    EXPECT_TRUE(validate(zip(layout(*entries))).has_value());
  }
}

TEST(EpubWriter, NotesComeAtTheEndOfTheChapterOfTheirFirstReference) {
  // Note numbers count from 1, while the list of notes passed to package() starts at index 0:
  // note(1) is "First note.".
  const auto note = [](std::uint64_t number) { return core::DocumentInline{inl::NoteReference{number}}; };
  // Note 1 is referenced in both chapters and note 2 only in the second, which shows where a
  // shared note is placed.
  const auto entries = package({heading(1, "A"), para({text("one"), note(1)}), heading(1, "B"),
                                para({text("two"), note(2), text(" again"), note(1)})},
                               1 << 20, {{para("First note.")}, {para("Second note.")}});
  ASSERT_TRUE(entries.has_value()) << entries.error().detail;
  EXPECT_EQ(body_of(entries->at("OEBPS/chapter-0001.xhtml")),
            "<h1 id=\"a\">A</h1><p>one<sup><a epub:type=\"noteref\" href=\"#note-1\">1</a></sup></p><hr/>"
            "<aside epub:type=\"footnote\" id=\"note-1\"><p>First note.</p></aside>");
  // The body of note 1 is not repeated here. Its second reference leads to the first chapter's
  // file, while note 2 lies in the same file and needs only the fragment.
  EXPECT_EQ(body_of(entries->at("OEBPS/chapter-0002.xhtml")),
            "<h1 id=\"b\">B</h1><p>two<sup><a epub:type=\"noteref\" href=\"#note-2\">2</a></sup> again"
            "<sup><a epub:type=\"noteref\" href=\"chapter-0001.xhtml#note-1\">1</a></sup></p><hr/>"
            "<aside epub:type=\"footnote\" id=\"note-2\"><p>Second note.</p></aside>");
  EXPECT_TRUE(validate(zip(layout(*entries))).has_value());
}

TEST(EpubWriter, AnchorsAndTheTableOfContents) {
  // The headings cover the anchor rules: a repeated "Intro" gets "-1", "!!!" has no usable
  // character and becomes "section", and the capital umlaut is lowered although it is not ASCII.
  const auto entries = package({heading(1, "Intro"), heading(2, "Intro"), heading(2, "!!!"),
                                heading(3, "\xC3\x84pfel und Birnen"), heading(1, "Intro & more")});
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(body_of(entries->at("OEBPS/chapter-0001.xhtml")),
            "<h1 id=\"intro\">Intro</h1><h2 id=\"intro-1\">Intro</h2><h2 id=\"section\">!!!</h2>"
            "<h3 id=\"\xC3\xA4pfel-und-birnen\">\xC3\x84pfel und Birnen</h3>");
  // The '&' is dropped but the spaces on both sides each leave a hyphen, hence two in a row.
  EXPECT_EQ(body_of(entries->at("OEBPS/chapter-0002.xhtml")), "<h1 id=\"intro--more\">Intro &amp; more</h1>");
  const std::string& nav = entries->at("OEBPS/nav.xhtml");
  EXPECT_NE(nav.find("<li><a href=\"chapter-0001.xhtml#intro-1\">Intro</a></li>"), std::string::npos);
  EXPECT_NE(nav.find("<li><a href=\"chapter-0002.xhtml#intro--more\">Intro &amp; more</a></li>"), std::string::npos);
  // Searching without the first letter finds the heading in either case of the umlaut.
  EXPECT_EQ(nav.find("pfel"), std::string::npos);  // level 3: an anchor, no item
  // Numbering skips what the contents skip: the three headings of levels 1 and 2 in the first
  // chapter take 1 to 3, the level-3 heading takes none, and this one is number 4.
  EXPECT_NE(entries->at("OEBPS/toc.ncx")
                .find("<navPoint id=\"nav-4\" playOrder=\"4\"><navLabel><text>Intro &amp; more</text></navLabel>"
                      "<content src=\"chapter-0002.xhtml#intro--more\"/></navPoint>"),
            std::string::npos);
  EXPECT_EQ(heading_anchor_slug("\xC3\x84pfel und Birnen"), "\xC3\xA4pfel-und-birnen");
}

TEST(EpubWriter, IdentifierAndTimestamp) {
  // The identifier follows from the seed alone, so a rebuilt book keeps it; these fixed strings
  // would show a change of the scheme. In both, the third group starts with 8, the digit where a
  // UUID carries its version.
  EXPECT_EQ(derive_book_identifier(""), "urn:uuid:cbf29ce4-8422-8325-8422-2325cbf29ce4");
  EXPECT_TRUE(derive_book_identifier("a").starts_with("urn:uuid:af63dc4c-8601-8c8c-")) << derive_book_identifier("a");
  // Times before 1970 are raised to the epoch, so -1 and 0 give the same text.
  EXPECT_EQ(format_opf_timestamp(-1), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_opf_timestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_opf_timestamp(1700000000), "2023-11-14T22:13:20Z");
  // This value lies far beyond the year 9999, and the result is held at the last second that fits
  // a four-digit year.
  EXPECT_EQ(format_opf_timestamp(999999999999), "9999-12-31T23:59:59Z");
  EpubMetadata given = metadata();
  // metadata() has set a seed as well, so this shows that a given identifier wins over a derived
  // one. The package document and toc.ncx must carry the same value.
  given.identifier = "urn:isbn:123";
  const core::JobContext context = job();
  const auto entries = write_epub_package({}, given, 1 << 20, kPath, context);
  ASSERT_TRUE(entries.has_value());
  EXPECT_NE(entries->at("OEBPS/content.opf").find(">urn:isbn:123</dc:identifier>"), std::string::npos);
  EXPECT_NE(entries->at("OEBPS/toc.ncx").find("content=\"urn:isbn:123\""), std::string::npos);
}

TEST(EpubBody, WritesTheFixedMarkup) {
  core::DocumentTable table;
  table.header = core::DocumentRow{{text("h")}};
  table.rows = {{{text("c")}}};
  // One alignment per column is needed even here, though the expected cells carry no alignment
  // markup.
  table.alignments = {core::CellAlignment::Right};
  const struct {
    std::string name;
    core::DocumentBlocks blocks;
    std::string body;
  } cases[] = {
      {"ordered from 1 and bullets",
       {{block::List{1, {{para("a")}}}}, {block::List{std::nullopt, {{para("b")}}}}},
       "<ol start=\"1\"><li><p>a</p></li></ol><ul><li><p>b</p></li></ul>"},
      {"links",
       {para({link("#nowhere", "n"), link("javascript:x()", "j"), link("ftp://h/f", "f"), link("https://a b", "s"),
              link("https://a\"b", "q"), link("mailto:a@b.c", "m"), link("#intro", "i")})},
       "<p>njfsq<a href=\"mailto:a@b.c\">m</a><a href=\"chapter-0002.xhtml#intro\">i</a></p>"},
      {"code, breaks, rule and table",
       {{block::Code{"<b>&\n"}},
        para({text("a"), {inl::SoftBreak{}}, text("b"), {inl::HardBreak{}}, {inl::Code{"x<y"}}}),
        {block::Rule{}},
        {block::Table{table}}},
       "<pre><code>&lt;b&gt;&amp;\n</code></pre><p>a\nb<br/><code>x&lt;y</code></p><hr/>"
       "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>c</td></tr></tbody></table>"},
  };
  // An empty contents list is enough because none of these cases holds a heading; the next test
  // shows what a heading without an entry does.
  const std::vector<NavEntry> nav;
  // Maps an anchor of the source to the file that holds it. "#intro" is found and rewritten,
  // "#nowhere" is not and leaves only its label. The same happens to the javascript and ftp links
  // and to addresses with a space or a quote, which is why the expected text starts with "njfsq".
  const std::map<std::string, std::string> links = {{"#intro", "chapter-0002.xhtml#intro"}};
  const core::JobContext context = job();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so nothing counted or collected for one case reaches the next.
    ChapterWriteContext chapter{&nav, 0, &links, kPath, &context, 1 << 20, 0, {}, {}, {}};
    std::string out;
    ASSERT_TRUE(write_ebook_blocks(chapter, c.blocks, out).has_value());
    EXPECT_EQ(out, c.body);
  }
}

TEST(EpubBody, RefusesBadTablesMissingHeadingsAndTheBudget) {
  core::DocumentTable wide;
  wide.rows = {core::DocumentRow(257, core::DocumentCell{text("x")})};
  // There are as many alignments as cells, so the table is consistent and it is the table limit
  // that refuses it.
  wide.alignments.assign(257, core::CellAlignment::None);
  core::DocumentTable ragged;
  // The second row has one cell where the first row and the alignments call for two.
  ragged.rows = {{{text("a")}, {text("b")}}, {{text("c")}}};
  ragged.alignments.assign(2, core::CellAlignment::None);
  const std::vector<NavEntry> nav;
  const core::JobContext context = job();
  // An empty `detail` means that only the kind of the error is compared.
  const struct {
    core::DocumentBlocks blocks;
    std::uint64_t budget;
    ErrorKind kind;
    std::string detail;
  } cases[] = {
      {{{block::Table{wide}}}, 1 << 20, ErrorKind::EncodeFailed, std::string(core::kTableLimitText)},
      {{{block::Table{ragged}}}, 1 << 20, ErrorKind::EncodeFailed, ""},
      {{heading(1, "h")}, 1 << 20, ErrorKind::EncodeFailed, "missing e-book heading"},
      {{para("a"), para("b")}, 0, ErrorKind::LimitsExceeded, "EPUB output byte limit exceeded"},
  };
  for (const auto& c : cases) {
    // The link map may be null here since no case contains a link.
    ChapterWriteContext chapter{&nav, 0, nullptr, kPath, &context, c.budget, 0, {}, {}, {}};
    std::string out;
    const auto written = write_ebook_blocks(chapter, c.blocks, out);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, c.kind) << written.error().detail;
    if (!c.detail.empty()) {
      EXPECT_EQ(written.error().detail, c.detail);
    }
  }
}

// ----- validator -------------------------------------------------------------

std::string nested(int depth) {
  std::string xml = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">";
  // The html element is the first level, so the loop adds one div fewer: nested(129) is html with
  // 128 divs inside.
  for (int i = 1; i < depth; ++i) xml += "<div>";
  for (int i = 1; i < depth; ++i) xml += "</div>";
  return xml + "</html>";
}

TEST(EpubValidator, RefusesEachDeparture) {
  const auto good = package({heading(1, "A"), para("text")});
  ASSERT_TRUE(good.has_value());
  const std::vector<Member> base = layout(*good);
  // Each change works on a copy of the intact book, so a case differs from a valid one only where
  // it says so.
  const auto with = [&](auto change) {
    std::vector<Member> members = base;
    change(members);
    return zip(members);
  };
  // Name and data are captured by value because the returned change runs after this call has
  // ended. A name that is not in the list changes nothing.
  const auto set = [](std::string name, std::string data) {
    return [name, data](std::vector<Member>& members) {
      for (Member& m : members)
        if (m.name == name) m.data = data;
    };
  };
  // Replaces the first match only. `from` has to occur in the entry: otherwise find() returns npos
  // and replace() throws, so a changed writer cannot turn a case into an unaltered book.
  const auto replace_in = [&](std::string name, std::string from, std::string to) {
    std::string data = good->count(name) ? good->at(name) : std::string();
    data.replace(data.find(from), from.size(), to);
    return set(name, data);
  };
  const std::string chapter = "OEBPS/chapter-0001.xhtml";
  const std::string incomplete = "incomplete EPUB container, navigation, manifest or spine";
  // The texts are compared exactly, so a case must be stopped by the check it was made for and not
  // by an earlier one. The folder entry is answered with the text of the size limit, and the
  // picture fails at its first byte because 0x89 cannot begin a UTF-8 sequence.
  const struct {
    std::string name;
    std::string bytes;
    std::string detail;
  } cases[] = {
      {"container first", with([](auto& m) { std::swap(m[0], m[1]); }), "EPUB mimetype must be first and uncompressed"},
      // Repeated so that it shrinks and is really deflated.
      {"deflated mimetype",
       with([](auto& m) {
         m[0].deflate = true;
         // Five doublings turn the 20 bytes into 640. The content is now wrong too, yet the
         // expected text is the one about compression, so that check has to come before the
         // content is compared.
         for (int i = 0; i < 5; ++i) m[0].data += m[0].data;
       }),
       "EPUB mimetype must be first and uncompressed"},
      {"mimetype with a line feed", with(set("mimetype", "application/epub+zip\n")), "invalid EPUB mimetype"},
      {"folder entry", with([](auto& m) { m.push_back({"OEBPS/", ""}); }), "EPUB expanded byte limit exceeded"},
      {"binary entry", with([](auto& m) { m.push_back({"OEBPS/cover.png", std::string("\x89PNG\r\n\x1a\n", 8)}); }),
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"129 nested elements", with(set(chapter, nested(129))), "document XML nesting limit exceeded"},
      {"document type", with(set(chapter, "<?xml version=\"1.0\"?><!DOCTYPE html><html/>")),
       "unsupported document XML declaration"},
      {"CDATA", with(set(chapter, "<html><![CDATA[x]]></html>")), "unsupported document XML declaration"},
      {"unclosed root", with(set(chapter, "<html><body>")), "incomplete document XML root"},
      {"href leaving the folder", with(replace_in("OEBPS/content.opf", "href=\"chapter-0001.xhtml\"", "href=\"../x.xhtml\"")),
       "manifest item is missing or unsafe"},
      {"href with a fragment",
       with(replace_in("OEBPS/content.opf", "href=\"chapter-0001.xhtml\"", "href=\"chapter-0001.xhtml#a\"")),
       "manifest item is missing or unsafe"},
      {"nav item at nav.html",
       with([&](auto& m) {
         // The manifest and the archive both get nav.html, so the item is present and its path is
         // fine; what remains to refuse is navigation that is not at nav.xhtml.
         replace_in("OEBPS/content.opf", "href=\"nav.xhtml\"", "href=\"nav.html\"")(m);
         m.push_back({"OEBPS/nav.html", "x"});
       }),
       incomplete},
      {"spine without its item", with(replace_in("OEBPS/content.opf", "<itemref idref=\"ch0\"/>", "<itemref idref=\"ch9\"/>")),
       incomplete},
      {"duplicate manifest id", with(replace_in("OEBPS/content.opf", "id=\"css\"", "id=\"nav\"")), "duplicate manifest id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = validate(c.bytes);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind, ErrorKind::ValidationFailed);
    EXPECT_EQ(checked.error().detail, c.detail);
    EXPECT_EQ(checked.error().path, fs::path("/out/book.epub"));
  }
  // The other side of the limit tested above: 128 levels are still accepted.
  EXPECT_TRUE(validate(with(set(chapter, nested(128)))).has_value());
  const std::string whole = zip(base);
  // One byte less than the archive itself, so the limit applies to the file as it is and not only
  // to its expanded entries.
  EXPECT_EQ(validate(whole, whole.size() - 1).error().detail, "EPUB exceeds byte limit");

  const core::CancelFlag cancel = core::new_cancel_flag();
  // The flag is raised before the call, so the validator must stop on an intact book, and with the
  // kind Cancelled instead of ValidationFailed.
  core::request_cancel(cancel);
  const auto cancelled = validate(whole, 1 << 20, cancel);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().detail, "EPUB validation cancelled");
}

// ----- language --------------------------------------------------------------

std::string docx(const std::vector<Member>& parts) { return zip(parts); }

TEST(EbookLanguage, FromWordRtfAndMarkdown) {
  // The first w:lang is empty and has to be passed over, so the search goes on to the second.
  const std::string body_en = "<w:document xmlns:w=\"w\"><w:body><w:p><w:pPr><w:rPr><w:lang w:val=\"\"/>"
                              "<w:lang w:val=\"en-GB\"/></w:rPr></w:pPr></w:p></w:body></w:document>";
  const std::string styles_de = "<w:styles xmlns:w=\"w\"><w:lang w:val=\"de-DE\"/></w:styles>";
  const std::string core_fr = "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:language>fr</dc:language></cp:coreProperties>";
  // For Word the text comes first, then the styles, then the core properties, whatever the order
  // in the archive: the first case stores the styles first and still yields en-GB. A document part
  // with broken XML is skipped, so the styles answer. With no tag anywhere the result is "und".
  const struct {
    std::string bytes;
    std::string format;
    std::string tag;
  } cases[] = {
      {docx({{"word/styles.xml", styles_de}, {"word/document.xml", body_en}}), "docx", "en-GB"},
      {docx({{"word/document.xml", "<w:document/>"}, {"word/styles.xml", styles_de}}), "docx", "de-DE"},
      {docx({{"word/document.xml", "<w:document/>"}, {"docProps/core.xml", core_fr}}), "docx", "fr"},
      {docx({{"word/document.xml", "<w:document><w:lang w:val=\"en-US\"/"}, {"word/styles.xml", styles_de}}), "docx",
       "de-DE"},
      {docx({{"word/document.xml", "<w:document/>"}}), "docx", "und"},
      {"{\\rtf1\\deflang1031 x}", "rtf", "de-DE"},
      {"{\\rtf1\\deflang1029 x}", "rtf", "und-x-lcid-1029"},
      {"{\\rtf1\\deflangfe1041\\lang2057 x}", "rtf", "en-GB"},
      {"{\\rtf1\\deflangfe1041 x}", "rtf", "und"},
      {"{\\rtf1\\deflang99999\\lang1036 x}", "rtf", "fr-FR"},
      {"---\nlang: pt-BR\n---\n# T\n", "md", "pt-BR"},
      {"---\nlanguage: not a tag!\ntitle: T\n---\n# T\n", "md", "und"},
      {"plain", "txt", "und"},
  };
  // In RTF a \deflang number without a known tag is kept as "und-x-lcid-1029", but 99999 is passed
  // over in favour of \lang. \deflangfe must not be taken for \deflang, although it begins with
  // the same letters. A front matter value that is not a language tag counts as none.
  for (const auto& c : cases) {
    const auto tag = detect_document_language(c.bytes, c.format, 1 << 20, kPath);
    ASSERT_TRUE(tag.has_value()) << c.bytes << tag.error().detail;
    EXPECT_EQ(*tag, c.tag) << c.bytes;
  }
  // 100 spaces and 13 characters of XML exceed the limit of 50. Unlike broken XML, a part that is
  // too large is an error and does not lead on to the next part.
  const auto big = detect_document_language(docx({{"word/document.xml", std::string(100, ' ') + "<w:document/>"}}),
                                            "docx", 50, kPath);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().detail, "document language XML byte limit exceeded");
  EXPECT_EQ(detect_document_language("not a zip", "docx", 1 << 20, kPath).error().kind, ErrorKind::DecodeFailed);

  core::ParamMap params;
  // With no parameter set, the first argument alone decides between "en" and "und".
  EXPECT_EQ(ebook_language_tag(true, params), "en");
  EXPECT_EQ(ebook_language_tag(false, params), "und");
  params.emplace("language", core::ParamValue::of_choice("chi_tra"));
  EXPECT_EQ(ebook_language_tag(true, params), "zh-Hant");
  // emplace would leave the existing value in place, so the entry is overwritten. An unknown
  // choice gives "und" even where a missing one gives "en".
  params.insert_or_assign("language", core::ParamValue::of_choice("xyz"));
  EXPECT_EQ(ebook_language_tag(true, params), "und");
}

}  // namespace
}  // namespace quorvanta::engines::documents
