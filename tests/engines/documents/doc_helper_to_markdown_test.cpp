// The EPUB omission scan on books written here, and the document-to-Markdown
// converter on documents that pandoc, LibreOffice and qpdf make from a short
// source.
#include <dirent.h>

#include <filesystem>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/zip_writer.h"
#include "tests/core/detect/fixture_builders.h"
#include "engines/documents/helper/markdown_conversion.h"
#include "engines/documents/helper/request_run.h"
#include "engines/documents/helper/to_markdown/document_converter.h"
#include "engines/documents/helper/to_markdown/epub_omissions.h"
#include "engines/documents/helper/to_markdown/office_text.h"
#include "engines/documents/helper/to_markdown/rtf_unicode.h"
#include "tests/engines/documents/documents_cli_support.h"
#include "tests/engines/documents/rich_tables_docx.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

using quorvanta::testing::quoted;
using quorvanta::testing::read_file;
using quorvanta::testing::shell;
using quorvanta::testing::TempDir;

// The paths are names for error texts such as "Convert document '/books/in.epub': ...". The tests
// that use this request hand the book over as bytes in memory, so no file has to exist at either
// path. Both byte limits are 1 MiB.
DocHelperRequest book_request() {
  DocHelperRequest request;
  request.input_path = "/books/in.epub";
  request.input_format = "epub";
  request.output_path = "/books/out.md";
  request.input_bytes = 1 << 20;
  request.output_bytes = 1 << 20;
  return request;
}

// Members are written in the order given, each one deflated. A failed write is recorded as a test
// failure but does not stop the helper, so the caller still gets whatever bytes the sink holds.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "/books/in.epub", "write test book");
  for (const auto& [name, data] : members) EXPECT_TRUE(writer.add_deflated(name, data));
  EXPECT_TRUE(writer.finish());
  return sink.take();
}

// The text goes between the tags as it stands, without escaping, so a test can pass several
// rootfile elements, one without a full-path, or none.
std::string container(std::string_view rootfiles) {
  return "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
         "version=\"1.0\"><rootfiles>" + std::string(rootfiles) + "</rootfiles></container>";
}

// The package elements carry the opf prefix, but the tests pass manifest and spine items both with
// and without it and expect the same reading. The scan must therefore not depend on the prefix of
// an item.
std::string package(std::string_view manifest, std::string_view spine) {
  return "<?xml version=\"1.0\"?><opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\"><opf:manifest>" +
         std::string(manifest) + "</opf:manifest><opf:spine>" + std::string(spine) + "</opf:spine></opf:package>";
}

// Binding xlink and svg here lets a body use svg:image and xlink:href and still be well-formed.
// The wrapper puts 167 characters on the single line before the body, and the column number
// expected in the test for a malformed chapter counts them, so a change to this text moves that
// number.
std::string chapter(std::string_view body) {
  return "<?xml version=\"1.0\"?><!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:svg=\"http://www.w3.org/2000/svg\"><body>" +
         std::string(body) + "</body></html>";
}

// Folds both outcomes into one string so that a table of cases can hold a count or an error in the
// same field: three pictures and five links left out give "ok 3 5", a failure gives "code:
// message".
std::string failure_text(const std::expected<Omissions, Failure>& result) {
  if (result) return "ok " + std::to_string(result->images) + " " + std::to_string(result->links);
  return result.error().code + ": " + result.error().message;
}

// For tests in which no chapter is malformed. It also checks that the scan left no note, on
// success and on failure alike; a test that expects a note has to call scan_epub_omissions itself.
std::expected<Omissions, Failure> scan(std::string_view book, std::string_view markdown) {
  std::vector<std::string> notes;
  auto scanned = scan_epub_omissions(book, markdown, book_request(), notes);
  EXPECT_EQ(notes, std::vector<std::string>{});
  return scanned;
}

