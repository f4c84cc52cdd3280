// The flavours of text clippings and the payload chosen from them, and the
// re-read check of literal text outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/job/planned_job.h"
#include "core/textconv/html_output.h"
#include "engines/documents/text_clipping_reader.h"
#include "engines/documents/text_output_check.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

// Tests two stages directly, without an engine or a helper. In the first half a hand-written
// property list goes through parse_clipping_plist, whose flavours are moved into
// clipping_text_or_error to choose one payload. In the second half a staged file is written and
// opened, and check_text_output compares it with the expected bytes and judges its Markdown or
// HTML. The clipping bytes come from strings, so no file is created at this path.
const fs::path kPath = "/in/note.textClipping";

// A clipping whose UTI-Data dictionary holds `entries` (XML, hand written).
std::string clipping(const std::string& entries) {
  // The entries go in unchanged, so a case controls their order and can repeat a key, which the
  // slot rules below depend on.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n<key>UTI-Data</key><dict>\n" +
         entries + "\n</dict></dict></plist>\n";
}

// The value brings its own element, so a case can choose data, a string, an array or a dictionary
// for the same key.
std::string entry(const std::string& key, const std::string& value) { return "<key>" + key + "</key>" + value; }

constexpr auto kUtf8 = "public.utf8-plain-text";
constexpr auto kUtf16 = "public.utf16-plain-text";
constexpr auto kUtf16External = "public.utf16-external-plain-text";
constexpr auto kRtf = "public.rtf";

// The payload of `input` as text ("txt:...") or RTF ("rtf:..."), or the
// error's detail.
std::string payload_of(const std::string& input, bool prefer_rtf = false) {
  // Failures of either stage come back with the same "error:" prefix, so a case states what goes
  // wrong without fixing which stage notices it. The flavours are moved into the second call and
  // must not be used after it.
  auto flavours = parse_clipping_plist(input, kPath);
  if (!flavours) return "error:" + flavours.error().detail;
  auto payload = clipping_text_or_error(std::move(*flavours), prefer_rtf, kPath);
  if (!payload) return "error:" + payload.error().detail;
  return payload->format + ":" + payload->bytes;
}

