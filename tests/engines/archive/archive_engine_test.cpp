// The archive engine run as the job runner runs it, on files taken in by
// intake: what it serves, the checks before the archive is opened, the
// skipped-entry note, progress, creation with a seam between the walk's
// steps, the refusals that leave nothing behind, and the checks attached to
// written archives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/job/engine_limits.h"
#include "engines/archive/archive_check.h"
#include "engines/archive/archive_engine.h"
#include "engines/archive/archive_writers.h"
#include "engines/archive/bounded_output.h"
#include "engines/archive/member_packer.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/tool_runner.h"
#include "tests/support/temp_dir.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::archive {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

using quorvanta::testing::pin;

// Keeps the fractions in the order they were reported and drops the stage. The vector has no lock,
// so the test reads it after run() has returned.
class RecordingSink final : public core::ProgressSink {
 public:
  void report(core::JobStage, float fraction) override { fractions.push_back(fraction); }
  std::vector<float> fractions;
};

// One engine run with what it worked on, so a test can look at the notes the engine left in the
// context as well as at the result. The output starts as an error, so a run that was never carried
// out can't pass for a success. Dropping the object drops the staged output with it.
struct EngineRun {
  core::PlannedJob plan;
  core::JobContext context;
  core::Result<core::EngineOutput> output = std::unexpected(core::Error{});
};

// Gives the tests a temporary folder holding in/docs with a.txt and sub/b.txt, one engine with the
// RAR tool and one without it. Scripts run in that folder, and jobs write to its out folder.
class ArchiveEngineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "in/docs/sub");
    dir_.write("in/docs/a.txt", "alpha\n");
    dir_.write("in/docs/sub/b.txt", "beta\n");
  }

  // Builds a plan, context and cancel flag for one job and runs it on the calling thread. An empty
  // clock stands for the steady one. Runs within a test share the out folder, so a result still
  // held from an earlier run can show up in destination().
  std::unique_ptr<EngineRun> run(const ArchiveEngine& engine, std::string_view operation,
                           std::vector<core::IntakeRecord> inputs, core::ParamMap params = {},
                           std::shared_ptr<core::ProgressSink> sink = nullptr,
                           core::MonotonicClock clock = {},
                           std::uint64_t working_memory = core::IntakeLimits{}.max_decode_alloc_bytes) {
    auto result = std::make_unique<EngineRun>();
    result->plan.inputs = std::move(inputs);
    result->plan.destination = dir_ / "out";
    fs::create_directories(result->plan.destination);
    result->plan.operation = core::find_operation(operation);
    result->plan.params = std::move(params);
    result->context = core::new_job_context(
        result->plan, core::default_engine_limits(core::EngineDomain::Archive),
        core::new_cancel_flag(), std::move(sink), std::move(clock));
    // Has to come before engine_run, which gets its limits from this context. The default argument
    // puts back the normal intake budget; the 7Z index test passes 2 MiB and 64 MiB instead.
    result->context.intake_limits.max_decode_alloc_bytes = working_memory;
    result->output = engine.engine_run(result->plan, result->context);
    return result;
  }

  // Relative paths in a script start at the temporary folder, which is why many scripts begin with
  // "cd in".
  bool shell(const std::string& script) { return run_shell(dir_.path(), script).has_value(); }

  // A creation seam that runs `action` once, at `step` of the file named
  // `file`, and then sets `fired`.
  static CompressionSeam seam_once(std::string step, std::string file,
                                   std::function<void()> action, bool& fired) {
    // The flag is captured by reference, so it must outlive the engine that holds the seam; the
    // tests declare it before the engine for that reason.
    return [step = std::move(step), file = std::move(file), action = std::move(action), &fired](
               std::string_view at, const fs::path& path) {
      // Just the last path component is compared, so files of the same name in several folders all
      // match and the first one reached triggers the action.
      if (fired || at != step || path.filename() != file) return;
      // Set ahead of the action, so the flag reads true even when an assertion inside the action
      // returns from it early.
      fired = true;
      action();
    };
  }

  // The detail must match exactly, not as a part of the text. The ASSERT leaves this helper alone,
  // so the calling test goes on after a failure here.
  static void expect_error(const EngineRun& run, ErrorKind kind, std::string_view detail) {
    ASSERT_FALSE(run.output.has_value());
    EXPECT_EQ(run.output.error().kind, kind) << core::error_text(run.output.error());
    EXPECT_EQ(run.output.error().detail, detail);
  }

  // Top-level names in the out folder, in no fixed order; the tests ask just whether the list is
  // empty. The iterator throws if the folder is missing, so run() must have been called first, as
  // it creates it.
  std::vector<std::string> destination() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Runs the check attached to a staged file through its open descriptor, as a separate step after
  // the engine has returned. It uses default intake limits, whatever budget the job had. std::get
  // throws if another kind of validator is attached.
  core::Result<void> validate(const core::StagedFile& staged) const {
    const auto& check = std::get<core::CustomWithProgressValidator>(staged.validator);
    return check.validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
  }

  // 1 << 50 bytes is 1 PiB, so free space doesn't decide the outcome of tests using this probe. It
  // must stay declared above the engines, since members are initialised in declaration order and
  // both engines take it.
  std::shared_ptr<const FreeSpaceProbe> plenty_ = std::make_shared<ScriptedProbe>(
      std::vector<ScriptedProbe::Answer>{ScriptedProbe::Answer(1ull << 50)});
  ArchiveEngine engine_{BsdtarTool{"/usr/bin/bsdtar", "RAR: libarchive 3.6.2 (system bsdtar)"},
                        plenty_};
  // No tool is given here, which takes the RAR conversions out of the served operations.
  ArchiveEngine without_rar_{std::nullopt, plenty_};
  testing::TempDir dir_;
};

