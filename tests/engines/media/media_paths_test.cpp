// Inspection of a run's paths and the private staging of several inputs.
#include "engines/media/media_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "engines/media/input_pinning.h"
#include "engines/media/input_staging.h"
#include "engines/media/trim_range.h"
#include "platform/files/syscalls.h"
#include "tests/engines/media/media_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::media {
namespace {

using testing::test_input;

// gtest builds a new fixture for each test, so files written by one test are not seen by the next.
class MediaPaths : public ::testing::Test {
 protected:
  // Writes `files` files of `size` bytes each. The stream is a temporary that closes at the end of
  // its statement, so the full sizes are on disk before an inspection reads them.
  void fill(const std::filesystem::path& folder, int files, std::size_t size) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < files; ++i) {
      std::ofstream(folder / ("frame-" + std::to_string(i) + ".png")) << std::string(size, 'x');
    }
  }
  quorvanta::testing::TempDir dir_;
};

TEST_F(MediaPaths, OutputFolderHoldsOnlyRegularFilesWithinItsBounds) {
  const MediaInput input = test_input();  // at most 4 entries
  const auto frames = dir_ / "frames";
  // Four files of 25 bytes sit exactly on both bounds, 4 entries and 100 bytes. Both are
  // inclusive, so a budget of 99 is the first to fail.
  fill(frames, 4, 25);
  EXPECT_TRUE(inspect_media_path(input, frames, 100).has_value());
  const auto over_bytes = inspect_media_path(input, frames, 99);
  ASSERT_FALSE(over_bytes.has_value());
  EXPECT_EQ(over_bytes.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(over_bytes.error().detail, "media output tree exceeds entry or byte bound");

  // Five bytes are far below the byte budget, so only the entry count can refuse this folder.
  const auto five = dir_ / "five";
  fill(five, 5, 1);
  EXPECT_EQ(inspect_media_path(input, five, 100).error().detail,
            "media output tree exceeds entry or byte bound");

  // One file and one empty folder stay within both bounds. The refusal comes from the subfolder
  // itself, although the detail is the same as for an exceeded bound.
  const auto nested = dir_ / "nested";
  fill(nested, 1, 1);
  std::filesystem::create_directory(nested / "empty");
  EXPECT_EQ(inspect_media_path(input, nested, 100).error().detail,
            "media output tree exceeds entry or byte bound");

  const auto linked = dir_ / "linked";
  fill(linked, 1, 1);
  // The link leads to a regular file in the same folder and is refused all the same: an entry is
  // judged as it is, not by its target.
  std::filesystem::create_symlink(linked / "frame-0.png", linked / "link.png");
  EXPECT_FALSE(inspect_media_path(input, linked, 100).has_value());
}

TEST_F(MediaPaths, FilesAndPinnedInputsAreCheckedAgainstTheirBound) {
  const MediaInput input = test_input();
  const auto out = dir_.write("out.mp4", std::string(10, 'x'));
  // A single file is measured against the byte bound alone, again inclusive, and has its own
  // detail text.
  EXPECT_TRUE(inspect_media_path(input, out, 10).has_value());
  EXPECT_EQ(inspect_media_path(input, out, 9).error().detail, "media file exceeds byte bound");
  EXPECT_EQ(inspect_media_path(input, dir_ / "missing.mp4", 9).error().kind,
            core::ErrorKind::NotFound);

  // A pinned path is judged by its descriptor, not by what the path names now.
  const auto in = dir_.write("in.wav", std::string(10, 'x'));
  // Opening stores a descriptor in the table of `input`, so the same object must be used for the
  // inspection. The rename then puts 50 bytes at this path, which would exceed the bound of 10,
  // while the descriptor still holds the old 10-byte file.
  ASSERT_TRUE(open_media_input(input, in, 10).has_value());
  std::filesystem::rename(dir_.write("big.wav", std::string(50, 'x')), in);
  EXPECT_TRUE(inspect_media_path(input, in, 10).has_value());
}

// Outputs keep their order and their own bounds after the input. The paths are only listed, so
// none of them needs to exist.
TEST_F(MediaPaths, RunPathsListTheInputFirst) {
  const std::vector<MediaPathBound> outputs = {{"/out/a.mp4", 5}, {"/out/frames", 6}};
  EXPECT_EQ(media_run_paths("/in/a.mov", 7, outputs),
            (std::vector<MediaPathBound>{{"/in/a.mov", 7}, {"/out/a.mp4", 5}, {"/out/frames", 6}}));
}

class Staging : public MediaPaths {
 protected:
  // The folder is made before TMPDIR points to it. tmpdir_ is optional because its value depends
  // on dir_; as a member of the derived class it is destroyed first, so TMPDIR is restored before
  // dir_ goes.
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "tmp");
    tmpdir_.emplace(dir_ / "tmp");
  }
  // Lists what is left in the temporary folder. An empty result shows that staging made nothing or
  // removed it again.
  std::vector<std::string> temporary() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "tmp")) {
      names.push_back(entry.path().filename());
    }
    return names;
  }
  // The positions matter: the tests read the first input URL at index 1, the second at 3 and the
  // output at 6. The second URL is passed whole, so a test can give a subfile range or a path that
  // was never listed.
  static ArgumentList two_inputs(const std::filesystem::path& a, const std::string& b_url) {
    return {core::text_arg("-i"), core::text_arg("file:" + a.native()), core::text_arg("-i"),
            core::text_arg(b_url), core::text_arg("-filter_complex"), core::text_arg("amix"),
            core::text_arg("/out.wav")};
  }
  std::optional<testing::ScopedTmpdir> tmpdir_;
};

