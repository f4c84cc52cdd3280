/*
 * Publishes staged files and folders into a real temporary destination, then checks the report,
 * the folder listing and the file contents. Each test shapes record_ and plan_, stages an output
 * through context(), and hands it to publish(), which consumes it. plan_.operation points at
 * record_, so a change to the record reaches the next publish. To reach the paths taken when a
 * rename is refused, some tests replace the system call table for their scope.
 */
#include "core/output/publication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/files/syscalls.h"
#include "platform/files/unique_fd.h"
#include "tests/core/output/output_fixture.h"

namespace quorvanta::core {
namespace {

using testing::expect_error;
using testing::read_file;

// Every no-replace rename fails with one error number.
class RenameRefused : public platform::Syscalls {
 public:
  explicit RenameRefused(int errnum) : errnum_(errnum) {}
  // Fails as the real call does, with errno set and -1 returned, and renames nothing. The other
  // calls keep the behaviour of the base class.
  int renameat2(int, const char*, int, const char*, unsigned) override {
    errno = errnum_;
    return -1;
  }

 private:
  int errnum_;
};

// Installs a RenameRefused table for the scope.
struct RefuseRenames {
  explicit RefuseRenames(int errnum) : table(errnum), scoped(table) {}
  // Must stay declared before scoped: members are built in declaration order and destroyed in
  // reverse, so the table exists for as long as it is installed.
  RenameRefused table;
  platform::ScopedSyscalls scoped;
};

class PublicationTest : public testing::OutputFixture {
 protected:
  // With these settings "photo.jpg" publishes as "photo cropped.jpg" unless a test changes them.
  PublicationTest() {
    record_.output_format = {OutputFormatTag::Fixed, "jpg", {}};
    record_.default_suffix = "cropped";
  }

