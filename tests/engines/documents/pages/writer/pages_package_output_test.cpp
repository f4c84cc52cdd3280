// The package output: the title in Properties.plist, the stored archive
// under the output limit, the no-replace publication and the private folder
// that never stays; in-process and through the built helper.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/zip_writer.h"
#include "engines/documents/pages/writer/pages_package_output.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/package/package_zip.h"
#include "pages-codec/package/property_list.h"
#include "pages-codec/text/pages_outline.h"
#include "pages-codec/text/styles.h"
#include "pages-codec/text/text_storage.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/engines/documents/pages/pages_peer_reading.h"
#include "tests/support/helper_process.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents::pages {
namespace {

using core::PlistValue;
using core::dochelper::DocHelperRequest;
using pages_codec::IworkPackageEntry;
using testing::run_command;
using testing::TempDir;

// The entry that carries the title. sample_entries puts it second, so the title test finds it
// again as entries[1].
constexpr std::string_view kProperties = "Metadata/Properties.plist";

// Only the fields these tests need are set. No test creates /in.md: the path is there for the
// error messages, which quote it as "Convert document '/in.md': ...".
DocHelperRequest request_to(const std::filesystem::path& output, std::uint64_t output_bytes) {
  DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::MarkdownToPages;
  request.input_path = "/in.md";
  request.input_format = "md";
  request.output_path = output.string();
  request.output_bytes = output_bytes;
  return request;
}

// Three entries with sizes chosen for the archive tests: 300 plain bytes, so that a small limit
// can fall inside an entry; a list without a title, so that one has to be added; and an empty
// entry, which must survive being written and read back.
std::vector<IworkPackageEntry> sample_entries() {
  PlistValue list = PlistValue::dictionary();
  pages_codec::iwork_plist_dict_set(list, "revision", PlistValue::string("1"));
  return {{"Index/Document.iwa", std::string(300, 'd')},
          {std::string(kProperties), pages_codec::iwork_write_binary_plist(list)},
          {"preview.jpg", ""}};
}

// Every local header of a stored archive, walked from the start: the
// extra-field lengths.
std::vector<std::uint16_t> local_extra_lengths(const std::string& zip) {
  // One length is pushed per local header reached, so the size of the result also tells how many
  // entries the walk found.
  std::vector<std::uint16_t> lengths;
  std::size_t at = 0;
  // ZIP numbers are little-endian. Each char becomes unsigned first, because a signed char above
  // 0x7F would fill the upper bits with ones and spoil the sum.
  const auto u16 = [&zip](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(zip[i]) | static_cast<unsigned char>(zip[i + 1]) << 8);
  };
  const auto u32 = [&](std::size_t i) { return static_cast<std::uint32_t>(u16(i) | std::uint32_t{u16(i + 2)} << 16); };
  // The size test comes first, so a header cut off at the end is never read. The walk stops at the
  // first signature that is not a local header, normally the start of the central directory.
  while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\x03\x04") == 0) {
    lengths.push_back(u16(at + 28));
    // Steps over 30 fixed bytes, the name, the extra field and the data. For the first sample
    // entry that is 30 + 18 + 0 + 300 = 348. The step relies on the data size standing in the
    // local header itself; an archive that put it after the data would end the walk early.
    at += 30 + u16(at + 26) + u16(at + 28) + u32(at + 18);
  }
  return lengths;
}

