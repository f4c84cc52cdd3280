/*
 * Stages real files and folders, wraps them in the alternatives of EngineOutput and checks which
 * error validation returns, or that it passes. Fake validators decide a file's fate from its
 * content, while replaced system calls record flushes or make them fail. The fixture's record,
 * plan and limits say what is expected and reach the validation through context(), so tests set
 * them up before staging. The descriptor limit and the registered image checks outlive a single
 * call, so tests that change them put them back. Folder tests also depend on ownership: a staged
 * folder moved into an output is removed when that output is dropped.
 */
#include "core/output/validation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "core/output/image_output_checks.h"
#include "core/output/staged_writeback.h"
#include "platform/files/syscalls.h"
#include "tests/core/output/output_fixture.h"

namespace quorvanta::core {
namespace {

using testing::expect_error;

// Expected detail when an output's alternative or format does not suit the record or the input,
// such as a jpg where png is wanted, or a tree where flat files are wanted.
constexpr std::string_view kShape = "engine output disagrees with catalog shape/format";

// The padding makes text order equal number order up to 99, so a list built by counting is already
// sorted. Without it "f10.png" would sort before "f2.png" and comparisons with sorted flush lists
// would fail.
std::string fmt_name(int i) { return (i < 10 ? "f0" : "f") + std::to_string(i) + ".png"; }

// Accepts a file whose content is "ok", reporting the given fractions.
class ContentValidator : public FileValidator {
 public:
  explicit ContentValidator(std::vector<double> fractions = {})
      : fractions_(std::move(fractions)) {}
  Result<void> validate(int fd, const std::filesystem::path& path, const IntakeLimits&,
                        const ValidationProgress& progress) const override {
    // Fractions go out before the content is looked at, so a file that then fails has still
    // reported progress. They are passed on unchecked, which lets a test send NaN or values above
    // 1.
    for (double x : fractions_) {
      if (progress) progress(x);
    }
    // The buffer is larger than the accepted content so that longer files are noticed: "okay"
    // gives n = 4 and fails. An empty file gives 0 and a read error -1, which fail the same way.
    // Reading at offset 0 makes the descriptor's current position irrelevant.
    char buffer[8] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n != 2 || std::string_view(buffer, 2) != "ok") {
      return std::unexpected(
          error_new(ErrorKind::ValidationFailed, "validate test output", path, "bad content"));
    }
    return {};
  }

 private:
  std::vector<double> fractions_;
};

// Image checks that read "WxH" from a file and remember what they were asked.
class FakeImageChecks : public ImageOutputChecks {
 public:
  Result<std::pair<std::uint32_t, std::uint32_t>> read_dimensions(
      int, std::string_view, const IntakeLimits&) const override {
    if (header_error)
      return std::unexpected(error_new(ErrorKind::DecodeFailed, "decode", "", "bad header"));
    // The size is fixed and the file is not read, so 7x9 in a later check shows that the
    // dimensions came from this call and not from the validator's own fields.
    return std::pair<std::uint32_t, std::uint32_t>{7, 9};
  }
  Result<void> validate_output_image(int, const std::filesystem::path&, std::string_view format,
                                     std::uint32_t width, std::uint32_t height,
                                     const IntakeLimits&) const override {
    // Holds the latest request only, for example "png 7x9"; a second call overwrites it. The
    // member is mutable because the interface makes this method const.
    checked = std::string(format) + " " + std::to_string(width) + "x" + std::to_string(height);
    return {};
  }
  bool header_error = false;
  mutable std::string checked;
};

class ValidationTest : public testing::OutputFixture {
 public:
  // Tests rely on this input being plan_.inputs[0]: they point symlinks at its path and change its
  // format.
  ValidationTest() { add_input("photo.jpg"); }