TEST(EpubOmissions, CountsWhatTheMarkdownLeftOut) {
  // The first rootfile has no full-path and must be passed over, and the third must lose to the
  // second. The first href needs its %20 decoded and its fragment cut to reach "chapter
  // one.xhtml"; the second needs "./" and the doubled slash removed.
  const std::string book = zip_of({
      {"META-INF/container.xml",
       container("<rootfile media-type=\"x\"/><rootfile full-path=\"OEBPS/content.opf\"/>"
                 "<rootfile full-path=\"other.opf\"/>")},
      {"OEBPS/content.opf",
       package("<opf:item id=\"c1\" href=\"text/chapter%20one.xhtml#start\"/><opf:item id=\"c2\" href=\"./text//two.xhtml\"/>",
               "<opf:itemref idref=\"c1\"/><opf:itemref idref=\"c2\"/><opf:itemref idref=\"c1\"/>")},
      {"OEBPS/text/chapter one.xhtml",
       chapter("<p><img src=\"a.png\"/><a href=\"#x\">x</a><a>none</a><a href=\"\">empty</a>"
               "<a xlink:href=\"http://e.org\">xl</a><a href=\"\" xlink:href=\"http://e.org\">empty wins</a></p>")},
      {"OEBPS/text/two.xhtml",
       chapter("<svg:svg><svg:image xlink:href=\"b.png\"/></svg:svg><map><area href=\"http://m.org\"/></map>")},
  });
  // Chapter one twice (1 picture, 2 links each) and chapter two (1, 1).
  struct Case {
    const char* name;
    std::string markdown;
    // Pictures first, then links. In chapter one "#x" and the lone xlink:href count as links. An
    // anchor without href, one with an empty href, and one whose empty href stands beside a filled
    // xlink:href do not, which leaves two.
    std::string expected;
  };
  // The result is what the book holds minus what the Markdown holds, for each kind on its own:
  // keeping one picture and one link turns 3 and 5 into 2 and 4. The third case keeps 4 pictures
  // and 6 links, more than the book has, and must stop at 0 instead of wrapping below it.
  const std::vector<Case> cases = {
      {"nothing kept", "Just text.", "ok 3 5"},
      {"one picture and one link kept", "![a](a.png) [x](#x)", "ok 2 4"},
      {"more kept than present", "![a](a.png) ![b](b.png) ![c](c.png) ![d](d.png)\n\n" + std::string(6, 'x') +
                                     " [1](a) [2](b) [3](c) [4](d) [5](e) [6](f)",
       "ok 0 0"},
      {"links inside a table", "| a | b |\n|---|---|\n| [x](y) | ~~s~~ |", "ok 3 4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(scan(book, c.markdown)), c.expected) << c.name;
  }
}

TEST(EpubOmissions, RefusesBrokenBooks) {
  // Puts the package at the root of the archive, so a single "../" in an href already leaves it.
  // The chapter holds one picture, so a case that reached it by mistake would report "ok 1 0" and
  // not the expected error.
  const auto with_spine = [](std::string_view manifest, std::string_view spine) {
    return zip_of({{"META-INF/container.xml", container("<rootfile full-path=\"content.opf\"/>")},
                   {"content.opf", package(manifest, spine)},
                   {"c.xhtml", chapter("<img/>")}});
  };
  struct Case {
    const char* name;
    std::string book;
    // Compared as a prefix. A bare code such as "invalidXml" accepts any message after it, which
    // keeps the wording of the ZIP and XML readers out of the test, while a full line pins the
    // scan's own message.
    std::string expected;
  };
  // Two cases here are meant to succeed. A manifest item that no spine entry names may point to an
  // absent file, because chapters are opened through the spine. And &nbsp;, which XML itself does
  // not define, must not make an XHTML chapter count as malformed, nor leave a note.
  const std::vector<Case> cases = {
      {"not a ZIP", "plain bytes", "invalidEpub"},
      {"no container", zip_of({{"mimetype", "application/epub+zip"}}), "invalidEpub"},
      {"no full-path", zip_of({{"META-INF/container.xml", container("<rootfile/>")}}),
       "invalidEpub: Convert document '/books/in.epub': Missing EPUB package"},
      {"bad container XML", zip_of({{"META-INF/container.xml", "<container><rootfiles></container>"}}), "invalidXml"},
      {"missing spine item", with_spine("<opf:item id=\"c\" href=\"c.xhtml\"/>", "<opf:itemref idref=\"d\"/>"),
       "invalidEpub: Convert document '/books/in.epub': Missing EPUB spine item"},
      {"empty manifest", with_spine("", "<opf:itemref idref=\"c\"/>"),
       "invalidEpub: Convert document '/books/in.epub': Missing EPUB spine item"},
      {"escaping href", with_spine("<opf:item id=\"c\" href=\"../../c.xhtml\"/>", "<opf:itemref idref=\"c\"/>"),
       "invalidEpub: Convert document '/books/in.epub': EPUB part escapes package"},
      {"short escape", with_spine("<opf:item id=\"c\" href=\"c%4.xhtml\"/>", "<opf:itemref idref=\"c\"/>"),
       "invalidEpub: Convert document '/books/in.epub': Invalid EPUB part URI"},
      {"colon", with_spine("<opf:item id=\"c\" href=\"file:c.xhtml\"/>", "<opf:itemref idref=\"c\"/>"),
       "invalidEpub: Convert document '/books/in.epub': Invalid EPUB part path"},
      {"empty spine reads no chapter", with_spine("<opf:item id=\"c\" href=\"absent.xhtml\"/>", ""), "ok 0 0"},
      {"XHTML 1.1 chapter with an HTML entity",
       zip_of({{"META-INF/container.xml", container("<rootfile full-path=\"content.opf\"/>")},
               {"content.opf", package("<item id=\"c\" href=\"c.xhtml\"/>", "<itemref idref=\"c\"/>")},
               {"c.xhtml",
                "<?xml version=\"1.0\"?><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\"><html><body><p>a&nbsp;b<img/></p></body></html>"}}),
       "ok 1 0"},
  };
  for (const Case& c : cases) {
    const std::string got = failure_text(scan(c.book, "text"));
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
  }
}

// pandoc reads a chapter that is not well-formed XML as HTML: the book is
// converted, and the note names the chapter whose pictures and links were
// not counted.
TEST(EpubOmissions, AChapterThatIsNotWellFormedIsNamedAndNotCounted) {
  // The good chapter comes first and gives the one picture of the expected "ok 1 0". The bad one
  // closes p before b; its picture and its link stay out of the totals, and the scan goes on to
  // succeed instead of returning an error.
  const std::string book =
      zip_of({{"META-INF/container.xml", container("<rootfile full-path=\"OEBPS/content.opf\"/>")},
              {"OEBPS/content.opf", package("<opf:item id=\"a\" href=\"good.xhtml\"/><opf:item id=\"b\" href=\"text/bad.xhtml\"/>",
                                            "<opf:itemref idref=\"a\"/><opf:itemref idref=\"b\"/>")},
              {"OEBPS/good.xhtml", chapter("<p><img src=\"a.png\"/></p>")},
              {"OEBPS/text/bad.xhtml", chapter("<p><b>bold <img src=\"b.png\"/><a href=\"http://x\">x</a></p></b>")}});
  std::vector<std::string> notes;
  EXPECT_EQ(failure_text(scan_epub_omissions(book, "text", book_request(), notes)), "ok 1 0");
  ASSERT_EQ(notes.size(), 1u);
  // The column points at the name inside the wrong closing tag. The wrapper gives 167 characters,
  // the body up to that tag 53 and "</" two more, 222 in all, so the name starts at column 223.
  EXPECT_EQ(notes[0],
            "The chapter OEBPS/text/bad.xhtml is not well-formed (mismatched tag at line 1, column 223); it was "
            "read as HTML, and the pictures and links it left out are not counted");
}

TEST(EpubOmissions, ResolvesPartNames) {
  struct Case {
    std::string base;
    std::string href;
    std::string expected;
  };
  // The href is resolved against the folder of the base: "./a//b/../c.xhtml" drops "." and the
  // empty step, enters a and b, leaves b again and ends as a/c.xhtml. An empty base stands for the
  // archive root. The encoded backslash and the encoded zero byte are refused just like a plain
  // leading slash, so the path check has to see decoded text.
  const std::vector<Case> cases = {
      {"OEBPS/content.opf", "Text/a%20b.xhtml#frag", "OEBPS/Text/a b.xhtml"},
      {"OEBPS/content.opf", "../x.xhtml?q=1", "x.xhtml"},
      {"content.opf", "./a//b/../c.xhtml", "a/c.xhtml"},
      {"", "OEBPS/content.opf", "OEBPS/content.opf"},
      {"content.opf", "../../c.xhtml", "EPUB part escapes package"},
      {"content.opf", "%4", "Invalid EPUB part URI"},
      {"content.opf", "%zz", "Invalid EPUB part URI"},
      {"content.opf", "%ff", "invalid utf-8"},
      {"content.opf", "/abs.xhtml", "Invalid EPUB part path"},
      {"content.opf", "a%5Cb", "Invalid EPUB part path"},
      {"content.opf", "a%00b", "Invalid EPUB part path"},
  };
  for (const Case& c : cases) {
    const auto got = resolve_epub_part(c.base, c.href, book_request());
    const std::string text = got ? *got : got.error().message;
    // Searching for a part of the text lets one field hold either a resolved name or a piece of an
    // error message, whatever stands around that piece.
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.href << " -> " << text;
  }
}

TEST(EpubOmissions, EnforcesTheByteAndEntryLimits) {
  // The chapter wrapper adds 181 characters to these spaces, so the chapter alone ends 81 bytes
  // past the budget. Spaces deflate to a small fraction of their size, so the limit met here is on
  // unpacked bytes and not on the size of the archive.
  const std::string big(kEpubScanByteBudget - 100, ' ');
  const std::string too_big = zip_of({{"META-INF/container.xml", container("<rootfile full-path=\"p.opf\"/>")},
                                      {"p.opf", package("<opf:item id=\"c\" href=\"c.xhtml\"/>", "<opf:itemref idref=\"c\"/>")},
                                      {"c.xhtml", chapter(big)}});
  EXPECT_EQ(failure_text(scan(too_big, "text")),
            "resourceLimit: Convert document '/books/in.epub': EPUB omission scan byte limit exceeded");

  std::vector<std::pair<std::string, std::string>> many;
  // The loop runs up to and including the limit, which makes one entry too many. None of them is a
  // container file, so the entry limit has to be reported before the scan complains about a
  // missing container.
  for (std::uint64_t i = 0; i <= kEpubScanEntryLimit; ++i) many.emplace_back("e" + std::to_string(i), "");
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "/books/in.epub", "write test book");
  for (const auto& [name, data] : many) ASSERT_TRUE(writer.add_stored(name, data));
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(failure_text(scan(sink.bytes(), "text")),
            "resourceLimit: Convert document '/books/in.epub': EPUB omission scan entry limit exceeded");
}