// The tool accounts for three operations, 16 against 13. RAR is a source format and not a target:
// convert.zip.rar is missing even with the tool present.
TEST_F(ArchiveEngineRun, ServedOperationsAndTexts) {
  const core::EngineDescriptor with = engine_.engine_describe();
  const core::EngineDescriptor without = without_rar_.engine_describe();
  EXPECT_EQ(with.operations.size(), 16u);
  EXPECT_EQ(without.operations.size(), 13u);
  EXPECT_FALSE(without.operations.contains("convert.rar.zip"));
  EXPECT_FALSE(with.operations.contains("convert.zip.rar"));
  EXPECT_EQ(with.display,
            "archive-builtin (zlib/liblzma/libzstd/libdeflate); RAR: libarchive 3.6.2 (system bsdtar)");
  EXPECT_EQ(without.notes.at("convert.rar.tar"), kRarMissingText);
  // Compared by its beginning, because the note for extraction may carry further text after the
  // RAR part.
  EXPECT_TRUE(without.notes.at("tool.archive.extract").starts_with(kRarMissingText));
  EXPECT_EQ(with.notes.at("convert.folder.7z"),
            "Streaming selection archives; links/special files skipped and reported; full content "
            "validation up to 1 GiB; larger selections receive structural validation");
  core::IntakeRecord input;
  input.path = "/in/a.zip";
  // The refusal has to name the operation asked for. The record carries nothing but a path, and no
  // file is created for it.
  auto metadata = engine_.engine_read_metadata(*core::find_operation("tool.archive.extract"), input,
                                               {}, core::new_cancel_flag());
  ASSERT_FALSE(metadata.has_value());
  EXPECT_EQ(metadata.error().detail, "Metadata reading is not supported for tool.archive.extract");
}

TEST_F(ArchiveEngineRun, RefusalsBeforeTheArchiveIsRead) {
  ASSERT_TRUE(shell("cd in && zip -qr ../a.zip docs && zip -qr ../b.zip docs && printf x > fake.rar"));
  // Extraction takes one archive. With two inputs the error carries the destination as its path,
  // not one of the archives.
  const auto two = run(engine_, "tool.archive.extract", {pin(dir_ / "a.zip"), pin(dir_ / "b.zip")});
  expect_error(*two, ErrorKind::UnsupportedConversion, "unsupported archive operation");
  EXPECT_EQ(two->output.error().path, dir_ / "out");

  core::IntakeRecord rar = pin(dir_ / "in/fake.rar");
  // The file holds a single "x", so the format is set by hand to send the job down the RAR branch.
  // With the file deleted as well, the missing-tool text can be the answer only if that check
  // comes before the open.
  rar.format = core::canonical_format_id("rar");
  fs::remove(dir_ / "in/fake.rar");  // never opened
  expect_error(*run(without_rar_, "tool.archive.extract", {rar}), ErrorKind::UnsupportedInput,
               kRarMissingText);

  // Pinned before the touch, so the record holds the old time. Size and content stay as they were,
  // and the changed time alone must be enough for a refusal.
  const core::IntakeRecord before = pin(dir_ / "a.zip");
  ASSERT_TRUE(shell("touch -d @1000 a.zip"));
  expect_error(*run(engine_, "tool.archive.extract", {before}), ErrorKind::SourceChanged,
               "source changed since intake");
  // Replaced by another file of the same size and time.
  const core::IntakeRecord original = pin(dir_ / "b.zip");
  // cp -p keeps the modification time and the copy has the same size, so comparing those two would
  // miss the swap. The copy is made while b.zip still exists, so it has a different inode, and the
  // rename puts that inode under the old name.
  ASSERT_TRUE(shell("cp -p b.zip c.zip && mv c.zip b.zip"));
  expect_error(*run(engine_, "tool.archive.extract", {original}), ErrorKind::SourceChanged,
               "source changed since intake");
  EXPECT_TRUE(destination().empty());
}

