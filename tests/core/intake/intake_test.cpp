/*
 * Checks what is recorded about an input path and which inputs are refused, in strict and in
 * lenient mode. Tests write files or folders into a temporary directory, pass the path to
 * inspect_input together with a table of pinned inputs, and look up the record by the id that
 * comes back. Strict mode refuses links and files of unknown format and applies a size limit that
 * depends on the format, where lenient mode takes them in. Some failures, such as a missing file
 * or a broken package folder, are errors in lenient mode too.
 */
#include "core/intake/intake.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/core/detect/sample_corpus.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Turns an id into its record, and reports a test failure if there is none. It then returns an
// empty static record, so the caller's later checks fail normally instead of reading through null.
// Otherwise the reference points into inputs and must not outlive it; the tests here finish
// reading a record before they inspect the next input.
const IntakeRecord& taken(const PinnedInputs& inputs, Result<std::uint64_t> id) {
  EXPECT_TRUE(id) << (id ? "" : error_text(id.error()));
  static const IntakeRecord kNone;
  if (!id) return kNone;
  const IntakeRecord* record = find_pinned_input(inputs, *id);
  EXPECT_NE(record, nullptr);
  return record ? *record : kNone;
}

class IntakeCorpus : public ::testing::TestWithParam<IntakeMode> {};

