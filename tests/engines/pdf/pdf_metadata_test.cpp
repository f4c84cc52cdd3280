// The PDF metadata engine: dates and text values, reading the document
// information for the editor and the edit job with its read-back check.
#include "engines/pdf/pdf_metadata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_object_walkers.h"
#include "core/pdf/pdf_save.h"
#include "engines/pdf/pdf_engine.h"
#include "tests/engines/pdf/pdf_metadata_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::pdf {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
namespace qt = quorvanta::testing;

using quorvanta::testing::pin;

// The limits are set far above what these small files use, so a failure points at the file or the
// code and not at the budget. `started` is read at the call, so each caller gets a fresh hour.
core::PdfBudget standard_budget() {
  core::PdfBudget budget;
  budget.allocation_limit = 1073741824;
  budget.input_byte_limit = 536870912;
  budget.output_byte_limit = 536870912;
  budget.entry_limit = 10000;
  budget.depth_limit = 128;
  budget.time_left = std::chrono::hours(1);
  budget.started = std::chrono::steady_clock::now();
  return budget;
}

// Reads the whole file in binary mode and parses it. A failed load is recorded with EXPECT and an
// empty document comes back, so the calling test carries on and its later lookups run on that
// empty document.
core::PdfDocument load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto document = core::load_pdf_document(bytes, standard_budget(), file);
  EXPECT_TRUE(document) << (document ? "" : document.error().detail);
  return document ? std::move(*document) : core::PdfDocument{};
}

// Key -> value text; the loader does not keep the file's key order.
std::map<std::string, std::string> dictionary(const std::vector<core::PdfDictionaryEntry>& entries) {
  // The sorted map makes two dictionaries compare equal whatever the order of their entries.
  // Values are compared in serialized form, so a string and a name with the same letters differ.
  // If a key came twice, the later value would stay.
  std::map<std::string, std::string> out;
  for (const auto& entry : entries) out[entry.key] = core::pdf_serialize_object(entry.value);
  return out;
}

// A failed lookup comes back as null. The edit tests call `entries()` on the result directly, so
// they need a document that has an Info dictionary.
const core::PdfDictionary* info_of(const core::PdfDocument& document) {
  auto info = info_dictionary(document, standard_budget(), "x.pdf");
  return info ? *info : nullptr;
}

// Covers the strict ISO form the editor takes: a full date, or a date and time with seconds and a
// zone. A plain date becomes midnight at +00:00, and a given offset such as -05:30 is kept, not
// converted to UTC.
TEST(PdfMetadataDates, NormalisedFormAndCalendar) {
  const std::pair<std::string, std::string> accepted[] = {
      {"2024-02-29", "2024-02-29T00:00:00+00:00"},
      {"2000-02-29", "2000-02-29T00:00:00+00:00"},
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30+00:00"},
      {"2024-05-01T23:59:59-05:30", "2024-05-01T23:59:59-05:30"},
  };
  // 2000 is a leap year because it divides by 400, while 1900 in the refused list divides by 100
  // and not by 400, so its 29 February must fail.
  for (const auto& [text, normalised] : accepted) {
    auto got = normalize_metadata_date(text, "a.pdf");
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, normalised);
  }
  // Nearly every entry breaks a single rule: a day or month outside the calendar, year 0000, a
  // space or small t as separator, a fraction of a second, an offset without its colon, missing
  // seconds, hour 24 in the time or the offset, or parts without leading zeros.
  const std::string refused[] = {"2023-02-29", "1900-02-29", "2024-13-01", "0000-01-01", "2024-04-31",
                                 "2024-05-01 10:20:30+00:00", "2024-05-01T10:20:30.5+00:00",
                                 "2024-05-01T10:20:30+0100", "2024-05-01t10:20:30Z", "2024-05-01T10:20Z",
                                 "2024-05-01T24:00:00Z", "2024-05-01T10:20:30+24:00", "", "2024-5-1"};
  for (const std::string& text : refused) {
    auto got = normalize_metadata_date(text, "a.pdf");
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().kind, ErrorKind::InvalidOptions);
    EXPECT_EQ(got.error().detail, kInvalidMetadataDate);
    // The path handed in is used for the error alone; no such file exists here.
    EXPECT_EQ(got.error().path, fs::path("a.pdf"));
  }
}