// The cases fix these rules. UTF-8 beats UTF-16 whatever their order in the file, and external
// UTF-16 beats the plain kind. A repeated key counts only while its slot is still empty: a
// dictionary does not fill it, a string does. Unmarked UTF-16 data is read as big-endian, so 68 00
// 69 00 gives U+6800 U+6900 and not "hi". A mark is dropped from data but kept in a string. Bad
// UTF-8 is an error even if RTF could replace it. RTF alone is returned even when plain text is
// preferred.
TEST(ClippingFlavours, WhichFlavourIsUsed) {
  struct Case {
    std::string name;
    std::string entries;
    bool prefer_rtf;
    std::string expected;
  };
  // Base64: "aGk=" hi, "AGgAaQ==" 00 68 00 69, "aABpAA==" 68 00 69 00,
  // "e1xydGYxIHh9" {\rtf1 x}, "77u/aGk=" EF BB BF h i, "77u/" EF BB BF.
  const std::vector<Case> cases = {
      {"UTF-8 before UTF-16", entry(kUtf8, "<data>aGk=</data>") + entry(kUtf16, "<data>AGgAaQ==</data>"), false, "txt:hi"},
      {"UTF-16 before UTF-8", entry(kUtf16, "<string>other</string>") + entry(kUtf8, "<data>aGk=</data>"), false,
       "txt:hi"},
      {"first usable value of a nested array", entry(kUtf8, "<array><array/><data>aGk=</data><string>no</string></array>"),
       false, "txt:hi"},
      {"a dictionary leaves the slot open", entry(kUtf8, "<dict/>") + entry(kUtf8, "<string>second</string>"), false,
       "txt:second"},
      {"the first filled slot wins", entry(kUtf8, "<string>first</string>") + entry(kUtf8, "<string>second</string>"),
       false, "txt:first"},
      {"external UTF-16 first", entry(kUtf16External, "<string>external</string>") + entry(kUtf16, "<string>plain</string>"),
       false, "txt:external"},
      {"UTF-16 data without a mark is big-endian", entry(kUtf16, "<data>AGgAaQ==</data>"), false, "txt:hi"},
      {"little-endian data without a mark", entry(kUtf16, "<data>aABpAA==</data>"), false, "txt:\u6800\u6900"},
      {"UTF-16 data of 3 bytes", entry(kUtf16, "<data>AGgA</data>"), false, "error:odd UTF-16 byte length"},
      {"UTF-8 mark dropped", entry(kUtf8, "<data>77u/aGk=</data>"), false, "txt:hi"},
      {"UTF-8 mark alone", entry(kUtf8, "<data>77u/</data>"), false, "txt:"},
      {"a string keeps its mark", entry(kUtf8, "<string>\xEF\xBB\xBFhi</string>"), false, "txt:\xEF\xBB\xBFhi"},
      {"invalid UTF-8 even beside RTF", entry(kUtf8, "<data>/w==</data>") + entry(kRtf, "<string>r</string>"), false,
       "error:invalid UTF-8 text"},
      {"RTF preferred", entry(kUtf8, "<data>aGk=</data>") + entry(kRtf, "<data>e1xydGYxIHh9</data>"), true,
       "rtf:{\\rtf1 x}"},
      {"plain text preferred", entry(kUtf8, "<data>aGk=</data>") + entry(kRtf, "<data>e1xydGYxIHh9</data>"), false,
       "txt:hi"},
      {"RTF only for a plain target", entry(kRtf, "<data>e1xydGYxIHh9</data>"), false, "rtf:{\\rtf1 x}"},
      {"RTF only for a formatted target", entry(kRtf, "<string>{\\rtf1 y}</string>"), true, "rtf:{\\rtf1 y}"},
      {"no flavour", entry("public.jpeg", "<data>/9j/</data>"), false, "error:This clipping has no text."},
  };
  // EXPECT lets the remaining cases run after a failure, and the name tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(payload_of(clipping(c.entries), c.prefer_rtf), c.expected) << c.name;
}

// Covers the flag for further flavours, then what each kind of UTI-Data value leads to.
TEST(ClippingFlavours, OtherFlavoursAndTheUtiDataValue) {
  auto flavours = parse_clipping_plist(
      clipping(entry(kUtf8, "<string>hi</string>") + entry("public.jpeg", "<data>/9j/</data>") +
               entry(kUtf8, "<string>again</string>")),
      kPath);
  ASSERT_TRUE(flavours) << flavours.error().detail;
  // The picture sets the flag. The next check shows that a repeated text key, even an empty one,
  // does not.
  EXPECT_TRUE(flavours->other_flavours);
  const auto plain = parse_clipping_plist(clipping(entry(kUtf8, "<string>hi</string>") + entry(kUtf8, "<string/>")), kPath);
  EXPECT_FALSE(plain->other_flavours);

  // Expects parsing to succeed and the choice of a payload to fail. RTF is preferred here, so the
  // error means that neither RTF nor text was found.
  const auto no_text = [](const std::string& input) {
    auto flavours = parse_clipping_plist(input, kPath);
    EXPECT_TRUE(flavours) << flavours.error().detail;
    const auto payload = clipping_text_or_error(std::move(*flavours), true, kPath);
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error().kind, ErrorKind::UnsupportedInput);
    EXPECT_EQ(payload.error().detail, "This clipping has no text.");
    EXPECT_EQ(payload.error().operation, "convert document");
  };
  // A missing UTI-Data and an integer one both parse as a clipping without flavours. The string
  // further down is refused by the parser itself, with a different kind of error.
  no_text("<plist><dict><key>other</key><string>x</string></dict></plist>");
  no_text("<plist><dict><key>UTI-Data</key><integer>3</integer></dict></plist>");
  const auto string_value = parse_clipping_plist("<plist><dict><key>UTI-Data</key><string>x</string></dict></plist>", kPath);
  ASSERT_FALSE(string_value);
  EXPECT_EQ(string_value.error().detail, "UTI-Data must be a dictionary");
  EXPECT_EQ(string_value.error().kind, ErrorKind::DecodeFailed);
}