  // Stages a file and writes the contents straight to its descriptor. The checks are EXPECT and
  // not ASSERT because a fatal assertion can't be used in a function that returns a value.
  EngineOutput staged_jpg(std::string_view contents = "jpeg bytes",
                          ReportDetails details = NoDetails{}) {
    auto staged = stage_output_file(context(), "jpg");
    EXPECT_TRUE(staged);
    EXPECT_EQ(::write(staged->file.fd(), contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    return StagedFileOutput{std::move(details), std::move(*staged)};
  }

  // Takes the output by value, so the staged entry ends with the call whether it succeeds or
  // fails. published_ and progress_ keep growing over several calls in one test.
  Result<OperationReport> publish(EngineOutput output) {
    return publish_output_folder(std::move(output), plan_, published_,
                                 [this](double x) { progress_.push_back(x); });
  }

  // Receives the final path of each published file. For a folder these are the files inside it,
  // while the report names the folder itself.
  std::vector<std::filesystem::path> published_;
  std::vector<double> progress_;
};

TEST_F(PublicationTest, TakenNamesAreSkippedByCollisionStyle) {
  add_input("photo.jpg");
  auto first = publish(staged_jpg("one"));
  ASSERT_TRUE(first) << error_text(first.error());
  EXPECT_EQ(first->outputs, std::vector<std::filesystem::path>{dir_ / "photo cropped.jpg"});
  auto second = publish(staged_jpg("two"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->outputs.front(), dir_ / "photo cropped 2.jpg");
  // The new style starts again at candidate 1, which is taken. Its candidate 2 is "photo cropped
  // (2).jpg", which is free even though "photo cropped 2.jpg" exists.
  plan_.collision_style = CollisionStyle::ParenNumber;
  ASSERT_TRUE(publish(staged_jpg("three")));
  EXPECT_EQ(dir_.listing(),
            (std::vector<std::string>{"photo cropped (2).jpg", "photo cropped 2.jpg",
                                      "photo cropped.jpg", "photo.jpg"}));
  EXPECT_EQ(read_file(dir_ / "photo cropped.jpg"), "one");
  EXPECT_EQ(read_file(dir_ / "photo cropped (2).jpg"), "three");
  EXPECT_EQ(published_.size(), 3U);
  // Each of the three publications reports 1.0 once.
  EXPECT_EQ(progress_, (std::vector<double>{1.0, 1.0, 1.0}));
}

TEST_F(PublicationTest, ImageReportNamesThePublishedFile) {
  add_input("photo.jpg");
  ImageDetails details;
  // A path that must not survive: publication overwrites it with the final one.
  details.report.output = "/staged";
  auto report = publish(staged_jpg("x", details));
  ASSERT_TRUE(report);
  EXPECT_EQ(std::get<ImageDetails>(report->details).report.output, dir_ / "photo cropped.jpg");
}

TEST_F(PublicationTest, SuffixParameterReplacesTheCatalogSuffix) {
  add_input("photo.jpg");
  static constexpr ParamSpec kSuffix[] = {param_text("suffix", "")};
  record_.params = kSuffix;
  // An empty parameter still counts as given and removes "cropped". Candidate 1 is then
  // "photo.jpg", the input itself, so the output becomes "photo 2.jpg".
  plan_.params.insert_or_assign("suffix", ParamValue::of_text(""));
  ASSERT_TRUE(publish(staged_jpg()));
  plan_.params.insert_or_assign("suffix", ParamValue::of_text("a/b"));
  expect_error(publish(staged_jpg()), ErrorKind::InvalidOptions, "name output",
               "suffix must be a filename component");
  // The refused suffix added nothing, and its staged file is gone too.
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"photo 2.jpg", "photo.jpg"}));
}

TEST_F(PublicationTest, CombinedOutputsAreNamedAfterTheSelection) {
  record_.output_format = {OutputFormatTag::Fixed, "zip", {}};
  record_.default_suffix = "";
  record_.combined_naming = CombinedNaming::Archive;
  add_input("report.pdf");
  auto staged = stage_output_file(context(), "zip");
  ASSERT_TRUE(staged);
  auto one = publish(StagedFileOutput{NoDetails{}, std::move(*staged)});
  ASSERT_TRUE(one);
  // A single input lends its whole name, extension included.
  EXPECT_EQ(one->outputs.front(), dir_ / "report.pdf.zip");
  add_input("b.txt");
  add_input("c.txt");
  // context() builds its context once, so it is dropped here to be built again from the plan with
  // three inputs.
  context_.reset();
  staged = stage_output_file(context(), "zip");
  auto three = publish(StagedFileOutput{NoDetails{}, std::move(*staged)});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->outputs.front(), dir_ / "Archive.zip");
  record_.combined_naming = CombinedNaming::Checksums;
  staged = stage_output_file(context(), "sha256");
  auto sums = publish(StagedFileOutput{NoDetails{}, std::move(*staged)});
  ASSERT_TRUE(sums);
  EXPECT_EQ(sums->outputs.front(), dir_ / "checksums.sha256");
}

TEST_F(PublicationTest, CopyFallbackIsVerifiedByteForByte) {
  add_input("photo.jpg");
  // EXDEV is the error for a rename across file systems, where only a copy can work.
  RefuseRenames refused(EXDEV);
  const std::string contents(200000, 'q');
  auto report = publish(staged_jpg(contents));
  ASSERT_TRUE(report) << error_text(report.error());
  EXPECT_EQ(read_file(dir_ / "photo cropped.jpg"), contents);
  struct stat status {};
  ASSERT_EQ(::stat((dir_ / "photo cropped.jpg").c_str(), &status), 0);
  // The copy carries the mode of the input, which add_input set to 0644.
  EXPECT_EQ(status.st_mode & 0777, 0644U);
  // The staged file went with the engine output, which publication consumed.
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"photo cropped.jpg", "photo.jpg"}));
}