// Writing uses one fixed form with both apostrophes, while reading has to accept many. The two
// directions are therefore checked with different tables.
TEST(PdfMetadataDates, PdfDateStringsBothWays) {
  EXPECT_EQ(iso_to_pdf_date("2024-05-01", "a.pdf").value(), "D:20240501000000+00'00'");
  EXPECT_EQ(iso_to_pdf_date("2024-05-01T10:20:30-05:30", "a.pdf").value(), "D:20240501102030-05'30'");
  EXPECT_EQ(iso_to_pdf_date("2024-05-01T10:20:30Z", "a.pdf").value(), "D:20240501102030+00'00'");

  // The forms PDF writers produce: truncated dates, Z with or without the
  // offset after it, zones with or without their apostrophes.
  const std::pair<std::string, std::string> read[] = {
      {"D:2024", "2024-01-01T00:00:00+00:00"},
      {"D:202405", "2024-05-01T00:00:00+00:00"},
      {"D:2024050110", "2024-05-01T10:00:00+00:00"},
      {"D:20240501102030Z", "2024-05-01T10:20:30+00:00"},
      {"D:20240501102030Z00'00'", "2024-05-01T10:20:30+00:00"},
      {"D:20240501102030Z00'00", "2024-05-01T10:20:30+00:00"},
      {"D:20240501102030+01'00'", "2024-05-01T10:20:30+01:00"},
      {"D:20240501102030+01'00", "2024-05-01T10:20:30+01:00"},
      {"D:20240501102030-05'30", "2024-05-01T10:20:30-05:30"},
      {"D:20240501102030+01'", "2024-05-01T10:20:30+01:00"},
      {"D:20240501102030+01", "2024-05-01T10:20:30+01:00"},
      {"D:20240501102030+0530", "2024-05-01T10:20:30+05:30"},
      {"D:202405011020+02'00'", "2024-05-01T10:20:00+02:00"},
      {"D:20240501102030+01'00' ", "2024-05-01T10:20:30+01:00"},
      {"20240501", "2024-05-01T00:00:00+00:00"},
  };
  // Missing parts take their lowest value: D:202405 becomes the first of May at midnight, and
  // D:202405011020+02'00' gets 00 seconds with its zone kept. The prefix D: may be absent, and a
  // space after the finished date is ignored.
  for (const auto& [pdf_date, iso] : read) {
    auto got = pdf_date_to_iso(pdf_date, "a.pdf");
    ASSERT_TRUE(got) << pdf_date;
    EXPECT_EQ(*got, iso) << pdf_date;
  }
  // Being lenient has bounds. Each part needs its full digits, so D:202405011 with a one-digit
  // hour fails, as does a zone of +1. 30 February, zone hour 25 and zone minute 60 are out of
  // range, and text after the date is refused even when a space comes first.
  for (const std::string bad : {"D:", "", "D:202405011", "D:2024-05", "D:20240230", "D:20240501102030+",
                                "D:20240501102030+1", "D:20240501102030+25'00'", "D:20240501102030+01'60'",
                                "D:20240501102030 x", "D:20240501102030+01'00'x", "D:20240501102030 Z",
                                "Monday, May 1, 2024"}) {
    auto got = pdf_date_to_iso(bad, "a.pdf");
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().detail, kInvalidMetadataDate);
  }
}