TEST_P(IntakeCorpus, ReportsFormatConfidenceAndMismatch) {
  TempDir dir;
  // One table takes all samples, so lookups by id are also tried with many records present.
  PinnedInputs inputs = new_pinned_inputs_default();
  for (const testing::Sample& sample : testing::sample_corpus()) {
    SCOPED_TRACE(sample.name);
    const fs::path path = dir.write(sample.name, sample.bytes);
    const auto id = inspect_input(inputs, path.native(), GetParam());
    // A sample without a known format is an error in strict mode only; lenient mode goes on to the
    // record checks below.
    if (!sample.format && GetParam() == IntakeMode::Strict) {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error().detail, "unknown or ambiguous format");
      continue;
    }
    const IntakeRecord& record = taken(inputs, id);
    EXPECT_EQ(record.path, path);
    EXPECT_EQ(record.file_name, sample.name);
    EXPECT_EQ(record.size, sample.bytes.size());
    EXPECT_TRUE(record.is_regular);
    EXPECT_FALSE(record.is_directory);
    // Fatal, because the next block dereferences the format on the strength of the sample having
    // one.
    ASSERT_EQ(record.format.has_value(), sample.format.has_value());
    if (sample.format) {
      EXPECT_EQ(record.format->as_str(), *sample.format);
      EXPECT_EQ(record.confidence, sample.confidence);
      EXPECT_EQ(record.extension_mismatch, sample.mismatch);
    } else {
      // With no format found there is nothing for the extension to contradict, so no mismatch is
      // reported.
      EXPECT_EQ(record.confidence, SniffClass::ExtensionOnly);
      EXPECT_FALSE(record.extension_mismatch);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, IntakeCorpus, ::testing::Values(IntakeMode::Strict, IntakeMode::Lenient));

TEST(Intake, RecordsKindSizeTimeIdentityAndExtensionFormat) {
  TempDir dir;
  // The extension is in capitals, so this also shows that its case does not matter.
  const fs::path path = dir.write("Clip.TEXTCLIPPING", "<plist version=\"1.0\"/>");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  PinnedInputs inputs = new_pinned_inputs_default();
  const IntakeRecord& record = taken(inputs, inspect_input(inputs, path.native(), IntakeMode::Strict));
  EXPECT_EQ(record.format->as_str(), "text_clipping");
  EXPECT_EQ(record.extension_format->as_str(), "text_clipping");
  // The expected values come from a separate stat of the same file, taken before the inspection.
  EXPECT_EQ(record.identity, platform::identity_from_stat(status));
  EXPECT_EQ(record.modified.seconds, status.st_mtim.tv_sec);
  EXPECT_EQ(record.modified.nanoseconds, static_cast<std::uint32_t>(status.st_mtim.tv_nsec));
  // The parent must be the directory that holds the file, compared by identity and not by name.
  ASSERT_TRUE(record.parent_identity);
  struct stat parent {};
  ASSERT_EQ(::stat(dir.path().c_str(), &parent), 0);
  EXPECT_EQ(*record.parent_identity, platform::identity_from_stat(parent));
}

TEST(Intake, RelativePathIsTakenFromTheWorkingDirectory) {
  TempDir dir;
  dir.write("notes.txt", "hello");
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process. It is put back before anything is checked,
  // so a failed check cannot leave later tests in a directory that is about to be removed.
  fs::current_path(dir.path());
  PinnedInputs inputs = new_pinned_inputs_default();
  const auto id = inspect_input(inputs, "notes.txt", IntakeMode::Lenient);
  fs::current_path(previous);
  const IntakeRecord& record = taken(inputs, id);
  EXPECT_EQ(record.path, dir.path() / "notes.txt");
  EXPECT_TRUE(record.path.is_absolute());
}

// The root has no last path component, so its name is empty, and it has no parent identity. As a
// directory it is accepted even in strict mode, without a format, and can still be opened from its
// record.
TEST(Intake, RootIsAFolderWithoutParent) {
  PinnedInputs inputs = new_pinned_inputs_default();
  const IntakeRecord& record = taken(inputs, inspect_input(inputs, "/", IntakeMode::Strict));
  EXPECT_TRUE(record.is_directory);
  EXPECT_FALSE(record.parent_identity);
  EXPECT_EQ(record.file_name, "");
  EXPECT_FALSE(record.format);
  EXPECT_TRUE(open_pinned_input(record));
}

// The link points to a file with a full PNG signature, so a format in the record would mean that
// the link had been followed. Only the extension format is filled in, since it comes from the
// link's own name.
TEST(Intake, LinksAreAcceptedLenientlyAsThemselvesAndRefusedStrictly) {
  TempDir dir;
  const fs::path target = dir.write("a.png", "\x89PNG\r\n\x1A\n");
  fs::create_symlink(target, dir / "link.png");
  PinnedInputs inputs = new_pinned_inputs_default();
  const IntakeRecord& record =
      taken(inputs, inspect_input(inputs, (dir / "link.png").native(), IntakeMode::Lenient));
  EXPECT_FALSE(record.is_regular);
  EXPECT_FALSE(record.is_directory);
  EXPECT_FALSE(record.format);
  EXPECT_EQ(record.extension_format->as_str(), "png");

  const auto strict = inspect_input(inputs, (dir / "link.png").native(), IntakeMode::Strict);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().kind, ErrorKind::NotRegularFile);
  EXPECT_EQ(strict.error().detail, "only regular files are supported");
  // The one record is from the lenient call: a refused input leaves no entry in the table.
  EXPECT_EQ(inputs.records.size(), 1u);
}

// The failure keeps the kind NotFound and is not reported as an unknown format, although the mode
// is lenient.
TEST(Intake, MissingInputKeepsItsIoKind) {
  TempDir dir;
  PinnedInputs inputs = new_pinned_inputs_default();
  const auto id = inspect_input(inputs, (dir / "gone.txt").native(), IntakeMode::Lenient);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(id.error().operation, "inspect input");
  EXPECT_TRUE(inputs.records.empty());
}

// Limits: ordinary 100, stream 150, archive 300 bytes.
constexpr IntakeLimits kSmallLimits{100, 300, 150, 1000, 64};

struct SizeCase {
  std::string label;
  std::string name;
  std::string bytes;
  IntakeMode mode;
  std::optional<std::string_view> error_detail;  // none: taken in
};

class IntakeSize : public ::testing::TestWithParam<SizeCase> {};