TEST(PagesPackageOutput, TitleIsSetInPlaceOrAppended) {
  // The limit of one byte plays no part here: setting the title succeeds with it, so the limit
  // belongs to the publishing step.
  const DocHelperRequest request = request_to("/out.pages", 1);
  PlistValue titled = PlistValue::dictionary();
  // The title goes in before the revision on purpose. Code that removed the key and appended it
  // again would swap the two, and the byte comparison below would fail.
  pages_codec::iwork_plist_dict_set(titled, "title", PlistValue::string("notes"));
  pages_codec::iwork_plist_dict_set(titled, "revision", PlistValue::string("1"));
  const PlistValue not_dictionary = PlistValue::array({PlistValue::string("x")});

  // An equal title stays where it was.
  std::vector<IworkPackageEntry> entries = {{"a", "x"}, {std::string(kProperties), pages_codec::iwork_write_binary_plist(titled)}};
  ASSERT_TRUE(store_package_title(entries, "notes", request));
  EXPECT_EQ(entries[1].bytes, pages_codec::iwork_write_binary_plist(titled));
  // A new key goes after the others.
  entries = sample_entries();
  // The sample list holds just "revision", so this takes the path where the key is missing.
  ASSERT_TRUE(store_package_title(entries, "T", request));
  const auto parsed = pages_codec::iwork_parse_plist(entries[1].bytes);
  ASSERT_TRUE(parsed);
  const auto* pairs = parsed->get<PlistValue::Dictionary>();
  // The pairs keep their order, which is why the checks below can go by index. The assertion also
  // guards them against a null pointer or a short list.
  ASSERT_TRUE(pairs && pairs->size() == 2U);
  EXPECT_EQ((*pairs)[0].first, "revision");
  EXPECT_EQ((*pairs)[1].first, "title");
  EXPECT_EQ((*pairs)[1].second, PlistValue::string("T"));
  // Without the list, nothing changes; a list that is no dictionary is
  // written again as a binary list without a title.
  std::vector<IworkPackageEntry> without = {{"Metadata/Other.plist", "x"}};
  // A package without the properties entry is no error, and no such entry is created for it.
  ASSERT_TRUE(store_package_title(without, "T", request));
  EXPECT_EQ(without, (std::vector<IworkPackageEntry>{{"Metadata/Other.plist", "x"}}));
  // The list is given as XML and expected back in binary, so the test shows that both forms are
  // parsed and that the result is rewritten even when no title could be set.
  const std::string xml =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>";
  std::vector<IworkPackageEntry> array = {{std::string(kProperties), xml}};
  ASSERT_TRUE(store_package_title(array, "T", request));
  EXPECT_EQ(array[0].bytes, pages_codec::iwork_write_binary_plist(not_dictionary));
  // A list that does not parse fails the request.
  std::vector<IworkPackageEntry> broken = {{std::string(kProperties), "bplist00"}};
  const auto refused = store_package_title(broken, "T", request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "encode");
}

TEST(PagesPackageOutput, ArchiveFitsExactlyUnderTheLimit) {
  TempDir tmp;
  const auto entries = sample_entries();
  std::filesystem::create_directory(tmp / "work");
  // The first run has ample room. Its size then serves as the exact limit further down, which
  // works because the same entries give the same bytes each time.
  ASSERT_TRUE(publish_package_archive(entries, tmp / "work", request_to(tmp / "first.pages", 1 << 20)));
  const std::string first = testing::read_file(tmp / "first.pages");
  // Three zeros say two things: no local header has an extra field, and the walk reached all three
  // entries.
  EXPECT_EQ(local_extra_lengths(first), (std::vector<std::uint16_t>{0, 0, 0}));
  const auto read = pages_codec::iwork_read_package_zip(first);
  ASSERT_TRUE(read);
  // Paths, bytes and order all have to survive the round trip, the empty preview included.
  EXPECT_EQ(read->entries, entries);

  // The limit is inclusive: an archive of exactly output_bytes is still published.
  ASSERT_TRUE(publish_package_archive(entries, tmp / "work", request_to(tmp / "exact.pages", first.size())));
  EXPECT_EQ(testing::read_file(tmp / "exact.pages"), first);
  struct stat status {};
  ASSERT_EQ(::stat((tmp / "exact.pages").c_str(), &status), 0);
  // Readable and writable by the owner alone; the mask leaves out the file type bits that st_mode
  // also holds.
  EXPECT_EQ(status.st_mode & 0777, 0600U);

  // One byte short fails in the end record; a limit inside an entry's bytes
  // fails with the limit's own text.
  const struct {
    // The first entry's header takes 30 bytes plus its 18-byte name, so its data runs from offset
    // 48 to 348. A limit of 40 therefore stops inside the header and 100 inside the data. The two
    // places report differently: only the failure within the data comes without the "i/o error: "
    // prefix.
    std::uint64_t limit;
    const char* detail;
  } cases[] = {
      {first.size() - 1, "i/o error: Pages output limit exceeded"},
      {40, "i/o error: Pages output limit exceeded"},  // inside the first local header
      {100, "Pages output limit exceeded"},            // inside the first entry's bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const auto refused = publish_package_archive(entries, tmp / "work", request_to(tmp / "short.pages", c.limit));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "encode");
    EXPECT_EQ(refused.error().message, std::string("Convert document '/in.md': ") + c.detail);
    // The cases share one output name, so a file left by one of them would also disturb the next.
    EXPECT_FALSE(std::filesystem::exists(tmp / "short.pages"));
  }
}