// The encoding is chosen from the value: a literal string where each character has a one-byte
// code, hexadecimal for a slash, and UTF-16BE with the mark FEFF for the rest. The comparison is
// on the serialized text, so a change of form fails even if the decoded value is equal.
TEST(PdfMetadataValues, StringFormsAsWritten) {
  struct Case {
    std::size_t field;
    std::string value;
    std::string written;
  };
  // Trace of the last title: U+1F600 less 10000 is F600 in hexadecimal. Its upper ten bits, 3D,
  // added to D800 give D83D, and its lower ten bits, 200, added to DC00 give DE00.
  const Case cases[] = {
      {0, "Q3 report", "(Q3 report)"},
      {0, "Caf\xC3\xA9 \xE2\x82\xAC", "(Caf\xE9 \xA0)"},        // PDFDocEncoding bytes
      {0, "Q3/Q4", "<51332F5134>"},                              // a slash: hexadecimal
      {0, "\xE6\x8A\xA5\xE5\x91\x8A", "<FEFF62A5544A>"},         // CJK: UTF-16BE
      {0, "\xC3\xBE\xC3\xBFx", "<FEFF00FE00FF0078>"},            // codes FE FF would read as UTF-16
      {0, "\xF0\x9F\x98\x80", "<FEFFD83DDE00>"},                 // a surrogate pair
      {6, "2024-05-01", "(D:20240501000000+00'00')"},
  };
  for (const Case& c : cases) {
    // The field number is the position that the read summary uses too: 0 is the title and 6 the
    // creation date. For 6 the ISO text is turned into a D: string before it is written.
    auto object = pdf_metadata_string(c.field, c.value, "a.pdf");
    ASSERT_TRUE(object) << c.value;
    EXPECT_EQ(core::pdf_serialize_object(*object), c.written) << c.value;
  }
}

// A document whose Info holds `info` (dictionary text) as object 6 and
// whose fourth page carries metadata; the catalog names an XMP stream.
std::string reading_fixture(const std::string& info, bool catalog_xmp) {
  // Four pages fill objects 1 to 11: three shared ones and four pairs. The pushes below therefore
  // become 12, 13 and 14, and adding a page would shift all the numbers written here. The fourth
  // page names 14 in either case, so the page metadata note is expected even when `catalog_xmp` is
  // false.
  auto objects = qt::page_objects(4, catalog_xmp ? "/Metadata 13 0 R" : "", {"", "", "", "/Metadata 14 0 R"});
  objects.push_back(info);  // 12
  objects.push_back(qt::stream_object("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>"));  // 13
  objects.push_back(qt::stream_object("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>"));  // 14
  // The trailer has to name the number that `info` received above, which is 12 for four pages.
  return qt::pdf_from_objects(objects, "/Info 12 0 R");
}

// Default limits, with the clock started at the call, so time spent in an earlier read does not
// count.
core::MetadataBudget metadata_budget() {
  return core::MetadataBudget{core::IntakeLimits{}, core::EngineLimits{}, std::chrono::steady_clock::now()};
}

core::Result<core::MetadataValue> read_file(const fs::path& file) {
  // The looked-up operation is dereferenced without a check, so its name must be in the catalog.
  // The file is pinned right before the read, leaving no room for a change in between.
  return PdfMetadataEngine().engine_read_metadata(*core::find_operation("tool.pdf.edit_metadata"), pin(file),
                                                  metadata_budget(), core::new_cancel_flag());
}

TEST(PdfMetadataRead, FieldsOtherKeysAndNotes) {
  const qt::TempDir dir;
  const fs::path file = dir.write(
      "a.pdf", reading_fixture("<< /Title (Q3 report) /Author <FEFF00C5006E006E> /CreationDate (D:2024) "
                               "/ModDate (D:20240501102030+01'00') /Custom (x) /Other 3 >>",
                               true));
  auto read = read_file(file);
  ASSERT_TRUE(read) << read.error().detail;
  // The cast to a reference throws if the engine returns another kind of value, which ends the
  // test there instead of reading wrong fields.
  const auto& summary = dynamic_cast<const core::MetadataSummary&>(**read);
  ASSERT_EQ(summary.fields.size(), 8U);
  EXPECT_EQ(summary.fields[0], (core::MetadataField{"title", "Title", "Q3 report", true}));
  // The source is UTF-16BE: 00C5 006E 006E. The summary holds UTF-8, where 00C5 becomes the two
  // bytes C3 85.
  EXPECT_EQ(summary.fields[1].value, "\xC3\x85nn");
  // An absent key gives no value at all, which differs from a key holding an empty string.
  EXPECT_EQ(summary.fields[2].value, std::nullopt);
  EXPECT_EQ(summary.fields[6], (core::MetadataField{"creation_date", "Creation date", "2024-01-01T00:00:00+00:00", true}));
  EXPECT_EQ(summary.fields[7].value, "2024-05-01T10:20:30+01:00");
  // /Custom and /Other are counted. /Other holds the number 3, so keys outside the eight fields
  // are not required to be strings, unlike /Title in the failure cases below.
  EXPECT_EQ(summary.other_count, 2U);
  EXPECT_EQ(summary.notes, (std::vector<std::string>{"Catalog XMP metadata is present.", "Page metadata is present."}));

  const fs::path plain = dir.write("b.pdf", qt::pdf_from_objects(qt::page_objects(1)));
  auto bare = read_file(plain);
  ASSERT_TRUE(bare) << bare.error().detail;
  const auto& empty = dynamic_cast<const core::MetadataSummary&>(**bare);
  EXPECT_EQ(empty.other_count, 0U);
  EXPECT_TRUE(empty.notes.empty());
  for (const auto& field : empty.fields) EXPECT_EQ(field.value, std::nullopt) << field.key;

  // The file is the plain one that was just read without trouble, so the refusal comes from the
  // operation alone.
  auto other = PdfMetadataEngine().engine_read_metadata(*core::find_operation("convert.pdf.png"), pin(plain),
                                                        metadata_budget(), core::new_cancel_flag());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().detail, "Metadata reading is not supported for this operation");
}