// Lenient mode compares with the largest of the three limits, 300 here. Strict mode also applies
// the limit for the detected kind, which is 150 for text and 300 for an archive.
TEST_P(IntakeSize, AppliesTheLargestLimitAndStrictlyTheFinerOne) {
  const auto& c = GetParam();
  TempDir dir;
  const fs::path path = dir.write(c.name, c.bytes);
  PinnedInputs inputs = new_pinned_inputs(kSmallLimits);
  const auto id = inspect_input(inputs, path.native(), c.mode);
  if (!c.error_detail) {
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // success.
    EXPECT_TRUE(id) << error_text(id.error());
    return;
  }
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(id.error().operation, "inspect input");
  EXPECT_EQ(id.error().detail, *c.error_detail);
  // The error carries the path, so a caller can tell which input was too large.
  EXPECT_EQ(id.error().path, path);
}

// Builds the archive once to learn its size without filler, then again with as many filler bytes
// as are missing. size must not be below that first size, or the unsigned subtraction wraps to a
// huge count.
std::string zip_of_size(std::size_t size) {
  std::string zip = testing::build_zip({{"a.txt", "x", false, ""}});
  return testing::build_zip({{"a.txt", "x", false, ""}}, std::string(size - zip.size(), 'c'));
}

// A limit is inclusive: 300 and 150 bytes pass, 301 and 151 do not. The archive of 290 bytes lies
// between the two limits, so it passes in strict mode only because it is not treated as text.
INSTANTIATE_TEST_SUITE_P(
    Table, IntakeSize,
    ::testing::Values(
        SizeCase{"at_largest_limit", "a.txt", std::string(300, 'a'), IntakeMode::Lenient, std::nullopt},
        SizeCase{"over_largest_limit", "a.txt", std::string(301, 'a'), IntakeMode::Lenient,
                 "input file exceeds size limit (300 bytes)"},
        SizeCase{"strict_text_over_stream_limit", "a.txt", std::string(151, 'a'), IntakeMode::Strict,
                 "input file exceeds size limit (150 bytes)"},
        SizeCase{"strict_text_at_stream_limit", "a.txt", std::string(150, 'a'), IntakeMode::Strict, std::nullopt},
        SizeCase{"strict_archive_up_to_archive_limit", "a.zip", zip_of_size(290), IntakeMode::Strict,
                 std::nullopt},
        SizeCase{"lenient_text_over_stream_limit", "a.txt", std::string(200, 'a'), IntakeMode::Lenient,
                 std::nullopt}),
    [](const auto& info) { return info.param.label; });

std::string many_entry_zip() {
  std::vector<testing::ZipMember> members;
  // The members are empty and differ only in name, so it is their number that goes past the bound
  // and not their size.
  for (int i = 0; i < 10001; ++i) members.push_back({std::to_string(i), "", false, ""});
  return testing::build_zip(members);
}

TEST(Intake, ZipBeyondDetectionBoundsIsTakenAsZipByHeuristic) {
  TempDir dir;
  const std::string zip = many_entry_zip();
  struct Case {
    std::string name;
    bool mismatch;
  };
  // With no extension there is nothing to disagree with, so plain big is no mismatch. An extension
  // that stands for another format and one that is not known both count as one.
  for (const Case& c : {Case{"big.zip", false}, Case{"big", false}, Case{"big.docx", true}, Case{"big.qqq", true}}) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.write(c.name, zip);
    PinnedInputs inputs = new_pinned_inputs_default();
    const IntakeRecord& record = taken(inputs, inspect_input(inputs, path.native(), IntakeMode::Strict));
    ASSERT_TRUE(record.format);
    EXPECT_EQ(record.format->as_str(), "zip");
    EXPECT_EQ(record.confidence, SniffClass::Heuristic);
    EXPECT_EQ(record.extension_mismatch, c.mismatch);
  }
}

// Lenient mode accepts an unknown format, but running out of the read budget is a different
// failure. It is passed on with its own kind and operation instead of becoming a record without a
// format.
TEST(Intake, OtherDetectionFailuresAreNeverSwallowed) {
  TempDir dir;
  // A compound file beyond the inspection read budget, named as a Word file.
  const fs::path path = dir.write("big.doc", testing::build_compound_file({.extra_directory_sectors = 8300}));
  PinnedInputs inputs = new_pinned_inputs_default();
  const auto id = inspect_input(inputs, path.native(), IntakeMode::Lenient);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(id.error().operation, "inspect DOC compound file");
}