  // Stages a file, writes the contents through its open descriptor and swaps the validator for the
  // content check, so that "ok" passes under whatever format is named. The result owns the staged
  // file and has to outlive the use of its path.
  StagedFile staged_file(std::string_view format, std::string_view contents = "ok") {
    auto staged = stage_output_file(context(), format);
    EXPECT_TRUE(staged);
    EXPECT_EQ(::write(staged->file.fd(), contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    staged->validator = CustomValidator{validator_};
    return std::move(*staged);
  }

  StagedOutputs staged_folder() { return std::move(*stage_output_directory(context())); }

  // Validates `output` with `table`'s flushes and the descriptor limit at
  // `lowered` (back at `saved` afterwards).
  Result<void> validate_flushed_by(platform::Syscalls& table, EngineOutput& output,
                                   const struct rlimit& lowered, const struct rlimit& saved) {
    // The table is active for this call only. Staging done by the caller beforehand is therefore
    // not recorded or made to fail.
    platform::ScopedSyscalls scoped(table);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The result is held in a local so that the limit is restored on failure as well as on
    // success. Callers derive `lowered` from `saved` by changing the soft limit alone, and a
    // process may raise that back up to its hard limit without privileges.
    Result<void> validated = validate_engine_output(output, context());
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    return validated;
  }

  // Registers and writes one file of a staged folder.
  void add_file(StagedOutputs& outputs, const std::string& relative,
                std::string_view contents = "ok", OutputValidator validator = {}) {
    // A validator left out, or given as BuiltInValidator, becomes the content check, so this
    // helper cannot register a file for the image checks. Tests that need those call the
    // validation functions directly.
    if (std::holds_alternative<BuiltInValidator>(validator))
      validator = CustomValidator{validator_};
    // Registration comes first because it yields the path to write to. A failed assertion leaves
    // only this helper; the calling test runs on.
    auto target = validate_staged_manifest(outputs, relative, "png", validator);
    ASSERT_TRUE(target) << error_text(target.error());
    std::filesystem::create_directories(target->parent_path());
    // Opening truncates a file that is already there and keeps its directory entry. A test that
    // lists the folder first and registers the names afterwards relies on this.
    std::ofstream(*target, std::ios::binary) << contents;
  }

  std::shared_ptr<const FileValidator> validator_ = std::make_shared<ContentValidator>();
};

TEST_F(ValidationTest, StagedFileMustMatchTheCatalogFormat) {
  // The content is "ok", which the validator would accept, so the refusal can only come from the
  // format.
  EngineOutput jpg = StagedFileOutput{NoDetails{}, staged_file("jpg")};
  expect_error(validate_engine_output(jpg, context()), ErrorKind::ValidationFailed,
               "validate staged output", kShape);
  EngineOutput png = StagedFileOutput{NoDetails{}, staged_file("png")};
  EXPECT_TRUE(validate_engine_output(png, context()));
  // The format fits here, so validation reaches the validator, whose own operation and detail come
  // back instead of the general "validate staged output".
  EngineOutput bad = StagedFileOutput{NoDetails{}, staged_file("png", "no")};
  expect_error(validate_engine_output(bad, context()), ErrorKind::ValidationFailed,
               "validate test output", "bad content");
}

TEST_F(ValidationTest, StagedFileOutsideTheDestinationIsRefused) {
  std::filesystem::create_directory(dir_ / "sub");
  // The file sits one level below the destination and nothing is written to it. Were the place not
  // checked first, the content check would fail it with "bad content", so the expected detail also
  // proves the order.
  auto staged = create_staged_temp_file(dir_ / "sub", 0600);
  ASSERT_TRUE(staged);
  EngineOutput output = StagedFileOutput{
      NoDetails{}, StagedFile{CustomValidator{validator_}, std::move(*staged), "png"}};
  expect_error(validate_engine_output(output, context()), ErrorKind::ValidationFailed,
               "validate staged output", "staging outside destination");
}

TEST_F(ValidationTest, PerFileChecks) {
  OutputLimits limits{IntakeLimits{}, EngineLimits{}};
  StagedFile link = staged_file("png");
  ::unlink(link.file.path().c_str());
  // The link takes the place of the staged file and leads to an existing input. A check that
  // followed links would see a regular file there, so the refusal depends on looking at the entry
  // itself.
  std::filesystem::create_symlink(plan_.inputs[0].path, link.file.path());
  expect_error(validate_staged_file(link.file.path(), "png", link.validator, limits, {}),
               ErrorKind::ValidationFailed, "validate staged output",
               "output must be a regular file, never a symlink");

  StagedFile tiff = staged_file("tiff");
  expect_error(validate_staged_file(tiff.file.path(), "tiff", BuiltInValidator{}, limits, {}),
               ErrorKind::ValidationFailed, "validate staged output",
               "no output decoder registered");

  // The file holds 2 bytes, one more than now allowed. The custom validator is passed so that the
  // missing tiff decoder cannot be the reason for the failure.
  limits.engine.max_output_bytes = 1;
  expect_error(validate_staged_file(tiff.file.path(), "tiff", tiff.validator, limits, {}),
               ErrorKind::LimitsExceeded, "check staged output limits",
               "output byte limit exceeded");

  auto missing = validate_staged_file(dir_ / "missing", "png", tiff.validator, limits, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().operation, "inspect staged file");
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

// fsync fails with the given errors in turn, then succeeds.
class FailingSync : public platform::Syscalls {
 public:
  explicit FailingSync(std::vector<int> errors) : errors_(std::move(errors)) {}
  int fsync(int fd) override {
    // Uses up one listed error per call and reports it as fsync does, with -1 and errno. With
    // {EINTR, EINTR} the third call is the first to reach the real fsync.
    if (calls_ < errors_.size()) {
      errno = errors_[calls_++];
      return -1;
    }
    return platform::Syscalls::fsync(fd);
  }

 private:
  std::vector<int> errors_;
  std::size_t calls_ = 0;
};

// The flush runs beside the read-back; its failure is the result whatever
// the read-back found, and an interrupted flush is repeated.
TEST_F(ValidationTest, TheSyncBesideTheReadBackDecidesFirst) {
  struct Case {
    std::vector<int> sync_errors;
    std::string_view contents;
    std::string_view operation;  // empty: passes
  };
  // The second row has both a failing flush and bad content, and the flush must win. In the last
  // row the interrupted flush succeeds when repeated, which leaves the content failure to be
  // reported.
  const std::vector<Case> cases = {
      {{EIO}, "ok", "sync staged file"},
      {{EIO}, "no", "sync staged file"},
      {{EINTR, EINTR}, "ok", ""},
      {{EINTR}, "no", "validate test output"},
  };
  const OutputLimits limits{IntakeLimits{}, EngineLimits{}};
  for (const Case& c : cases) {
    // Staged before the table is installed, so that the listed errors are left for the flush made
    // by validation and not used up while the file is created.
    StagedFile staged = staged_file("png", c.contents);
    FailingSync table(c.sync_errors);
    platform::ScopedSyscalls scoped(table);
    auto validated = validate_staged_file(staged.file.path(), "png", staged.validator, limits, {});
    if (c.operation.empty()) {
      EXPECT_TRUE(validated.has_value()) << error_text(validated.error());
    } else {
      ASSERT_FALSE(validated.has_value());
      EXPECT_EQ(validated.error().operation, c.operation);
    }
  }
}

// Flushes of folder files: records every descriptor flushed (by the file's
// name) and the largest batch, and fails the flush of one named file.
class RecordingBatchSync : public platform::Syscalls {
 public:
  explicit RecordingBatchSync(std::string failing) : failing_(std::move(failing)) {}
  void fsync_each(std::span<const int> fds, std::span<int> errors) override {
    // Batches may arrive from several threads, so the lock covers the whole call, and the
    // accessors take it too and return copies.
    std::lock_guard lock(mutex_);
    largest_batch_ = std::max(largest_batch_, fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Only descriptors are passed in, so the name is looked up through the link that Linux keeps
      // for each open descriptor under /proc/self/fd.
      const std::string name =
          std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fds[i])).filename();
      flushed_.push_back(name);
      // Errors run parallel to the descriptors, with 0 for success, so one failing file leaves its
      // neighbours in the batch successful. Nothing is really flushed to disk.
      errors[i] = name == failing_ ? EIO : 0;
    }
  }
  std::vector<std::string> flushed() {
    std::lock_guard lock(mutex_);
    return flushed_;
  }
  std::size_t largest_batch() {
    std::lock_guard lock(mutex_);
    return largest_batch_;
  }

 private:
  std::string failing_;
  std::mutex mutex_;
  std::vector<std::string> flushed_;
  std::size_t largest_batch_ = 0;
};

// A folder's files are flushed in batches beside the read-backs (the batch
// size follows the descriptor limit, lowered here): every file exactly once,
// and a failed flush decides before its own or any later read-back failure.
TEST_F(ValidationTest, FolderFilesAreFlushedInBatchesAndAFailedFlushDecides) {
  record_.output_kind = OutputKind::FolderTree;
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit lowered = saved;
  lowered.rlim_cur = 200;  // batches of 200 / 8 / 5 = 5 files
  struct Case {
    std::string flush_fails;  // file name, or empty
    std::string bad_content;  // file name, or empty
    std::string operation;    // empty: passes
  };
  // The third case gives one file both faults, which shows that its flush is judged before its
  // read-back. The last one shows that a bad read-back is still reported when the flushes succeed.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f07.png", "", "sync staged file"},
      {"f07.png", "f07.png", "sync staged file"},
      {"", "f07.png", "validate test output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flush_fails + "/" + c.bad_content);
    context_.reset();
    StagedOutputs outputs = staged_folder();
    std::vector<std::string> names;
    // Thirty files need at least six batches of five, so a single flush of everything would break
    // the bound checked below.
    for (int i = 0; i < 30; ++i) {
      names.push_back(fmt_name(i));
      add_file(outputs, "d/" + names.back(), names.back() == c.bad_content ? "no" : "ok");
    }
    EngineOutput output = StagedTreeOutput{std::move(outputs)};
    RecordingBatchSync table(c.flush_fails);
    const Result<void> validated = validate_flushed_by(table, output, lowered, saved);
    std::vector<std::string> flushed = table.flushed();
    EXPECT_LE(table.largest_batch(), 5U);
    if (c.operation.empty()) {
      ASSERT_TRUE(validated.has_value()) << error_text(validated.error());
      // Batches need not follow name order, so the list is sorted first. Comparing whole lists
      // then catches a file that was left out as well as one flushed twice.
      std::sort(flushed.begin(), flushed.end());
      EXPECT_EQ(flushed, names);
      continue;
    }
    ASSERT_FALSE(validated.has_value());
    EXPECT_EQ(validated.error().operation, c.operation);
    // Where both names are set they are the same file, so either one gives the expected path.
    const std::string failed = c.flush_fails.empty() ? c.bad_content : c.flush_fails;
    EXPECT_EQ(validated.error().path.filename(), failed);
    // The failing file itself was flushed, whatever its read-back found.
    EXPECT_NE(std::find(flushed.begin(), flushed.end(), failed), flushed.end());
  }
}

// Files handed over for early writeback (some beyond the lowered bound of
// waiting descriptors) are still flushed and read back by validation, each
// once; a file changed after its hand-over fails on what it holds then, and
// the failed folder is removed with nothing left.
TEST_F(ValidationTest, FilesWrittenBackEarlyAreStillFlushedAndReadBack) {
  record_.output_kind = OutputKind::FolderTree;
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit lowered = saved;
  lowered.rlim_cur = 64;  // at most 64 / 16 = 4 descriptors waiting
  for (const std::string changed : {"", "f13.png"}) {
    SCOPED_TRACE(changed);
    context_.reset();
    StagedOutputs outputs = staged_folder();
    const std::filesystem::path root = outputs.root();
    std::vector<std::string> names;
    {
      // The limit is low only while the object is constructed, so the bound of 4 has to be taken
      // there. The 40 files are then opened under the normal limit, and most of them are added
      // beyond that bound.
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
      StagedWriteback writeback;
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
      for (int i = 0; i < 40; ++i) {
        names.push_back(fmt_name(i));
        add_file(outputs, "d/" + names.back());
        platform::UniqueFd fd(::open((root / "d" / names.back()).c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        // The descriptor is a separate one opened for this hand-over, and ownership moves with it;
        // the staged folder still owns the file itself.
        writeback.add(std::move(fd), 0);
      }
      // Overwrites the file after all hand-overs, while the writeback object still exists. The
      // temporary stream closes at the end of the statement, so "no" is in the file before
      // validation starts.
      if (!changed.empty()) std::ofstream(root / "d" / changed, std::ios::binary) << "no";
    }
    EngineOutput output = StagedTreeOutput{std::move(outputs)};
    RecordingBatchSync table("");
    Result<void> validated;
    {
      platform::ScopedSyscalls scoped(table);
      validated = validate_engine_output(output, context());
    }
    std::vector<std::string> flushed = table.flushed();
    if (changed.empty()) {
      ASSERT_TRUE(validated.has_value()) << error_text(validated.error());
      std::sort(flushed.begin(), flushed.end());
      EXPECT_EQ(flushed, names);
      continue;
    }
    ASSERT_FALSE(validated.has_value());
    EXPECT_EQ(validated.error().operation, "validate test output");
    EXPECT_EQ(validated.error().path.filename(), changed);
    output = ActionOutputs{};  // drops the staged folder
    EXPECT_FALSE(std::filesystem::exists(root));
  }
}

TEST_F(ValidationTest, BuiltInValidatorGoesThroughTheImageChecks) {
  OutputLimits limits{IntakeLimits{}, EngineLimits{}};
  StagedFile png = staged_file("png");
  // With no image checks registered, a built-in validator has to fail; the file must not pass
  // unread.
  expect_error(validate_staged_file(png.file.path(), "png", BuiltInValidator{}, limits, {}),
               ErrorKind::ValidationFailed, "validate output", "image codec is unavailable");
  auto checks = std::make_shared<FakeImageChecks>();
  // The registration reaches validation without being passed as an argument and would last beyond
  // this test, hence the reset to nullptr at the end.
  set_image_output_checks(checks);
  EXPECT_TRUE(validate_staged_file(png.file.path(), "png", BuiltInValidator{}, limits, {}));
  EXPECT_EQ(checks->checked, "png 7x9");
  // With dimensions given in the validator, 3x4 is asked for and not the 7x9 from the header. The
  // call before it had none and used the header's.
  EXPECT_TRUE(
      validate_staged_file(png.file.path(), "png", BuiltInValidator{true, 3, 4}, limits, {}));
  EXPECT_EQ(checks->checked, "png 3x4");
  // The fake fails with DecodeFailed, but the caller must see ValidationFailed under "validate
  // staged output", with the detail text kept.
  checks->header_error = true;
  expect_error(validate_staged_file(png.file.path(), "png", BuiltInValidator{}, limits, {}),
               ErrorKind::ValidationFailed, "validate staged output", "bad header");
  set_image_output_checks(nullptr);
}

TEST_F(ValidationTest, SeveralFilesAreFlatAndRegistered) {
  record_.output_kind = OutputKind::FilesInFolder;
  struct Case {
    std::string name;
    std::function<void(ValidationTest&, StagedOutputs&)> build;
    std::string detail;
  };
  // Each case builds one fault in a fresh folder. The names label the trace output; the details
  // tell the faults apart, since kind and operation are the same for all of them.
  const std::vector<Case> cases{
      {"folder",
       [](ValidationTest& t, StagedOutputs& o) {
         std::filesystem::create_directory(o.root() / "d");
         t.add_file(o, "x.png");
       },
       "symlink, special file or unexpected directory in output"},
      {"nested", [](ValidationTest& t, StagedOutputs& o) { t.add_file(o, "pages/p1.png"); },
       "entry disagrees with folder shape/format"},
      {"unregistered",
       [](ValidationTest&, StagedOutputs& o) { std::ofstream(o.root() / "stray.png") << "ok"; },
       "unregistered output file"},
      {"missing",
       [](ValidationTest&, StagedOutputs& o) {
         // Registers a name without writing the file, so the manifest has an entry that the walk
         // cannot find.
         ASSERT_TRUE(validate_staged_manifest(o, "never.png", "png", BuiltInValidator{}));
       },
       "manifest file missing from staging"},
      {"symlink",
       [this](ValidationTest&, StagedOutputs& o) {
         std::filesystem::create_symlink(plan_.inputs[0].path, o.root() / "l.png");
       },
       "symlink, special file or unexpected directory in output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StagedOutputs outputs = staged_folder();
    c.build(*this, outputs);
    EngineOutput output = StagedFilesOutput{std::move(outputs)};
    expect_error(validate_engine_output(output, context()), ErrorKind::ValidationFailed,
                 "validate staged output", c.detail);
  }
  {
    // The folder is empty, yet the shape is what gets reported: the record asks for flat files and
    // this output is a tree. The enclosing block drops the folder before the staging area is
    // checked.
    EngineOutput tree = StagedTreeOutput{staged_folder()};
    expect_error(validate_engine_output(tree, context()), ErrorKind::ValidationFailed,
                 "validate staged output", kShape);
  }
  EXPECT_TRUE(staging_entries().empty());
}

// Counts the validations running at once; each waits, up to a few seconds,
// for `wanted` of them to be running together.
class OverlapValidator : public FileValidator {
 public:
  explicit OverlapValidator(std::size_t wanted) : wanted_(wanted) {}
  Result<void> validate(int, const std::filesystem::path&, const IntakeLimits&,
                        const ValidationProgress&) const override {
    std::unique_lock lock(mutex_);
    // Counts itself before waiting, so the peak includes the current call. The peak never falls,
    // which means that once the wanted number has met, later calls pass the wait at once.
    most_ = std::max(most_, ++running_);
    met_.notify_all();
    // The wait gives up the mutex, which lets other validations enter and be counted. If too few
    // ever come, it times out and the test fails on the peak instead of hanging.
    met_.wait_for(lock, std::chrono::seconds(5), [&] { return most_ >= wanted_; });
    --running_;
    return {};
  }
  std::size_t most() const {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  const std::size_t wanted_;
  mutable std::mutex mutex_;
  mutable std::condition_variable met_;
  mutable std::size_t running_ = 0;
  mutable std::size_t most_ = 0;
};

TEST_F(ValidationTest, OutputsSayHowManyOfTheirFilesAreValidatedAtOnce) {
  record_.output_kind = OutputKind::FilesInFolder;
  struct Case {
    std::size_t threads;
    std::size_t most;
  };
  // A thread count of 0 is expected to give four validations at once, and 8 gives eight. Twelve
  // files are more than either number, so a missing upper bound could show as a higher peak.
  for (const Case c : {Case{0, 4}, Case{8, 8}}) {
    SCOPED_TRACE(c.threads);
    auto overlap = std::make_shared<OverlapValidator>(c.most);
    StagedOutputs outputs = staged_folder();
    outputs.validation_threads = c.threads;
    for (int i = 0; i < 12; ++i) add_file(outputs, fmt_name(i), "ok", CustomValidator{overlap});
    EngineOutput output = StagedFilesOutput{std::move(outputs)};
    ASSERT_TRUE(validate_engine_output(output, context()));
    EXPECT_EQ(overlap->most(), c.most);
  }
}

// Files of a folder are validated several at a time, yet the failure
// reported is that of the first file, or the first shape fault, the walk
// meets, as when each file is validated as it is found.
TEST_F(ValidationTest, TheFirstFailureTheWalkMeetsIsTheOneReported) {
  record_.output_kind = OutputKind::FilesInFolder;
  // Round 0 has bad content in f3, f10 and f17 (i % 7 == 3). Round 1 has only an unregistered
  // file. Round 2 has both kinds, with f20 as the bad file, so the directory order decides between
  // them.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    context_.reset();
    StagedOutputs outputs = staged_folder();
    for (int i = 0; i < 24; ++i) {
      const std::string name = "f" + std::to_string(i) + ".png";
      add_file(outputs, name, (round == 0 && i % 7 == 3) || (round == 2 && i == 20) ? "no" : "ok");
    }
    if (round >= 1) std::ofstream(outputs.root() / "stray.png") << "ok";
    // The order the walk meets the names in.
    std::string first_fault;
    {
      // Directory order depends on the file system and cannot be written down in the test. It is
      // read here after the last file is created, and before the folder is moved into the output.
      std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(outputs.root().c_str()), &::closedir);
      ASSERT_TRUE(listing);
      while (const dirent* item = ::readdir(listing.get())) {
        const std::string name = item->d_name;
        const bool bad = (round == 0 && (name == "f3.png" || name == "f10.png" || name == "f17.png")) ||
                         (round == 2 && name == "f20.png");
        if (first_fault.empty() && (bad || name == "stray.png")) first_fault = name;
      }
    }
    EngineOutput output = StagedFilesOutput{std::move(outputs)};
    const auto result = validate_engine_output(output, context());
    ASSERT_FALSE(result.has_value());
    if (first_fault == "stray.png") {
      expect_error(result, ErrorKind::ValidationFailed, "validate staged output", "unregistered output file");
    } else {
      expect_error(result, ErrorKind::ValidationFailed, "validate test output", "bad content");
      EXPECT_EQ(result.error().path.filename(), first_fault);
    }
  }
  EXPECT_TRUE(staging_entries().empty());
}

// Counts the read-backs of each file; a file whose content is not "ok" fails.
class CountingValidator : public FileValidator {
 public:
  Result<void> validate(int fd, const std::filesystem::path& path, const IntakeLimits& limits,
                        const ValidationProgress& progress) const override {
    {
      // The lock covers the counting alone, so the content checks that follow can still run side
      // by side.
      std::lock_guard lock(mutex_);
      ++reads_[path.filename().string()];
    }
    return ContentValidator().validate(fd, path, limits, progress);
  }
  std::map<std::string, int> reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, int> reads_;
};

// Files are validated and flushed while the walk still goes on, never more
// than a share of the descriptor limit (lowered here) ahead of the results
// taken. The outcome is still the walk's: a defect in the file found last,
// or an unregistered file found last, is reported, nothing else fails first,
// and the failed folder leaves nothing behind.
TEST_F(ValidationTest, FilesValidatedDuringTheWalkKeepTheWalksOutcome) {
  record_.output_kind = OutputKind::FilesInFolder;
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit lowered = saved;
  lowered.rlim_cur = 64;  // results held ahead: 64 / 8 = 8
  struct Case {
    std::string name;
    bool last_bad;       // the file the walk finds last has a defect
    bool stray_last;     // the entry the walk finds last is not registered
    std::string detail;  // empty: passes
  };
  const std::vector<Case> cases = {
      {"intact", false, false, ""},
      {"defect found last", true, false, "bad content"},
      {"stray found last", false, true, "unregistered output file"},
      {"defect before a stray", true, true, "bad content"},
  };
  // Far more files than the eight results that may be held ahead, so validation cannot simply
  // queue the whole folder and start afterwards.
  constexpr int kFiles = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_.reset();
    StagedOutputs outputs = staged_folder();
    const std::filesystem::path root = outputs.root();
    // All files are created before any is registered, because the listing decides which one
    // becomes the stray or the bad one. The later add_file calls rewrite them in place.
    for (int i = 0; i < kFiles; ++i)
      std::ofstream(root / ("f" + std::to_string(i) + ".png")) << "ok";
    std::vector<std::string> order;  // as the walk meets the names
    {
      std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(root.c_str()), &::closedir);
      ASSERT_TRUE(listing);
      while (const dirent* item = ::readdir(listing.get())) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") order.push_back(name);
      }
    }
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kFiles));
    // With both faults the stray is the last of the 200 entries, order[199], and the bad file is
    // order[198]. The walk meets the bad file first, so its failure must be the one reported.
    const std::string stray = c.stray_last ? order.back() : "";
    const std::string bad = !c.last_bad    ? ""
                            : c.stray_last ? order[order.size() - 2]
                                           : order.back();
    auto counting = std::make_shared<CountingValidator>();
    std::vector<std::string> registered;
    for (const std::string& name : order) {
      // The stray stays on disk with its "ok" content but is left out of the manifest and of the
      // expected flushes.
      if (name == stray) continue;
      registered.push_back(name);
      add_file(outputs, name, name == bad ? "no" : "ok", CustomValidator{counting});
    }
    EngineOutput output = StagedFilesOutput{std::move(outputs)};
    RecordingBatchSync table("");
    const Result<void> validated = validate_flushed_by(table, output, lowered, saved);
    std::vector<std::string> flushed = table.flushed();
    std::sort(flushed.begin(), flushed.end());
    std::sort(registered.begin(), registered.end());
    // Every registered file was read back and flushed exactly once: all of
    // them come before the fault the walk meets last.
    EXPECT_EQ(flushed, registered);
    const std::map<std::string, int> reads = counting->reads();
    EXPECT_EQ(reads.size(), registered.size());
    for (const auto& [name, count] : reads) EXPECT_EQ(count, 1) << name;
    if (c.detail.empty()) {
      EXPECT_TRUE(validated.has_value()) << error_text(validated.error());
      continue;
    }
    ASSERT_FALSE(validated.has_value());
    EXPECT_EQ(validated.error().detail, c.detail);
    EXPECT_EQ(validated.error().path.filename(), c.last_bad ? bad : stray);
    output = ActionOutputs{};  // drops the staged folder
    EXPECT_FALSE(std::filesystem::exists(root));
  }
  EXPECT_TRUE(staging_entries().empty());
}