// A damaged or oversized text value fails the whole read instead of showing as empty. The exact
// detail is compared, because several cases share an error kind and differ just in the text.
TEST(PdfMetadataRead, BadValuesFail) {
  struct Case {
    std::string info;
    ErrorKind kind;
    std::string detail;
  };
  // Two limits apply in turn: 16387 bytes exceed the bounded read, while 4097 pass it and exceed
  // the 4096 character limit. The last two cases are broken UTF-16BE: one has a single byte FF
  // left after 0041, the other ends after the high surrogate D83D without its partner.
  const Case cases[] = {
      {"<< /Title /Q3 >>", ErrorKind::DecodeFailed, "object has wrong type; expected type String but found type Name"},
      {"<< /Title 7 >>", ErrorKind::DecodeFailed,
       "object has wrong type; expected type String but found type Integer"},
      {"<< /Title (" + std::string(16387, 'a') + ") >>", ErrorKind::LimitsExceeded,
       "PDF metadata string exceeds bounded read limit"},
      {"<< /Title (" + std::string(4097, 'a') + ") >>", ErrorKind::LimitsExceeded,
       "PDF metadata value exceeds 4096 characters"},
      {"<< /Title <FEFF0041FF> >>", ErrorKind::DecodeFailed, "Invalid UTF-16BE metadata string"},
      {"<< /Title <FEFFD83D> >>", ErrorKind::DecodeFailed, "invalid UTF-16BE text string"},
  };
  for (const Case& c : cases) {
    // A new directory for each round lets every case write its file as a.pdf.
    const qt::TempDir dir;
    auto read = read_file(dir.write("a.pdf", reading_fixture(c.info, false)));
    ASSERT_FALSE(read) << c.detail;
    EXPECT_EQ(read.error().kind, c.kind) << c.detail;
    EXPECT_EQ(read.error().detail, c.detail);
  }
  const qt::TempDir dir;
  // The other side of the limit: exactly 4096 characters are still accepted and come back uncut.
  auto longest = read_file(dir.write("a.pdf", reading_fixture("<< /Title (" + std::string(4096, 'a') + ") >>", false)));
  ASSERT_TRUE(longest) << longest.error().detail;
  EXPECT_EQ(dynamic_cast<const core::MetadataSummary&>(**longest).fields[0].value->size(), 4096U);
}

