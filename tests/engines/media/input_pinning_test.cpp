// Pinning media inputs: one open per path, duplicates at offset 0, refusals
// of links and swapped files, bounds, and the intake record check.
#include "engines/media/input_pinning.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "core/intake/intake.h"
#include "engines/media/opened_input.h"
#include "platform/files/syscalls.h"
#include "tests/engines/media/media_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::media {
namespace {

using testing::read_rest;
using testing::test_input;

// Every test gets a fresh fixture object and so a temporary directory of its own. Renames and
// links made by one test cannot reach another. Pins are not kept here but in the MediaInput that a
// test creates, which is why tests that need an unpinned state call test_input() again.
class InputPinning : public ::testing::Test {
 protected:
  quorvanta::testing::TempDir dir_;
};

TEST_F(InputPinning, SamePathGivesTwoDescriptorsAtTheStart) {
  const auto path = dir_.write("a.wav", "RIFF-original");
  const MediaInput input = test_input();
  auto first = open_media_input(input, path, 100);
  ASSERT_TRUE(first.has_value()) << core::error_text(first.error());
  EXPECT_EQ(read_rest(first->get()), "RIFF-original");
  // The same input is passed again, so this open finds the path already pinned by the first call.
  auto second = open_media_input(input, path, 100);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(first->get(), second->get());
  // Numbers 0 to 2 belong to the standard streams, so a duplicate must land above them.
  EXPECT_GE(second->get(), 3);
  // Reading moved the first descriptor to offset 13, the length of "RIFF-original". It stands at 0
  // again although only the second open came in between, so the two share one file offset and the
  // second open rewound it. Descriptors of one pin therefore cannot be read independently at the
  // same time.
  EXPECT_EQ(::lseek(first->get(), 0, SEEK_CUR), 0);
  EXPECT_EQ(::lseek(second->get(), 0, SEEK_CUR), 0);
  // Close-on-exec belongs to a descriptor and not to the open file behind it, so it has to be set
  // on each duplicate.
  EXPECT_TRUE(::fcntl(second->get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(read_rest(second->get()), "RIFF-original");
}

TEST_F(InputPinning, ReplacedFileIsStillReadAsPinnedByEveryClone) {
  const auto path = dir_.write("a.wav", "original");
  const MediaInput input = test_input();
  // The result is dropped at once. What the later open relies on is the pin left in the input, not
  // this descriptor.
  ASSERT_TRUE(open_media_input(input, path, 100).has_value());
  const auto other = dir_.write("b.wav", "replacement");
  // A rename only changes which file the name leads to. The first file loses its name but stays
  // readable as long as a descriptor refers to it.
  std::filesystem::rename(other, path);
  // The clone is made after the rename, so it can know the first file only through the pin it
  // takes over from the input.
  const MediaInput clone = clone_media_input(input);
  auto again = open_media_input(clone, path, 100);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(read_rest(again->get()), "original");
  // A context of its own pins the present file.
  auto fresh = open_media_input(test_input(), path, 100);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(read_rest(fresh->get()), "replacement");
}

TEST_F(InputPinning, SymbolicLinkIsRefused) {
  const auto target = dir_.write("a.wav", "x");
  const auto link = dir_ / "link.wav";
  std::filesystem::create_symlink(target, link);
  // The link's target is a regular file of one byte, well within the bound, so the refusal can
  // only be due to the link itself.
  auto opened = open_media_input(test_input(), link, 100);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, core::ErrorKind::UnsupportedInput);
  EXPECT_EQ(opened.error().operation, "open media input");
  EXPECT_EQ(opened.error().detail, "media input must be a regular file");
  EXPECT_EQ(opened.error().path, link);
}

TEST_F(InputPinning, MissingFileIsAnIoErrorOfTheInspection) {
  auto opened = open_media_input(test_input(), dir_ / "none.wav", 100);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, core::ErrorKind::NotFound);
  // A missing file already fails in the inspection that precedes the open, hence another operation
  // than for a symbolic link.
  EXPECT_EQ(opened.error().operation, "inspect media input");
}

// Renames another file over `name` just before it is opened for reading.
class SwapBeforeOpen : public platform::Syscalls {
 public:
  SwapBeforeOpen(std::filesystem::path from, std::filesystem::path to)
      : from_(std::move(from)), to_(std::move(to)) {}
  // Directory opens pass through untouched. The comparison uses the last path component because
  // the file is expected to be opened relative to its directory: for a target ending in "a.wav",
  // only a call with exactly "a.wav" triggers the swap.
  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    if (!swapped_ && (flags & O_DIRECTORY) == 0 && to_.filename() == path) {
      // The swap happens once. A second rename would throw, since the source name is gone after
      // the first.
      swapped_ = true;
      std::filesystem::rename(from_, to_);
    }
    // The real open runs after the swap and so returns the new file, while the caller still holds
    // what it learned about the old one.
    return Syscalls::openat(dirfd, path, flags, mode);
  }

