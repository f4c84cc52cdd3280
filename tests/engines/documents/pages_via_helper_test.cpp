// Pages documents read through the stand-in helper: the private copy of a
// file or a package folder and its budgets, sources that change, the notes
// taken from the helper's warnings, and the folder left clean.
#include "engines/documents/pages_via_helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/pinned_input.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
using core::ErrorKind;

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before the next line runs. The parent folder must exist already.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class PagesInput : public ::testing::Test {
 protected:
  core::Result<PagesMarkdown> read(const fs::path& source, const std::string& script = "",
                                   std::uint64_t max_input = 0) {
    // The record line comes first in each script; the caller's own lines follow it.
    out_.write("standin.script", "record " + seen_.path().string() + "\n" + script);
    plan_.inputs = {qt::pin(source)};
    plan_.destination = out_.path();
    plan_.operation = core::find_operation("convert.pages.md");
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    // Zero means that the default intake limit stays. The limit goes into the context after it is
    // built, so read_again() keeps it too.
    if (max_input != 0) context_.intake_limits.max_input_bytes = max_input;
    return read_again();
  }
  core::Result<PagesMarkdown> read_again() {
    return read_pages_via_helper(QV_DOC_HELPER_STANDIN, plan_, context_, 1 << 20);
  }

  // A fatal assertion leaves just this function, not the calling test. Each refusal checked here
  // must also leave the destination clean.
  void expect_error(const core::Result<PagesMarkdown>& result, ErrorKind kind, std::string_view detail) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, kind) << result.error().detail;
    EXPECT_EQ(result.error().detail, detail);
    expect_clean();
  }

  // The script is the one file the fixture itself puts into the destination, so anything else
  // would be a leftover of the private copy.
  void expect_clean() {
    for (const auto& entry : fs::directory_iterator(out_.path())) EXPECT_EQ(entry.path().filename(), "standin.script");
  }

  // A package folder "doc.pages": "Index/Document.iwa" (two entries) and
  // `files` empty files.
  fs::path package_with(std::size_t files) {
    const fs::path package = in_ / "doc.pages";
    // An existing folder is accepted, so a test that wants a fresh package has to remove the
    // previous one first.
    fs::create_directories(package / "Index");
    // Opening the stream is enough to create the file. It stays empty and adds nothing to the byte
    // budget.
    std::ofstream(package / "Index" / "Document.iwa");
    for (std::size_t i = 0; i < files; ++i) std::ofstream(package / ("f" + std::to_string(i)));
    return package;
  }

  qt::TempDir in_;
  qt::TempDir out_;
  qt::TempDir seen_;
  core::PlannedJob plan_;
  core::JobContext context_;
};

TEST_F(PagesInput, AFileAndAPackageAreCopiedAndSentAsPages) {
  const fs::path file = in_.write("letter.pages", "PK\x03\x04 pages bytes");
  // Of the two warnings just the second becomes a note, as the count below shows: the one about
  // pictures is left out.
  auto read_file = read(file, "warn Pictures were not included\nwarn Comments were dropped\n");
  ASSERT_TRUE(read_file) << read_file.error().detail;
  EXPECT_EQ(read_file->markdown, "Stand-in text\n");
  EXPECT_EQ(qt::read_file(seen_ / "input"), "PK\x03\x04 pages bytes");
  const std::string request = qt::read_file(seen_ / "request.json");
  EXPECT_NE(request.find("\"input_format\":\"pages\""), std::string::npos) << request;
  // The copy has a fixed name, whatever the source was called; here letter.pages is sent as
  // input.pages.
  EXPECT_NE(request.find("/input.pages\""), std::string::npos) << request;
  ASSERT_EQ(context_.job_notes.size(), 1u);
  EXPECT_EQ(context_.job_notes[0].message, "Comments were dropped");
  EXPECT_EQ(context_.job_notes[0].code, core::ReportNoteCode::LossyConversion);
  expect_clean();

  const fs::path package = package_with(0);
  fs::create_directories(package / "Data" / "deep");
  // Index.zip stands beside the Index folder, and the picture lies two folders down, so the copy
  // has to handle both levels.
  put(package / "Index.zip", "index");
  put(package / "Data" / "deep" / "image.png", "png");
  auto read_package = read(package);
  ASSERT_TRUE(read_package) << read_package.error().detail;
  // For a package the recorded input is a folder, where it was a single file above.
  EXPECT_EQ(qt::read_file(seen_ / "input" / "Index.zip"), "index");
  EXPECT_EQ(qt::read_file(seen_ / "input" / "Data" / "deep" / "image.png"), "png");
  expect_clean();
}