// A date that cannot be parsed is treated more mildly than a bad text value: the read succeeds,
// that field is empty, a note quotes the text, and the other fields are unaffected.
TEST(PdfMetadataRead, ADateThatIsNoDateShowsEmptyWithANote) {
  const qt::TempDir dir;
  const fs::path file = dir.write(
      "a.pdf", reading_fixture("<< /Title (T) /CreationDate (Monday, May 1, 2024) "
                               "/ModDate (D:20240501102030Z00'00') >>",
                               false));
  auto read = read_file(file);
  ASSERT_TRUE(read) << read.error().detail;
  const auto& summary = dynamic_cast<const core::MetadataSummary&>(**read);
  EXPECT_EQ(summary.fields[0].value, "T");
  EXPECT_EQ(summary.fields[6].value, std::nullopt);
  EXPECT_EQ(summary.fields[7].value, "2024-05-01T10:20:30+00:00");
  // The date note comes before the page note. The second one is there because the fixture's fourth
  // page carries metadata.
  EXPECT_EQ(summary.notes, (std::vector<std::string>{
                               "Creation date \u201CMonday, May 1, 2024\u201D could not be read as a date and is "
                               "shown empty.",
                               "Page metadata is present."}));
  // The quoted text is cut at 40 characters with an ellipsis, so 50 letters show as 40. The 19
  // characters of the Monday date above fit and are quoted whole.
  EXPECT_EQ(unreadable_date_note("Modification date", std::string(50, 'x')),
            "Modification date \u201C" + std::string(40, 'x') +
                "\u2026\u201D could not be read as a date and is shown empty.");
}

// Runs edit jobs in a temporary directory. GoogleTest builds a new object for each test, so
// nothing carries over between tests, while several runs inside one test share the plan and the
// directory.
class PdfMetadataEdit : public ::testing::Test {
 protected:
  core::Result<core::EngineOutput> run(const fs::path& source, const std::string& set, const std::string& remove = "[]",
                                       bool remove_all = false, std::string_view operation = "tool.pdf.edit_metadata") {
    // Pins the source as it is now and then runs. A test that has to change the file after pinning
    // sets the inputs itself and calls `run_pinned`.
    plan_.inputs = {pin(source)};
    return run_pinned(set, remove, remove_all, operation);
  }

  // Uses whatever `plan_.inputs` already holds, so the inputs must be set before the call.
  core::Result<core::EngineOutput> run_pinned(const std::string& set, const std::string& remove, bool remove_all,
                                              std::string_view operation = "tool.pdf.edit_metadata") {
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation(operation);
    // Needed for a second run in the same test: `emplace` leaves an existing key alone, so without
    // clearing, the old values would be used again.
    plan_.params.clear();
    plan_.params.emplace("set", core::ParamValue::of_text(set));
    plan_.params.emplace("remove", core::ParamValue::of_text(remove));
    plan_.params.emplace("remove_all", core::ParamValue::of_bool(remove_all));
    // A new context for each run starts with no notes. It is kept as a member because the engine
    // adds its notes to it and the tests read them after the run.
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    return PdfMetadataEngine().engine_run(plan_, context_);
  }