 private:
  std::filesystem::path from_, to_;
  bool swapped_ = false;
};

TEST_F(InputPinning, FileSwappedBetweenInspectionAndOpenIsRefused) {
  const auto path = dir_.write("a.wav", "first");
  const auto other = dir_.write("b.wav", "second");
  const MediaInput input = test_input();
  {
    // Declared before the object that installs it, so that it is destroyed after it. The block
    // ends before the last open, which must run without the swap.
    SwapBeforeOpen table(other, path);
    platform::ScopedSyscalls installed(table);
    auto opened = open_media_input(input, path, 100);
    ASSERT_FALSE(opened.has_value());
    // "second" is only 6 bytes long, far below the bound of 100, so this refusal comes from the
    // change of file and not from its size.
    EXPECT_EQ(opened.error().kind, core::ErrorKind::SourceChanged);
    EXPECT_EQ(opened.error().operation, "pin media input");
    EXPECT_EQ(opened.error().detail, "source changed while opening");
  }
  // Nothing was pinned: the next open takes the file that is there now.
  auto opened = open_media_input(input, path, 100);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(read_rest(opened->get()), "second");
}

TEST_F(InputPinning, PinnedFileGrownPastItsBoundIsRefused) {
  const auto path = dir_.write("a.wav", std::string(10, 'a'));
  const MediaInput input = test_input();
  ASSERT_TRUE(open_media_input(input, path, 10).has_value());
  // Appending keeps the same file, so the pinned descriptor sees the new size of 11 bytes. The
  // temporary stream closes at the end of the statement, which flushes the byte before the next
  // open checks the size.
  std::ofstream(path, std::ios::app) << "b";
  auto opened = open_media_input(input, path, 10);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(opened.error().operation, "check media resource limits");
  EXPECT_EQ(opened.error().detail, "opened media input exceeds file or byte bound");
  // The bound belongs to the call, not to the pin: 11 bytes pass with a bound of 11, and the
  // refusal before has not spoiled the input.
  EXPECT_TRUE(open_media_input(input, path, 11).has_value());
}

TEST_F(InputPinning, FileLargerThanItsBoundOnFirstOpenIsNotPinned) {
  const auto path = dir_.write("a.wav", std::string(10, 'a'));
  const MediaInput input = test_input();
  ASSERT_FALSE(open_media_input(input, path, 9).has_value());
  // The failed result alone would not show whether a descriptor was kept, so the table itself is
  // checked.
  EXPECT_TRUE(input.table->descriptors.empty());
}