TEST_F(PagesInput, PackageBudgets) {
  {
    // Folders count as entries too: 9,998 files plus Index and Index/Document.iwa make exactly
    // 10,000. The next file makes 10,001.
    const fs::path package = package_with(9998);
    EXPECT_TRUE(read(package)) << "10,000 entries";
    std::ofstream(package / "one-more");
    expect_error(read(package), ErrorKind::LimitsExceeded, "Pages package entry limit exceeded");
    // All blocks use the same path doc.pages, so each one clears it for the next.
    fs::remove_all(package);
  }
  {
    // Depth 8 below the package root passes, 9 fails.
    const fs::path package = package_with(0);
    fs::path deep = package;
    // The path grows with each pass, so the folders nest: d1, then d1/d2, down to d8. Afterwards
    // deep names the eighth level, and d9 goes inside it.
    for (int level = 1; level <= 8; ++level) fs::create_directory(deep /= "d" + std::to_string(level));
    EXPECT_TRUE(read(package)) << "depth 8";
    fs::create_directory(deep / "d9");
    expect_error(read(package), ErrorKind::LimitsExceeded, "Pages package depth exceeded");
    fs::remove_all(package);
  }
  {
    // Files up to the byte budget pass; the file that crosses it fails.
    const fs::path package = package_with(0);
    // 600 + 400 = 1000 bytes, and Document.iwa is empty. A budget of 1000 is therefore met
    // exactly, while 999 is crossed by whichever file is copied second.
    put(package / "a", std::string(600, 'a'));
    put(package / "b", std::string(400, 'b'));
    EXPECT_TRUE(read(package, "", 1000)) << "exactly the budget";
    expect_error(read(package, "", 999), ErrorKind::LimitsExceeded, "document byte limit exceeded");
    fs::remove_all(package);
  }
  {
    const fs::path package = package_with(1);
    // A link inside a package is refused, not followed. The test looks at the operation and leaves
    // the detail open.
    fs::create_symlink("/etc/hostname", package / "link");
    auto linked = read(package);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().operation, "Open Pages entry");
    expect_clean();
  }
}

TEST_F(PagesInput, ChangedSourcesAndBudgetsOfOneFile) {
  const fs::path file = in_.write("letter.pages", std::string(100, 'p'));
  // For a single file, too, the limit is inclusive: 100 bytes pass at 100 and fail at 99. The
  // message differs from the one for a package folder.
  EXPECT_TRUE(read(file, "", 100));
  expect_error(read(file, "", 99), ErrorKind::LimitsExceeded, "Pages package byte limit exceeded");
  // Changed after intake: same size, another time.
  ASSERT_TRUE(read(file));
  // The new content has the same length, so the size cannot give the change away.
  std::ofstream(file, std::ios::binary) << std::string(100, 'q');
  // UTIME_OMIT leaves the access time alone, and the modification time gets a fixed old value. The
  // change thus shows even where the file system's clock is too coarse to tell two quick writes
  // apart.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // read() would pin the changed file and accept it; read_again() still holds the pin from before.
  expect_error(read_again(), ErrorKind::SourceChanged, "Pages input changed since intake");

  // Changed while it was copied: a file, and a package folder.
  const fs::path fresh = in_.write("fresh.pages", std::string(100, 'p'));
  // The hook runs in the middle of the snapshot, after the pin was taken, and makes the file grow
  // from 100 to 104 bytes.
  set_pages_snapshot_hook_for_tests([&] { std::ofstream(fresh, std::ios::app) << "more"; });
  expect_error(read(fresh), ErrorKind::SourceChanged, "Pages input changed during snapshot");
  const fs::path package = package_with(1);
  // Here no existing file changes; a new name in the folder is enough.
  set_pages_snapshot_hook_for_tests([&] { std::ofstream(package / "late"); });
  expect_error(read(package), ErrorKind::SourceChanged, "Pages package changed during conversion");
  // The hook captures local variables by reference and would outlive them, so it has to be cleared
  // before this test ends.
  set_pages_snapshot_hook_for_tests({});

  plan_.inputs.clear();
  auto missing = read_again();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail, "Missing Pages input");
  // With no input there is no source path to report, so the error names the destination.
  EXPECT_EQ(missing.error().path, out_.path());
}