TEST_F(ValidationTest, TreeLimits) {
  record_.output_kind = OutputKind::FolderTree;
  limits_.max_output_bytes = 100;
  // Two files of 60 bytes each stay under the limit of 100, but together they make 120. Their
  // content is not "ok", so they need a validator that accepts anything.
  StagedOutputs sized = staged_folder();
  add_file(sized, "a.png", std::string(60, 'x'),
           CustomValidator{std::make_shared<testing::AcceptAll>()});
  add_file(sized, "b.png", std::string(60, 'x'),
           CustomValidator{std::make_shared<testing::AcceptAll>()});
  EngineOutput aggregate = StagedTreeOutput{std::move(sized)};
  expect_error(validate_engine_output(aggregate, context()), ErrorKind::LimitsExceeded,
               "check staged output limits", "aggregate output byte limit exceeded");

  // Directories count as entries: three files plus "d" make 4, one over the limit. The last folder
  // has three files and the directories "d" and "d/e", 5 in all, and fits within 10.
  limits_.max_output_entries = 3;
  context_.reset();
  StagedOutputs many = staged_folder();
  for (const char* name : {"d/1.png", "d/2.png", "d/3.png"}) add_file(many, name);
  EngineOutput entries = StagedTreeOutput{std::move(many)};
  expect_error(validate_engine_output(entries, context()), ErrorKind::LimitsExceeded,
               "check staged output limits", "tree entry/depth limit exceeded");

  limits_.max_output_entries = 10;
  context_.reset();
  StagedOutputs good = staged_folder();
  for (const char* name : {"d/1.png", "d/e/2.png", "3.png"}) add_file(good, name);
  EngineOutput ok = StagedTreeOutput{std::move(good)};
  EXPECT_TRUE(validate_engine_output(ok, context()));
}

