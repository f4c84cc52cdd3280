// The platform-actions engine called directly: the checksum file's change
// checks between expansion, opening and hashing; the answers of the actions
// that open their own windows; the selection checks; the move entry points'
// refusals.
#include "engines/actions/lib/platform_actions_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "core/job/engine_limits.h"
#include "engines/actions/checksums/checksum_create.h"
#include "engines/actions/lib/selected_sources.h"
#include "platform/files/syscalls.h"
#include "tests/engines/actions/move_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::actions {
namespace {

namespace fs = std::filesystem;

core::IntakeRecord intake(const fs::path& path) { return move_intake(path); }

// Keeps a plan together with the context made from it. Tests get it through a unique_ptr, so the
// addresses of both stay the same while they change the job.
struct Job {
  core::PlannedJob plan;
  core::JobContext context;
};

// The plan has to be complete before the context is made from it. Inputs are recorded during this
// call, so whatever a test does to the files afterwards counts as a change after selection.
std::unique_ptr<Job> make_job(std::string_view operation, const std::vector<fs::path>& paths, const fs::path& out) {
  auto job = std::make_unique<Job>();
  job->plan.operation = core::find_operation(operation);
  job->plan.destination = out;
  for (const fs::path& path : paths) job->plan.inputs.push_back(intake(path));
  job->context = core::new_job_context(job->plan, core::default_engine_limits(core::EngineDomain::FileActions),
                                       core::new_cancel_flag(), nullptr);
  return job;
}

// Runs `change` once, just before the n-th call of `call` on `name`.
class Seam : public platform::Syscalls {
 public:
  Seam(std::string call, std::string name, int nth, std::function<void()> change)
      : call_(std::move(call)), name_(std::move(name)), nth_(nth), change_(std::move(change)) {}

  int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) override {
    // The change comes before the real call, so that call already sees the altered file. The other
    // overrides keep the same order.
    hit("statx", path);
    return Syscalls::statx(dirfd, path, flags, mask, out);
  }
  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    hit("openat", path);
    return Syscalls::openat(dirfd, path, flags, mode);
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    // read() gets no path, so the seam passes its own name, which always matches. For "read",
    // `nth` therefore counts reads of any descriptor.
    hit("read", name_.c_str());
    return Syscalls::read(fd, buffer, size);
  }

 private:
  void hit(std::string_view call, const char* path) {
    // The path is compared exactly as the caller passed it. "a.txt" matches a call relative to a
    // folder descriptor, not one with the full path.
    if (call != call_ || !path || name_ != path) return;
    // Equality, not "at least", makes the change happen once: the counter goes past nth_ and never
    // returns to it.
    if (++seen_ == nth_) change_();
  }
  std::string call_, name_;
  int nth_;
  std::function<void()> change_;
  int seen_ = 0;
};