TEST_F(Staging, CopiesEachInputIntoAPrivateFolder) {
  const auto a = dir_.write("a.wav", "first input");
  const auto b = dir_.write("b.wav", "second input, pinned short");
  // Pins the second input to its first 6 bytes, which matches "end,6" in its URL below.
  MediaInput input = media_input_set_override(test_input(), b, 6);
  // The largest bound is no bound at all.
  const std::vector<MediaPathBound> paths = {{a, UINT64_MAX}, {b, 100}, {"/out.wav", 100}};
  auto staged = stage_media_inputs(
      input, two_inputs(a, "subfile,,start,0,end,6,,:file:" + b.native()), paths,
      core::new_cancel_flag());
  // The result has two layers: the outer one holds an error or success, the inner one is empty
  // when the run needs no staging.
  ASSERT_TRUE(staged.has_value()) << core::error_text(staged.error());
  ASSERT_TRUE(staged->has_value());
  const std::filesystem::path folder = (*staged)->folder.path();
  EXPECT_EQ(folder.parent_path(), dir_ / "tmp");
  EXPECT_TRUE(folder.filename().native().starts_with(".quorvanta-media-"));
  // Six characters follow the prefix, and the folder is open to its owner only.
  EXPECT_EQ(folder.filename().native().size(), std::string(".quorvanta-media-").size() + 6);
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  const auto& args = (*staged)->arguments;
  // Copies are numbered in the order of the inputs. Only the path inside a URL is replaced, so the
  // subfile range stays in force, and the output argument is left alone.
  EXPECT_EQ(args[1].value, "file:" + (folder / "input-0").native());
  EXPECT_EQ(args[3].value, "subfile,,start,0,end,6,,:file:" + (folder / "input-1").native());
  EXPECT_EQ(args[6].value, "/out.wav");
  EXPECT_EQ(quorvanta::testing::read_file(folder / "input-0"), "first input");
  // The whole file is copied, beyond the 6 pinned bytes; the range in the URL is what keeps the
  // run to them.
  EXPECT_EQ(quorvanta::testing::read_file(folder / "input-1"), "second input, pinned short");
  // Letting go of the result removes the folder with its copies, so it must be held as long as the
  // run reads them. `args` refers into it and can't be used from here on.
  staged->reset();
  EXPECT_TRUE(temporary().empty());
}