// ----- the text output check ---------------------------------------------------

class TextOutput : public ::testing::Test {
 protected:
  // The budget of a job that has just started.
  static core::TextBudget fresh_budget() {
    // A default plan and default limits are enough to give a budget whose deadline still lies
    // ahead. A default-constructed TextBudget will not do: the expired case below relies on it
    // being past its deadline.
    core::PlannedJob plan;
    return core::text_budget_from_context(
        core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr));
  }

  // Separates what should have been written from what is on disk, so a test can make them differ.
  // The check reads through an open descriptor, which stays the caller's to close.
  core::Result<void> check(const std::string& expected, const std::string& target, const std::string& on_disk) {
    const fs::path file = dir_.write("staged." + target, on_disk);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    auto result = check_text_output(TextOutputCheck{expected, target, 1 << 20, fresh_budget()}, fd, file);
    ::close(fd);
    // The check must leave the file as it found it, whether it accepts or refuses.
    EXPECT_EQ(testing::read_file(file), on_disk);
    return result;
  }
  // For tests about content: with equal bytes on both sides, a refusal cannot come from a
  // mismatch.
  core::Result<void> check(const std::string& bytes, const std::string& target) { return check(bytes, target, bytes); }

  testing::TempDir dir_;
};

TEST_F(TextOutput, BytesMustBeTheOnesWritten) {
  EXPECT_TRUE(check("two\nlines", "txt"));
  // One extra byte at the end is enough to be refused, so comparing just the expected length would
  // not pass.
  const auto grown = check("two\nlines", "txt", "two\nlines!");
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().kind, ErrorKind::ValidationFailed);
  EXPECT_EQ(grown.error().detail, "text output changed after encoding");
  EXPECT_EQ(grown.error().operation, "convert document");
  // The descriptor is invalid, so getting the deadline error shows that the budget is tested
  // before the file is read.
  const auto expired = check_text_output(TextOutputCheck{"abc", "txt", 16, core::TextBudget{}}, -1, "/x");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().detail, "text job deadline exceeded");
}

// Escaped marks and a hard line break count as literal text, while the same marks unescaped would
// be formatting: "\# Title" passes and "# Title" does not.
TEST_F(TextOutput, MarkdownMustBeLiteral) {
  for (const char* literal : {"", "a\nb", "\\# Title", "a \\*word\\* here", "line  \nbreak"}) {
    const auto result = check(literal, "md");
    // The streamed error is evaluated only when the expectation fails, so a successful result is
    // never asked for one.
    EXPECT_TRUE(result) << literal << ": " << result.error().detail;
  }
  for (const char* formatted : {"# Title", "a *word* here", "- item", "`code`", "[a](b)", "> quote", "***"}) {
    const auto result = check(formatted, "md");
    ASSERT_FALSE(result) << formatted;
    EXPECT_EQ(result.error().detail, "literal Markdown output contains formatting") << formatted;
    EXPECT_EQ(result.error().operation, "convert document");
  }
}

// Both pages share the fixed head and tail and match their file, so the script element is the sole
// reason for the refusal.
TEST_F(TextOutput, HtmlMustBeASafePage) {
  const std::string safe = std::string(core::kHtmlPageHead) + "<p>hi</p>" + std::string(core::kHtmlPageTail);
  EXPECT_TRUE(check(safe, "html"));
  const std::string unsafe = std::string(core::kHtmlPageHead) + "<script>x</script>" + std::string(core::kHtmlPageTail);
  const auto refused = check(unsafe, "html");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::ValidationFailed);
}

}  // namespace
}  // namespace quorvanta::engines::documents