TEST(ActionsChecksums, ChangesAreCaughtAtEachStep) {
  // Each row places the change at a different step. With statx and 2, the first look at the name
  // passes untouched and the file grows before the second.
  const struct {
    const char* detail;
    const char* call;
    int nth;
    bool replace;  // a new file under the name, else appended in place
  } cases[] = {
      {"file changed after expansion", "statx", 2, false},
      {"file changed before hashing", "openat", 1, true},
      {"file changed while hashing", "read", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    quorvanta::testing::TempDir tmp;
    const fs::path file = tmp.write("a.txt", "contents");
    // Made before the seam is installed, so the calls that record the input don't count towards
    // nth.
    auto job = make_job("action.checksums", {file}, tmp.path());
    // The call is compared as a string_view because == on two char pointers would compare
    // addresses. The empty name serves reads, which carry no path.
    Seam seam(c.call, c.call == std::string_view("read") ? "" : "a.txt", c.nth, [&] {
      if (c.replace) {
        // The replacement holds the same 8 bytes as the original, so size and contents can't give
        // it away; it has to be recognised as a different file.
        tmp.write("a.new", "contents");
        fs::rename(tmp / "a.new", file);
      } else {
        // Grows the same file in place from 8 to 17 bytes, so its identity stays and its size
        // changes.
        std::ofstream(file, std::ios::app) << " and more";
      }
    });
    // Declared outside the block so that it outlives the installed seam. The checks then run with
    // the normal system calls back in place.
    core::Result<core::EngineOutput> result;
    {
      platform::ScopedSyscalls installed(seam);
      result = create_checksums(job->plan, job->context);
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, core::ErrorKind::SourceChanged);
    // All three cases share the SourceChanged kind, so only the detail shows which step noticed
    // the change.
    EXPECT_EQ(result.error().detail, c.detail);
  }
}

TEST(ActionsChecksums, ExpansionOrderSkipsAndRefusals) {
  quorvanta::testing::TempDir tmp;
  fs::create_directories(tmp / "b/sub");
  tmp.write("b/sub/z.txt", "");
  tmp.write("b/Upper.txt", "");
  tmp.write("b/lower.txt", "");
  tmp.write("b/.hidden", "");
  fs::create_symlink(tmp / "b/lower.txt", tmp / "b/link.txt");
  tmp.write("a.txt", "");
  const auto expansion = checksums_expand_selection({tmp / "b", tmp / "a.txt"}, tmp.path(), core::new_cancel_flag());
  ASSERT_TRUE(expansion) << core::error_text(expansion.error());
  std::vector<std::string> names;
  for (const auto& f : expansion->files) names.push_back(f.relative_name);
  // Selected items keep the order they were given in, hence "b" before a.txt. Inside a folder the
  // order fits plain byte order, with "Upper.txt" before "lower.txt". Names are relative to the
  // base folder.
  EXPECT_EQ(names, (std::vector<std::string>{"b/Upper.txt", "b/lower.txt", "b/sub/z.txt", "a.txt"}));
  // The hidden file and the link. They are counted and passed over, whereas the pipe added next
  // makes the whole expansion fail.
  EXPECT_EQ(expansion->skipped, 2U);

  ASSERT_EQ(::mkfifo((tmp / "b/pipe").c_str(), 0600), 0);
  const auto fifo = checksums_expand_selection({tmp / "b"}, tmp.path(), core::new_cancel_flag());
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().detail, "expected a regular file or folder");
  // The file exists, but "b" is now the base and a.txt lies beside it, so no name below the base
  // can be given to it.
  const auto outside = checksums_expand_selection({tmp / "a.txt"}, tmp / "b", core::new_cancel_flag());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().detail, "input is outside the base folder");
  // Cancelled before the call, so even a selection of one file has to notice the flag.
  auto cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  const auto stopped = checksums_expand_selection({tmp / "a.txt"}, tmp.path(), cancel);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(stopped.error().detail, "cancelled");
}

TEST(ActionsChecksums, TheFileLimitStopsBeforeHashing) {
  quorvanta::testing::TempDir tmp;
  fs::create_directory(tmp / "many");
  // The inclusive bound creates one file more than the limit.
  for (std::size_t i = 0; i <= kChecksumFileLimit; ++i) std::ofstream(tmp / "many" / std::to_string(i));
  const auto over = checksums_expand_selection({tmp / "many"}, tmp.path(), core::new_cancel_flag());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(over.error().detail, "selection exceeds the file limit");
  // With one file gone the count equals the limit, which must still be accepted. The two calls
  // together fix the boundary from both sides.
  fs::remove(tmp / "many/0");
  EXPECT_EQ(checksums_expand_selection({tmp / "many"}, tmp.path(), core::new_cancel_flag()).value().files.size(),
            kChecksumFileLimit);
}

TEST(ActionsEngine, WindowActionsAnswerWithoutADeadlineCheck) {
  quorvanta::testing::TempDir tmp;
  const fs::path file = tmp.write("a.jpg", "x");
  PlatformActionsOptions options;
  // Lets the engine be built without a clipboard, and gives rise to the "Clipboard service
  // disabled" note expected for action.copy below.
  options.clipboard_enabled = false;
  const auto engine = new_platform_actions_engine(options);
  const struct {
    const char* id;
    const char* operation;
    const char* detail;
  } cases[] = {
      {"action.airdrop", "open AirDrop", "AirDrop opens from the Quorvanta app"},
      {"action.floating_shelf", "open shelf", "The shelf opens from the Quorvanta app"},
      {"tool.image.duplicates", "open duplicates",
       "Find duplicates opens its own window. In the command line, use `quorvanta duplicates`."},
  };
  for (const auto& c : cases) {
    auto job = make_job(c.id, {file}, tmp.path());
    core::request_cancel(job->context.cancel);  // a deadline check would answer Cancelled
    const auto result = engine->engine_run(job->plan, job->context);
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(result.error().kind, core::ErrorKind::UnsupportedConversion);
    EXPECT_EQ(result.error().operation, c.operation);
    EXPECT_EQ(result.error().detail, c.detail);
  }
  const auto descriptor = engine->engine_describe();
  EXPECT_EQ(descriptor.display, "Native file actions");
  // The notes are keyed by operation and tell why it can't be used here. action.checksums needs
  // none of this and must be among the operations offered.
  EXPECT_EQ(descriptor.notes.at("action.copy"), "Clipboard service disabled");
  EXPECT_EQ(descriptor.notes.at("action.airdrop"), "AirDrop is only on Mac");
  EXPECT_TRUE(descriptor.operations.contains("action.checksums"));
}