// Documents made by the real tools from one Markdown source.
class DocumentToMarkdown : public ::testing::Test {
 protected:
  // The converter's private folders go to the temporary folder; each test
  // gets one of its own, so tests running side by side do not see each
  // other's folders come and go.
  void SetUp() override {
    // The value is copied into a string because setenv may change or free the text that getenv
    // points to. tmp_ is a member and so was created before this point, under the former TMPDIR.
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    std::filesystem::create_directories(tmp_ / "system-tmp");
    ::setenv("TMPDIR", (tmp_ / "system-tmp").c_str(), 1);
  }
  void TearDown() override {
    // An unset variable and an empty one are different states, so a TMPDIR that was missing before
    // is removed again and not set to an empty string.
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // One heading, one paragraph, one list and one table, each with words found nowhere else in the
  // text, so a search of the Markdown tells which block a format lost.
  static constexpr std::string_view kSource =
      "# Quarterly Heading\n\nOpening paragraph.\n\n- first item\n- second item\n\n"
      "| Name | Value |\n|------|-------|\n| alpha | 42 |\n";

  // The output path follows from the file name of the input alone: doc.docx gives out-doc.docx.md.
  // Tests rely on this and call the function again after a conversion to find the file it wrote.
  // Two inputs of the same name would share one output.
  DocHelperRequest request_for(const std::filesystem::path& input, std::string_view format) const {
    DocHelperRequest request;
    request.input_path = input.string();
    request.input_format = std::string(format);
    request.output_path = (tmp_ / ("out-" + input.filename().string() + ".md")).string();
    request.input_bytes = 64 << 20;
    request.output_bytes = 16 << 20;
    return request;
  }

  // Clearing first means that notes_ describes the latest conversion alone, which lets a loop over
  // formats check it each time round. The backends get the same 16 MiB output limit that
  // request_for() puts into the request.
  std::expected<Omissions, Failure> convert(const std::filesystem::path& input, std::string_view format) {
    notes_.clear();
    return convert_document_to_markdown(request_for(input, format), builtin_markdown_backends(16 << 20), notes_);
  }

  // The result is doc.<extension> in the test's folder, and several shell commands below name it
  // that way instead of using the returned path. A second call for the same extension overwrites
  // the file. If pandoc fails, the test is marked as failed but the path is still returned.
  std::filesystem::path pandoc_write(std::string_view extension) const {
    const auto source = tmp_.write("source.md", kSource);
    const auto out = tmp_ / ("doc." + std::string(extension));
    EXPECT_TRUE(shell("pandoc --quiet --standalone " + quoted(source) + " -o " + quoted(out)));
    return out;
  }

  // temp_directory_path() follows TMPDIR, so this looks into the folder made by SetUp. Tests
  // compare the count before and after a conversion to see that no working folder stays behind.
  static std::size_t private_folders() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      if (entry.path().filename().string().starts_with(".quorvanta-md-")) ++count;
    }
    return count;
  }

  TempDir tmp_;
  // Empty when TMPDIR was not set before the test.
  std::optional<std::string> saved_tmpdir_;
  std::vector<std::string> notes_;
};