TEST(Intake, HostileContainersAreRefusedWithTheirError) {
  TempDir dir;
  std::string outside = testing::build_zip({{"a.txt", "x", false, ""}});
  // The end record of a zip without a comment is its last 22 bytes, and the central directory
  // offset starts at byte 16 of it, 6 before the end. The new value points far outside the file.
  testing::patch32(outside, outside.size() - 6, 0x7FFFFFF0);
  const fs::path zip = dir.write("outside.zip", outside);
  const fs::path loop = dir.write("loop.doc", testing::build_compound_file({.directory_loops = true}));
  // Only six of the eight bytes of the PNG signature are there.
  const fs::path cut = dir.write("cut.png", "\x89PNG\r\n");
  for (const fs::path& path : {zip, loop, cut}) {
    SCOPED_TRACE(path);
    PinnedInputs inputs = new_pinned_inputs_default();
    const auto strict = inspect_input(inputs, path.native(), IntakeMode::Strict);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, ErrorKind::UnsupportedInput);
    EXPECT_EQ(strict.error().detail, "unknown or ambiguous format");
    // The same file is then taken in lenient mode, but its .zip, .doc or .png name does not give
    // it a format.
    const IntakeRecord& lenient = taken(inputs, inspect_input(inputs, path.native(), IntakeMode::Lenient));
    EXPECT_FALSE(lenient.format);
  }
}

// Shows three outcomes for folders: one with the package extension and matching content gets a
// format, one with the extension but no content is refused even in lenient mode, and an ordinary
// folder is accepted even in strict mode without a format.
TEST(Intake, PackageFolders) {
  TempDir dir;
  fs::create_directories(dir / "Report.pages" / "Index");
  dir.write("Report.pages/Index/Document.iwa", "iwa");
  fs::create_directories(dir / "Empty.pages");
  fs::create_directories(dir / "Plain folder");
  PinnedInputs inputs = new_pinned_inputs_default();

  const IntakeRecord& pages =
      taken(inputs, inspect_input(inputs, (dir / "Report.pages").native(), IntakeMode::Strict));
  EXPECT_TRUE(pages.is_directory);
  EXPECT_EQ(pages.format->as_str(), "pages");
  EXPECT_EQ(pages.confidence, SniffClass::Container);

  // A trailing separator names the same folder.
  const IntakeRecord& slashed =
      taken(inputs, inspect_input(inputs, (dir / "Report.pages").native() + "/", IntakeMode::Strict));
  // The slash would leave an empty last component, so the name has to be taken from the part
  // before it.
  EXPECT_EQ(slashed.file_name, "Report.pages");
  EXPECT_EQ(slashed.format->as_str(), "pages");

  const auto empty = inspect_input(inputs, (dir / "Empty.pages").native(), IntakeMode::Lenient);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().detail, "unknown or ambiguous format");

  const IntakeRecord& plain =
      taken(inputs, inspect_input(inputs, (dir / "Plain folder").native(), IntakeMode::Strict));
  EXPECT_TRUE(plain.is_directory);
  EXPECT_FALSE(plain.format);
}

// fill receives the package folder, already created and still empty, and puts in it whatever the
// case needs.
struct RtfdCase {
  std::string label;
  std::function<void(const fs::path&)> fill;
  std::optional<std::string_view> operation;  // none: detected as rtfd
  std::string_view detail;
};

class RtfdPackage : public ::testing::TestWithParam<RtfdCase> {};