TEST(ActionsEngine, UnknownActionsFailOnlyAfterTheSourcesPassed) {
  quorvanta::testing::TempDir tmp;
  const fs::path file = tmp.write("a.jpg", "x");
  PlatformActionsOptions options;
  options.clipboard_enabled = false;
  const auto engine = new_platform_actions_engine(options);
  auto job = make_job("action.copy_path", {file}, tmp.path());
  // The plan holds a pointer to its operation, so this record is static to outlive its use. It
  // copies a real one and changes the id alone, so that nothing but the id can cause the failure.
  static const core::OperationRecord unknown = [] {
    core::OperationRecord record = *core::find_operation("action.copy_path");
    record.id = "action.unknown";
    return record;
  }();
  job->plan.operation = &unknown;
  // The file is unchanged at this point, so the source check passes and the unknown id is what
  // gets reported.
  EXPECT_EQ(run_platform_action(*engine, job->plan, job->context).error().detail, "action is not implemented");
  fs::remove(file);
  fs::create_directory(file);  // now a folder where a file was selected
  // The path still exists, but as a folder. With both faults present the source error wins, which
  // shows that the sources are checked before the action is looked up.
  EXPECT_EQ(run_platform_action(*engine, job->plan, job->context).error().detail, "source changed since selection");
}

TEST(ActionsEngine, SelectionChecksAndClipboardFileList) {
  quorvanta::testing::TempDir tmp;
  fs::create_directory(tmp / "folder");
  fs::create_directory_symlink(tmp / "folder", tmp / "folder-link");
  const core::IntakeRecord link = intake(tmp / "folder-link");
  // The same record passes or fails by the second argument alone: a link to a folder is accepted
  // with true and counts as changed with false.
  EXPECT_TRUE(check_selected_source(link, true));
  EXPECT_EQ(check_selected_source(link, false).error().detail, "source changed since selection");

  const core::IntakeRecord folder = intake(tmp / "folder");
  fs::remove(tmp / "folder");
  tmp.write("folder", "now a file");
  // No inputs are needed, as only the job's context is used, to collect the note about the omitted
  // item.
  auto job = make_job("action.copy", {}, tmp.path());
  const auto kept = clipboard_file_list({folder}, job->context);
  // An item whose type changed is left out with a note and doesn't fail the call, so other items
  // could still be copied.
  EXPECT_TRUE(kept.empty());
  ASSERT_EQ(job->context.job_notes.size(), 1U);
  EXPECT_EQ(job->context.job_notes[0].message, "Omitted from clipboard: " + (tmp / "folder").string() +
                                                   " (changed from a folder to a file after it was selected).");
  // One path that isn't valid UTF-8 fails the whole call; the good path before it isn't returned
  // alone.
  EXPECT_EQ(clipboard_path_texts({"/ok", std::string("/bad\xff")}).error().detail,
            "path cannot be represented as Unicode clipboard text");
}

TEST(ActionsEngine, MoveEntryPointsRefuseBeforeMoving) {
  quorvanta::testing::TempDir tmp;
  const fs::path file = tmp.write("photo.jpg", "jpeg");
  const core::IntakeRecord record = intake(file);
  EXPECT_EQ(restore_moved_file(record, "photo.jpg", core::new_cancel_flag()).error().detail,
            "absolute file path required");
  // "/" is absolute and so passes the first check, but it has no parent folder into which a file
  // could be restored.
  EXPECT_EQ(restore_moved_file(record, "/", core::new_cancel_flag()).error().detail, "missing destination parent");
  tmp.write("other.jpg", "other");
  // Puts another file under the selected name. The path still exists, so only a comparison with
  // the record from intake can tell that it isn't the file the user chose.
  fs::rename(tmp / "other.jpg", file);
  const auto changed = plan_file_move(record, tmp / "dest", std::nullopt, core::new_cancel_flag());
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind, core::ErrorKind::SourceChanged);
  EXPECT_EQ(changed.error().detail, "source changed since intake");
}

}  // namespace
}  // namespace quorvanta::engines::actions