TEST_F(ArchiveEngineRun, SkippedMembersBecomeOneNote) {
  // The shell expands * in sorted order: a to e, then p, then the long name. That gives one fifo
  // and 5 + 1 = 6 symlinks. The note counts all six but quotes the first three names of a kind.
  ASSERT_TRUE(shell("mkdir -p l && cd l && for n in a b c d e; do ln -s x $n; done && mkfifo p && "
                    "ln -s x " + std::string(100, 'y') + " && tar -cf ../links.tar *"));
  const auto extracted = run(engine_, "tool.archive.extract", {pin(dir_ / "links.tar")});
  ASSERT_TRUE(extracted->output.has_value()) << core::error_text(extracted->output.error());
  const auto& notes = extracted->context.job_notes;
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].code, core::ReportNoteCode::EntriesSkipped);
  EXPECT_EQ(notes[0].message,
            "Skipped archive entries \u2014 fifo: 1 (\"p\"); symlink: 6 (\"a\", \"b\", \"c\").");

  // The long name comes sixth among the links above, so the note doesn't quote it. The tally is
  // therefore driven directly: a name of 100 characters is cut to 80 and followed by an ellipsis.
  SkippedEntryTally tally;
  tally.record({std::string(100, 'y'), "symlink"});
  EXPECT_EQ(tally.note(), "Skipped archive entries \u2014 symlink: 1 (\"" + std::string(80, 'y') +
                              "\u2026\").");
}

TEST_F(ArchiveEngineRun, ProgressNeverGoesBackNorPastTheCheck) {
  ASSERT_TRUE(shell("cd in && zip -qr ../a.zip docs"));
  auto sink = std::make_shared<RecordingSink>();
  const auto extracted = run(engine_, "tool.archive.extract", {pin(dir_ / "a.zip")}, {}, sink);
  ASSERT_TRUE(extracted->output.has_value());
  ASSERT_FALSE(sink->fractions.empty());
  // The attached check isn't run in this test, so the fractions come from the engine's own run and
  // must leave room above 0.94. Equal neighbours are fine; a drop fails.
  for (std::size_t i = 0; i < sink->fractions.size(); ++i) {
    EXPECT_LE(sink->fractions[i], 0.94F);
    if (i > 0) {
      EXPECT_GE(sink->fractions[i], sink->fractions[i - 1]);
    }
  }
}

TEST_F(ArchiveEngineRun, CreationSkipsLinksJunkAndTheArchiveItself) {
  // One entry of each kind that must stay out: a link, a fifo, a .DS_Store file and a __MACOSX
  // folder. Z.txt is there to show the sort order.
  ASSERT_TRUE(shell("cd in/docs && ln -s a.txt link && mkfifo pipe && touch .DS_Store && "
                    "mkdir __MACOSX && printf z > Z.txt"));
  core::ParamMap params;
  params.insert_or_assign("format", core::ParamValue::of_choice("7z"));
  const auto made = run(engine_, "tool.archive.compress", {pin(dir_ / "in/docs")}, params);
  ASSERT_TRUE(made->output.has_value()) << core::error_text(made->output.error());
  const auto& notes = made->context.job_notes;
  // Links are reported before special files. Further notes may follow, so the count is a lower
  // bound, and it guards the two index accesses below.
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0].message, "Links were skipped: 1");
  EXPECT_EQ(notes[1].message, "Special files were skipped: 1");
  const auto& staged = std::get<core::StagedFileOutput>(*made->output).file;
  EXPECT_TRUE(validate(staged).has_value());
  // 7zz also prints a Path line for the archive itself, which the grep drops. A failing command
  // gives an empty string, which then fails the comparison.
  const std::string listing = run_shell(dir_.path(), "7zz l -slt " + staged.file.path().string() +
                                                         " | grep '^Path = docs'").value_or("");
  // Names sort by byte value, so Z.txt (0x5A) comes before a.txt (0x61). A folder comes before its
  // children. The junk entries and the link and fifo must be absent.
  EXPECT_EQ(listing, "Path = docs\nPath = docs/Z.txt\nPath = docs/a.txt\nPath = docs/sub\n"
                     "Path = docs/sub/b.txt\n");

  // A staged output altered before its check runs.
  const int fd = staged.file.fd();
  struct stat status {};
  ASSERT_EQ(::fstat(fd, &status), 0);
  // Cuts one byte off the end through the descriptor the check will use. The same file passed a
  // moment ago, so the failure comes from this cut.
  ASSERT_EQ(::ftruncate(fd, status.st_size - 1), 0);
  auto altered = validate(staged);
  ASSERT_FALSE(altered.has_value());

  // The link itself is the one input, so once links are skipped nothing is left and the job is
  // refused instead of writing an empty archive.
  ASSERT_TRUE(shell("mkdir -p only && ln -s x only/l"));
  expect_error(*run(engine_, "tool.archive.compress", {pin(dir_ / "only/l")}),
               ErrorKind::UnsupportedInput, kNothingToCompressText);
}