  // The staged file after its check passed, loaded.
  core::PdfDocument checked(core::EngineOutput& output) {
    // `std::get` throws if the output is not a staged file or its validator is not a custom one,
    // so a change of either ends the test here.
    auto& staged = std::get<core::StagedFileOutput>(output).file;
    const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
    // Runs the read-back check that the engine attached to its output. It receives both the open
    // descriptor and the path of the same staged file.
    auto passed = validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
    EXPECT_TRUE(passed) << (passed ? "" : passed.error().detail);
    struct stat status {};
    EXPECT_EQ(::fstat(staged.file.fd(), &status), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    return load(staged.file.path());
  }

  // Messages in the order they were added, so comparing with a list also checks the order.
  std::vector<std::string> notes() const {
    std::vector<std::string> texts;
    for (const auto& note : context_.job_notes) texts.push_back(note.message);
    return texts;
  }

  qt::TempDir dir_;
  core::PlannedJob plan_;
  core::JobContext context_;
};

// Tells whether anything in the document still refers to one of `targets` or, with
// `metadata_keys`, still carries a metadata key. EXPECT_TRUE here checks that the walk itself
// succeeded, not that something was found.
bool holds_marked(const core::PdfDocument& document, const core::PdfIdSet& targets, bool metadata_keys) {
  // One flag goes through every walk, so the result depends on a later walk not clearing an
  // earlier hit.
  bool found = false;
  for (const auto& [id, object] : document.objects) {
    EXPECT_TRUE(core::pdf_find_marked_reference(object, 0, standard_budget(), "x", targets, found, metadata_keys));
  }
  // The trailer is not among the numbered objects, so it is wrapped as an object and walked
  // separately; a reference left there would otherwise be missed.
  const core::PdfObject trailer(std::in_place_type<core::PdfDictionary>, document.trailer);
  EXPECT_TRUE(core::pdf_find_marked_reference(trailer, 0, standard_budget(), "x", targets, found, metadata_keys));
  return found;
}

TEST_F(PdfMetadataEdit, TitleOnAPdfWithoutInfoCreatesOneHoldingOnlyTitle) {
  const fs::path source = dir_.write("a.pdf", qt::pdf_from_objects(qt::page_objects(1)));
  auto output = run(source, R"({"title":"Q3 report"})");
  ASSERT_TRUE(output) << output.error().detail;
  const core::PdfDocument document = checked(*output);
  const core::PdfObject* info = document.trailer.find("Info");
  ASSERT_NE(info, nullptr);
  // One page uses objects 1 to 5, so the new Info takes the next number, 6.
  EXPECT_EQ(*info, core::pdf_reference(6));
  EXPECT_EQ(dictionary(info_of(document)->entries()), dictionary({{"Title", core::pdf_string("Q3 report")}}));
  // Without Prev the copy has a single cross-reference section: it is written out whole, not
  // appended to the source as an update.
  EXPECT_FALSE(document.trailer.contains("Prev"));
  EXPECT_TRUE(notes().empty());
}

TEST_F(PdfMetadataEdit, EmptyValueAndRemoveDropKeysOthersStay) {
  auto objects = qt::page_objects(1);
  objects.push_back("<< /Title (Old) /Author (Ann) /Subject (S) /Custom (c) >>");
  const fs::path source = dir_.write("a.pdf", qt::pdf_from_objects(objects, "/Info 6 0 R"));
  // Two ways to drop a key in one run: an empty value for the title and the remove list for the
  // author. The keys in the request are the editor's names, so modification_date ends up as
  // ModDate.
  auto output = run(source, R"({"title":"","modification_date":"2024-05-01T10:20:30Z"})", R"(["author"])");
  ASSERT_TRUE(output) << output.error().detail;
  const core::PdfDocument document = checked(*output);
  EXPECT_EQ(dictionary(info_of(document)->entries()),
            dictionary({{"Subject", core::pdf_string("S")},
                                  {"Custom", core::pdf_string("c")},
                                  {"ModDate", core::pdf_string("D:20240501102030+00'00'")}}));
  // The old Info object went with the pruning.
  EXPECT_FALSE(document.objects.contains(core::PdfObjectId{6, 0}));
}

// Catalog XMP (8, reached through the indirect chain 9 -> 8), page metadata
// and piece info, an ID and one embedded file (6, 7).
std::string rich_fixture() {
  // One page ends at object 5, so the pushes below start at 6. The references in the catalog, the
  // page and the trailer rely on this order.
  auto objects = qt::page_objects(1, "/Metadata 9 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R] >> >>",
                                  {"/Metadata 10 0 R /PieceInfo << /App << /Private (p) >> >>"});
  objects.push_back("<< /Type /Filespec /F (a.txt) /EF << /F 7 0 R >> >>");              // 6
  objects.push_back(qt::stream_object("/Type /EmbeddedFile", "attached bytes\x01\x02"));   // 7
  objects.push_back(qt::stream_object("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>"));  // 8
  // This object's whole body is a reference to 8. The catalog names 9, so code that follows a
  // single step would reach a reference instead of the XMP stream.
  objects.push_back("8 0 R");                                                             // 9
  objects.push_back(qt::stream_object("/Type /Metadata /Subtype /XML", "<page/>"));       // 10
  objects.push_back("<< /Title (Old) >>");                                                // 11
  return qt::pdf_from_objects(objects, "/Info 11 0 R /ID [<0102> <0304>]");
}

TEST_F(PdfMetadataEdit, RemoveAllStripsEverythingButAttachments) {
  const fs::path source = dir_.write("a.pdf", rich_fixture());
  // Nothing is set or named for removal; the flag alone asks for everything to go.
  auto output = run(source, "{}", "[]", true);
  ASSERT_TRUE(output) << output.error().detail;
  const core::PdfDocument document = checked(*output);
  EXPECT_FALSE(document.trailer.contains("Info"));
  EXPECT_FALSE(document.trailer.contains("ID"));
  // Both links of the chain must go. Dropping just the catalog key without pruning would leave the
  // XMP text in the file.
  EXPECT_FALSE(document.objects.contains(core::PdfObjectId{8, 0}));
  EXPECT_FALSE(document.objects.contains(core::PdfObjectId{9, 0}));
  // With no target numbers, a hit can come from metadata keys alone, here in any object or the
  // trailer.
  EXPECT_FALSE(holds_marked(document, {}, true));
  const auto* attached = document.objects.at(core::PdfObjectId{7, 0}).get_if<core::PdfStream>();
  ASSERT_NE(attached, nullptr);
  // The attachment is compared byte for byte, including the two control bytes at its end.
  const std::string bytes(attached->content.begin(), attached->content.end());
  EXPECT_EQ(bytes, "attached bytes\x01\x02");
  EXPECT_EQ(notes(), (std::vector<std::string>{std::string(kXmpDroppedNote), std::string(kAttachmentsKeptNote)}));
  // Both notes carry the same code, even the one saying that attachments were kept, so the message
  // is what tells them apart.
  for (const auto& note : context_.job_notes) EXPECT_EQ(note.code, core::ReportNoteCode::MetadataDropped);
}

// Same source as the test before, but with an ordinary edit. The ID and the old title stay, the
// XMP and piece info go, and the notes name the piece info instead of the attachments.
TEST_F(PdfMetadataEdit, AnEditDropsEveryXmpAndThePagesApplicationDataButKeepsTheId) {
  const fs::path source = dir_.write("a.pdf", rich_fixture());
  auto output = run(source, R"({"author":"Ann"})");
  ASSERT_TRUE(output) << output.error().detail;
  const core::PdfDocument document = checked(*output);
  EXPECT_TRUE(document.trailer.contains("ID"));
  // Looks for references to both the stream and the object in front of it, as well as for metadata
  // keys.
  EXPECT_FALSE(holds_marked(document, {core::PdfObjectId{8, 0}, core::PdfObjectId{9, 0}}, true));
  // The page is looked up under its source number 4, so the test also relies on saving to keep the
  // numbers.
  const auto* page = document.objects.at(core::PdfObjectId{4, 0}).get_if<core::PdfDictionary>();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->contains("Metadata"));
  EXPECT_FALSE(page->contains("PieceInfo"));
  EXPECT_FALSE(document.objects.contains(core::PdfObjectId{10, 0}));
  EXPECT_EQ(dictionary(info_of(document)->entries()), dictionary({{"Title", core::pdf_string("Old")},
                                                      {"Author", core::pdf_string("Ann")}}));
  EXPECT_EQ(notes(), (std::vector<std::string>{std::string(kXmpDroppedNote), std::string(kPieceInfoDroppedNote)}));
}