TEST_F(PublicationTest, UnsupportedNoReplaceRenameFallsBackToALink) {
  add_input("photo.jpg");
  // EINVAL is what renameat2 returns when the file system doesn't support the no-replace flag. A
  // hard link also refuses a taken name, so the existing file survives and candidate 2 is used.
  RefuseRenames refused(EINVAL);
  dir_.write("photo cropped.jpg", "existing");
  auto report = publish(staged_jpg("new"));
  ASSERT_TRUE(report);
  EXPECT_EQ(read_file(dir_ / "photo cropped.jpg"), "existing");
  EXPECT_EQ(read_file(dir_ / "photo cropped 2.jpg"), "new");
  // A link leaves the old name in place, so the staged name has to be removed separately.
  EXPECT_TRUE(staging_entries().empty());
}

TEST_F(PublicationTest, FailedCopyVerificationLeavesNoOutput) {
  add_input("photo.jpg");
  RefuseRenames refused(EXDEV);
  // Held in an optional so that the test can drop it before it looks at the folder.
  std::optional<StagedFile> staged(std::move(*stage_output_file(context(), "jpg")));
  ASSERT_EQ(::write(staged->file.fd(), "abc", 3), 3);
  // Stands in for the comparison and fails for any copy. It passes on the path it was given, so
  // the test can see which candidate was being checked.
  auto mismatch = [](int, const std::filesystem::path& path) -> Result<void> {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate staged output", path,
                                     "output copy differs from validated file"));
  };
  // A second name is on offer, but a failed verification ends the search: the error names
  // "out.jpg".
  CandidateNamer namer = [](std::uint32_t n) {
    return Result<std::string>(n == 1 ? "out.jpg" : "out 2.jpg");
  };
  auto result = publish_output_file(staged->file, namer, dir_.path(), mismatch);
  expect_error(result, ErrorKind::ValidationFailed, "validate staged output",
               "output copy differs from validated file");
  EXPECT_EQ(result.error().path, dir_ / "out.jpg");
  // publish_output_file leaves the staged file with its caller. Once it is dropped, a leftover in
  // the listing could only be the rejected copy.
  staged.reset();
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"photo.jpg"}));
}

TEST_F(PublicationTest, VerifyOutputCopyComparesContentAndLength) {
  const auto validated = dir_.write("validated", std::string(10000, 'v'));
  // An equal copy, one of equal length that differs in its last byte, and one that is a byte too
  // long.
  const std::vector<std::pair<std::string, bool>> copies{
      {std::string(10000, 'v'), true},
      {std::string(9999, 'v') + "x", false},
      {std::string(10001, 'v'), false},
  };
  for (const auto& [contents, same] : copies) {
    const auto copy = dir_.write("copy", contents);
    platform::UniqueFd a(::open(validated.c_str(), O_RDONLY));
    platform::UniqueFd b(::open(copy.c_str(), O_RDONLY));
    auto result = verify_output_copy(a.get(), b.get(), copy);
    if (same) {
      EXPECT_TRUE(result);
    } else {
      expect_error(result, ErrorKind::ValidationFailed, "validate staged output",
                   "output copy differs from validated file");
    }
  }
  const auto shorter = dir_.write("copy", std::string(9000, 'v'));
  platform::UniqueFd a(::open(validated.c_str(), O_RDONLY));
  platform::UniqueFd b(::open(shorter.c_str(), O_RDONLY));
  auto result = verify_output_copy(a.get(), b.get(), shorter);
  ASSERT_FALSE(result);
  // A copy that is too short fails under a different operation than one whose content differs.
  EXPECT_EQ(result.error().operation, "verify output copy");
}

TEST_F(PublicationTest, ExhaustedCandidatesLeaveNothingBehind) {
  add_input("photo.jpg");
  // With EEXIST every candidate looks taken, so the search runs to its end.
  RefuseRenames refused(EEXIST);
  auto file = publish(staged_jpg());
  expect_error(file, ErrorKind::OutputNameExhausted, "publish output",
               "all output candidates are occupied");
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"photo.jpg"}));

  record_.output_kind = OutputKind::FilesInFolder;
  auto folder = stage_output_directory(context());
  ASSERT_TRUE(folder);
  ASSERT_TRUE(validate_staged_manifest(*folder, "a.png", "png", BuiltInValidator{}));
  auto result = publish(StagedFilesOutput{std::move(*folder)});
  expect_error(result, ErrorKind::OutputNameExhausted, "publish output folder",
               "all output candidates occupied");
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"photo.jpg"}));
}