TEST(PagesPlainText, WordsJoinedBySingleSpaces) {
  // Marks for headings, emphasis and lists vanish, and each run of whitespace becomes one space,
  // the no-break space U+00A0 between "three" and "four" included.
  EXPECT_EQ(markdown_plain_text("# Title\n\nOne  *two*\nthree\u00a0four\n\n- five\n", "a.md", 1 << 20).value(),
            "Title One two three four five");
  // Empty input gives empty text, not an error.
  EXPECT_EQ(markdown_plain_text("", "a.md", 1 << 20).value(), "");
}

// Runs write_pages_via_helper and then the validator that comes with the staged file. TMPDIR
// points to tmp_ for the length of a test, so leftovers in the temporary folder can be seen as
// well as those in the destination.
class PagesOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, since the pointer from getenv may not stay valid after the
    // setenv below.
    if (const char* old = std::getenv("TMPDIR")) old_tmp_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset before has to be unset again; setting it to an empty string would
    // not be the same.
    if (old_tmp_)
      ::setenv("TMPDIR", old_tmp_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  // Converts `name` holding `bytes` with `operation`; the stand-in records
  // what it was sent.
  core::Result<core::StagedFile> write(std::string_view operation, const std::string& name, const std::string& bytes,
                                       const std::string& script = "", const DocumentsEngine* engine = nullptr) {
    const fs::path source = in_.write(name, bytes);
    out_.write("standin.script", "record " + seen_.path().string() + "\n" + script);
    plan_.inputs = {qt::pin(source)};
    plan_.destination = out_.path();
    plan_.operation = core::find_operation(operation);
    EXPECT_NE(plan_.operation, nullptr) << operation;
    // Each call builds a new context, so notes do not carry over from one write to the next. The
    // cancel flag is shared, so a request made after writing still reaches the check.
    context_ = core::new_job_context(plan_, core::EngineLimits{}, cancel_, nullptr);
    auto output = write_pages_via_helper(engine ? *engine : engine_, plan_, context_);
    if (!output) return std::unexpected(output.error());
    return std::move(std::get<core::StagedFileOutput>(*output).file);
  }

  core::Result<void> check(const core::StagedFile& staged) {
    // The check belongs to the staged file, so the test takes it from there and runs it on the
    // same open file and path.
    const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
    return validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
  }

  std::string sent_markdown() const { return qt::read_file(seen_ / "input"); }
  std::string sent_request() const { return qt::read_file(seen_ / "request.json"); }

  // Must run while the staged file is still held. The script is accepted in both folders, because
  // a test may put one into tmp_ for the check.
  void expect_clean(const fs::path& staged) {
    for (const auto& entry : fs::directory_iterator(out_.path()))
      EXPECT_TRUE(entry.path() == staged || entry.path().filename() == "standin.script") << entry.path();
    for (const auto& entry : fs::directory_iterator(tmp_.path()))
      EXPECT_EQ(entry.path().filename(), "standin.script") << entry.path();
  }

  // The second argument is the PDF engine. It is null here, so a test that converts a PDF passes
  // an engine of its own.
  DocumentsEngine engine_{fs::path(QV_DOC_HELPER_STANDIN), nullptr};
  qt::TempDir in_;
  qt::TempDir out_;
  qt::TempDir seen_;
  qt::TempDir tmp_;
  // Empty when TMPDIR was not set before the test.
  std::optional<std::string> old_tmp_;
  core::CancelFlag cancel_ = core::new_cancel_flag();
  core::PlannedJob plan_;
  core::JobContext context_;
};