TEST_F(InputPinning, WalkContextCarriesTheJobBounds) {
  const auto path = dir_.write("a.mp4", "ftyp");
  const MediaInput input = test_input();
  const core::CancelFlag cancel = core::new_cancel_flag();
  // The context joins values from two sources: the deadline comes from the input, the cancel flag
  // from the argument.
  auto context = open_pinned_media_input(input, path, cancel, 100);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(read_rest(context->descriptor.get()), "ftyp");
  EXPECT_EQ(context->path, path);
  EXPECT_EQ(context->deadline, input.deadline);
  EXPECT_EQ(context->cancel, cancel);
  EXPECT_EQ(context->max_entries, 4u);
  EXPECT_EQ(context->max_depth, 8u);
}

// Runs a real intake, so the record carries the identities of the file and its parent as they are
// on disk. The record is returned by value because the pinned inputs it is found in end with this
// function.
core::IntakeRecord intake_of(const std::filesystem::path& path) {
  core::PinnedInputs inputs = core::new_pinned_inputs_default();
  const auto id = core::inspect_input(inputs, path.native(), core::IntakeMode::Lenient);
  EXPECT_TRUE(id.has_value()) << core::error_text(id.error());
  return *core::find_pinned_input(inputs, *id);
}

TEST_F(InputPinning, SelectedSourceMustMatchItsIntakeRecord) {
  const auto path = dir_.write("a.wav", "x");
  const core::IntakeRecord record = intake_of(path);
  // The unaltered record must pass first. Only then do the refusals below prove anything about the
  // one field each copy changes.
  EXPECT_TRUE(pin_media_input(test_input(), record).has_value());

  core::IntakeRecord other_file = record;
  other_file.identity.file_id += 1;
  core::IntakeRecord other_parent = record;
  other_parent.parent_identity->file_id += 1;
  core::IntakeRecord no_parent = record;
  // An absent parent identity counts as a changed parent; it does not switch the parent check off.
  no_parent.parent_identity.reset();
  struct Case {
    const core::IntakeRecord* record;
    const char* detail;
  };
  for (const Case c : {Case{&other_file, "source changed since intake"},
                       Case{&other_parent, "source parent changed since intake"},
                       Case{&no_parent, "source parent changed since intake"}}) {
    // A new input for each case keeps a pin from an earlier case out of the result.
    const MediaInput input = test_input();
    auto pinned = pin_media_input(input, *c.record);
    ASSERT_FALSE(pinned.has_value()) << c.detail;
    EXPECT_EQ(pinned.error().kind, core::ErrorKind::SourceChanged);
    EXPECT_EQ(pinned.error().operation, "pin media input");
    EXPECT_EQ(pinned.error().detail, c.detail);
  }
}

TEST_F(InputPinning, FileReplacedSinceIntakeIsRefused) {
  const auto path = dir_.write("a.wav", "x");
  const core::IntakeRecord record = intake_of(path);
  // The new file has the same name, directory and length of one byte, so neither path nor size can
  // tell it from the old one.
  std::filesystem::rename(dir_.write("b.wav", "y"), path);
  auto pinned = pin_media_input(test_input(), record);
  ASSERT_FALSE(pinned.has_value());
  EXPECT_EQ(pinned.error().detail, "source changed since intake");
}

TEST_F(InputPinning, MediaFileBoundIsInclusive) {
  const auto path = dir_.write("out.mp4", std::string(100, 'x'));
  EXPECT_TRUE(inspect_media_file(path, 100).has_value());
  const auto over = inspect_media_file(path, 99);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(over.error().detail, "media file exceeds byte bound");
  // A directory's own size may well exceed 100 bytes. The expected kind requires the file type to
  // decide here, not the bound.
  const auto folder = inspect_media_file(dir_.path(), 100);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, core::ErrorKind::UnsupportedInput);
  EXPECT_EQ(folder.error().operation, "inspect media file");
  EXPECT_EQ(folder.error().detail, "media input must be a regular file");
}

std::vector<std::string> texts(const ArgumentList& args) {
  std::vector<std::string> values;
  for (const auto& arg : args) values.push_back(arg.value);
  return values;
}

ArgumentList args_of(std::initializer_list<const char*> values) {
  ArgumentList args;
  for (const char* value : values) args.push_back(core::text_arg(value));
  return args;
}

