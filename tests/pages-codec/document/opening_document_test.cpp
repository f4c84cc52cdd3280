/*
 * Checks what happens when an iWork package is opened, from the list of entries to the finished
 * document. Packages are built in memory, or written to a temporary folder when the file name
 * matters. Opening refuses a package with a top-level verifier entry, decodes the IWA streams, and
 * settles the document kind from entry names and the type of record 1. Opening by path adds one
 * more step, in which a known file extension takes precedence over the kind found in the content.
 */
#include <gtest/gtest.h>

#include "pages-codec/package/package_io.h"
#include "tests/pages-codec/document/document_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::pages_codec {
namespace {

using namespace testing;
using quorvanta::testing::TempDir;

IworkPackage package_of(std::vector<IworkPackageEntry> entries) {
  IworkPackage package;
  package.entries = std::move(entries);
  return package;
}

// The type goes into record 1, which is the record the kind is read from. Record 2 stays the same
// in every case, so a change of result comes from record 1 alone.
std::string document_stream(std::uint32_t type) {
  return stream_bytes({object(1, type, {varint(1, 1)}), object(2, 11006, {})});
}

TEST(OpeningDocument, RefusesProtectedPackagesBeforeReadingStreams) {
  const std::string readable = document_stream(10000);
  for (const bool with_hint : {true, false}) {
    // The document stream is readable, so the refusal can only come from the verifier entry beside
    // it.
    std::vector<IworkPackageEntry> entries = {{"Index/Document.iwa", readable},
                                              {".iwpv2", "12345678"}};
    if (with_hint) entries.push_back({".iwph", "the usual"});
    const auto opened = iwork_document_from_package(package_of(entries));
    ASSERT_FALSE(opened);
    ASSERT_TRUE(opened.error().is<IworkError::PasswordProtected>());
    const std::string text = error_text(opened.error());
    // The message says so explicitly when there is no hint, so both forms are checked.
    EXPECT_NE(text.find(with_hint ? "hint: the usual" : "no hint"), std::string::npos) << text;
  }
  // The same file name inside a folder does not mark the package as protected; the match is on the
  // full entry name.
  const auto inside = iwork_document_from_package(
      package_of({{"Index/Document.iwa", readable}, {"Index/.iwpv2", "12345678"}}));
  ASSERT_TRUE(inside) << error_text(inside.error());
  EXPECT_EQ(inside->kind, DocumentKind::Pages);
}

TEST(OpeningDocument, DecidesTheKind) {
  struct Case {
    const char* name;
    std::vector<IworkPackageEntry> entries;
    DocumentKind expected;
  };
  // Entry names are checked before the record type: a Tables member gives Numbers although record
  // 1 has type 10000. Tables also beat slides even when the slide entry comes first, so the result
  // follows the precedence of the rules and not the entry order. Matching is case-sensitive, and
  // the tables prefix needs its closing slash, which is why "Index/Tables" alone decides nothing.
  const std::vector<Case> cases = {
      {"record 1 of type 10000", {{"Index/Document.iwa", document_stream(10000)}},
       DocumentKind::Pages},
      {"record 1 of type 1", {{"Index/Document.iwa", document_stream(1)}}, DocumentKind::Numbers},
      {"record 1 of type 2", {{"Index/Document.iwa", document_stream(2)}}, DocumentKind::Unknown},
      {"no document stream", {{"Index/Other.iwa", document_stream(10000)}},
       DocumentKind::Unknown},
      {"lower-case index folder", {{"index/Document.iwa", document_stream(10000)}},
       DocumentKind::Unknown},
      {"tables before slides",
       {{"Index/Slide-1.iwa", stream_bytes({})},
        {"Index/Tables/Tile.iwa", stream_bytes({})},
        {"Index/Document.iwa", document_stream(10000)}},
       DocumentKind::Numbers},
      {"bare tables folder member",
       {{"Index/Tables/", ""}, {"Index/Document.iwa", document_stream(10000)}},
       DocumentKind::Numbers},
      {"slide", {{"Index/Slide.iwa", stream_bytes({})}}, DocumentKind::Keynote},
      {"template slide", {{"Index/TemplateSlide-3.iwa", stream_bytes({})}},
       DocumentKind::Keynote},
      {"short tables prefix", {{"Index/Tables", ""}}, DocumentKind::Unknown},
  };
  for (const Case& c : cases) {
    const auto opened = iwork_document_from_package(package_of(c.entries));
    ASSERT_TRUE(opened) << c.name << ": " << error_text(opened.error());
    EXPECT_EQ(opened->kind, c.expected) << c.name;
  }
}

TEST(OpeningDocument, KeepsEveryIwaStreamAndTheWholePackage) {
  // The lower-case index folder is ignored when the kind is decided, yet its stream is still
  // decoded. The suffix match is case-sensitive, so "a.IWA" is never parsed and its text cannot
  // fail the opening.
  const std::vector<IworkPackageEntry> entries = {
      {"index/Document.iwa", document_stream(10000)},
      {"Metadata/Properties.plist", "plist"},
      {"Index/A.iwa", stream_bytes({object(7, 9, {varint(1, 3)})})},
      {"Data/a.IWA", "not a stream"}};
  const auto opened = iwork_document_from_package(package_of(entries));
  ASSERT_TRUE(opened) << error_text(opened.error());
  std::vector<std::string> names;
  for (const auto& [name, archives] : opened->streams) names.push_back(name);
  // The streams come out in byte order, where "I" sorts before "i", while iwork_iwa_entry_names
  // below keeps the package order.
  EXPECT_EQ(names, (std::vector<std::string>{"Index/A.iwa", "index/Document.iwa"}));
  EXPECT_EQ(opened->package.entries, entries);
  EXPECT_EQ(iwork_iwa_entry_names(entries),
            (std::vector<std::string>{"index/Document.iwa", "Index/A.iwa"}));
}

// One bad stream fails the whole opening, even with a good document stream before it. The entry
// name in the message is what leads a reader to the damaged part.
TEST(OpeningDocument, TruncatedChunkNamesTheEntry) {
  const auto opened = iwork_document_from_package(
      package_of({{"Index/Document.iwa", document_stream(10000)},
                  {"Index/Broken.iwa", hex("00 05 00 00 01")}}));
  ASSERT_FALSE(opened);
  EXPECT_EQ(error_text(opened.error()), "Index/Broken.iwa: truncated IWA chunk body");
}

TEST(OpeningDocument, KnownExtensionOverridesTheContent) {
  TempDir dir;
  // The content alone gives Numbers, so any other kind in the cases must come from the extension.
  const std::vector<IworkPackageEntry> numbers = {{"Index/Document.iwa", document_stream(1)}};
  struct Case {
    const char* name;
    DocumentKind expected;
  };
  // Extensions match regardless of case. An unknown or empty one falls back to the content, and so
  // does ".pages", where the leading dot starts the file name and no extension is left.
  const std::vector<Case> cases = {
      {"report.PAGES", DocumentKind::Pages},   {"report.key", DocumentKind::Keynote},
      {"report.Template", DocumentKind::Pages}, {"report.zip", DocumentKind::Numbers},
      {".pages", DocumentKind::Numbers},        {"report", DocumentKind::Numbers},
      {"report.", DocumentKind::Numbers},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(iwork_write_package(numbers, dir / c.name, false)) << c.name;
    const auto opened = iwork_open_path(dir / c.name);
    ASSERT_TRUE(opened) << c.name << ": " << error_text(opened.error());
    EXPECT_EQ(opened->kind, c.expected) << c.name;
  }
  EXPECT_EQ(iwork_kind_from_extension("a/b.nmbtemplate"), DocumentKind::Numbers);
  EXPECT_EQ(iwork_kind_from_extension("a/b.kth"), DocumentKind::Keynote);
  // The last path component is "..", so the ".pages" of the folder before it does not count.
  EXPECT_EQ(iwork_kind_from_extension("a/b.pages/.."), DocumentKind::Unknown);
  // A byte that is not valid UTF-8 has to give Unknown and not an exception.
  EXPECT_EQ(iwork_kind_from_extension("a.\xff"), DocumentKind::Unknown);
  EXPECT_EQ(iwork_kind_name(DocumentKind::Unknown), "unknown");
  EXPECT_FALSE(iwork_open_path(dir / "missing.pages"));
}

}  // namespace
}  // namespace quorvanta::pages_codec