TEST_F(PagesOutput, TextBecomesHardBrokenEscapedLines) {
  struct Case {
    std::string text;
    std::string markdown;
  };
  // The text is split at each newline, and each piece ends in two spaces and a newline, a hard
  // break in Markdown. "a\n" gives the pieces "a" and "", hence "a  \n  \n"; empty text is one
  // empty piece. Characters that Markdown would read as markup get a backslash.
  for (const Case& c : {Case{"a\nb", "a  \nb  \n"}, Case{"", "  \n"}, Case{"a\n", "a  \n  \n"},
                        Case{"*word* [x]", "\\*word\\* \\[x\\]  \n"}}) {
    SCOPED_TRACE(c.text);
    auto staged = write("convert.txt.pages", "notes.txt", c.text);
    ASSERT_TRUE(staged) << staged.error().detail;
    EXPECT_EQ(sent_markdown(), c.markdown);
    EXPECT_EQ(qt::read_file(staged->file.path()), "PAGES\n" + c.markdown);
    auto checked = check(*staged);
    EXPECT_TRUE(checked) << checked.error().detail;
    expect_clean(staged->file.path());
  }
}

TEST_F(PagesOutput, FrontMatterTitlesAndNotes) {
  // Front matter with a title is cut from the body, but the title sent is the file name without
  // its last extension: "annual.report", not "Annual".
  auto titled = write("convert.md.pages", "annual.report.md", "---\ntitle: Annual\n---\nBody text\n",
                      "warn Styles were simplified\n");
  ASSERT_TRUE(titled) << titled.error().detail;
  EXPECT_EQ(sent_markdown(), "Body text\n");
  EXPECT_NE(sent_request().find("\"title\":\"annual.report\""), std::string::npos) << sent_request();
  EXPECT_NE(sent_request().find("\"kind\":\"markdown_to_pages\""), std::string::npos);
  ASSERT_EQ(context_.job_notes.size(), 1u);
  EXPECT_EQ(context_.job_notes[0].message, "Styles were simplified");
  EXPECT_EQ(context_.job_notes[0].code, core::ReportNoteCode::LossyConversion);

  // This front matter has no title, so it counts as ordinary text and is sent unchanged.
  const std::string plain = "---\nauthor: Someone\n---\nBody\n";
  // The dot at the start of ".notes" does not begin an extension, so the whole name becomes the
  // title.
  auto kept = write("convert.md.pages", ".notes", plain);
  ASSERT_TRUE(kept) << kept.error().detail;
  EXPECT_EQ(sent_markdown(), plain);
  EXPECT_NE(sent_request().find("\"title\":\".notes\""), std::string::npos) << sent_request();

  // A Word source goes through the helper's Markdown, without omission notes.
  auto word = write("convert.docx.pages", "letter.docx", "PK\x03\x04");
  ASSERT_TRUE(word) << word.error().detail;
  EXPECT_EQ(sent_markdown(), "Stand-in text\n");
  // The first write in this test left a note in its context; the list is empty because this write
  // started with a new one.
  EXPECT_TRUE(context_.job_notes.empty());
}