TEST_F(InputPinning, SingleInputIsReadFromThePinnedDescriptor) {
  const auto path = dir_.write("a.wav", "pinned bytes");
  const std::string url = "file:" + path.native();
  const ArgumentList args =
      args_of({"-protocol_whitelist", "file,pipe", "-f", "wav", "-i", url.c_str(), "-f", "null", "-"});
  // The two settings act independently. The fd protocol replaces "file:/proc/self/fd/0" with
  // "fd:", and "file" with "fd" in the whitelist. A pinned length wraps the URL in a subfile
  // window and appends "subfile" to the whitelist.
  struct Case {
    bool fd_protocol;
    std::optional<std::uint64_t> pinned;
    const char* expected_url;
    const char* expected_whitelist;
  };
  for (const Case c :
       {Case{false, std::nullopt, "file:/proc/self/fd/0", "file,pipe"},
        Case{false, 5u, "subfile,,start,0,end,5,,:file:/proc/self/fd/0", "file,pipe,subfile"},
        Case{true, std::nullopt, "fd:", "fd,pipe"},
        Case{true, 5u, "subfile,,start,0,end,5,,:fd:", "fd,pipe,subfile"}}) {
    MediaInput input = media_input_set_override(test_input(), path, c.pinned);
    input.fd_protocol = c.fd_protocol;
    ArgumentList given = args;
    // Index 5 is the value after "-i". With a pinned length the caller's URL already carries the
    // window, and it must do so to match the inspected file.
    if (c.pinned) given[5] = core::text_arg("subfile,,start,0,end,5,,:" + url);
    auto prepared = prepare_opened_input(input, given, path, 100);
    ASSERT_TRUE(prepared.has_value()) << core::error_text(prepared.error());
    ASSERT_TRUE(prepared->has_value());
    EXPECT_EQ(texts((*prepared)->arguments),
              (std::vector<std::string>{"-protocol_whitelist", c.expected_whitelist, "-f", "wav",
                                        "-i", c.expected_url, "-f", "null", "-"}));
    // The window limits only what is read through the URL, here "pinne". The descriptor itself
    // still yields all 12 bytes from the start.
    EXPECT_EQ(read_rest((*prepared)->standard_input.get()), "pinned bytes");
  }
}

TEST_F(InputPinning, OtherInputsAreLeftOrRefused) {
  const auto path = dir_.write("a.wav", "x");
  const std::string url = "file:" + path.native();
  const MediaInput input = test_input();
  // Generated input, two inputs, no input: nothing to prepare.
  for (const ArgumentList& args :
       {args_of({"-f", "lavfi", "-i", "sine=d=1", "-f", "null", "-"}),
        args_of({"-i", url.c_str(), "-i", url.c_str(), "-"}), args_of({"-version"})}) {
    auto prepared = prepare_opened_input(input, args, path, 100);
    ASSERT_TRUE(prepared.has_value());
    // Success with an empty optional is not an error: the arguments are acceptable, but there is
    // no single file input to open.
    EXPECT_FALSE(prepared->has_value());
  }
  // A path the run does not list first, or no listed path at all.
  for (const auto& [args, listed] :
       {std::pair{args_of({"-f", "wav", "-i", "file:/etc/passwd", "-"}), path},
        std::pair{args_of({"-f", "wav", "-i", url.c_str(), "-"}), std::filesystem::path()}}) {
    auto prepared = prepare_opened_input(input, args, listed, 100);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().kind, core::ErrorKind::InvalidOptions);
    EXPECT_EQ(prepared.error().operation, "prepare opened media input");
    EXPECT_EQ(prepared.error().detail, "input arguments do not match the inspected media file");
  }
  // None of the five calls may leave a pin, not even the refused ones, though the file exists and
  // fits the bound.
  EXPECT_TRUE(input.table->descriptors.empty());
}

}  // namespace
}  // namespace quorvanta::engines::media
