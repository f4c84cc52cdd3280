// Loading and saving checked with qpdf and poppler: files made as text here,
// variants derived with qpdf, every written form read back by the tools.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_raw_scan.h"
#include "core/pdf/pdf_save.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/core/pdf/pdf_text_builder.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using pdf_testing::TestBudget;
using pdf_testing::TestPdf;
using pdf_testing::text_bytes;

// A status of -1 means no exit code was obtained: the pipe could not be opened or the command did
// not end normally. A check for status 0 therefore fails in those cases too.
struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs a command of this test (paths are the test's own temporary files).
ToolRun run(const std::string& command) {
  ToolRun result;
  // Standard error joins standard output in the pipe, so a tool's messages land in the output that
  // failing checks print. popen hands the string to a shell, which is why callers pass paths
  // through quoted().
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  // The loop above has read to the end of the output by now; closing the pipe earlier could end a
  // tool that is still writing. WEXITSTATUS has a meaning only when WIFEXITED holds.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The single quotes keep spaces and other shell characters in the path literal; the path itself
// must hold no single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// 150 pages with content, a shared font, some crop boxes and rotations.
std::string book_text() {
  TestPdf pdf;
  constexpr std::uint32_t kPages = 150;
  std::string kids;
  // Page i is object 10 + 2i and its content stream 11 + 2i, so pages run from 10 to 308 and
  // streams from 11 to 309, clear of objects 1 to 3.
  for (std::uint32_t i = 0; i < kPages; ++i) kids += fmt::format("{} 0 R ", 10 + 2 * i);
  pdf.add(1, "<</Type/Catalog/Pages 2 0 R>>");
  pdf.add(2, fmt::format("<</Type/Pages/Kids[{}]/Count {}/MediaBox[0 0 612 792]>>", kids, kPages));
  pdf.add(3, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  for (std::uint32_t i = 0; i < kPages; ++i) {
    std::string extra;
    // The three periods overlap to give different mixes: i = 0 gets all three entries, i = 77 gets
    // /CropBox[10 10 577 700] and a rotation, and i = 1 gets none and inherits the page tree's
    // MediaBox. The edge 500 + i differs for each crop box, so swapped pages show up in pdfinfo's
    // listing.
    if (i % 7 == 0) extra += fmt::format("/CropBox[10 10 {} 700]", 500 + i);
    if (i % 11 == 0) extra += "/Rotate 90";
    if (i % 13 == 0) extra += "/MediaBox[0 0 595.28 841.89]";
    pdf.add(10 + 2 * i, fmt::format("<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 3 0 R>>>>"
                                    "/Contents {} 0 R{}>>",
                                    11 + 2 * i, extra));
    pdf.add(11 + 2 * i,
            pdf_testing::stream_body("/Filter/FlateDecode",
                                     pdf_testing::deflate_text(fmt::format(
                                         "BT /F1 24 Tf 72 700 Td (Page {}) Tj ET", i + 1))));
  }
  return pdf.build();
}

// load, save and update go through the code under test, while boxes, expect_check_passes and
// fullest_object_stream rely on the external tools alone. A mistake made the same way in loading
// and saving can thus still be noticed.
class PdfCoreTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and GoogleTest then leaves out the test body, so a machine
    // without one of the tools reports a skip and not a failure.
    for (const char* tool : {"qpdf", "pdfinfo", "cmp"}) {
      if (run(fmt::format("command -v {}", tool)).status != 0) GTEST_SKIP() << tool << " is not installed";
    }
  }

  // Fatal assertions need a void function, so a failed load is recorded without stopping the test
  // and the caller gets an empty document.
  PdfDocument load(const fs::path& path) {
    const std::string bytes = quorvanta::testing::read_file(path);
    auto loaded = load_pdf_document(text_bytes(bytes), test_.budget, path);
    EXPECT_TRUE(loaded) << error_text(loaded.error());
    return loaded ? std::move(*loaded) : PdfDocument{};
  }

  // O_TRUNC matters because the tests write several forms to one path: without it the tail of a
  // longer earlier file would remain. The descriptor is closed before the assertion, which on
  // failure returns from this helper only.
  void save(const PdfDocument& document, const fs::path& path, bool object_streams) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto saved = pdf_save_document(document, fd, path, test_.budget, object_streams);
    ::close(fd);
    ASSERT_TRUE(saved) << error_text(saved.error());
  }

  void update(const PdfDocument& document, const fs::path& source, const PdfOrderedIdSet& changed,
              const fs::path& path) {
    const std::string bytes = quorvanta::testing::read_file(source);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto saved = pdf_save_incremental_update(document, text_bytes(bytes), changed, fd, path, test_.budget);
    ::close(fd);
    ASSERT_TRUE(saved) << error_text(saved.error());
  }

  // The page count and every page's boxes and rotation as pdfinfo reads them.
  static std::string boxes(const fs::path& path) {
    const ToolRun info = run("pdfinfo -box -f 1 -l 999 " + quoted(path));
    EXPECT_EQ(info.status, 0) << info.output;
    std::string lines;
    std::size_t start = 0;
    while (start < info.output.size()) {
      std::size_t end = info.output.find('\n', start);
      if (end == std::string::npos) end = info.output.size();
      const std::string line = info.output.substr(start, end - start);
      // Other lines, such as the file size, may differ between two forms of one book. Keeping just
      // the count and the per-page lines lets the results be compared as plain text.
      if (line.starts_with("Pages:") || line.starts_with("Page ")) lines += line + "\n";
      start = end + 1;
    }
    return lines;
  }

  static void expect_check_passes(const fs::path& path) {
    // qpdf exits with 0 here only when it has neither errors nor warnings to report.
    const ToolRun check = run("qpdf --check " + quoted(path));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;
  }

  // The most objects any object stream of the file holds.
  static std::size_t fullest_object_stream(const fs::path& path) {
    const ToolRun xref = run("qpdf --show-xref " + quoted(path));
    EXPECT_EQ(xref.status, 0) << xref.output;
    std::map<std::string, std::size_t> per_stream;
    std::size_t at = 0;
    // A compressed object is listed like "12/0: compressed; stream = 5, index = 3". The position
    // moves past the nine characters of "stream = ", and the text up to the comma, here "5", is
    // the key whose count goes up. A file without object streams has no such entry and gives 0.
    while ((at = xref.output.find("stream = ", at)) != std::string::npos) {
      at += 9;
      ++per_stream[xref.output.substr(at, xref.output.find(',', at) - at)];
    }
    std::size_t fullest = 0;
    for (const auto& [stream, count] : per_stream) fullest = std::max(fullest, count);
    return fullest;
  }

  TestBudget test_;
  quorvanta::testing::TempDir dir_;
};