TEST_F(PagesOutput, PdfPagesAreJoinedByABlankLine) {
  const DocumentsEngine with_pdf{
      fs::path(QV_DOC_HELPER_STANDIN),
      pdf::new_pdf_engine(pdf::PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false})};
  const std::string pdf = qt::make_test_pdf({{qt::kLetterBox, "BT /F1 24 Tf 72 700 Td (First) Tj ET"},
                                             {qt::kLetterBox, "BT /F1 24 Tf 72 700 Td (Second) Tj ET"}});
  // write() replaces the inputs, destination and operation of the plan but leaves its parameters,
  // so this can be set beforehand.
  plan_.params.emplace("language", core::ParamValue::of_choice("eng"));
  auto staged = write("convert.pdf.pages", "scan.pdf", pdf, "", &with_pdf);
  ASSERT_TRUE(staged) << staged.error().detail;
  // The page texts as recovered ("First\n\n", "Second\n\n"), a blank line between.
  EXPECT_EQ(sent_markdown(), "First\n\n\n\nSecond\n\n");
  auto checked = check(*staged);
  EXPECT_TRUE(checked) << checked.error().detail;
}

TEST_F(PagesOutput, TheCheckComparesWordsAndHonoursCancellation) {
  const std::string markdown = "# Report\n\nFirst line\nsecond line.\n";
  // The same words in the same order as the source, with other spaces and line breaks, so the
  // check has to pass. The next file lacks the words between "First" and the last "line.", so it
  // has to fail.
  const fs::path spaced = tmp_.write("spaced.md", "# Report\n\nFirst   line second\n\nline.\n");
  const fs::path dropped = tmp_.write("dropped.md", "# Report\n\nFirst line.\n");
  struct Case {
    std::string script;
    bool passes;
  };
  for (const Case& c : {Case{"copy " + spaced.string(), true}, Case{"copy " + dropped.string(), false}}) {
    SCOPED_TRACE(c.script);
    tmp_.write("standin.script", c.script + "\n");
    auto staged = write("convert.md.pages", "report.md", markdown);
    ASSERT_TRUE(staged) << staged.error().detail;
    auto checked = check(*staged);
    if (c.passes) {
      EXPECT_TRUE(checked) << checked.error().detail;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().kind, ErrorKind::ValidationFailed);
      EXPECT_EQ(checked.error().detail, "Pages text did not match the intended text");
    }
  }
  fs::remove(tmp_ / "standin.script");
  fs::remove(spaced);
  fs::remove(dropped);
  auto staged = write("convert.md.pages", "report.md", markdown);
  ASSERT_TRUE(staged) << staged.error().detail;
  // Cancelled after a successful write, so the check alone has to notice it. The result must be
  // Cancelled and not a failed validation, and the staged file itself stays.
  core::request_cancel(cancel_);
  auto cancelled = check(*staged);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().detail, "Pages validation cancelled");
  expect_clean(staged->file.path());
}

TEST_F(PagesOutput, Refusals) {
  const DocumentsEngine no_helper{std::nullopt, nullptr};
  plan_.destination = out_.path();
  plan_.operation = core::find_operation("convert.md.pages");
  context_ = core::new_job_context(plan_, core::EngineLimits{}, cancel_, nullptr);
  // Called directly, because write() would supply an input and a script. The plan has no inputs
  // yet, so the error again names the destination.
  auto missing = write_pages_via_helper(engine_, plan_, context_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail, "Missing Pages input");
  EXPECT_EQ(missing.error().path, out_.path());
  plan_.inputs = {qt::pin(in_.write("a.md", "text"))};
  auto helperless = write_pages_via_helper(no_helper, plan_, context_);
  ASSERT_FALSE(helperless);
  EXPECT_EQ(helperless.error().detail, kHelperReason);
  // No script was placed here, so the folder must be completely empty: neither refusal may leave a
  // file.
  EXPECT_TRUE(out_.listing().empty());
}

}  // namespace
}  // namespace quorvanta::engines::documents