// The folder name is the same in all cases, so only the state of TXT.rtf decides. An error names
// the package folder as its path, even where the main part is at fault.
TEST_P(RtfdPackage, IsDecidedByItsMainPart) {
  const auto& c = GetParam();
  TempDir dir;
  const fs::path package = dir / "Letter.rtfd";
  fs::create_directories(package);
  c.fill(package);
  PinnedInputs inputs = new_pinned_inputs_default();
  const auto id = inspect_input(inputs, package.native(), IntakeMode::Lenient);
  if (!c.operation) {
    const IntakeRecord& record = taken(inputs, id);
    EXPECT_EQ(record.format->as_str(), "rtfd");
    EXPECT_EQ(record.confidence, SniffClass::Heuristic);
    EXPECT_FALSE(record.extension_mismatch);
    return;
  }
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().operation, *c.operation);
  EXPECT_EQ(id.error().path, package);
  // Part of the detail comes from the system or from the nested check, so only a fragment is
  // looked for.
  EXPECT_NE(id.error().detail.find(c.detail), std::string::npos) << id.error().detail;
}

// The fill functions get a path and no TempDir, so they write through this helper; the folder must
// exist already.
void write(const fs::path& path, std::string_view text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RtfdPackage,
    ::testing::Values(
        RtfdCase{"rtf_main_part", [](const fs::path& p) { write(p / "TXT.rtf", "{\\rtf1 hello}"); }, std::nullopt, ""},
        RtfdCase{"no_main_part", [](const fs::path&) {}, "inspect RTFD TXT.rtf main part", "No such file"},
        RtfdCase{"main_part_is_link",
                 [](const fs::path& p) {
                   write(p / "real.rtf", "{\\rtf1}");
                   // The target is itself a valid RTF file inside the package, so being a link is
                   // the only ground for refusal.
                   fs::create_symlink(p / "real.rtf", p / "TXT.rtf");
                 },
                 "inspect RTFD package", "TXT.rtf must be a regular file, without links"},
        RtfdCase{"html_main_part", [](const fs::path& p) { write(p / "TXT.rtf", "<html><p>words</p></html>"); },
                 "inspect RTFD package", "TXT.rtf is not an RTF document"},
        // Plain text is recognised only by a text extension, which TXT.rtf is not.
        RtfdCase{"plain_text_main_part", [](const fs::path& p) { write(p / "TXT.rtf", "just words"); },
                 "inspect RTFD TXT.rtf main part", "UnsupportedInput: unknown or ambiguous format"},
        RtfdCase{"unrecognisable_main_part", [](const fs::path& p) { write(p / "TXT.rtf", "\x01\x02\x03\x04"); },
                 "inspect RTFD TXT.rtf main part", "sniff input '"}),
    [](const auto& info) { return info.param.label; });

// The calls alternate between two tables and the ids still rise, so they are numbered across
// tables. An id from one table is thus not found in the other, and taking in the same path twice
// gives two records.
TEST(Intake, IdsOfTwoTablesNeverCollide) {
  TempDir dir;
  const fs::path path = dir.write("a.txt", "a");
  PinnedInputs first = new_pinned_inputs_default();
  PinnedInputs second = new_pinned_inputs_default();
  const auto a = inspect_input(first, path.native(), IntakeMode::Lenient);
  const auto b = inspect_input(second, path.native(), IntakeMode::Lenient);
  const auto c = inspect_input(first, path.native(), IntakeMode::Lenient);
  ASSERT_TRUE(a && b && c);
  EXPECT_LT(*a, *b);
  EXPECT_LT(*b, *c);
  EXPECT_EQ(find_pinned_input(second, *a), nullptr);
  EXPECT_EQ(first.records.size(), 2u);
}

// The status is filled in by hand and the path serves only for errors, so no file is needed. A
// size equal to the limit passes, 10 bytes against 9 does not, and a pipe is refused for its kind
// although its size would fit.
TEST(InspectOpenFile, GatesKindAndSize) {
  struct stat status {};
  status.st_mode = S_IFREG | 0644;
  status.st_size = 10;
  EXPECT_TRUE(inspect_open_file(status, "/a", 10));
  const auto over = inspect_open_file(status, "/a", 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail, "input file exceeds size limit (9 bytes)");
  status.st_mode = S_IFIFO | 0644;
  const auto pipe = inspect_open_file(status, "/a", 100);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().kind, ErrorKind::NotRegularFile);
  EXPECT_EQ(pipe.error().operation, "inspect input");
}

}  // namespace
}  // namespace quorvanta::core