TEST_F(DocumentToMarkdown, PandocFormatsKeepHeadingsListsAndCells) {
  const std::size_t folders_before = private_folders();
  for (const std::string format : {"docx", "odt", "rtf", "epub"}) {
    auto path = pandoc_write(format);
    if (format == "rtf") {
      // pandoc's RTF marks headings by their look alone; an RTF with a table
      // is read through LibreOffice, which keeps headings of RTF as word
      // processors write it, with its styles.
      const auto docx = pandoc_write("docx");
      // LibreOffice writes the same name that pandoc used, so path stays valid. Removing pandoc's
      // file first means that a conversion which writes nothing leaves no old file to be tested by
      // mistake. HOME points into the test's folder because LibreOffice keeps its profile there,
      // and a profile shared with another running instance would get in the way.
      ASSERT_TRUE(shell("cd " + quoted(tmp_.path()) + " && rm doc.rtf && HOME=" + quoted(tmp_.path()) +
                        " soffice --headless --convert-to rtf " + quoted(docx) + " >/dev/null 2>&1"));
    }
    const auto done = convert(path, format);
    ASSERT_TRUE(done) << format << ": " << done.error().message;
    const std::string markdown = read_file(request_for(path, format).output_path);
    for (const char* kept : {"# Quarterly Heading", "first item", "second item", "alpha", "42"}) {
      EXPECT_NE(markdown.find(kept), std::string::npos) << format << " lost " << kept << ":\n" << markdown;
    }
    // Section wrappers of a book are not text.
    EXPECT_EQ(markdown.find("<div"), std::string::npos) << format << ":\n" << markdown;
  }
  const auto csv = tmp_.write("table.csv", "Name,Value\nalpha,42\n");
  ASSERT_TRUE(convert(csv, "csv"));
  // The closing bar is left out of the search, so spaces after the number would not fail the test.
  EXPECT_NE(read_file(request_for(csv, "csv").output_path).find("| alpha | 42"), std::string::npos);
  // Five conversions have run since the first count, and each must have removed its own folder.
  EXPECT_EQ(private_folders(), folders_before);
}

TEST_F(DocumentToMarkdown, AnEpubChapterReportsWhatWasLeftOut) {
  // The chapter holds two pictures, an img and an svg:image, and two links, an a and an area. The
  // picture files are not in the archive; the book has to convert all the same.
  const std::string book = zip_of({
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", container("<rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/>")},
      {"content.opf",
       "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">"
       "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">x</dc:identifier>"
       "<dc:title>T</dc:title><dc:language>en</dc:language></metadata><manifest>"
       "<item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
       "<spine><itemref idref=\"c\"/></spine></package>"},
      {"c.xhtml", chapter("<h1>Chapter</h1><p>Words <img src=\"a.png\" alt=\"\"/></p>"
                          "<svg:svg><svg:image xlink:href=\"b.png\"/></svg:svg>"
                          "<p><a href=\"http://example.org\">site</a></p>"
                          "<map name=\"m\"><area href=\"http://example.org/area\" alt=\"x\"/></map>")},
  });
  const auto input = tmp_.write("book.epub", book);
  const auto done = convert(input, "epub");
  ASSERT_TRUE(done) << done.error().message;
  // With two of each in the chapter, 1 and 1 mean that one picture and one link reached the
  // Markdown. The inner parentheses keep the comma between the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(*done, (Omissions{1, 1}));
}

// An EPUB keeps the paragraphs and headings pandoc's reader gives: spans
// inside them and the sections around them are no blocks of their own.
TEST_F(DocumentToMarkdown, EpubKeepsTheParagraphsAndHeadingsOfPandocsReading) {
  const auto html = tmp_.write("spans.html",
                               "<p>Lead <span>mid</span> end.</p><h3>Head <span class=\"x\">span</span> end</h3>"
                               "<div class=\"note\"><p>In a <span id=\"s\">div</span>.</p></div>");
  const auto book = tmp_ / "spans.epub";
  ASSERT_TRUE(shell("pandoc --quiet --metadata title=Spans " + quoted(html) + " -o " + quoted(book)));
  ASSERT_TRUE(convert(book, "epub"));
  const std::string markdown = read_file(request_for(book, "epub").output_path);
  // An exact comparison, so an extra blank line, a leftover div or a paragraph split at a span
  // fails. The first heading is the title given to pandoc on the command line, since the HTML has
  // no such text.
  EXPECT_EQ(markdown, "# Spans\n\nLead mid end.\n\n### Head span end\n\nIn a div.\n");
  // pandoc reads the same headings and paragraph texts from the book.
  const auto native = shell("pandoc -f epub -t plain " + quoted(book));
  ASSERT_TRUE(native);
  for (const char* text : {"Lead mid end.", "Head span end", "In a div."}) {
    EXPECT_NE(native->find(text), std::string::npos) << *native;
  }
}

// pandoc reads a chapter that is not well-formed XML as HTML; the book
// converts, and a note names the chapter whose omissions went uncounted.
TEST_F(DocumentToMarkdown, AnEpubChapterThatIsNotWellFormedIsReadAsPandocReadsIt) {
  // pandoc starts a new chapter file at each top-level heading, so the second heading and its bold
  // word land in ch002.xhtml, the file the script below damages.
  const auto source = tmp_.write("two.md", "# One\n\nFirst words.\n\n# Two\n\nSecond **bold** words.\n");
  const auto book = tmp_ / "two.epub";
  ASSERT_TRUE(shell("pandoc --quiet --metadata title=Two " + quoted(source) + " -o " + quoted(book)));
  // Swaps the closing tags of strong and p in the one chapter and copies the other members
  // unchanged, in their order. The book stays a valid ZIP with a valid package, so nothing but the
  // chapter's XML is broken.
  const auto script = tmp_.write("break.py",
                                 "import sys, zipfile\n"
                                 "src = zipfile.ZipFile(sys.argv[1])\n"
                                 "out = zipfile.ZipFile(sys.argv[2], 'w')\n"
                                 "for item in src.infolist():\n"
                                 "    data = src.read(item.filename)\n"
                                 "    if item.filename.endswith('ch002.xhtml'):\n"
                                 "        data = data.replace(b'</strong> words.</p>', b' words.</p></strong>')\n"
                                 "    out.writestr(item, data)\n"
                                 "out.close()\n");
  const auto broken = tmp_ / "broken.epub";
  ASSERT_TRUE(shell("/usr/bin/python3 " + quoted(script) + " " + quoted(book) + " " + quoted(broken)));
  // Python's replace() does nothing when it finds no match. Without this check a change in
  // pandoc's HTML would leave the book intact, and the test would fail later for an unclear
  // reason.
  ASSERT_TRUE(shell("unzip -p " + quoted(broken) + " EPUB/text/ch002.xhtml | grep -q 'words.</p></strong>'"));
  const auto done = convert(broken, "epub");
  ASSERT_TRUE(done) << done.error().message;
  const std::string markdown = read_file(request_for(broken, "epub").output_path);
  EXPECT_NE(markdown.find("First words."), std::string::npos) << markdown;
  // The damage moves the end of strong behind the last word, so no "**" stands between "bold" and
  // "words.". Read from the undamaged book, "**bold** words." would not match.
  EXPECT_NE(markdown.find("bold words."), std::string::npos) << markdown;
  const auto pandoc = shell("pandoc -f epub -t plain " + quoted(broken));
  ASSERT_TRUE(pandoc);
  EXPECT_NE(pandoc->find("bold words."), std::string::npos) << *pandoc;
  ASSERT_EQ(notes_.size(), 1u);
  // The text stops before the line number, which depends on how pandoc lays out the chapter.
  EXPECT_TRUE(notes_[0].starts_with("The chapter EPUB/text/ch002.xhtml is not well-formed (mismatched tag at line "))
      << notes_[0];
}