TEST_F(ValidationTest, TooDeepEntriesAreRefused) {
  record_.output_kind = OutputKind::FolderTree;
  {
    StagedOutputs registered = staged_folder();
    // Three levels deep, which registration allows. The limit is lowered on the folder itself
    // afterwards, so the manifest check made by validation has to refuse it.
    add_file(registered, "a/b/c.png");
    registered.limits.engine.max_output_depth =
        2;  // the manifest was registered under a larger limit
    EngineOutput deep_manifest = StagedTreeOutput{std::move(registered)};
    expect_error(validate_engine_output(deep_manifest, context()), ErrorKind::LimitsExceeded,
                 "check staged output limits", "output depth limit exceeded");

    StagedOutputs unregistered = staged_folder();
    add_file(unregistered, "a/b.png");
    // These directories hold no registered file and the manifest's own a/b.png is just 2 deep, so
    // the walk alone can find the excess. That is why the detail differs from the one above.
    std::filesystem::create_directories(unregistered.root() / "x/y/z");
    unregistered.limits.engine.max_output_depth = 2;
    EngineOutput deep_walk = StagedTreeOutput{std::move(unregistered)};
    expect_error(validate_engine_output(deep_walk, context()), ErrorKind::LimitsExceeded,
                 "check staged output limits", "tree entry/depth limit exceeded");
  }
  EXPECT_TRUE(staging_entries().empty());
}