TEST_F(PdfMetadataEdit, FailuresBeforeAndAfterOpening) {
  const fs::path source = dir_.write("a.pdf", qt::pdf_from_objects(qt::page_objects(1)));
  // A bad date fails before the source is read: the file is already gone.
  plan_.inputs = {pin(source)};
  // If the source were opened first, the missing file would give another error than the
  // InvalidOptions expected below.
  fs::remove(source);
  auto date = run_pinned(R"({"modification_date":"2024-13-01"})", "[]", false);
  ASSERT_FALSE(date);
  EXPECT_EQ(date.error().kind, ErrorKind::InvalidOptions);
  EXPECT_EQ(date.error().detail, kInvalidMetadataDate);

  const fs::path changed = dir_.write("b.pdf", qt::pdf_from_objects(qt::page_objects(1)));
  plan_.inputs = {pin(changed)};
  {
    // Written after pinning, so the file no longer matches what was recorded. The added line is a
    // PDF comment, so the failure is about the change and not about broken content.
    std::ofstream out(changed, std::ios::app);
    out << "% touched\n";
  }
  auto touched = run_pinned(R"({"title":"T"})", "[]", false);
  ASSERT_FALSE(touched);
  EXPECT_EQ(touched.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(touched.error().detail, "PDF source changed since intake");

  const fs::path text = dir_.write("c.txt", "plain words");
  auto not_pdf = run(text, R"({"title":"T"})");
  ASSERT_FALSE(not_pdf);
  EXPECT_EQ(not_pdf.error().kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(not_pdf.error().detail, "Metadata input must be a PDF");

  const fs::path fine = dir_.write("d.pdf", qt::pdf_from_objects(qt::page_objects(1)));
  // The input and values are fine here; the operation name alone makes the run fail.
  auto other = run(fine, R"({"title":"T"})", "[]", false, "convert.pdf.png");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().detail, "PDF metadata operation is unavailable");
  // The destination is this same directory, so the listing also shows that none of the failed runs
  // left a staged file behind. a.pdf is absent because the test deleted it.
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"b.pdf", "c.txt", "d.pdf"}));
}