TEST_F(PublicationTest, FolderRenameFailureRemovesTheStagingFolder) {
  add_input("photo.jpg");
  RefuseRenames refused(EINVAL);
  auto folder = stage_output_directory(context());
  ASSERT_TRUE(folder);
  // A folder can't be hard linked, so there is no fallback as there is for a file. The rename
  // error is returned with the path of the first candidate.
  auto result = publish(StagedTreeOutput{std::move(*folder)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().operation, "publish output folder");
  EXPECT_EQ(result.error().path, dir_ / "photo cropped");
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"photo.jpg"}));
}

TEST_F(PublicationTest, StagedFolderTakesTheSourceNameAndInheritedMode) {
  record_.output_kind = OutputKind::FolderTree;
  record_.default_suffix = "";
  add_input("backup.tar.gz", "gz", 0640);
  // Even an empty folder counts as taken. A plain rename would replace it, so this also shows that
  // the no-replace rule holds for folders.
  std::filesystem::create_directory(dir_ / "backup");
  auto folder = stage_output_directory(context());
  ASSERT_TRUE(folder);
  auto target = validate_staged_manifest(*folder, "docs/a.txt", "txt", BuiltInValidator{});
  ASSERT_TRUE(target);
  // The manifest check returns the target path but does not create its parent folders.
  std::filesystem::create_directories(target->parent_path());
  std::ofstream(*target) << "a";
  // A fixed mask makes the mode check below independent of the environment. It is restored before
  // the first assertion, which could leave the test early.
  const mode_t old_mask = ::umask(022);
  auto report = publish(StagedTreeOutput{std::move(*folder)});
  ::umask(old_mask);
  ASSERT_TRUE(report) << error_text(report.error());
  EXPECT_EQ(report->outputs.front(), dir_ / "backup 2");
  EXPECT_EQ(published_, std::vector<std::filesystem::path>{dir_ / "backup 2" / "docs/a.txt"});
  EXPECT_EQ(read_file(dir_ / "backup 2" / "docs/a.txt"), "a");
  struct stat status {};
  ASSERT_EQ(::stat((dir_ / "backup 2").c_str(), &status), 0);
  // The input has 0640, and a folder gets the execute bit wherever there is a read bit: 0750.
  EXPECT_EQ(status.st_mode & 0777, 0750U);
  EXPECT_TRUE(staging_entries().empty());
  EXPECT_TRUE(std::holds_alternative<NoDetails>(report->details));
}

TEST_F(PublicationTest, ExtractedStreamIsNamedAfterItsSource) {
  record_.id = "tool.archive.extract";
  record_.output_kind = OutputKind::FolderTree;
  add_input("photo.jpg.gz");
  dir_.write("photo.jpg", "taken");
  plan_.collision_style = CollisionStyle::ParenNumber;
  auto staged = stage_output_file(context(), "jpg");
  ASSERT_TRUE(staged);
  // A single extracted stream is published as a file although the record's kind is FolderTree. Its
  // name comes from the source, without the "cropped" suffix.
  auto report = publish(ExtractedFile{BuiltInValidator{}, std::move(staged->file), "jpg"});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outputs.front(), dir_ / "photo (2).jpg");
}

TEST_F(PublicationTest, ActionOutputsPassThrough) {
  // Nothing is staged here and "moved" does not exist: the paths go into the report unchanged, and
  // no file is recorded as published.
  auto report = publish(ActionOutputs{{dir_ / "moved"}, ClipboardDetails{"x"}});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outputs, std::vector<std::filesystem::path>{dir_ / "moved"});
  EXPECT_TRUE(published_.empty());
}

}  // namespace
}  // namespace quorvanta::core