// A 7Z whose index would be too large to read back is refused from the
// names alone, before a byte is compressed; the same tree fits a larger
// budget, and 7-Zip lists every file of it.
TEST_F(ArchiveEngineRun, SevenZipIndexTooLargeIsRefusedBeforeCompression) {
  // 4 folders of 300 files make 1,200 names. The number in front keeps names unique within a
  // folder, and 200 zeros make them long while the contents stay a few bytes.
  ASSERT_TRUE(shell("mkdir -p many && cd many && for d in 1 2 3 4; do mkdir d$d && "
                    "for i in $(seq 1 300); do printf $i > \"d$d/$i-$(printf '%0200d' 0).txt\"; done; done"));
  core::ParamMap params;
  params.insert_or_assign("format", core::ParamValue::of_choice("7z"));
  bool fired = false;
  // The action is empty; the seam serves as a detector. All four folders have a file of this name,
  // so opening the first of them sets the flag. It must still be false after the refusal.
  ArchiveEngine seamed(std::nullopt, plenty_, seam_once("opened", "1-" + std::string(200, '0') + ".txt",
                                                        [] {}, fired));
  // 2 MiB of working memory: an index of at most 256 KiB, against 1,200
  // names of over 200 characters (500,000 bytes of UTF-16) and their fields.
  const auto refused = run(seamed, "tool.archive.compress", {pin(dir_ / "many")}, params, nullptr, {},
                           2 << 20);
  expect_error(*refused, ErrorKind::LimitsExceeded, "7Z index size or bounds limit exceeded");
  EXPECT_FALSE(fired);
  EXPECT_TRUE(destination().empty());

  // 64 MiB is 32 times the refused budget. The tree and engine are the same, so the budget alone
  // makes the difference, and the flag turning true shows that the seam does work.
  const auto made = run(seamed, "tool.archive.compress", {pin(dir_ / "many")}, params, nullptr, {},
                        64 << 20);
  ASSERT_TRUE(made->output.has_value()) << core::error_text(made->output.error());
  EXPECT_TRUE(fired);
  const auto& staged = std::get<core::StagedFileOutput>(*made->output).file;
  EXPECT_TRUE(validate(staged).has_value());
  // The slash after "d." leaves out the four folder entries, so the count is 4 * 300 = 1200 files.
  EXPECT_EQ(run_shell(dir_.path(), "7zz l -slt " + staged.file.path().string() + " | grep -c '^Path = many/d./'"),
            "1200\n");
}

TEST_F(ArchiveEngineRun, FullCheckUpToOneGibibyteStructureAbove) {
  // Sparse inputs of exactly 1 GiB and one byte more. The full check inflates
  // every member, so a damaged deflate stream fails it; the structure check
  // reads headers only and lets the same damage pass.
  constexpr std::uint64_t kGiB = 1ull << 30;
  // The limit is inclusive: exactly 1 GiB still gets the full check, and one byte more gets the
  // structure check and its note.
  for (const std::uint64_t size : {kGiB, kGiB + 1}) {
    fs::remove_all(dir_ / "big");
    fs::create_directories(dir_ / "big");
    ASSERT_TRUE(shell("truncate -s " + std::to_string(size) + " big/zeros"));
    const auto made = run(engine_, "convert.folder.zip", {pin(dir_ / "big")});
    ASSERT_TRUE(made->output.has_value()) << core::error_text(made->output.error());
    const bool full = size <= kGiB;
    bool structure_note = false;
    for (const core::ReportNote& note : made->context.job_notes) {
      structure_note |= note.message ==
                        "ZIP structure verified; CRC decompression skipped because total input exceeds 1 GiB.";
    }
    EXPECT_EQ(structure_note, !full) << size;
    const auto& staged = std::get<core::StagedFileOutput>(*made->output).file;
    // The undamaged archive has to pass first; otherwise the result after the damage would prove
    // nothing.
    ASSERT_TRUE(validate(staged).has_value()) << size;
    struct stat status {};
    ASSERT_EQ(::fstat(staged.file.fd(), &status), 0);
    const char damage = 0x5A;
    // The archive holds one big member of zeros, which deflate shrinks to roughly 1 MiB. The
    // headers at both ends are tiny next to that, so the middle byte lies inside the compressed
    // data.
    ASSERT_EQ(::pwrite(staged.file.fd(), &damage, 1, status.st_size / 2), 1);
    EXPECT_EQ(validate(staged).has_value(), !full) << size;
  }
}