TEST_F(Staging, CopiesLargeInputsAcrossFileSystems) {
  // A temporary folder on another file system (tmpfs) makes the kernel
  // refuse the in-kernel copy on recent kernels: the plain copy takes over.
  std::optional<quorvanta::testing::TempDir> shm;
  std::optional<testing::ScopedTmpdir> on_shm;
  if (std::filesystem::is_directory("/dev/shm")) {
    const testing::ScopedTmpdir for_the_folder("/dev/shm");
    shm.emplace();
    on_shm.emplace(shm->path());
  }
  std::string bytes(300000, '\0');
  // The term i * 31 repeats every 256 bytes, so i / 977 shifts the pattern as it goes on. A copy
  // that lost or repeated a block of 4096 bytes would otherwise look right.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
  const auto a = dir_.write("a.wav", bytes);
  const auto b = dir_.write("b.wav", "b");
  // The bound equals the file size, which is still allowed.
  const std::vector<MediaPathBound> paths = {{a, bytes.size()}, {b, 1}};
  auto staged = stage_media_inputs(test_input(), two_inputs(a, "file:" + b.native()), paths,
                                   core::new_cancel_flag());
  ASSERT_TRUE(staged.has_value()) << core::error_text(staged.error());
  ASSERT_TRUE(staged->has_value());
  EXPECT_EQ(quorvanta::testing::read_file((*staged)->folder.path() / "input-0"), bytes);
  const std::vector<MediaPathBound> unbounded = {{a, UINT64_MAX}, {b, 1}};
  auto whole = stage_media_inputs(test_input(), two_inputs(a, "file:" + b.native()), unbounded,
                                  core::new_cancel_flag());
  ASSERT_TRUE(whole.has_value() && whole->has_value());
  EXPECT_EQ(quorvanta::testing::read_file((*whole)->folder.path() / "input-0"), bytes);
  // One byte below the size. The refusal comes when the input is opened, with another detail than
  // a file that grows during the copy.
  const std::vector<MediaPathBound> tight = {{a, bytes.size() - 1}, {b, 1}};
  auto over = stage_media_inputs(test_input(), two_inputs(a, "file:" + b.native()), tight,
                                 core::new_cancel_flag());
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().detail, "opened media input exceeds file or byte bound");
}

// A run with one input gets success with an empty inner value: the caller's arguments stay valid
// as they are, and no folder is made.
TEST_F(Staging, SingleInputIsNotStaged) {
  const auto a = dir_.write("a.wav", "x");
  const ArgumentList args = {core::text_arg("-i"), core::text_arg("file:" + a.native())};
  const std::vector<MediaPathBound> paths = {{a, 100}};
  auto staged = stage_media_inputs(test_input(), args, paths, core::new_cancel_flag());
  ASSERT_TRUE(staged.has_value());
  EXPECT_FALSE(staged->has_value());
  EXPECT_TRUE(temporary().empty());
}

TEST_F(Staging, PrivateStagedFileIsReadWhereItLies) {
  const auto a = dir_.write("a.wav", "x");
  std::filesystem::create_directory(dir_ / "bleep");
  const auto pcm = dir_.write("bleep/edited.pcm", "pcm");
  // Marks the "bleep" folder as the run's own. An input inside it keeps its URL and gets no copy,
  // while the other input is still staged.
  const MediaInput input = media_input_with_edited_pcm(test_input(), dir_ / "bleep");
  const std::vector<MediaPathBound> paths = {{a, 100}, {pcm, 100}};
  auto staged = stage_media_inputs(input, two_inputs(a, "file:" + pcm.native()), paths,
                                   core::new_cancel_flag());
  ASSERT_TRUE(staged.has_value() && staged->has_value());
  EXPECT_EQ((*staged)->arguments[3].value, "file:" + pcm.native());
  EXPECT_FALSE(std::filesystem::exists((*staged)->folder.path() / "input-1"));
}

