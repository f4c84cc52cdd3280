// The documents engine's source helpers: front matter, language tags, the
// notes for left-out pictures and links, and reading the pinned source.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "engines/documents/source_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

// Tables of small inputs go through the front matter splitter, the language tag check, the
// omission notes and the text decoder, and each result is compared with the row's expected values.
// The last tests use a fixture that pins real files in a temporary directory, builds a plan from
// those records and reads the document through it. Some of them alter the files between pinning
// and reading, so the order of those two steps is what they test. Failures are checked by error
// kind, and in the fixture by operation and sometimes detail too.
TEST(FrontMatter, SplitsLanguageAndTitle) {
  struct Case {
    std::string_view text;
    std::string_view body;  // "=" for the whole input
    std::optional<std::string_view> language;
    std::optional<std::string_view> title;
  };
  // A block is taken off only when it yields a language or a title: the nine-letter tag alone
  // leaves the whole input as body, but beside a title the block goes and just the language is
  // missing. Repeated keys differ: an empty second lang clears "de", while an empty second title
  // leaves "A". The closing fence may have Unicode spaces around it, but the opening one may not
  // have even a trailing space. An unclosed block or invalid UTF-8 leaves the input whole.
  const Case cases[] = {
      {"---\ntitle: Notes\n---\nBody", "Body", std::nullopt, "Notes"},
      {"---\nauthor: x\n---\nBody", "=", std::nullopt, std::nullopt},
      {"---\nlanguage: \"fr\"\n---\n", "", "fr", std::nullopt},
      {"---\nlanguage: \"fr\"\n---", "", "fr", std::nullopt},
      {"---\nlang: abcdefghi\n---\nBody", "=", std::nullopt, std::nullopt},
      {"---\nlang: abcdefghi\ntitle: 'T'\n---\nBody", "Body", std::nullopt, "T"},
      {"---\r\nlang: en-GB\r\n  title :  Two  \r\n---\r\nBody\r\n", "Body\r\n", "en-GB", "Two"},
      {"---\nlang: de\nlang:\ntitle: A\ntitle:\n---\nB", "B", std::nullopt, "A"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF---\ntitle: BOM\n---\nB", "B", std::nullopt, "BOM"},
      {"---\ntitle: Open\nBody", "=", std::nullopt, std::nullopt},
      {"Lead\n---\ntitle: X\n---\n", "=", std::nullopt, std::nullopt},
      {"---\ntitle: X\xff\n---\n", "=", std::nullopt, std::nullopt},
      {"--- \ntitle: X\n---\n", "=", std::nullopt, std::nullopt},
      {"---\ntitle: X\n\xC2\xA0---\xE3\x80\x80\nafter", "after", std::nullopt, "X"},
  };
  for (const Case& c : cases) {
    const MarkdownFrontMatter split = split_markdown_front_matter(c.text);
    EXPECT_EQ(split.body, c.body == "=" ? c.text : c.body) << c.text;
    EXPECT_EQ(split.language, c.language) << c.text;
    EXPECT_EQ(split.title, c.title) << c.text;
  }
}

TEST(FrontMatter, LanguageTags) {
  // Parts hold one to eight ASCII letters or digits, joined by single hyphens; a digit may follow
  // a letter, and a single letter is enough.
  for (std::string_view good : {"en", "en-GB", "zh-Hant", "x", "a1-B2-c3", "abcdefgh"})
    EXPECT_TRUE(is_valid_language_tag(good)) << good;
  for (std::string_view bad : {"", "en--GB", "en-", "-en", "abcdefghi", "en_GB", "fr-\xC3\xA7"})
    EXPECT_FALSE(is_valid_language_tag(bad)) << bad;
  // Eight parts of seven letters with seven hyphens make 56 + 7 = 63 bytes, the longest length
  // accepted. The parts stay under eight letters so that one more letter breaks only the total
  // length.
  std::string longest = "abcdefg";
  for (int part = 1; part < 8; ++part) longest += "-abcdefg";
  ASSERT_EQ(longest.size(), 63u);
  EXPECT_TRUE(is_valid_language_tag(longest));
  EXPECT_FALSE(is_valid_language_tag(longest + "h"));  // 64 bytes, every part still short enough
}

TEST(OmissionNotes, PicturesComeBeforeLinks) {
  struct Case {
    std::string_view markdown;
    std::uint64_t images, links;
    bool flag;
    std::vector<std::string> notes;
  };
  const std::string pictures = "Images in the book were not included";
  const std::string links = "External links were not included";
  // Notes can come from the markdown, from the counts or from the flag. Part links, mailto and
  // https need no note, while an ftp or relative link does. Counts of 2 and 3 still give one note
  // of each sort, pictures first. The last row has an ftp link but no note, because its text is
  // not valid UTF-8.
  const Case cases[] = {
      {"plain", 0, 0, false, {}},
      {"[a](ftp://host/x)", 0, 0, false, {links}},
      {"[a](<my file.md>)", 0, 0, false, {links}},
      {"[a](#part) [b](mailto:me@example.org) [c](https://example.org)", 0, 0, false, {}},
      {"![pic](ftp://host/p.png)", 0, 0, false, {}},
      {"![pic](p.png)", 1, 0, false, {pictures}},
      {"text", 0, 0, true, {pictures}},
      {"[a](relative.md)", 2, 3, false, {pictures, links}},
      {"[a](ftp://x) \xff", 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    core::PlannedJob plan;
    // Each case gets a new context, since the notes gather in it and would otherwise carry over to
    // the next case.
    core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    ebook_omission_warnings(c.markdown, c.images, c.links, c.flag, context);
    std::vector<std::string> got;
    for (const auto& note : context.job_notes) {
      // Both sorts of note carry the same code, so only the message tells them apart.
      EXPECT_EQ(note.code, core::ReportNoteCode::StreamsDropped);
      got.push_back(note.message);
    }
    EXPECT_EQ(got, c.notes) << c.markdown;
  }
}

// Text and Markdown sources are decoded as every text conversion decodes
// them: UTF-16 after its mark is taken, a control character anywhere
// refuses the text, and a character no document can hold is replaced with
// a note.
TEST(TextSource, DecodedAsEveryTextRoadDecodesIt) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    std::string format;
    std::optional<std::string> text;  // none: refused
    bool replaced = false;
  };
  // The bell stands after 70000 letters, so a check of just the first stretch of the text would
  // miss it.
  const std::string late_bell = std::string(70000, 'a') + "\a";
  // The s suffix keeps the zero bytes of the UTF-16 rows, where a plain literal would end at the
  // first one. Literals are split before "b" because a hex escape would otherwise take that letter
  // as another digit. In the noncharacter row U+FFFF and U+FFFE each become U+FFFD, yet the two
  // replacements give one note. The rtf row keeps its mark and its bell, as only text and Markdown
  // are decoded.
  const Case cases[] = {
      {"UTF-16 LE with its mark", "\xFF\xFEH\0i\0\r\0\n\0"s, "txt", "Hi\n"},
      {"UTF-16 BE with its mark", "\xFE\xFF\0#\0 \0T"s, "md", "# T"},
      {"UTF-8 with its mark and CR LF", "\xEF\xBB\xBF" "a\r\nb", "txt", "a\nb"},
      {"a bell near the start", "a\ab", "txt", std::nullopt},
      {"a bell far into the file", late_bell, "md", std::nullopt},
      {"invalid UTF-8", "a\xFF" "b", "md", std::nullopt},
      {"noncharacters", "a\xEF\xBF\xBF\xEF\xBF\xBE" "b", "txt", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b", true},
      {"another format as it is", "\xFF\xFE\a", "rtf", "\xFF\xFE\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::PlannedJob plan;
    core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    const auto decoded = decoded_text_source(c.bytes, c.format, "/in/a.txt", context);
    if (!c.text) {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().kind, ErrorKind::UnsupportedInput);
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << decoded.error().detail;
    EXPECT_EQ(*decoded, *c.text);
    // The count is exact, so a source decoded without replacements must leave no note.
    EXPECT_EQ(context.job_notes.size(), c.replaced ? 1u : 0u);
  }
}

using quorvanta::testing::pin;

// Holds the temporary directory and the two steps the tests share: reading pinned records through
// a plan, and checking an error. gtest builds a new fixture for each test, so files of one test
// never meet those of another.
class PinnedDocument : public ::testing::Test {
 protected:
  // The operation stays convert.md.epub whatever the format, which is passed to the reader
  // separately. The default limit is 1 << 20, or 1048576 bytes.
  core::Result<std::string> read(std::vector<core::IntakeRecord> inputs, std::string_view format,
                                 std::uint64_t limit = 1 << 20) {
    core::PlannedJob plan;
    plan.inputs = std::move(inputs);
    plan.destination = dir_.path();
    plan.operation = core::find_operation("convert.md.epub");
    const core::JobContext context =
        core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    return read_pinned_document(plan, context, format, limit);
  }
  // An empty detail means the detail is not compared. The ASSERT leaves only this helper, so the
  // calling test goes on after a failure here.
  static void expect_error(const core::Result<std::string>& result, ErrorKind kind, std::string_view operation,
                           std::string_view detail = {}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, kind) << result.error().detail;
    EXPECT_EQ(result.error().operation, operation);
    if (!detail.empty()) {
      EXPECT_EQ(result.error().detail, detail);
    }
  }
  testing::TempDir dir_;
};

TEST_F(PinnedDocument, ReadsFilesAndRtfdPackages) {
  EXPECT_EQ(read({pin(dir_.write("a.md", "# Hi\n"))}, "md"), "# Hi\n");
  fs::create_directory(dir_ / "notes.rtfd");
  dir_.write("notes.rtfd/TXT.rtf", "{\\rtf1 hello}");
  EXPECT_EQ(read({pin(dir_ / "notes.rtfd")}, "rtfd"), "{\\rtf1 hello}");
  // Five bytes against a limit of four: the read must fail rather than return a shortened
  // document.
  expect_error(read({pin(dir_.write("big.md", "12345"))}, "md", 4), ErrorKind::LimitsExceeded, "convert document",
               "document byte limit exceeded");
}

TEST_F(PinnedDocument, RefusesWhatIsNotOneDocument) {
  // Intake wants the main part; it goes missing before the read.
  fs::create_directory(dir_ / "empty.rtfd");
  dir_.write("empty.rtfd/TXT.rtf", "{\\rtf1}");
  const auto package = pin(dir_ / "empty.rtfd");
  fs::remove(dir_ / "empty.rtfd/TXT.rtf");
  expect_error(read({package}, "rtfd"), ErrorKind::NotFound, "Open RTFD main part");
  // A directory that is not an RTFD package can be pinned but is not a document.
  fs::create_directory(dir_ / "plain");
  expect_error(read({pin(dir_ / "plain")}, "md"), ErrorKind::UnsupportedInput, "convert document",
               "Expected one document");
  const auto a = pin(dir_.write("a.md", "a"));
  const auto b = pin(dir_.write("b.md", "b"));
  expect_error(read({a, b}, "md"), ErrorKind::UnsupportedInput, "convert document", "Expected one document");
}

TEST_F(PinnedDocument, ChangedSinceIntake) {
  const fs::path touched = dir_.write("touched.md", "same");
  const auto touched_record = pin(touched);
  // The access time is left alone and the modification time moves five seconds on. Size and
  // content stay the same, so the time alone must be enough to refuse the file.
  const timespec later[2] = {{0, UTIME_OMIT}, {touched_record.modified.seconds + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, touched.c_str(), later, 0), 0);
  expect_error(read({touched_record}, "md"), ErrorKind::SourceChanged, "convert document",
               "Document changed since intake");

  // Replaced by a copy of equal size and time.
  const fs::path replaced = dir_.write("replaced.md", "same");
  const auto replaced_record = pin(replaced);
  // Four bytes like the original but in capitals, so the size cannot give the swap away.
  const fs::path copy = dir_.write("copy.md", "SAME");
  struct stat original {};
  ASSERT_EQ(::stat(replaced.c_str(), &original), 0);
  // Taken before the rename, while the name still leads to the original file. utimensat expects
  // the access time first, then the modification time.
  const timespec same[2] = {original.st_atim, original.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), same, 0), 0);
  // The rename puts a different file under the pinned name with the same size and modification
  // time, so a check of those two alone would let it through.
  fs::rename(copy, replaced);
  expect_error(read({replaced_record}, "md"), ErrorKind::SourceChanged, "convert document",
               "Document changed since intake");
}

}  // namespace
}  // namespace quorvanta::engines::documents