TEST(PagesPackageOutput, AnExistingOutputIsNeverReplaced) {
  TempDir tmp;
  const auto existing = tmp.write("taken.pages", "keep me");
  std::filesystem::create_directory(tmp / "work");
  // The limit is generous, so the taken name is the sole reason to refuse. The code is "io" here,
  // where an exceeded limit gives "encode".
  const auto refused = publish_package_archive(sample_entries(), tmp / "work", request_to(existing, 1 << 20));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "io");
  EXPECT_EQ(refused.error().message,
            "Convert document '/in.md': failed to persist temporary file: File exists (os error 17)");
  EXPECT_EQ(testing::read_file(existing), "keep me");
  // The archive was already written to a temporary file when publication failed, so an empty work
  // folder shows that this file was removed again.
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "work"));
}

// Through the built helper, as the documents engine runs it.
struct HelperRun {
  testing::ProgramRun run;
  std::filesystem::path output;
};

// Writes the input and the request into tmp, then runs the helper on them. The paths enter the
// JSON unescaped, so they must not hold quotes or backslashes. The request names no title; the
// test below still finds "notes", the stem that input and output share.
HelperRun run_helper(const TempDir& tmp, std::string_view markdown, std::uint64_t output_bytes) {
  const auto input = tmp.write("notes.md", markdown);
  const std::filesystem::path output = tmp / "notes.pages";
  const std::string request = "{\"version\":3,\"kind\":\"markdown_to_pages\",\"input_path\":\"" + input.string() +
                              "\",\"input_format\":\"md\",\"output_path\":\"" + output.string() +
                              "\",\"input_bytes\":65536,\"output_bytes\":" + std::to_string(output_bytes) + "}";
  testing::ProgramLaunch launch;
  launch.argv = {QV_DOC_HELPER_BINARY, "--request-file", tmp.write("request.json", request).string()};
  return {testing::run_program(launch), output};
}