TEST_F(Staging, UnlistedInputIsRefusedBeforeAnythingIsCopied) {
  const auto a = dir_.write("a.wav", "x");
  const std::vector<MediaPathBound> paths = {{a, 100}};
  const MediaInput input = test_input();
  // The second URL names a file that is not among the listed paths.
  auto staged = stage_media_inputs(input, two_inputs(a, "file:/etc/passwd"), paths,
                                   core::new_cancel_flag());
  ASSERT_FALSE(staged.has_value());
  EXPECT_EQ(staged.error().kind, core::ErrorKind::InvalidOptions);
  EXPECT_EQ(staged.error().operation, "stage media inputs");
  EXPECT_EQ(staged.error().detail, "unrecognized media input");
  // The error carries the listed input, not the path that was refused.
  EXPECT_EQ(staged.error().path, a);
  EXPECT_TRUE(temporary().empty());
  // The first input was fine, yet not even it was opened: the arguments are checked as a whole
  // before any descriptor is taken.
  EXPECT_TRUE(input.table->descriptors.empty());
}

// Appends to the file after the next statx of a descriptor: the file grows
// after its size was checked, while it is copied.
class GrowAfterCheck : public platform::Syscalls {
 public:
  explicit GrowAfterCheck(std::filesystem::path path) : path_(std::move(path)) {}
  // The real call goes first, so the caller sees the old size and its check passes. AT_EMPTY_PATH
  // marks a question about a descriptor rather than a path, and grown_ keeps this to a single
  // append.
  int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) override {
    const int result = Syscalls::statx(dirfd, path, flags, mask, out);
    if (!grown_ && (flags & AT_EMPTY_PATH) != 0) {
      grown_ = true;
      std::ofstream(path_, std::ios::app) << std::string(200000, 'g');
    }
    return result;
  }

 private:
  std::filesystem::path path_;
  bool grown_ = false;
};

TEST_F(Staging, InputGrowingWhileCopiedIsRefused) {
  const auto a = dir_.write("a.wav", std::string(100000, 'a'));
  const auto b = dir_.write("b.wav", "b");
  const MediaInput input = test_input();
  // Opening checks the size as well. Pinning before the table is installed leaves the growth to a
  // later check, the one made for the copy.
  ASSERT_TRUE(open_media_input(input, a, 100000).has_value());  // pinned before the copy
  const std::vector<MediaPathBound> paths = {{a, 100000}, {b, 100}};
  // Declared before `installed`, so it outlives the time in which system calls pass through it.
  GrowAfterCheck table(a);
  platform::ScopedSyscalls installed(table);
  auto staged = stage_media_inputs(input, two_inputs(a, "file:" + b.native()), paths,
                                   core::new_cancel_flag());
  ASSERT_FALSE(staged.has_value());
  EXPECT_EQ(staged.error().kind, core::ErrorKind::LimitsExceeded);
  // The file has 300000 bytes by now against a bound of 100000. The copy must count what it reads
  // instead of relying on the size it was told, and the unfinished folder is removed.
  EXPECT_EQ(staged.error().detail, "media input exceeds byte bound");
  EXPECT_TRUE(temporary().empty());
}

TEST_F(Staging, CancellationAndDeadlineStopTheCopy) {
  const auto a = dir_.write("a.wav", "a");
  const auto b = dir_.write("b.wav", "b");
  const std::vector<MediaPathBound> paths = {{a, 100}, {b, 100}};
  const core::CancelFlag cancelled = core::new_cancel_flag();
  // Requested before the call, so the outcome does not depend on timing.
  core::request_cancel(cancelled);
  auto stopped = stage_media_inputs(test_input(), two_inputs(a, "file:" + b.native()), paths,
                                    cancelled);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(stopped.error().operation, "stage media input");
  EXPECT_EQ(stopped.error().detail, "cancellation requested");

  // One second in the past: the deadline has gone before staging starts. It counts as an exceeded
  // limit, not as a cancellation.
  const MediaInput late = test_input("/usr/bin/ffmpeg", std::chrono::seconds(-1));
  auto expired = stage_media_inputs(late, two_inputs(a, "file:" + b.native()), paths,
                                    core::new_cancel_flag());
  ASSERT_FALSE(expired.has_value());
  EXPECT_EQ(expired.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(expired.error().detail, "media job deadline exceeded");
  // Covers both attempts, since neither may leave a folder behind.
  EXPECT_TRUE(temporary().empty());
}

}  // namespace
}  // namespace quorvanta::engines::media