// A line break in a cell stays there as the "<br>" Markdown tables use,
// from every reading road: the table is never replaced by "[TABLE]".
TEST_F(DocumentToMarkdown, ALineBreakInATableCellStaysInItsCell) {
  const auto html = tmp_.write("cell.html", quorvanta::testing::kLineBreakCellHtml);
  for (const char* format : {"docx", "odt", "epub"}) {
    ASSERT_TRUE(shell("pandoc --quiet --metadata title=Cells " + quoted(html) + " -o " +
                      quoted(tmp_ / (std::string("cell.") + format))));
  }
  // The RTF comes from its own fixture text and not from pandoc, while the other three formats are
  // made from the one HTML table.
  tmp_.write("cell.rtf", quorvanta::testing::kLineBreakCellRtf);
  for (const char* format : {"docx", "odt", "epub", "rtf"}) {
    SCOPED_TRACE(format);
    const auto input = tmp_ / (std::string("cell.") + format);
    const auto done = convert(input, format);
    ASSERT_TRUE(done) << done.error().message;
    const std::string markdown = read_file(request_for(input, format).output_path);
    EXPECT_EQ(markdown.find("[TABLE]"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find("| Alpha<br>second | Bravo |"), std::string::npos) << markdown;
    EXPECT_TRUE(notes_.empty());
    // Reading the Markdown back as a GitHub-style table shows that the break is understood as part
    // of the cell. The text search above would also pass if the line were not part of a table at
    // all.
    const auto read_back = shell("pandoc -f gfm -t html " + quoted(std::filesystem::path(request_for(input, format).output_path)));
    ASSERT_TRUE(read_back);
    EXPECT_NE(read_back->find("<td>Alpha<br>second</td>"), std::string::npos) << *read_back;
  }
}

// A Markdown file has no place for the pictures a document holds inside
// itself: each leaves its description, and a note says they went.
TEST_F(DocumentToMarkdown, PicturesInsideADocumentAreLeftOutWithANote) {
  ASSERT_TRUE(shell("convert -size 8x8 xc:red " + quoted(tmp_ / "square.png")));
  // One picture stands inside a sentence with a description, the other is alone in its paragraph
  // without one. The second must take its whole paragraph with it, leaving no empty lines, and the
  // first must not leave two spaces where it stood.
  const auto source = tmp_.write("pictures.md", "Before ![A red square](square.png) after.\n\n![](square.png)\n\nEnd.\n");
  // pandoc's ODT writer keeps no description.
  for (const auto& [format, expected] : {std::pair{"docx", "Before A red square after.\n\nEnd.\n"},
                                         std::pair{"odt", "Before after.\n\nEnd.\n"}}) {
    SCOPED_TRACE(format);
    const auto input = tmp_ / (std::string("pictures.") + format);
    // The source names square.png without a folder, so pandoc has to run where the picture lies.
    ASSERT_TRUE(shell("cd " + quoted(tmp_.path()) + " && pandoc --quiet " + quoted(source) + " -o " + quoted(input)));
    // Makes sure the picture really is inside the document; docx keeps it below media, odt below
    // Pictures. If pandoc had left it out, the expected text could appear with nothing dropped by
    // the converter.
    ASSERT_TRUE(shell("unzip -l " + quoted(input) + " | grep -qE '(media|Pictures)/'"));
    ASSERT_TRUE(convert(input, format));
    const std::string markdown = read_file(request_for(input, format).output_path);
    EXPECT_EQ(markdown, expected);
    // Two pictures went, but the note appears once and gives no number.
    EXPECT_EQ(notes_, std::vector<std::string>{"Pictures were not included"});
  }
}

TEST_F(DocumentToMarkdown, PdfTextScansAndPasswords) {
  pandoc_write("odt");
  ASSERT_TRUE(shell("cd " + quoted(tmp_.path()) + " && HOME=" + quoted(tmp_.path()) +
                    " soffice --headless --convert-to pdf doc.odt >/dev/null 2>&1"));
  const auto pdf = tmp_ / "doc.pdf";
  ASSERT_TRUE(convert(pdf, "pdf"));
  const std::string markdown = read_file(request_for(pdf, "pdf").output_path);
  for (const char* kept : {"Quarterly Heading", "first item", "alpha"}) {
    EXPECT_NE(markdown.find(kept), std::string::npos) << kept << ":\n" << markdown;
  }

  // The first password is the one needed to open the file. If it were empty, PDF readers would
  // open the file without asking, and the case would no longer show a locked document.
  ASSERT_TRUE(shell("qpdf --encrypt user owner 256 -- " + quoted(pdf) + " " + quoted(tmp_ / "locked.pdf")));
  const auto locked = convert(tmp_ / "locked.pdf", "pdf");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().code, "encrypted");

  // A page that only paints a picture.
  const std::string picture =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Resources<</XObject<</I 5 0 R>>>>/Contents 4 0 R>>endobj\n"
      "4 0 obj<</Length 26>>stream\nq 80 0 0 80 10 10 cm /I Do Q\nendstream endobj\n"
      "5 0 obj<</Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8/Length 1>>"
      "stream\n\x80\nendstream endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
  const auto scan = convert(tmp_.write("scan.pdf", picture), "pdf");
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().code, "needsOcr");

  // The header looks like a PDF but no object follows, so this must not be taken for a page
  // without text.
  const auto broken = convert(tmp_.write("broken.pdf", "%PDF-1.4 nothing else"), "pdf");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "malformed");
}

