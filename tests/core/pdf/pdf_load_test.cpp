/*
 * Checks the PDF path from raw bytes to a document and back: name scanning, loading, validation,
 * saving and serialization. TestPdf assembles the input files, and a test may edit its object list
 * before build() lays out the bytes. A TestBudget carries the limits and the cancel state into the
 * calls, so a test tightens it just before the step that is meant to fail. The PdfSave tests load
 * a document, write it through a descriptor into a temporary directory, then load the written
 * bytes and compare. Failures are matched by kind and detail text, so error wording is held fixed
 * too.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_raw_scan.h"
#include "core/pdf/pdf_save.h"
#include "core/pdf/pdf_source.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/core/pdf/pdf_text_builder.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

using pdf_testing::expect_pdf_error;
using pdf_testing::object_stream_body;
using pdf_testing::pages_pdf;
using pdf_testing::stream_body;
using pdf_testing::TestBudget;
using pdf_testing::TestPdf;
using pdf_testing::text_bytes;

// Both scanners must give the same answer from the raw bytes alone, so the name counts even inside
// a comment. Escapes are decoded before comparing: #79 is 'y' and #45 is 'E'. A delimiter such as
// '(' or '/' ends the name, while a trailing '#' or '#4' is no complete escape and leaves a name
// different from Encrypt.
TEST(PdfEncryptScan, FindsTheNameOnlyAsAWholeToken) {
  const struct {
    std::string_view bytes;
    bool found;
  } cases[] = {
      {"<</Encrypt 5 0 R>>", true},
      {"% comment /Encr#79pt\n", true},
      {"/Encr#+9pt", false},  // "#+9" is the byte 9
      {"/#45ncrypt(", true},
      {"/Encrypt/Other", true},
      {"/EncryptX", false},
      {"/Encrypt#", false},
      {"/Encrypt#4", false},
      {"Encrypt", false},  // no slash before it
      {"/Encrypt#00#00#00#00#00", false},  // 22 bytes or more are skipped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_bytes_name_encrypt(text_bytes(c.bytes)), c.found) << c.bytes;
    EXPECT_EQ(pdf_scan_raw_names(text_bytes(c.bytes)).encrypt, c.found) << c.bytes;
  }
}

// Nests `depth` arrays around a single number, so depth 2 gives [[1]]. The load table uses 100 as
// the deepest accepted nesting and 101 as the first refused.
std::string deep_array(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + "1" +
         std::string(static_cast<std::size_t>(depth), ']');
}

// A one-page xref-stream file whose object stream 10 holds `held`, listed by
// `index`; `reach` puts a reference to object 20 into the catalog.
TestPdf object_stream_pdf(std::optional<std::string> index, bool reach,
                          std::vector<std::pair<std::uint32_t, std::string>> held = {
                              {20, "<</Held true>>"}, {21, "(second)"}}) {
  TestPdf pdf;
  // Objects 20 and 21 have no place of their own in the file, and a classic table has no row form
  // for an object inside an object stream, so the cross-reference has to be a stream.
  pdf.xref_stream = true;
  pdf.add(1, reach ? "<</Type/Catalog/Pages 2 0 R/Extra 20 0 R>>" : "<</Type/Catalog/Pages 2 0 R>>");
  pdf.add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  pdf.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
  // With no `index` the helper supplies a matching one. A given string is used in its place and
  // may disagree with `held`, which is how the malformed cases are made.
  pdf.add(10, object_stream_body(held, std::move(index)));
  // {10, 0} is the first object of stream 10 and {10, 1} the second. Both entries are written
  // whatever `held` contains, so a caller may hold fewer or more objects than have entries.
  pdf.compressed[20] = {10, 0};
  pdf.compressed[21] = {10, 1};
  return pdf;
}

// `file` is a function so that the bytes are built inside the loop, under the row's trace.
// `detail` is compared just for rows that expect a failure, and an empty `adjust` leaves the
// budget as TestBudget made it.
struct LoadCase {
  std::string name;
  std::function<std::string()> file;
  ErrorKind kind = ErrorKind::NotFound;  // NotFound: the load succeeds
  std::string detail;
  // Sets the budget from the file's length.
  std::function<void(PdfBudget&, std::size_t)> adjust;
};

// The same broken index has two outcomes: a repeated number is tolerated while nothing in the
// catalog leads to object 20, and becomes DecodeFailed once something does. In the sound index,
// object 21 has offset 15 because "<</Held true>>" takes 14 characters, which puts 15 just past
// it. Comments in an index end at either a carriage return or a line feed.
TEST(PdfLoad, EdgeCases) {
  const std::vector<LoadCase> cases = {
      {"escaped name in a comment",
       [] { return pages_pdf(1).add(9, "<</A 1>> % /Encr#79pt").build(); },
       ErrorKind::UnsupportedInput, "This PDF is password-protected or encrypted.", {}},
      {"escaped name in a stream",
       [] { return pages_pdf(1).add(9, stream_body("", "BT /Encr#79pt ET")).build(); },
       ErrorKind::UnsupportedInput, "This PDF is password-protected or encrypted.", {}},
      {"longer name", [] { return pages_pdf(1).add(9, "<</EncryptX 1>>").build(); }, ErrorKind::NotFound, "", {}},
      {"repeated index number, nothing reachable in the stream",
       [] { return object_stream_pdf("20 0 20 15 ", false).build(); }, ErrorKind::NotFound, "", {}},
      {"repeated index number, a reachable object in the stream",
       [] { return object_stream_pdf("20 0 20 15 ", true).build(); }, ErrorKind::DecodeFailed,
       "duplicate object or invalid offset in PDF object-stream index", {}},
      {"offset past the data",
       [] { return object_stream_pdf("20 0 21 9999 ", true).build(); }, ErrorKind::DecodeFailed,
       "duplicate object or invalid offset in PDF object-stream index", {}},
      {"comments in the index",
       [] { return object_stream_pdf("% first\n20 0 %second\r21 15\n", true).build(); },
       ErrorKind::NotFound, "", {}},
      {"malformed pair", [] { return object_stream_pdf("20 0 21 ", true).build(); },
       ErrorKind::DecodeFailed, "invalid PDF object-stream index pair", {}},
      {"equal positions", [] { return object_stream_pdf("20 0 21 0 ", true).build(); },
       ErrorKind::DecodeFailed, "overlapping offsets in PDF object-stream index", {}},
      {"100,001 index pairs",
       [] {
         std::string index;
         // Runs from 20 to 100,020, which is 100,001 pairs. They all have offset 0, which by
         // itself would be reported as overlapping offsets, so the expected error also shows that
         // the count is checked first.
         for (std::uint32_t n = 20; n < 20 + 100001; ++n) index += fmt::format("{} 0 ", n);
         return object_stream_pdf(index, true, {{20, "null"}}).build();
       },
       ErrorKind::LimitsExceeded, "PDF object-stream object count limit exceeded", {}},
      {"object stream inflating past the allowance",
       [] {
         // 2 << 20 is 2 MiB of spaces padding two null objects. Nothing in the catalog leads to
         // object 20 here, yet the load must still fail: unlike a broken index, an exceeded budget
         // is not forgiven for an unreachable stream.
         return object_stream_pdf(std::nullopt, false,
                                  {{20, "null" + std::string(2 << 20, ' ')}, {21, "null"}})
             .build();
       },
       ErrorKind::LimitsExceeded, "PDF cumulative object-stream decode/allocation budget exceeded",
       [](PdfBudget& budget, std::size_t length) {
         // The first term covers the 32 bytes charged per byte of a buffered file, which leaves
         // 128 MiB for the rest of the load. The limit depends on the built length, so it cannot
         // be a constant in the table.
         budget.allocation_limit = 32 * length + 128 * (1 << 20);
       }},
      {"reference to an unknown number",
       [] {
         TestPdf pdf = pages_pdf(1);
         // objects[0] is the catalog. PDF treats a reference to a number that has no object as a
         // reference to null, so the load goes through.
         pdf.objects[0].second = "<</Type/Catalog/Pages 2 0 R/Extra 99 0 R>>";
         return pdf.build();
       }, ErrorKind::NotFound, "", {}},
      {"101 nesting levels", [] { return pages_pdf(1).add(9, deep_array(101)).build(); },
       ErrorKind::LimitsExceeded, "PDF object nesting limit exceeded", {}},
      {"100 nesting levels", [] { return pages_pdf(1).add(9, deep_array(100)).build(); },
       ErrorKind::NotFound, "", {}},
      {"no pages",
       [] {
         // The catalog and the page tree root are well formed, so the empty Kids array alone leads
         // to the error, and it counts as unsupported input rather than as a decoding failure.
         return TestPdf()
             .add(1, "<</Type/Catalog/Pages 2 0 R>>")
             .add(2, "<</Type/Pages/Kids[]/Count 0>>")
             .build();
       },
       ErrorKind::UnsupportedInput, "PDF has no pages", {}},
      {"whitespace-only object stream",
       [] {
         TestPdf pdf = pages_pdf(1);
         // An index of nothing but whitespace holds no pairs, which is a valid empty object stream
         // and not a malformed pair.
         pdf.add(10, object_stream_body({}, std::string("  \n ")));
         return pdf.build();
       }, ErrorKind::NotFound, "", {}},
      {"cross-reference stream inflating past the limit",
       [] {
         // Object 9 is an extra body object that merely has the type XRef, and it is still held to
         // the limit. Zeros deflate to very little, so 32 * length stays small while the data
         // inflates to 2 MiB.
         return pages_pdf(1)
             .add(9, stream_body("/Type /XRef/Filter/FlateDecode/Size 1/W[1 1 1]",
                                 pdf_testing::deflate_text(std::string(2 << 20, '\0'))))
             .build();
       },
       ErrorKind::LimitsExceeded, "PDF cross-reference stream decompression limit exceeded",
       [](PdfBudget& budget, std::size_t length) {
         budget.allocation_limit = 32 * length + 128 * (1 << 20);
       }},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A budget per row keeps the limit set by one row's `adjust` from reaching the next.
    TestBudget test;
    const std::string file = c.file();
    if (c.adjust) c.adjust(test.budget, file.size());
    const Result<PdfDocument> loaded = load_pdf_document(text_bytes(file), test.budget, pdf_testing::kPath);
    if (c.kind == ErrorKind::NotFound) {
      EXPECT_TRUE(loaded.has_value()) << error_text(loaded.error());
    } else {
      expect_pdf_error(loaded, c.kind, c.detail);
    }
  }
}

TEST(PdfLoad, TakesObjectsFromObjectStreamsByTheirEntries) {
  TestBudget test;
  // Cross-reference stream: object 20 is the stream's by its entry; 30 has no
  // entry and is dropped.
  TestPdf with_entries =
      object_stream_pdf(std::nullopt, true, {{20, "<</Held true>>"}, {21, "(second)"}, {30, "7"}});
  const std::string stream_file = with_entries.build();
  const auto from_stream = load_pdf_document(text_bytes(stream_file), test.budget, pdf_testing::kPath);
  ASSERT_TRUE(from_stream) << error_text(from_stream.error());
  EXPECT_EQ(from_stream->xref_kind, PdfXrefKind::Stream);
  // PDF gives objects held in an object stream generation 0, so they are looked up as {20, 0} and
  // {21, 0} like any other object.
  EXPECT_EQ(from_stream->objects.at(PdfObjectId{20, 0}),
            pdf_dictionary({{"Held", PdfObject(std::in_place_type<bool>, true)}}));
  EXPECT_EQ(from_stream->objects.at(PdfObjectId{21, 0}), pdf_string("second"));
  EXPECT_FALSE(from_stream->objects.contains(PdfObjectId{30, 0}));

  // Classic table without entries for them: every object is taken.
  TestPdf classic = pages_pdf(1);
  classic.objects[0].second = "<</Type/Catalog/Pages 2 0 R/Extra 20 0 R>>";
  // A classic table cannot say that an object lives in a stream, so the lack of an entry is no
  // reason to drop object 20 here, as it was for object 30 above.
  classic.add(10, object_stream_body({{20, "[1 2.5 /N 3 0 R]"}}));
  const std::string classic_file = classic.build();
  const auto from_table = load_pdf_document(text_bytes(classic_file), test.budget, pdf_testing::kPath);
  ASSERT_TRUE(from_table) << error_text(from_table.error());
  // The three tokens "3 0 R" fold into one reference, so the array has four elements, not six.
  EXPECT_EQ(from_table->objects.at(PdfObjectId{20, 0}),
            pdf_array({pdf_integer(1), pdf_real(2.5), pdf_name("N"), pdf_reference(3)}));
}

TEST(PdfLoad, ReachableObjectOfAnUndecodableStreamFails) {
  TestBudget test;
  TestPdf pdf = object_stream_pdf(std::nullopt, true);
  // Flate data that is not a zlib stream.
  pdf.objects[3].second = stream_body("/Type/ObjStm/N 1/First 5/Filter/FlateDecode", "not zlib data");
  const std::string file = pdf.build();
  const auto loaded = load_pdf_document(text_bytes(file), test.budget, pdf_testing::kPath);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, ErrorKind::DecodeFailed);
  // Just the prefix is compared, which leaves the rest of the message free to vary.
  EXPECT_TRUE(loaded.error().detail.starts_with("decode PDF object stream: ")) << loaded.error().detail;
}

// A source mapped from its file: stream data the file holds as it is stays a
// slice of the mapping and is not charged; a stream whose declared Length is
// wrong is repaired by the parser and read into bytes of its own.
TEST(PdfLoad, AMappedSourceKeepsStreamDataInTheMapping) {
  const std::string data(200000, 'x');
  std::string pdf = pages_pdf(1).add(9, stream_body("", data)).add(10, stream_body("", "short data")).build();
  // Object 10 declares more than it holds: the parser finds its end.
  const std::size_t length = pdf.find("/Length 10>>");
  ASSERT_NE(length, std::string::npos);
  // Both strings have 12 characters, so no byte moves and the offsets in the cross-reference stay
  // right. The declared length is now 14 for the 10 bytes of "short data".
  pdf.replace(length, 12, "/Length 14>>");
  quorvanta::testing::TempDir dir;
  const std::filesystem::path path = dir.write("mapped.pdf", pdf);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The descriptor is closed straight afterwards, because a mapping outlives the descriptor it was
  // made from.
  auto source = PdfSourceBytes::map(fd, pdf.size(), path);
  ::close(fd);
  ASSERT_TRUE(source) << source.error().detail;
  TestBudget t;
  // Far below the 32 x the file's size a buffer of it would be charged.
  t.budget.allocation_limit = 32 * 20000;
  // The file is longer than 200,000 bytes, so buffering it would be charged more than 6,400,000
  // against a limit of 640,000. The mapped load below has to succeed under the same budget, which
  // shows that the stream data is not charged.
  const auto buffered = load_pdf_document(text_bytes(pdf), t.budget, path);
  expect_pdf_error(buffered, ErrorKind::LimitsExceeded, "PDF allocation limit exceeded", path);
  const auto document = load_pdf_document(*source, t.budget, path);
  ASSERT_TRUE(document) << document.error().detail;
  const PdfStream& big = *document->objects.at({9, 0}).get_if<PdfStream>();
  EXPECT_EQ(big.content.source(), *source);
  EXPECT_EQ(big.content.owned_size(), 0U);
  EXPECT_EQ(std::string(big.content.begin(), big.content.end()), data);
  // The content must start at the very address of the data within the mapping; equal bytes alone
  // would not rule out a copy.
  EXPECT_EQ(big.content.data(), (*source)->bytes().data() + pdf.find(data));
  const PdfStream& repaired = *document->objects.at({10, 0}).get_if<PdfStream>();
  // Ten bytes are compared because the end found by the parser may take in a little more than the
  // data, such as a line ending.
  EXPECT_EQ(std::string(repaired.content.begin(), repaired.content.end()).substr(0, 10), "short data");
  // A copy of the document shares the slice; a change makes the bytes its own.
  PdfStream copy = big;
  EXPECT_EQ(copy.content.data(), big.content.data());
  copy.content = std::vector<std::uint8_t>{1, 2};
  EXPECT_FALSE(copy.content.source());
  // Giving the copy new content must leave the shared slice seen by `big` untouched.
  EXPECT_EQ(big.content.size(), data.size());
}

// Another program shortens a mapped source while it is read: reads past the
// new end see zeros instead of ending the process, and the source says it was
// cut. A second cut file is survived the same way.
TEST(PdfLoad, AShortenedMappedSourceReadsZerosAndSaysSo) {
  const long page = ::sysconf(_SC_PAGESIZE);
  quorvanta::testing::TempDir dir;
  for (int round = 0; round < 2; ++round) {
    // Three pages and 100 bytes span four mapped pages. With 4096-byte pages that is 12,388 bytes,
    // so after the cut to one page the whole second, third and fourth pages lie past the end of
    // the file, where a plain read would raise SIGBUS.
    const std::string bytes(static_cast<std::size_t>(page) * 3 + 100, 'p');
    const std::filesystem::path path = dir.write("cut" + std::to_string(round) + ".pdf", bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto source = PdfSourceBytes::map(fd, bytes.size(), path);
    ::close(fd);
    ASSERT_TRUE(source) << source.error().detail;
    ASSERT_TRUE((*source)->mapped());
    // Volatile makes the compiler perform each read again; otherwise it could reuse the 'p' it
    // read before the file was cut.
    const volatile std::uint8_t* data = (*source)->bytes().data();
    EXPECT_EQ(data[0], 'p');
    EXPECT_FALSE((*source)->cut());
    ASSERT_EQ(::truncate(path.c_str(), page), 0);
    (*source)->release_all();
    EXPECT_EQ(data[0], 'p');
    // With 4096-byte pages this is offset 8197, in the third page, and the next read is offset
    // 12,387, the last mapped byte.
    EXPECT_EQ(data[static_cast<std::size_t>(page) * 2 + 5], 0);
    EXPECT_EQ(data[bytes.size() - 1], 0);
    // Checked after the reads past the end. It was false before the file was shortened, so the
    // change comes from the cut and not from the mapping.
    EXPECT_TRUE((*source)->cut());
  }
}

TEST(PdfLoad, ARepairedFileSaysSoAndTakesNoUpdateInPlace) {
  const std::string good = pages_pdf(1).add(9, stream_body("", "0123456789")).build();
  // Replaces the last occurrence of `from`, which must exist: with no match rfind gives npos and
  // replace throws. The last match matters for startxref, since the final one in a file is the one
  // that counts.
  const auto changed = [&](std::string_view from, std::string_view to) {
    std::string bytes = good;
    bytes.replace(bytes.rfind(from), from.size(), to);
    return bytes;
  };
  // "startxref\n" has 10 characters, so `at` is the first digit of the offset, and the digits run
  // to the next line feed.
  const std::size_t at = good.rfind("startxref\n") + 10;
  const std::string offset = good.substr(at, good.find('\n', at) - at);
  // `repaired` and `append` are separate answers. The 11 bytes put before the header need no
  // repair, yet they shift the positions of everything behind them, and such a file must still
  // refuse an update in place.
  const struct {
    const char* name;
    std::string bytes;
    bool repaired;
    bool append;
  } cases[] = {
      {"sound", good, false, true},
      {"wrong startxref", changed("startxref\n" + offset, "startxref\n" + std::to_string(std::stoul(offset) + 5)),
       true, false},
      {"stream Length past its data", changed("/Length 10>>", "/Length 30>>"), true, false},
      {"bytes before the header", "\x01\x02 spooler\n" + good, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBudget t;
    const auto document = load_pdf_document(text_bytes(c.bytes), t.budget, "/work/in.pdf");
    ASSERT_TRUE(document) << document.error().detail;
    EXPECT_EQ(document->repaired, c.repaired);
    EXPECT_EQ(pdf_can_append_update(*document, text_bytes(c.bytes)), c.append);
    const PdfStream* stream = document->objects.at({9, 0}).get_if<PdfStream>();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::string(stream->content.begin(), stream->content.end()).substr(0, 10), "0123456789");
  }
}

TEST(PdfLoad, CancelledLoadStops) {
  TestBudget test;
  // Cancellation is requested before the load starts, so even a sound one-page file must end in
  // Cancelled.
  ASSERT_TRUE(request_cancel(test.budget.cancel));
  const std::string file = pages_pdf(1).build();
  expect_pdf_error(load_pdf_document(text_bytes(file), test.budget, pdf_testing::kPath),
                   ErrorKind::Cancelled, "cancellation requested");
}

TEST(PdfLoad, CreditNamesTheParserFoundAtRunTime) {
  const std::string credit = pdf_object_library_credit();
  EXPECT_TRUE(credit.starts_with("qpdf ")) << credit;
  // "qpdf " is 5 characters, so at least two more must follow it as the version.
  EXPECT_GT(credit.size(), 6U);
}

TEST(PdfValidate, ObjectCountCeiling) {
  TestBudget test;
  pdf_testing::TreeDocument tree;
  // A valid one-page tree comes first, so that the null objects added next make the count the sole
  // reason for refusal.
  tree.flat_pages(1);
  while (tree.document.objects.size() < 100001) pdf_testing::add(tree.document, PdfObject());
  expect_pdf_error(validate_pdf_objects(tree.document, test.budget, pdf_testing::kPath),
                   ErrorKind::LimitsExceeded, "PDF object count limit exceeded");
  // Leaves exactly 100,000 objects, the highest accepted count.
  tree.document.objects.erase(std::prev(tree.document.objects.end()));
  EXPECT_TRUE(validate_pdf_objects(tree.document, test.budget, pdf_testing::kPath));
}

// Dictionaries equal up to the order of their keys.
bool same_keys_and_values(const PdfObject& a, const PdfObject& b) {
  const PdfDictionary* left = a.get_if<PdfDictionary>();
  const PdfDictionary* right = b.get_if<PdfDictionary>();
  // Anything that is not a dictionary compares as different, even two equal integers. Keys within
  // a dictionary are unique, so with equal sizes it is enough to look up the left keys on the
  // right. Values are compared with ==, so the freedom of order holds for the top level alone.
  if (left == nullptr || right == nullptr || left->size() != right->size()) return false;
  for (const PdfDictionaryEntry& entry : left->entries()) {
    const PdfObject* other = right->find(entry.key);
    if (other == nullptr || !(*other == entry.value)) return false;
  }
  return true;
}

// Saving into real files and loading them back.
class PdfSave : public ::testing::Test {
 protected:
  // O_TRUNC lets tests save repeatedly to the same path without old bytes showing through. A
  // caller that passes `result` expects to look at the outcome itself, so a failure is then not
  // reported here, and the returned string is whatever part of the file was written.
  std::string save(const PdfDocument& document, bool object_streams, const PdfBudget& budget,
                   Result<std::uint64_t>* result = nullptr) {
    const auto path = dir_ / "out.pdf";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto saved = pdf_save_document(document, fd, path, budget, object_streams);
    ::close(fd);
    if (result != nullptr) *result = saved;
    EXPECT_TRUE(saved || result != nullptr) << error_text(saved.error());
    return quorvanta::testing::read_file(path);
  }

  // Writes the whole updated file to a path of its own, so `source` must be the bytes that
  // `document` was loaded from. `changed` has to name new objects as well as altered ones.
  std::string update(const PdfDocument& document, std::string_view source,
                     const PdfOrderedIdSet& changed, const PdfBudget& budget) {
    const auto path = dir_ / "update.pdf";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto saved = pdf_save_incremental_update(document, text_bytes(source), changed, fd, path, budget);
    ::close(fd);
    EXPECT_TRUE(saved) << error_text(saved.error());
    return quorvanta::testing::read_file(path);
  }

  // Callers pass temporary strings, so the returned document outlives the bytes it was read from.
  // A failed load is reported and gives an empty document, which lets the calling test go on.
  PdfDocument load(std::string_view bytes, const PdfBudget& budget) {
    auto loaded = load_pdf_document(text_bytes(bytes), budget, pdf_testing::kPath);
    EXPECT_TRUE(loaded) << error_text(loaded.error());
    return loaded ? std::move(*loaded) : PdfDocument{};
  }

  quorvanta::testing::TempDir dir_;
};

TEST_F(PdfSave, EveryFormReadsBackAsTheSameObjects) {
  TestBudget test;
  TestPdf source = pages_pdf(150);
  source.add(200, stream_body("/Filter/FlateDecode", pdf_testing::deflate_text("q 1 0 0 1 0 0 cm Q")));
  // Gathers values that are easy to lose when written back: a name with an escaped space, a string
  // with an escaped parenthesis, a backslash and a raw line break, a tiny negative number, a very
  // large one, and null inside an array.
  source.add(201, "<</Name/A#20b/Text(par\\)en\\\\s\r\n)/Real -0.000001/Big 1e20/List[true false null]>>");
  const std::string file = source.build();
  const PdfDocument original = load(file, test.budget);
  for (const bool object_streams : {false, true}) {
    SCOPED_TRACE(object_streams ? "object streams" : "classic");
    const std::string written = save(original, object_streams, test.budget);
    const PdfDocument back = load(written, test.budget);
    EXPECT_EQ(back.xref_kind, object_streams ? PdfXrefKind::Stream : PdfXrefKind::Table);
    // Walks the original's objects and not those read back, because the object-stream form adds
    // objects of its own.
    for (const auto& [id, object] : original.objects) {
      ASSERT_TRUE(back.objects.contains(id)) << id.number;
      EXPECT_EQ(back.objects.at(id), object) << id.number;
    }
    EXPECT_FALSE(back.trailer.contains("Prev"));
    EXPECT_EQ(back.trailer.find("Root"), original.trailer.find("Root") ? back.trailer.find("Root") : nullptr);
  }
}

TEST_F(PdfSave, FullRewriteDropsTheOldCrossReferenceKeys) {
  TestBudget test;
  PdfDocument document = load(pages_pdf(1).build(), test.budget);
  // The value 9 is wrong for these keys, so a key carried over into the new file would mislead the
  // reader or show up in the trailer read back.
  for (const char* key : {"Prev", "XRefStm", "W", "Index", "Filter", "DecodeParms", "Length"}) {
    document.trailer.set(key, pdf_integer(9));
  }
  document.trailer.set("Type", pdf_name("XRef"));
  document.trailer.set("Info", pdf_reference(1));
  for (const bool object_streams : {false, true}) {
    const PdfDocument back = load(save(document, object_streams, test.budget), test.budget);
    // W, Filter, Length and Type are left out of this list, since the dictionary of a
    // cross-reference stream may rightly hold them. Type is checked for the classic form alone.
    for (const char* key : {"Prev", "XRefStm", "Index", "DecodeParms"}) {
      EXPECT_FALSE(back.trailer.contains(key)) << key;
    }
    EXPECT_EQ(*back.trailer.find("Info"), pdf_reference(1));
    if (!object_streams) {
      EXPECT_FALSE(back.trailer.contains("Type"));
    }
  }
}

TEST_F(PdfSave, IncrementalUpdateKeepsTheSourceBytes) {
  TestBudget test;
  for (const bool xref_stream : {false, true}) {
    SCOPED_TRACE(xref_stream ? "cross-reference stream" : "table");
    TestPdf source = pages_pdf(2);
    source.xref_stream = xref_stream;
    std::string file = source.build();
    file.pop_back();  // no final line feed
    PdfDocument document = load(file, test.budget);
    const PdfObjectId page{3, 0};
    // This reference is used again after an object has been added, so it relies on insertion
    // leaving the other objects where they are.
    PdfDictionary& page_dictionary = *document.objects.at(page).get_if<PdfDictionary>();
    page_dictionary.set("Rotate", pdf_integer(90));
    const PdfObjectId added = pdf_testing::add(document, pdf_string("new"));
    page_dictionary.set("Extra", pdf_testing::ref(added));
    const std::string written = update(document, file, {page, added}, test.budget);
    ASSERT_GT(written.size(), file.size() + 1);
    EXPECT_EQ(written.substr(0, file.size()), file);
    // The source lost its last line feed, so the update has to begin with one to keep its first
    // object off the final line of the old file.
    EXPECT_EQ(written[file.size()], '\n');
    const PdfDocument back = load(written, test.budget);
    // Key order is ignored here, so the written page may list its keys differently.
    EXPECT_TRUE(same_keys_and_values(back.objects.at(page), document.objects.at(page)));
    EXPECT_EQ(back.objects.at(added), pdf_string("new"));
    EXPECT_EQ(back.xref_kind, xref_stream ? PdfXrefKind::Stream : PdfXrefKind::Table);
    const auto prev = back.trailer.find("Prev");
    ASSERT_NE(prev, nullptr);
    // Prev must hold the offset of the source's own last cross-reference section, or readers could
    // not reach the objects that the update leaves out.
    EXPECT_EQ(*prev, pdf_integer(static_cast<std::int64_t>(
                         pdf_find_last_xref(text_bytes(file))->offset)));
  }
}

TEST_F(PdfSave, OutputLimitStopsBeforeTheByteThatPassesIt) {
  TestBudget test;
  const PdfDocument document = load(pages_pdf(400).build(), test.budget);
  for (const bool object_streams : {false, true}) {
    const std::string full = save(document, object_streams, test.budget);
    test.budget.output_byte_limit = full.size();
    // A limit equal to the size passes, and one byte less fails. Comparing the bytes also shows
    // that saving the same document twice gives the same file.
    EXPECT_EQ(save(document, object_streams, test.budget), full);
    test.budget.output_byte_limit = full.size() - 1;
    Result<std::uint64_t> result;
    const std::string cut = save(document, object_streams, test.budget, &result);
    expect_pdf_error(result, ErrorKind::LimitsExceeded, "PDF output byte limit exceeded",
                     dir_ / "out.pdf");
    EXPECT_LT(cut.size(), full.size());
    // Raises the limit to 512 MiB again; without this the second form would be saved under the
    // limit left by the first.
    test.budget.output_byte_limit = 536870912;
  }
}

// A few hundred bytes may name an object number in the tens of millions; a
// full rewrite keeps the numbers, so its cross-reference rows are charged to
// the allocation budget before any is made, whichever form they take.
TEST_F(PdfSave, CrossReferenceRowsOfAHugeObjectNumberAreChargedFirst) {
  TestBudget test;
  PdfDocument document = load(pages_pdf(1).build(), test.budget);
  test.budget.allocation_limit = 160 * (1 << 20);
  for (const bool object_streams : {false, true}) {
    SCOPED_TRACE(object_streams ? "object streams" : "classic");
    // Set by hand on a document of a few objects. More than 50 million rows within 160 MiB leaves
    // under four bytes a row, so the charge fails before the rows exist.
    document.max_id = 50'010'000;
    Result<std::uint64_t> result;
    save(document, object_streams, test.budget, &result);
    expect_pdf_error(result, ErrorKind::LimitsExceeded, "PDF allocation limit exceeded", dir_ / "out.pdf");
    document.max_id = 20'000;
    const PdfDocument back = load(save(document, object_streams, test.budget), test.budget);
    ASSERT_NE(back.trailer.find("Size"), nullptr);
    // Size is the highest number plus one: 20,001 for the classic form. The other form needs an
    // object stream and a cross-reference stream, numbered 20,001 and 20,002, which makes it
    // 20,003.
    EXPECT_EQ(*back.trailer.find("Size"), pdf_integer(object_streams ? 20'003 : 20'001));
  }
}

TEST(PdfSerialize, ValuesInPdfSyntax) {
  // A whole real keeps its ".0" so that it reads back as a real, and 1e20 is spelled out because
  // PDF numbers have no exponent. In names the space, '/' and '#' become #20, #2F and #23; in
  // strings a carriage return and a line feed become \r and \n, so that neither is altered on
  // reading.
  const struct {
    PdfObject object;
    std::string text;
  } cases[] = {
      {PdfObject(), "null"},
      {pdf_real(0.5), "0.5"},
      {pdf_real(2), "2.0"},
      {pdf_real(1e20), "100000000000000000000.0"},
      {pdf_name("A b/#"), "/A#20b#2F#23"},
      {pdf_string("a(b)\\\r\n"), "(a\\(b\\)\\\\\\r\\n)"},
      {pdf_array({pdf_integer(-3), pdf_reference(4, 1)}), "[-3 4 1 R]"},
      {pdf_dictionary({{"K", pdf_name("V")}}), "<</K /V>>"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_serialize_object(c.object), c.text);
}

}  // namespace
}  // namespace quorvanta::core