TEST_F(ValidationTest, CancellationStopsTheFolderWalk) {
  record_.output_kind = OutputKind::FilesInFolder;
  StagedOutputs outputs = staged_folder();
  add_file(outputs, "a.png");
  // Requested after staging and before validation, so the folder itself is complete and the
  // cancellation is the one reason to fail.
  request_cancel(context().cancel);
  EngineOutput output = StagedFilesOutput{std::move(outputs)};
  expect_error(validate_engine_output(output, context()), ErrorKind::Cancelled, "cancel conversion",
               "cancellation requested");
}

TEST_F(ValidationTest, ValidatorProgressNeverGoesBackNorPast094) {
  // By the folder formula 0.8 + 0.14 * x, a fraction of 0.5 would be 0.87, which is behind the
  // 0.92 already reached, so 0.92 is reported again. NaN must add no report of its own, and 2.0 is
  // held to the upper end, 0.94.
  context().last_fraction = 0.92F;
  EngineOutput output = StagedFileOutput{NoDetails{}, staged_file("png")};
  std::get<StagedFileOutput>(output).file.validator = CustomWithProgressValidator{
      std::make_shared<ContentValidator>(std::vector<double>{0.5, std::nan(""), 2.0}), 1};
  ASSERT_TRUE(validate_engine_output(output, context()));
  std::vector<float> fractions;
  for (const auto& [stage, fraction] : sink_->reports) {
    EXPECT_EQ(stage, JobStage::Validate);
    fractions.push_back(fraction);
  }
  EXPECT_EQ(fractions, (std::vector<float>{0.92F, 0.94F}));
}