TEST_F(DocumentToMarkdown, SlidesAndSheetsBecomeHeadingsParagraphsAndTables) {
  // pandoc writes the deck; LibreOffice turns it into odp and the CSV into workbooks.
  const auto deck = pandoc_write("pptx");
  const auto csv = tmp_.write("sheet.csv", "Name,Value\nalpha,42\nbeta,x|y\n");
  // HOME is exported and not set in front of a command, because it has to hold for all four
  // LibreOffice runs. They are joined with &&, so a failed step stops the chain and fails the
  // assertion.
  ASSERT_TRUE(shell("cd " + quoted(tmp_.path()) + " && export HOME=" + quoted(tmp_.path()) +
                    " && soffice --headless --convert-to odp doc.pptx >/dev/null 2>&1"
                    " && soffice --headless --convert-to xlsx sheet.csv >/dev/null 2>&1"
                    " && soffice --headless --convert-to ods sheet.csv >/dev/null 2>&1"
                    " && soffice --headless --convert-to xls sheet.csv >/dev/null 2>&1"));
  struct Case {
    std::filesystem::path input;
    std::string format;
    std::vector<std::string> kept;
  };
  // On slides each list item becomes a paragraph of its own, hence the blank line between the two
  // items. A workbook gives one heading per sheet, here the name of the CSV file, and its first
  // row becomes the table head. The bar in "x|y" must come out escaped, or it would start a third
  // column.
  const std::vector<Case> cases = {
      {deck, "pptx", {"## Quarterly Heading", "first item\n\nsecond item", "| alpha | 42 |"}},
      {tmp_ / "doc.odp", "odp", {"## Quarterly Heading", "first item\n\nsecond item", "| alpha | 42 |"}},
      {tmp_ / "sheet.xlsx", "xlsx", {"## sheet\n\n| Name | Value |\n| --- | --- |\n| alpha | 42 |\n| beta | x\\|y |"}},
      {tmp_ / "sheet.ods", "ods", {"## sheet\n\n| Name | Value |\n| --- | --- |\n| alpha | 42 |"}},
      {tmp_ / "sheet.xls", "xls", {"## sheet\n\n| Name | Value |\n| --- | --- |\n| alpha | 42 |"}},
  };
  for (const Case& c : cases) {
    const auto done = convert(c.input, c.format);
    ASSERT_TRUE(done) << c.format << ": " << done.error().message;
    const std::string markdown = read_file(request_for(c.input, c.format).output_path);
    for (const std::string& kept : c.kept) {
      EXPECT_NE(markdown.find(kept), std::string::npos) << c.format << " lost " << kept << ":\n" << markdown;
    }
  }
}

// A reader that opens word/document.xml or ppt/presentation.xml by its usual name would fail on
// these files; the main part has to be found through the package's own relationships.
TEST_F(DocumentToMarkdown, MainPartsAtAnotherPathAreRead) {
  // The package relationships and content types name the moved part.
  const struct {
    const char* format;
    const char* main;
    const char* moved;
  } cases[] = {{"docx", "word/document.xml", "word/main.xml"}, {"pptx", "ppt/presentation.xml", "ppt/deck.xml"}};
  for (const auto& c : cases) {
    const auto original = pandoc_write(c.format);
    const std::filesystem::path main(c.main), moved(c.moved);
    const auto folder = tmp_ / (std::string("moved-") + c.format);
    const auto input = tmp_ / (std::string("moved.") + c.format);
    // A part's relationships are found by its name, so this file has to be renamed too:
    // word/_rels/document.xml.rels becomes word/_rels/main.xml.rels. The part stays in its folder,
    // so the relative targets inside the relationships still lead to the same files.
    const std::string rels = "_rels/" + main.filename().string() + ".rels";
    ASSERT_TRUE(shell("mkdir " + quoted(folder) + " && cd " + quoted(folder) + " && unzip -q " + quoted(original) +
                      " && mv " + c.main + " " + c.moved + " && mv " + (main.parent_path() / rels).string() + " " +
                      (moved.parent_path() / ("_rels/" + moved.filename().string() + ".rels")).string() +
                      " && sed -i 's|" + c.main + "|" + c.moved + "|g' '[Content_Types].xml' _rels/.rels && zip -qr " +
                      quoted(input) + " ."));
    const auto done = convert(input, c.format);
    ASSERT_TRUE(done) << c.format << ": " << done.error().message;
    const std::string markdown = read_file(request_for(input, c.format).output_path);
    EXPECT_NE(markdown.find("Quarterly Heading"), std::string::npos) << c.format << ":\n" << markdown;
  }
}

TEST_F(DocumentToMarkdown, LegacyBinaryFormatsGoThroughLibreOffice) {
  pandoc_write("odt");
  pandoc_write("pptx");
  ASSERT_TRUE(shell("cd " + quoted(tmp_.path()) + " && export HOME=" + quoted(tmp_.path()) +
                    " && soffice --headless --convert-to doc doc.odt >/dev/null 2>&1"
                    " && soffice --headless --convert-to ppt doc.pptx >/dev/null 2>&1"));
  // Counted after the tools have made the inputs, so the comparison at the end concerns the
  // conversions alone.
  const std::size_t folders_before = private_folders();
  for (const std::string format : {"doc", "ppt"}) {
    const auto input = tmp_ / ("doc." + format);
    const auto done = convert(input, format);
    ASSERT_TRUE(done) << format << ": " << done.error().message;
    const std::string markdown = read_file(request_for(input, format).output_path);
    for (const char* kept : {"Quarterly Heading", "first item", "second item", "| alpha | 42"}) {
      EXPECT_NE(markdown.find(kept), std::string::npos) << format << " lost " << kept << ":\n" << markdown;
    }
    // Section wrappers of a book are not text.
    EXPECT_EQ(markdown.find("<div"), std::string::npos) << format << ":\n" << markdown;
  }
  // A failed conversion has to clean up as well; the folder count that follows covers this run
  // along with the two that succeed.
  const auto broken = convert(tmp_.write("broken.ppt", "not a presentation"), "ppt");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "malformed");
  EXPECT_EQ(private_folders(), folders_before);
}