TEST(PagesPackageOutput, HelperPublishesAStoredArchiveWithItsTitle) {
  TempDir tmp;
  const HelperRun written = run_helper(tmp, "# Notes\n\nSome **bold** text.\n\n- a\n- b\n", 1 << 20);
  EXPECT_EQ(written.run.exit_code, 0);
  // The whole reply is compared, so a new field, another field order or an unexpected warning
  // fails here.
  EXPECT_EQ(written.run.out,
            R"({"version":3,"status":"ok","warnings":[],"omissions":{"images":0,"links":0},"needs_ocr":false,"error":null})");
  // The exact listing leaves no room for a private folder or a temporary file beside the output.
  EXPECT_EQ(tmp.listing(), (std::vector<std::string>{"notes.md", "notes.pages", "request.json"}));
  struct stat status {};
  ASSERT_EQ(::stat(written.output.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);

  const std::string zipinfo = run_command("zipinfo -v '" + written.output.string() + "'").output;
  // Counts how often a phrase occurs. Each phrase below stands once per entry in the verbose
  // listing, so equal counts mean that every entry has the property.
  const auto count = [&zipinfo](std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = zipinfo.find(needle); at != std::string::npos; at = zipinfo.find(needle, at + 1)) ++n;
    return n;
  };
  const std::size_t entries = count("offset of local header from start of archive");
  // Without this floor the comparisons below could pass as zero against zero, for instance when
  // zipinfo is not installed or prints something else.
  EXPECT_GT(entries, 3U) << zipinfo;
  EXPECT_EQ(count("compression method:                             none (stored)"), entries);
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), entries);
  EXPECT_EQ(count("Unix file attributes (100644 octal)"), entries);
  const std::string archive = testing::read_file(written.output);
  // Compares two independent counts as well: the entries zipinfo lists and the local headers the
  // walk finds.
  EXPECT_EQ(local_extra_lengths(archive), std::vector<std::uint16_t>(entries, 0));
  EXPECT_EQ(count("Zip64"), 0U);

  const auto package = pages_codec::iwork_read_package_zip(archive);
  ASSERT_TRUE(package);
  for (const auto& entry : package->entries) {
    if (entry.path != kProperties) continue;
    const auto path = tmp.write("Properties.plist", entry.bytes);
    // An outside tool reads the list, so an error shared by the codec's own writer and parser
    // would still show. The newline and tab in the expected text tie the value to its key.
    const std::string xml = run_command("plistutil -i '" + path.string() + "' -f xml").output;
    EXPECT_NE(xml.find("<key>title</key>\n\t<string>notes</string>"), std::string::npos) << xml;
  }
  // The expected pieces carry no Markdown marks: the heading sign and the asterisks must have
  // become formatting, not text.
  testing::pages_peers::expect_peers_read(written.output, {"Notes\n", "Some bold text.", "a\n", "b\n"});
}