TEST_F(ArchiveEngineRun, FilesChangedDuringCompressionAreRefused) {
  // The default size of 6 is the length of "alpha" and its newline.
  struct Case {
    std::string step;
    std::string action;  // shell, in the input folder
    std::string detail;
    std::size_t size = 6;  // of docs/a.txt; above 4 MiB it is deflated in parts
  };
  const std::size_t large = kPackedPartThreshold + 3;
  // The first case swaps in a file with the same bytes, so just its identity gives it away.
  // Appending and truncating change the length after the open. The touch comes once the data has
  // been copied and alters nothing but the time. The last two repeat growth and shrinkage for a
  // file deflated in parts.
  const std::vector<Case> cases = {
      {"inspected", "printf 'alpha\\n' > docs/n && mv docs/n docs/a.txt", "file replaced during compression"},
      {"opened", "printf more >> docs/a.txt", "file changed during compression"},
      {"opened", "truncate -s 2 docs/a.txt", "file changed during compression"},
      {"copied", "touch -d @1000 docs/a.txt", "file changed during compression"},
      {"opened", "printf more >> docs/a.txt", "file changed during compression", large},
      {"opened", "truncate -s 3000000 docs/a.txt", "file changed during compression", large},
  };
  for (const Case& c : cases) {
    std::string text = "alpha\n";
    while (text.size() < c.size) text += "line " + std::to_string(text.size()) + "\n";
    // Cuts the text to the exact size, since the loop adds whole lines and may overshoot. For size
    // 6 the loop doesn't run and the text stays as it is.
    text.resize(c.size);
    // Written anew for each case, because the action of the case before has replaced or altered
    // the file.
    dir_.write("in/docs/a.txt", text);
    dir_.write("in/docs/b.txt", "after\n");
    bool fired = false;
    // A failed ASSERT in the action returns from the lambda, not from the test.
    ArchiveEngine seamed(std::nullopt, plenty_, seam_once(c.step, "a.txt", [&] {
      ASSERT_TRUE(run_shell(dir_ / "in", c.action).has_value());
    }, fired));
    const auto made = run(seamed, "convert.folder.zip", {pin(dir_ / "in/docs")});
    // Shows that the step was reached; without it, a job failing earlier for another reason could
    // be mistaken for the refusal under test.
    EXPECT_TRUE(fired) << c.action;
    ASSERT_FALSE(made->output.has_value()) << c.action;
    EXPECT_EQ(made->output.error().detail, c.detail) << c.action << " " << c.size;
    // A file that grew says it changed, as one that shrank does.
    EXPECT_EQ(made->output.error().kind, ErrorKind::SourceChanged) << c.action << " " << c.size;
    EXPECT_TRUE(destination().empty()) << c.action;
  }
  fs::remove(dir_ / "in/docs/b.txt");
}

// Children are read below their folder held open; a folder moved or
// replaced while its children are read still fails the job.
TEST_F(ArchiveEngineRun, FolderMovedOrReplacedWhileItsChildrenAreReadIsRefused) {
  struct Case {
    std::string step;
    bool replace;        // a new empty folder takes the moved one's name
    std::string detail;  // empty: any failure
  };
  // With the folder moved away, its old name leads nowhere, and the wording of the failure is left
  // open. With a new folder in its place the name resolves again, so the engine has to notice that
  // it is a different folder, and that text is fixed.
  const std::vector<Case> cases = {
      {"inspected", false, ""},
      {"copied", false, ""},
      {"opened", true, "folder changed during compression"},
  };
  const fs::path docs = dir_ / "in/docs";
  for (const Case& c : cases) {
    // Both names are cleared, since the previous case leaves "moved" behind and, when it replaces,
    // a new "sub" too.
    for (const char* name : {"sub", "moved"}) fs::remove_all(docs / name);
    fs::create_directories(docs / "sub");
    dir_.write("in/docs/sub/inner.txt", "alpha\n");
    bool fired = false;
    ArchiveEngine seamed(std::nullopt, plenty_, seam_once(c.step, "inner.txt", [&] {
      // The rename stays within docs, so a descriptor already open on the folder remains valid and
      // inner.txt can still be read through it.
      fs::rename(docs / "sub", docs / "moved");
      if (c.replace) fs::create_directory(docs / "sub");
    }, fired));
    const auto made = run(seamed, "convert.folder.zip", {pin(docs)});
    EXPECT_TRUE(fired) << c.step;
    ASSERT_FALSE(made->output.has_value()) << c.step;
    if (!c.detail.empty()) {
      EXPECT_EQ(made->output.error().detail, c.detail) << c.step;
    }
    EXPECT_TRUE(destination().empty()) << c.step;
  }
  for (const char* name : {"sub", "moved"}) fs::remove_all(docs / name);
}