TEST_F(ValidationTest, FolderProgressIsWeightedAcrossEntries) {
  record_.output_kind = OutputKind::FilesInFolder;
  StagedOutputs outputs = staged_folder();
  // This file weighs 3, and the plain custom validator of b.png counts as 1, so the total is 4.
  add_file(
      outputs, "a.png", "ok",
      CustomWithProgressValidator{std::make_shared<ContentValidator>(std::vector<double>{1.0}), 3});
  add_file(outputs, "b.png", "ok", CustomValidator{validator_});
  EngineOutput output = StagedFilesOutput{std::move(outputs)};
  ASSERT_TRUE(validate_engine_output(output, context()));
  float last = 0;
  for (const auto& report : sink_->reports) {
    EXPECT_GE(report.second, last);
    last = report.second;
  }
  // a.png finished means 3 of 4 weight units: 0.8 + 0.14 * 0.75.
  bool saw_three_quarters = false;
  for (const auto& report : sink_->reports)
    saw_three_quarters |= std::fabs(report.second - 0.905F) < 1e-6F;
  EXPECT_TRUE(saw_three_quarters);
  EXPECT_LE(last, 0.94F);
}

TEST_F(ValidationTest, ExtractedFileNeedsACompressedStreamInput) {
  record_.id = "tool.archive.extract";
  record_.output_kind = OutputKind::FolderTree;
  plan_.inputs[0].format = known_format_id("zip");
  // Builds a new output for each attempt, since the staged file is moved into it. Both attempts
  // are otherwise alike, so the input's format alone decides: zip is refused and tar.gz accepted.
  auto make = [this] {
    StagedFile staged = staged_file("jpg");
    return EngineOutput{ExtractedFile{CustomValidator{validator_}, std::move(staged.file), "jpg"}};
  };
  EngineOutput zip = make();
  expect_error(validate_engine_output(zip, context()), ErrorKind::ValidationFailed,
               "validate staged output", kShape);
  plan_.inputs[0].format = known_format_id("tar.gz");
  EngineOutput gz = make();
  EXPECT_TRUE(validate_engine_output(gz, context()));
  EXPECT_TRUE(is_compressed_stream_format("zst"));
  EXPECT_FALSE(is_compressed_stream_format("zip"));
}

TEST_F(ValidationTest, ActionOutputsByOutputKind) {
  record_.output_kind = OutputKind::ClipboardText;
  // The listed path need not exist; a record for clipboard text refuses the output for naming a
  // file at all.
  EngineOutput with_paths = ActionOutputs{{dir_ / "x"}, NoDetails{}};
  expect_error(validate_engine_output(with_paths, context()), ErrorKind::ValidationFailed,
               "validate staged output", "non-file action reported file outputs");
  EngineOutput none = ActionOutputs{};
  EXPECT_TRUE(validate_engine_output(none, context()));
  // The same empty output that just passed is now refused, because a record that promises files
  // cannot be met by an action without any.
  record_.output_kind = OutputKind::Files;
  expect_error(validate_engine_output(none, context()), ErrorKind::ValidationFailed,
               "validate staged output", kShape);
}

}  // namespace
}  // namespace quorvanta::core