TEST(PagesPackageOutput, HelperLeavesNothingBehindOnRefusal) {
  TempDir tmp;
  // 2000 bytes are too few for the package. The refusal still ends with exit code 0, because the
  // helper reports it in its JSON reply; a caller has to read the reply and not just the code.
  const HelperRun limited = run_helper(tmp, "# Notes\n", 2000);
  EXPECT_EQ(limited.run.exit_code, 0);
  EXPECT_NE(limited.run.out.find("\"code\":\"encode\""), std::string::npos) << limited.run.out;
  EXPECT_NE(limited.run.out.find("Pages output limit exceeded"), std::string::npos) << limited.run.out;
  EXPECT_EQ(tmp.listing(), (std::vector<std::string>{"notes.md", "request.json"}));

  tmp.write("notes.pages", "existing");
  // Same input with ample room, but the output name is now taken. run_helper writes notes.md and
  // request.json again, so the listing at the end holds the same names plus the existing file.
  const HelperRun taken = run_helper(tmp, "# Notes\n", 1 << 20);
  EXPECT_NE(taken.run.out.find(R"("code":"io","message":"Convert document ')"), std::string::npos) << taken.run.out;
  EXPECT_NE(taken.run.out.find("failed to persist temporary file: File exists (os error 17)"), std::string::npos);
  EXPECT_EQ(testing::read_file(taken.output), "existing");
  EXPECT_EQ(tmp.listing(), (std::vector<std::string>{"notes.md", "notes.pages", "request.json"}));
}

// From the command line, with the real helper beside quorvanta.
TEST(PagesPackageOutput, CommandLineWritesReadsAndNeverReplaces) {
  TempDir tmp;
  const std::vector<std::string> env = {"QUORVANTA_DOC_HELPER"};
  tmp.write("notes.md", "# Heading\n\nSome **bold** text.\n\n- one\n- two\n");
  const auto written = testing::run_cli({"run", "convert.md.pages", "notes.md"}, tmp.path(), env);
  ASSERT_EQ(written.exit_code, 0) << written.out << written.err;
  const std::string archive = testing::read_file(tmp / "notes.pages");
  const std::string zipinfo = run_command("zipinfo -v '" + (tmp / "notes.pages").string() + "'").output;
  const auto entries = local_extra_lengths(archive);
  ASSERT_GT(entries.size(), 3U);
  EXPECT_EQ(entries, std::vector<std::uint16_t>(entries.size(), 0));
  // Together with the zero extra lengths this repeats the archive checks for the whole path from
  // the command line, where the engine builds the request.
  EXPECT_EQ(zipinfo.find("deflated"), std::string::npos);
  EXPECT_NE(zipinfo.find("1980 Jan 1 00:00:00"), std::string::npos);

  auto document = pages_codec::iwork_open_path(tmp / "notes.pages");
  ASSERT_TRUE(document);
  for (const auto& entry : document->package.entries) {
    if (entry.path != kProperties) continue;
    const auto list = pages_codec::iwork_parse_plist(entry.bytes);
    ASSERT_TRUE(list);
    const auto* title = core::plist_dict_get(*list, "title");
    // Asserted and not just expected, since the next line dereferences the pointer.
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(*title, PlistValue::string("notes"));
  }
  const auto storage = pages_codec::iwork_pages_outline(*document)->body_storage;
  ASSERT_TRUE(storage);
  // List items come back as text with a real bullet: E2 80 A2 is the UTF-8 form of U+2022,
  // followed by a space. Bold leaves no trace in the plain text; the conversion back to Markdown
  // below checks it.
  EXPECT_EQ(pages_codec::iwork_text_storage_text(*document, *storage).value_or("?"),
            "Heading\nSome bold text.\n\xE2\x80\xA2 one\n\xE2\x80\xA2 two\n");
  // The text alone cannot show that the first line is a heading, so the test looks for the style
  // by name.
  bool heading = false;
  for (const auto& style : pages_codec::iwork_style_catalogue(*document)) heading |= style.name == "Heading 1";
  EXPECT_TRUE(heading);
  testing::pages_peers::expect_peers_read(tmp / "notes.pages", {"Heading\n", "Some bold text.", "one\n", "two\n"});

  const auto read = testing::run_cli({"run", "convert.pages.md", "notes.pages"}, tmp.path(), env);
  ASSERT_EQ(read.exit_code, 0) << read.out << read.err;
  // The source notes.md already holds the plain name, so the result is numbered.
  const std::string markdown = testing::read_file(tmp / "notes 2.md");
  for (const char* part : {"Heading", "**bold**", "- one", "- two"}) {
    EXPECT_NE(markdown.find(part), std::string::npos) << part << "\n" << markdown;
  }

  // The command line avoids a taken name by choosing "notes 2.pages", whereas the helper itself
  // refuses one. The run therefore succeeds.
  const auto again = testing::run_cli({"run", "convert.md.pages", "notes.md"}, tmp.path(), env);
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_TRUE(std::filesystem::exists(tmp / "notes 2.pages"));

  // The byte FF occurs nowhere in valid UTF-8, so the input cannot be read as text. The source
  // must stay as it was, and the listing below has no bad.pages.
  const std::string bad = "bad \xFF byte\n";
  tmp.write("bad.md", bad);
  const auto refused = testing::run_cli({"run", "convert.md.pages", "bad.md"}, tmp.path(), env);
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_EQ(testing::read_file(tmp / "bad.md"), bad);
  // The numbered names sort before the plain ones because a space comes before a dot.
  EXPECT_EQ(tmp.listing(), (std::vector<std::string>{"bad.md", "notes 2.md", "notes 2.pages", "notes.md",
                                                     "notes.pages"}));

  const auto listed = testing::run_cli({"operations", "--available"}, tmp.path(), env);
  // The tab closes the id, so a longer id that merely starts the same way would not count as a
  // match.
  for (const char* id : {"convert.md.pages\t", "convert.txt.pages\t", "convert.docx.pages\t",
                         "convert.rtf.pages\t", "convert.rtfd.pages\t", "convert.epub.pages\t",
                         "convert.text_clipping.pages\t"}) {
    EXPECT_NE(listed.out.find(id), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace quorvanta::engines::documents::pages