TEST_F(ArchiveEngineRun, DuplicateNamesAndDiskShortageLeaveNothing) {
  fs::create_directories(dir_ / "other/docs");
  dir_.write("other/docs/c.txt", "c");
  // The inputs have different parents and contents but the same last name, so both would be stored
  // as "docs".
  const auto twice = run(engine_, "tool.archive.compress", {pin(dir_ / "in/docs"), pin(dir_ / "other/docs")});
  ASSERT_FALSE(twice->output.has_value());
  EXPECT_EQ(twice->output.error().kind, ErrorKind::ValidationFailed) << core::error_text(twice->output.error());
  EXPECT_TRUE(destination().empty());

  // Ample space in the first answer and 100 bytes in the second, so the shortage shows up after
  // the job has got past its first look at free space.
  auto short_probe = std::make_shared<ScriptedProbe>(
      std::vector<ScriptedProbe::Answer>{ScriptedProbe::Answer(1ull << 50), ScriptedProbe::Answer(100)});
  ArchiveEngine tight(std::nullopt, short_probe);
  const auto full = run(tight, "convert.folder.zip", {pin(dir_ / "in/docs")});
  ASSERT_FALSE(full->output.has_value());
  EXPECT_EQ(full->output.error().kind, ErrorKind::StorageFull) << core::error_text(full->output.error());
  EXPECT_TRUE(destination().empty());
}

// The members of a conversion are staged on several workers, and its
// staging folder is removed while the output is checked: once the output is
// dropped nothing is left. One member failing last (stored, its data no
// longer matching its CRC-32) fails the job, with nothing left either.
TEST_F(ArchiveEngineRun, ConversionFailingInItsLastMemberLeavesNothing) {
  // The sizes run from 0 for f0 to 39 * 50 = 1950 bytes for f39, so an empty member is included.
  for (int i = 0; i < 40; ++i) dir_.write("in/docs/f" + std::to_string(i), std::string(i * 50, 'x'));
  dir_.write("in/last.txt", "the last member: MARK-LAST");
  // The second zip call appends last.txt after the docs members. With -0 it is stored
  // uncompressed, so its text can be found in the archive's bytes below.
  ASSERT_TRUE(shell("cd in && zip -qr ../a.zip docs && zip -q0 ../a.zip last.txt"));
  {
    // Held in a block of its own so that the staged output is gone before the destination is
    // checked.
    const auto intact = run(engine_, "convert.zip.tar", {pin(dir_ / "a.zip")});
    ASSERT_TRUE(intact->output.has_value()) << core::error_text(intact->output.error());
    EXPECT_TRUE(validate(std::get<core::StagedFileOutput>(*intact->output).file).has_value());
  }
  EXPECT_TRUE(destination().empty());
  std::string zip = testing::read_file(dir_ / "a.zip");
  // Flipping bit 0x20 turns "M" (0x4D) into "m" (0x6D). Length and structure stay valid, so the
  // damage comes to light when the member's data is checked against its CRC-32.
  zip[zip.find("MARK-LAST")] ^= 0x20;
  dir_.write("a.zip", zip);
  // Pinned again after the rewrite; the earlier record would fail as a changed source before
  // decoding began.
  const auto converted = run(engine_, "convert.zip.tar", {pin(dir_ / "a.zip")});
  ASSERT_FALSE(converted->output.has_value());
  EXPECT_EQ(converted->output.error().kind, ErrorKind::DecodeFailed)
      << core::error_text(converted->output.error());
  EXPECT_TRUE(destination().empty());
}