// The source is valid before qpdf encrypts it, so encryption is the one reason for the refusal,
// and it must be reported as unsupported input, not as a damaged file.
TEST_F(PdfCoreTools, EncryptedFileIsRefused) {
  const fs::path plain = dir_.write("plain.pdf", pdf_testing::pages_pdf(1).build());
  const fs::path locked = dir_ / "locked.pdf";
  const ToolRun encrypt = run("qpdf --encrypt u o 256 -- " + quoted(plain) + " " + quoted(locked));
  ASSERT_EQ(encrypt.status, 0) << encrypt.output;
  const std::string bytes = quorvanta::testing::read_file(locked);
  pdf_testing::expect_pdf_error(load_pdf_document(text_bytes(bytes), test_.budget, locked),
                                ErrorKind::UnsupportedInput,
                                "This PDF is password-protected or encrypted.", locked);
}

TEST_F(PdfCoreTools, EveryFormOfEverySourcePassesTheTools) {
  const fs::path classic = dir_.write("classic.pdf", book_text());
  const fs::path compressed = dir_ / "compressed.pdf";
  const fs::path qdf = dir_ / "qdf.pdf";
  ASSERT_EQ(run("qpdf --object-streams=generate " + quoted(classic) + " " + quoted(compressed)).status, 0);
  ASSERT_EQ(run("qpdf --qdf " + quoted(compressed) + " " + quoted(qdf)).status, 0);
  const std::string expected = boxes(classic);
  // Guards the comparisons below: if pdfinfo's listing came back empty, two empty texts would
  // match and prove nothing.
  ASSERT_NE(expected.find("Pages:           150"), std::string::npos) << expected;
  for (const fs::path& source : {classic, compressed, qdf}) {
    const PdfDocument document = load(source);
    for (const bool object_streams : {false, true}) {
      SCOPED_TRACE(source.filename().string() + (object_streams ? " -> object streams" : " -> classic"));
      const fs::path out = dir_ / "out.pdf";
      save(document, out, object_streams);
      expect_check_passes(out);
      EXPECT_TRUE(boxes(out) == expected) << "pdfinfo reads other pages or boxes";
      const std::size_t fullest = fullest_object_stream(out);
      EXPECT_LE(fullest, 100U);
      // The book has 153 objects that are not streams: catalog, page tree, font and 150 pages.
      // Stream objects may not go into an object stream, but these 153 overfill one of 100, so the
      // fullest must hold exactly 100. The classic form must have none.
      EXPECT_EQ(fullest, object_streams ? 100U : 0U);
    }
  }
}