TEST(RtfUnicode, EscapesBecomeCharactersAndTheirFallbacksGo) {
  const struct {
    const char* rtf;
    const char* plain;
  } cases[] = {
      {"na\\u239?ve caf\\u233?s", "na\u00efve caf\u00e9s"},
      // A surrogate pair, negative form included, is one character.
      {"\\u55357?\\u56898? end", "\U0001F642 end"},
      {"\\u-10179?\\u-8638? end", "\U0001F642 end"},
      {"\\u55357?\r\n\\u56898? end", "\r\n\U0001F642 end"},
      {"a\\u56898?b \\u55357?c", "a\ufffdb \ufffdc"},
      // The fallback count follows \uc and its group; \'hh and a control
      // word each count as one fallback character.
      {"\\uc2 \\u233??x{\\uc0\\u233 y}\\uc1\\u233\\'e9z", "\\uc2 \u00e9x{\\uc0 \u00e9y}\\uc1 \u00e9z"},
      {"\\u233\\b z", "\u00e9z"},
      // ASCII results stay RTF text and cannot extend the word before them.
      {"\\b\\u97?\\u92?\\u123?x", "\\b a\\\\\\{x"},
      {"\\u233", "\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtf_unicode_as_utf8(c.rtf), c.plain) << c.rtf;
  EXPECT_TRUE(rtf_holds_tables("{\\rtf1 \\trowd\\cellx100 a\\cell\\row}"));
  // An RTF control word runs on as long as letters follow, so \trowdx is a different word and a
  // plain search for \trowd would be wrong here.
  EXPECT_FALSE(rtf_holds_tables("{\\rtf1 \\trowdx a}"));
}

// Each table row (up to its \\row) whose depths nothing backs is flattened:
// no nested cell closes them, or a depth skips a level. Its nested cells end
// as paragraphs and its nested rows' properties go.
TEST(RtfTableDepth, DepthsNothingBacksAreFlattened) {
  // Depth 1 is the table itself, so a first \itap2 skips nothing while a first \itap3 does. In the
  // third case the step from 2 to 5 flattens the whole row, including its \itap2 cells: each depth
  // becomes 1 and each \nestcell becomes \par. \itap0 means outside any table and is kept.
  const struct {
    const char* rtf;
    const char* flat;
  } cases[] = {
      {"\\trowd\\cellx100\\pard\\intbl\\itap3 a\\cell\\row", "\\trowd\\cellx100\\pard\\intbl\\itap1 a\\cell\\row"},
      {"\\itap2 a\\itap12 b\\itap1 c\\itap0 d", "\\itap1 a\\itap1 b\\itap1 c\\itap0 d"},
      {"\\trowd\\pard\\intbl\\itap2 a\\par\\pard\\intbl\\itap5 b\\nestcell\\pard\\intbl\\itap2 c\\nestcell "
       "\\pard\\intbl\\itap1 d\\cell\\row",
       "\\trowd\\pard\\intbl\\itap1 a\\par\\pard\\intbl\\itap1 b\\par\\pard\\intbl\\itap1 c\\par "
       "\\pard\\intbl\\itap1 d\\cell\\row"},
      {"\\itap3 a\\nestcell{\\*\\nesttableprops\\trowd\\cellx1{\\b}\\nestrow}\\nestrow \\itap1 b\\cell\\row",
       "\\itap1 a\\par\\itap1 b\\cell\\row"},
      // A row that nests for real beside one that skips a level.
      {"\\itap2 a\\nestcell{\\*\\nesttableprops\\nestrow}\\itap1 b\\cell\\row\\itap3 c\\nestcell\\itap1 d\\cell\\row",
       "\\itap2 a\\nestcell{\\*\\nesttableprops\\nestrow}\\itap1 b\\cell\\row\\itap1 c\\par\\itap1 d\\cell\\row"},
      // Real nesting, two levels deep too, an escaped backslash and a longer
      // word are left alone.
      {"\\itap2 a\\nestcell{\\*\\nesttableprops\\nestrow}", "\\itap2 a\\nestcell{\\*\\nesttableprops\\nestrow}"},
      {"\\itap2 a\\itap3 b\\nestcell\\itap2\\nestcell\\itap1 c\\cell\\row",
       "\\itap2 a\\itap3 b\\nestcell\\itap2\\nestcell\\itap1 c\\cell\\row"},
      {"\\\\itap2 \\itapx3", "\\\\itap2 \\itapx3"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtf_with_backed_table_depth(c.rtf), c.flat) << c.rtf;
}

// A table row that claims a deeper nesting than any nested cell closes:
// LibreOffice alone drops its words; they are kept, the table flattened.
TEST_F(DocumentToMarkdown, RtfTableDeeperThanItsNestingKeepsItsWords) {
  // In both bodies the cells claim depth 3 or 2 but end with a plain \cell, so no nested cell
  // closes that depth. The second has no text besides the table, which means that losing the cells
  // would leave nothing at all.
  const struct {
    const char* name;
    const char* body;
  } cases[] = {
      {"between paragraphs", "\\pard Orchard list\\par\n\\trowd\\cellx3000\\cellx6000\n"
                             "\\pard\\intbl\\itap3 Apple\\cell Pear\\cell\\row\n\\pard\\itap0 Tail words\\par"},
      {"the only text", "\\trowd\\cellx3000\\cellx6000\n\\pard\\intbl\\itap2 Apple\\cell Pear\\cell\\row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = tmp_.write(std::string(c.name) + ".rtf",
                                  std::string("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\n") + c.body + "}\n");
    ASSERT_TRUE(convert(input, "rtf"));
    const std::string markdown = read_file(request_for(input, "rtf").output_path);
    for (const char* word : {"Apple", "Pear"}) EXPECT_NE(markdown.find(word), std::string::npos) << markdown;
    // pandoc reads the input itself here, not the converted Markdown. It prints both words on one
    // line, which confirms that the file describes a single row of two cells. grep -c prints the
    // number of matching lines.
    EXPECT_EQ(shell("pandoc -f rtf -t plain " + quoted(input) + " | grep -c 'Apple.*Pear'"), "1\n");
  }
}

TEST_F(DocumentToMarkdown, RtfKeepsTheLetterAfterEachEscape) {
  const auto input = tmp_.write("min.rtf",
                                "{\\rtf1\\ansi\\uc1 na\\u239?ve caf\\u233?s and \\u55357?\\u56898? end.\\par}");
  ASSERT_TRUE(convert(input, "rtf"));
  EXPECT_EQ(read_file(request_for(input, "rtf").output_path), "na\u00efve caf\u00e9s and \U0001F642 end.\n");
}

TEST_F(DocumentToMarkdown, TablesWithRichCellsKeepTheirGridAndSaySo) {
  const auto script = tmp_.write("nested.py", quorvanta::testing::kRichTablesDocxScript);
  const auto docx = tmp_ / "nested.docx";
  ASSERT_TRUE(shell("/usr/bin/python3 " + quoted(script) + " " + quoted(docx)));
  ASSERT_TRUE(shell("cd " + quoted(tmp_.path()) + " && HOME=" + quoted(tmp_.path()) +
                    " soffice --headless --convert-to rtf nested.docx >/dev/null 2>&1"));
  // The RTF is LibreOffice's version of the same docx, so both reading roads must give the same
  // row and the same note.
  for (const auto& [path, format] : {std::pair{docx, "docx"}, std::pair{tmp_ / "nested.rtf", "rtf"}}) {
    ASSERT_TRUE(convert(path, format)) << format;
    const std::string markdown = read_file(request_for(path, format).output_path);
    EXPECT_EQ(markdown.find("[TABLE]"), std::string::npos) << format << ":\n" << markdown;
    // A pipe table cell has to fit on one line. Paragraphs, list items and the nested table are
    // joined with "; ", the cells of the nested table with ", ", and a list item keeps a bullet
    // sign.
    EXPECT_NE(markdown.find("| alpha | first paragraph; second paragraph; \u2022 bullet one; inner a, inner b |"),
              std::string::npos)
        << format << ":\n" << markdown;
    EXPECT_NE(markdown.find("After the table."), std::string::npos) << format;
    EXPECT_EQ(notes_, std::vector<std::string>{"1 table held lists, several paragraphs or nested tables in its cells; "
                                               "each such cell was joined into one line"})
        << format;
  }
  // A table of plain cells passes without a note.
  ASSERT_TRUE(convert(pandoc_write("docx"), "docx"));
  EXPECT_TRUE(notes_.empty());
}

TEST(MarkdownPipeTable, PadsRowsAndEscapesCells) {
  // The widest row sets the number of columns, here two. The row with one cell is padded, and the
  // empty row becomes two empty cells instead of vanishing.
  EXPECT_EQ(markdown_pipe_table({{"a", "b"}, {"c|d"}, {}}),
            "| a | b |\n| --- | --- |\n| c\\|d |  |\n|  |  |\n");
  // A table without rows still gives a head and a rule with one empty column.
  EXPECT_EQ(markdown_pipe_table({}), "|  |\n| --- |\n");
}

TEST_F(DocumentToMarkdown, BadInputsAnswerClearlyAndWriteNothing) {
  struct Case {
    const char* name;
    std::string format;
    std::string bytes;
    // Compared exactly, unlike the message, which is printed to explain a mismatch.
    std::string code;
  };
  // The format is passed with the request and the files get no extension, so each answer follows
  // from the named format and the bytes. An RTF that is valid but has no words is noText, which is
  // not the same as malformed.
  std::vector<Case> cases = {
      {"not a docx", "docx", "plain text, not a package", "malformed"},
      {"empty document", "rtf", "{\\rtf1\\ansi }", "noText"},
      {"unknown format", "wpd", "x", "unsupported"},
      {"broken legacy workbook", "xls", "not a workbook", "malformed"},
  };
  // A password-protected Office Open XML file is a compound file that holds
  // the encrypted package and its EncryptionInfo.
  const std::string encrypted = quorvanta::testing::build_compound_file({.streams = {"EncryptionInfo", "EncryptedPackage"}});
  // doc is in the list although it is a compound file by nature: the streams inside decide, not
  // the container. Each format serves as the name of its case as well, which gives every file a
  // name of its own.
  for (const char* format : {"docx", "pptx", "xlsx", "doc"}) {
    cases.push_back({format, format, encrypted, "encrypted"});
  }
  for (const Case& c : cases) {
    const auto input = tmp_.write(std::string("bad-") + c.name, c.bytes);
    const auto done = convert(input, c.format);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().code, c.code) << c.name << ": " << done.error().message;
    // A caller may take the presence of the output file as a sign of success, so a refused input
    // must leave none behind.
    EXPECT_FALSE(std::filesystem::exists(request_for(input, c.format).output_path)) << c.name;
  }
}

TEST_F(DocumentToMarkdown, OutputPastTheLimitIsRefused) {
  const auto docx = pandoc_write("docx");
  auto request = request_for(docx, "docx");
  // Ten bytes are less than the heading line alone. The same limit goes to the backends, so
  // neither side works with the larger default of the fixture, and the output must be refused as a
  // whole, not cut off at ten bytes.
  request.output_bytes = 10;
  const auto done = convert_document_to_markdown(request, builtin_markdown_backends(request.output_bytes), notes_);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Convert document '" + docx.string() + "': Document output byte limit exceeded");
  EXPECT_FALSE(std::filesystem::exists(request.output_path));
}

TEST(MarkdownEscaped, KeepsTextFromBecomingMarkup) {
  // "#", "-" and the dot after a number mean something at the start of a line, so "12." gets a
  // backslash while "3.5" later in a line keeps its dot. Underscores, asterisks and both kinds of
  // brackets are escaped wherever they stand.
  EXPECT_EQ(markdown_escaped("# not a heading\n- no list\n12. no item\na_b *c* [d] <e> 3.5"),
            "\\# not a heading\n\\- no list\n12\\. no item\na\\_b \\*c\\* \\[d\\] \\<e\\> 3.5");
}

}  // namespace
}  // namespace quorvanta::engines::documents