// With the steady clock a conversion to TAR stages its members on workers
// and writes each one as soon as it is staged; with a test clock it does
// both on the job's thread, one after the other. The archives are the same.
TEST_F(ArchiveEngineRun, ConversionWritesTheSameArchiveOnOneThreadAndOnSeveral) {
  // A large member next to many small ones, an empty file and an empty folder. Every seventh byte
  // varies, so the data isn't one long run.
  std::string big(1200000, 'b');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 23);
  dir_.write("in/docs/big.bin", big);
  dir_.write("in/docs/empty", "");
  fs::create_directories(dir_ / "in/docs/hollow");
  for (int i = 0; i < 40; ++i) dir_.write("in/docs/sub/f" + std::to_string(i), std::string(i * 70, 'y'));
  ASSERT_TRUE(shell("cd in && zip -qr ../a.zip docs"));
  const ManualClock manual;
  for (const std::string target : {"tar", "gz"}) {
    SCOPED_TRACE(target);
    std::string bytes[2];
    // Index 0 is the steady clock with workers, index 1 the test clock on one thread.
    for (int one_thread = 0; one_thread < 2; ++one_thread) {
      const auto converted = run(engine_, "convert.zip." + target, {pin(dir_ / "a.zip")}, {},
                                 nullptr, one_thread == 1 ? manual.clock() : core::MonotonicClock{});
      ASSERT_TRUE(converted->output.has_value()) << core::error_text(converted->output.error());
      const auto& staged = std::get<core::StagedFileOutput>(*converted->output).file;
      EXPECT_TRUE(validate(staged).has_value());
      // Read while the result is still alive, because the staged file goes away with it at the end
      // of the pass.
      bytes[one_thread] = testing::read_file(staged.file.path());
    }
    // Keeps two equally empty files from counting as equal. A TAR stores the data as it is and
    // must exceed 1,200,000 bytes; the compressed one just has to be of a plausible size.
    EXPECT_GT(bytes[0].size(), target == "tar" ? big.size() : 1000u);
    EXPECT_EQ(bytes[0], bytes[1]);
  }
  EXPECT_TRUE(destination().empty());
}

// An extraction stages a TAR stream's files on workers with the steady
// clock, and on the job's thread with a test clock: the staged trees are the
// same (data, kinds, modes and times of files and folders, a member above the
// buffered size, an empty file and folder, a link skipped). Damage in the
// last member (its data cut short, its header's checksum) fails both ways
// with the same error and leaves nothing.
TEST_F(ArchiveEngineRun, TarExtractionOnWorkersStagesAsOnTheJobsThread) {
  std::string big(1500000, 'b');
  for (std::size_t i = 0; i < big.size(); i += 5) big[i] = static_cast<char>('a' + i % 19);
  fs::create_directories(dir_ / "in/t/hollow");
  for (int i = 0; i < 4; ++i) fs::create_directories(dir_ / ("in/t/d" + std::to_string(i)));
  dir_.write("in/t/big.bin", big);
  dir_.write("in/t/empty", "");
  // Files go round the four folders: f1 lands in d1 and f3 in d3, which the script below relies
  // on. Sizes run from 0 to 119 * 90 = 10710 bytes.
  for (int i = 0; i < 120; ++i) {
    dir_.write("in/t/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
               std::string(static_cast<std::size_t>(i) * 90, static_cast<char>('a' + i % 26)));
  }
  dir_.write("in/last.txt", "the last member: MARK-LAST");
  // Times are set after the files are written, since creating a file in d1 would change that
  // folder's time again. The pax format can keep the half second. last.txt is appended with -r,
  // which makes it the last member.
  ASSERT_TRUE(shell("cd in && ln -s big.bin t/link && chmod 750 t/d2 && chmod 700 t/d3/f3 && "
                    "touch -d '2020-01-02 03:04:05.5' t/d1/f1 t/d1 t/big.bin && "
                    "tar --format=pax -cf ../good.tar t && tar --format=pax -rf ../good.tar last.txt"));
  const std::string good = testing::read_file(dir_ / "good.tar");
  const std::size_t data = good.find("the last member: MARK-LAST");
  // Member data in a TAR starts on a 512-byte block. This confirms that the text was found at the
  // start of a member's data, which the two edits below depend on.
  ASSERT_EQ(data % 512, 0u);
  // Keeps 10 of the member's 26 bytes; its header still announces the full size.
  dir_.write("cut.tar", good.substr(0, data + 10));
  std::string checksum = good;
  // The member's header is the block just before its data, and the checksum field starts at offset
  // 148. Flipping the lowest bit of its third octal digit gives the neighbouring digit, so the
  // field still parses but no longer matches.
  checksum[data - 512 + 150] ^= 0x01;
  dir_.write("checksum.tar", checksum);
  // The damaged files are compressed after the damage, so their gzip layer is intact and the fault
  // lies in the TAR inside.
  ASSERT_TRUE(shell("for n in good cut checksum; do gzip -nc $n.tar > $n.tar.gz; done"));

  // Every entry of a staged tree: its kind, mode, time and data.
  const auto tree_of = [](const fs::path& root) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      struct stat st {};
      // lstat doesn't follow links, so a link extracted by mistake would get a line of its own and
      // upset the count.
      EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
      std::string line = fs::relative(entry.path(), root).string() + " " +
                         std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) +
                         "." + std::to_string(st.st_mtim.tv_nsec);
      if (S_ISREG(st.st_mode)) line += " " + testing::read_file(entry.path());
      lines.push_back(std::move(line));
    }
    // Directory order isn't fixed and may depend on the order in which workers created the files,
    // so the lines are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const ManualClock manual;
  for (const std::string name : {"good.tar", "good.tar.gz", "cut.tar.gz", "checksum.tar.gz"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> trees[2];
    std::string errors[2];
    for (int one_thread = 0; one_thread < 2; ++one_thread) {
      const auto extracted = run(engine_, "tool.archive.extract", {pin(dir_ / name)}, {}, nullptr,
                                 one_thread == 1 ? manual.clock() : core::MonotonicClock{});
      if (extracted->output.has_value()) {
        // The tree must be read inside this pass, while the staged output still exists.
        trees[one_thread] =
            tree_of(std::get<core::StagedTreeOutput>(*extracted->output).outputs.root());
      } else {
        errors[one_thread] = core::error_text(extracted->output.error());
      }
    }
    EXPECT_TRUE(destination().empty());
    // Both modes must agree in outcome and in wording. For a damaged archive both trees are empty,
    // so the check that the error isn't empty further down is what proves the failure.
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_EQ(trees[0], trees[1]);
    if (name.starts_with("good")) {
      EXPECT_EQ(errors[0], "");
      // The folders are t, hollow and d0 to d3; the files are big.bin, empty, the 120 numbered
      // ones and last.txt.
      ASSERT_EQ(trees[0].size(), 129u);  // 6 folders, 123 files, the link skipped
      EXPECT_TRUE(std::any_of(trees[0].begin(), trees[0].end(), [&](const std::string& line) {
        return line.starts_with("t/big.bin ") && line.ends_with(" " + big);
      }));
    } else {
      EXPECT_NE(errors[0], "");
    }
  }
}