// qpdf's way of printing a page dictionary of names, numbers, references and
// arrays of them.
std::string qpdf_text(const PdfObject& object) {
  if (const PdfDictionary* dictionary = object.get_if<PdfDictionary>()) {
    // The map puts the keys in sorted order, the order in which qpdf prints them, whatever order
    // the entries have in the document.
    std::map<std::string, std::string> sorted;
    for (const PdfDictionaryEntry& entry : dictionary->entries()) sorted["/" + entry.key] = qpdf_text(entry.value);
    std::string text = "<<";
    for (const auto& [key, value] : sorted) text += " " + key + " " + value;
    return text + " >>";
  }
  if (const PdfArray* array = object.get_if<PdfArray>()) {
    std::string text = "[";
    for (const PdfObject& item : *array) text += " " + qpdf_text(item);
    return text + " ]";
  }
  if (const PdfName* name = object.get_if<PdfName>()) return "/" + name->bytes;
  return pdf_serialize_object(object);
}

// Runs the same update on a source with a classic cross-reference table and on one with a
// cross-reference stream, since the appended section has to link back to either kind.
TEST_F(PdfCoreTools, IncrementalUpdateOfTableAndStreamSources) {
  const fs::path classic = dir_.write("classic.pdf", pdf_testing::pages_pdf(3).build());
  const fs::path compressed = dir_ / "compressed.pdf";
  ASSERT_EQ(run("qpdf --object-streams=generate " + quoted(classic) + " " + quoted(compressed)).status, 0);
  for (const fs::path& source : {classic, compressed}) {
    SCOPED_TRACE(source.filename().string());
    PdfDocument document = load(source);
    const auto pages = validate_pdf_objects(document, test_.budget, source);
    ASSERT_TRUE(pages);
    const PdfObjectId page = pages->front();
    PdfDictionary& dictionary = *document.objects.at(page).get_if<PdfDictionary>();
    dictionary.set("Rotate", pdf_integer(90));
    const PdfObjectId label = pdf_testing::add(document, pdf_dictionary({{"Type", pdf_name("Label")}}));
    dictionary.set("Label", pdf_testing::ref(label));
    const fs::path out = dir_ / "updated.pdf";
    // Both ids are named: the page because its dictionary was edited in place, the label because
    // it is a new object that the page now refers to.
    update(document, source, {page, label}, out);

    const std::string source_bytes = quorvanta::testing::read_file(source);
    // Comparing exactly the source's length shows that the update only appends and leaves every
    // earlier byte as it was.
    EXPECT_EQ(run(fmt::format("cmp -n {} {} {}", source_bytes.size(), quoted(source), quoted(out))).status, 0);
    expect_check_passes(out);
    const ToolRun shown = run(fmt::format("qpdf --show-object={},{} {}", page.number, page.generation, quoted(out)));
    EXPECT_EQ(shown.output, qpdf_text(document.objects.at(page)) + "\n");
    // The update points back at the source's own last section.
    const ToolRun trailer = run("qpdf --show-object=trailer " + quoted(out));
    const auto last = pdf_find_last_xref(text_bytes(source_bytes));
    ASSERT_TRUE(last);
    EXPECT_NE(trailer.output.find(fmt::format("/Prev {}", last->offset)), std::string::npos) << trailer.output;
    EXPECT_NE(boxes(out).find("Page    1 rot:   90\n"), std::string::npos);

    // A full rewrite of the updated file keeps nothing of the old sections.
    const PdfDocument updated = load(out);
    // The updated file has two generations of the page. Saving it in full must write a single
    // section, so neither /Prev nor /XRefStm may be left over in the trailer.
    for (const bool object_streams : {false, true}) {
      const fs::path rewritten = dir_ / "rewritten.pdf";
      save(updated, rewritten, object_streams);
      expect_check_passes(rewritten);
      const ToolRun rewritten_trailer = run("qpdf --show-object=trailer " + quoted(rewritten));
      EXPECT_EQ(rewritten_trailer.output.find("/Prev"), std::string::npos) << rewritten_trailer.output;
      EXPECT_EQ(rewritten_trailer.output.find("/XRefStm"), std::string::npos) << rewritten_trailer.output;
    }
  }
}

}  // namespace
}  // namespace quorvanta::core