// The check must compare the staged file with what the edit should have produced, not merely see
// that it opens: both replacements are well-formed PDFs.
TEST_F(PdfMetadataEdit, AStagedCopyChangedBeforeItsCheckFails) {
  const fs::path source = dir_.write("a.pdf", qt::pdf_from_objects(qt::page_objects(2)));
  struct Case {
    std::string name;
    std::string replacement;
  };
  // Two pages fill objects 1 to 7, which makes this Info number 8. It has the right page count and
  // a wrong title, while the other case has too few pages and no Info.
  auto other_title = qt::page_objects(2);
  other_title.push_back("<< /Title (Something else) >>");
  const Case cases[] = {
      {"other title", qt::pdf_from_objects(other_title, "/Info 8 0 R")},
      {"one page", qt::pdf_from_objects(qt::page_objects(1))},
  };
  for (const Case& c : cases) {
    auto output = run(source, R"({"title":"Q3 report"})");
    ASSERT_TRUE(output) << output.error().detail;
    auto& staged = std::get<core::StagedFileOutput>(*output).file;
    // Emptying the file first keeps the tail of a longer original from staying behind the
    // replacement. Writing through the staged descriptor changes the same file in place, so the
    // validator gets the descriptor and path it expects.
    ASSERT_EQ(::ftruncate(staged.file.fd(), 0), 0);
    ASSERT_EQ(::pwrite(staged.file.fd(), c.replacement.data(), c.replacement.size(), 0),
              static_cast<ssize_t>(c.replacement.size()));
    const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
    auto result = validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed) << c.name;
    EXPECT_EQ(result.error().detail, kMetadataOutputMismatch) << c.name;
  }
}


// A copy the edit job wrote reads back in the editor, with the dates it set
// and the dates it kept from the source in the forms other writers use.
TEST_F(PdfMetadataEdit, AnEditedCopyReadsBackInTheEditor) {
  auto objects = qt::page_objects(1);
  // The date uses the Z00'00' form, which the edit job itself does not write, so the result shows
  // that a kept date in a foreign form stays readable.
  objects.push_back("<< /Producer (Writer) /CreationDate (D:20230102030405Z00'00') >>");
  const fs::path source = dir_.write("a.pdf", qt::pdf_from_objects(objects, "/Info 6 0 R"));
  auto output = run(source, R"({"title":"Q3","modification_date":"2024-05-01T10:20:30+01:00"})");
  ASSERT_TRUE(output) << output.error().detail;
  (void)checked(*output);
  const fs::path copy = std::get<core::StagedFileOutput>(*output).file.file.path();
  // The copy goes through the same pinning and reading as a user's file, so writer and reader are
  // tested against each other.
  auto read = read_file(copy);
  ASSERT_TRUE(read) << read.error().detail;
  const auto& summary = dynamic_cast<const core::MetadataSummary&>(**read);
  EXPECT_EQ(summary.fields[0].value, "Q3");
  // Producer and creation date were not part of the request and come through from the source; the
  // title and modification date are the ones set, with the +01:00 offset intact.
  EXPECT_EQ(summary.fields[5].value, "Writer");
  EXPECT_EQ(summary.fields[6].value, "2023-01-02T03:04:05+00:00");
  EXPECT_EQ(summary.fields[7].value, "2024-05-01T10:20:30+01:00");
  EXPECT_TRUE(summary.notes.empty());
}

}  // namespace
}  // namespace quorvanta::engines::pdf