TEST_F(ArchiveEngineRun, ConversionKeepsOrderWhileCompressionSorts) {
  ASSERT_TRUE(shell("cd in && zip -qr ../a.zip docs"));
  const auto converted = run(engine_, "convert.zip.tar", {pin(dir_ / "a.zip")});
  ASSERT_TRUE(converted->output.has_value()) << core::error_text(converted->output.error());
  const auto& staged = std::get<core::StagedFileOutput>(*converted->output).file;
  EXPECT_TRUE(validate(staged).has_value());
  // A reader from outside the engine has to accept the archive too, not just the engine's own
  // check.
  EXPECT_TRUE(run_shell(dir_.path(), "tar -tvf " + staged.file.path().string()).has_value());

  // The same archive checked against a reordered list.
  const std::vector<StagedMember> members = {
      {"docs", 1, 0, 0, 0, 0755, true}, {"docs/x", 1, 0, 1, 0x8CDC1683, 0644, false}};
  dir_.write("x", "x");
  // The same two entries swapped, so a refusal can come from nothing but the order.
  std::vector<StagedMember> reordered = {members[1], members[0]};
  // Opened for reading as well as writing, because the verification reads the archive back through
  // the same descriptor.
  const platform::UniqueFd out(::open((dir_ / "o.tar").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
  {
    fs::create_directories(dir_ / "stage/docs");
    dir_.write("stage/docs/x", "x");
    // The writer lives in its own block and is gone before the archive is verified.
    BoundedOutputWriter writer(out.get(), test_budget(), "o.tar");
    ASSERT_TRUE(repack_staged_members(writer, "tar", dir_ / "stage", members, "o.tar", test_budget()));
  }
  // The right list has to pass first, which shows that the archive is sound and the refusal below
  // is about the list.
  EXPECT_TRUE(verify_repacked_archive(out.get(), "tar", "o.tar", members, test_budget()));
  auto refused = verify_repacked_archive(out.get(), "tar", "o.tar", reordered, test_budget());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, kRepackedMismatchText);
}

}  // namespace
}  // namespace quorvanta::engines::archive
