/*
 * Drives the small desktop jobs directly and compares their answers: a success tests true, a
 * failure carries the exact sentence the user reads. The opener tests put a FakeOpener in place of
 * xdg-open, which logs one line per opened target and can be given an exit status to return. The
 * file tests work on real files in a TempDir, while the clipboard tests pass in callbacks that
 * record whether and with what they were called. The missing file manager is remembered between
 * calls, so its test resets that memory itself.
 */
#include "desktop/jobs/small_tasks.h"

#include <gtest/gtest.h>

#include "tests/desktop/jobs/fake_opener.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::jobs {
namespace {

TEST(RevealTasks, OpenTheContainingFolderThroughXdgOpen) {
  testing::FakeOpener opener;
  quorvanta::testing::TempDir dir;
  const auto file = dir.write("out.jpg", "x");
  // A file is shown by opening the folder that holds it, while "/" has no parent and is opened as
  // itself. The log therefore reads as the temp folder, then "/", one per line.
  ASSERT_TRUE(reveal_path_task(file));
  ASSERT_TRUE(reveal_path_task("/"));
  EXPECT_EQ(opener.opened(), dir.path().string() + "\n/\n");
}

TEST(RevealTasks, FailuresNameThePathAndStopTheList) {
  quorvanta::testing::TempDir dir;
  const auto file = dir.write("a.jpg", "x");
  {
    testing::FakeOpener opener;
    EXPECT_EQ(reveal_path_task("rel/a.jpg").error(), "reveal rel/a.jpg: an absolute path is required");
    // The list is worked through in order and ends at the first failure. The first path opens its
    // folder, gone.jpg fails inspection and the third is not reached, so the log below holds one
    // line instead of two.
    EXPECT_EQ(reveal_paths_task({file, dir / "gone.jpg", file}).error().rfind("inspect reveal path ", 0), 0u);
    EXPECT_EQ(opener.opened(), dir.path().string() + "\n");
  }
  testing::FakeOpener failing(4);
  EXPECT_EQ(reveal_path_task(file).error(),
            "reveal " + file.string() + ": file manager exited with exit status: 4");
}

// With no file manager (xdg-open's status 3), showing outputs after each
// conversion says so once, then stops asking for the rest of the session.
TEST(RevealTasks, NoFileManagerIsSaidOnceAndNotAskedAgain) {
  // The memory of a missing file manager outlives a single call, so it is cleared first to keep an
  // earlier test from deciding this one.
  forget_missing_file_manager();
  quorvanta::testing::TempDir dir;
  const auto first = dir.write("a.jpg", "x");
  const auto second = dir.write("b.jpg", "x");
  {
    testing::FakeOpener missing(3);
    const auto answer = reveal_outputs_task({first});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kNoFileManagerText);
    // Once the absence has been reported, later calls succeed without asking the opener: after one
    // failure and three more calls the log still has a single line.
    for (int drop = 0; drop < 3; ++drop) EXPECT_TRUE(reveal_outputs_task({second}));
    EXPECT_EQ(missing.opened(), dir.path().string() + "\n");
    // Asked by hand, the answer is the same sentence, never the raw status.
    EXPECT_EQ(reveal_path_task(first).error(), kNoFileManagerText);
  }
  // Clearing the memory makes the next call ask again, and the opener that now works gets its one
  // line.
  forget_missing_file_manager();
  testing::FakeOpener present;
  EXPECT_TRUE(reveal_outputs_task({first}));
  EXPECT_EQ(present.opened(), dir.path().string() + "\n");
}

TEST(PayloadSize, SumsFilesAndRefusesFolders) {
  quorvanta::testing::TempDir dir;
  const auto a = dir.write("a", std::string(10, 'a'));
  const auto b = dir.write("b", std::string(20, 'b'));
  EXPECT_EQ(payload_size_task({a, b}).value(), 30u);
  EXPECT_EQ(payload_size_task({}).value(), 0u);
  // One folder in the list refuses the whole sum; the 10 bytes of the file before it are not
  // returned as a partial size.
  EXPECT_EQ(payload_size_task({a, dir.path()}).error(), "Folder size is unknown");
}

TEST(FolderContents, CountsFilesBelowAndStopsAtTheLimitSayingSo) {
  quorvanta::testing::TempDir dir;
  dir.write("a", std::string(10, 'a'));
  std::filesystem::create_directory(dir.path() / "sub");
  dir.write("sub/b", std::string(20, 'b'));
  const auto all = count_folder_contents(dir.path());
  ASSERT_TRUE(all);
  // The folder sub is not counted as a file, but what lies in it is: a and sub/b make 2 files and
  // 10 + 20 = 30 bytes, with the count complete.
  EXPECT_EQ(*all, (FolderContents{2, 30, true}));
  EXPECT_EQ(folder_contents_size(dir.path()), 30u);
  // Three entries (a, sub, sub/b): a limit of two stops before the end.
  const auto limited = count_folder_contents(dir.path(), 2);
  ASSERT_TRUE(limited);
  EXPECT_FALSE(limited->complete);
  // A limit equal to the number of entries still counts as complete, so the result must equal the
  // unlimited one, flag included.
  EXPECT_EQ(count_folder_contents(dir.path(), 3), all);
  EXPECT_EQ(count_folder_contents(dir.path() / "gone"), std::nullopt);
}

TEST(CopyFiles, VanishedPathsTouchNoClipboard) {
  bool called = false;
  // The handle holds an optional error text, then the function that places files, then the one
  // that places text. A test fills in just the parts its task needs.
  ClipboardHandle clipboard{std::nullopt, [&](const auto&) {
                              called = true;
                              return TaskAnswer{};
                            }, {}};
  EXPECT_TRUE(copy_files_task({"/nonexistent/a", "/nonexistent/b"}, clipboard));
  EXPECT_FALSE(called);
  quorvanta::testing::TempDir dir;
  EXPECT_EQ(copy_files_task({dir.path()}, ClipboardHandle{"Clipboard unavailable", {}, {}}).error(),
            "Clipboard unavailable");
}

TEST(CopyText, TheTextGoesToTheServiceOrTheFailureIsTheAnswer) {
  std::string placed;
  ClipboardHandle working{std::nullopt, {}, [&](const std::string& t) {
                            placed = t;
                            return TaskAnswer{};
                          }};
  ASSERT_TRUE(copy_text_task("3a7bd3e2360a3d29eea436fcfb7e44c735d117c4", working));
  EXPECT_EQ(placed, "3a7bd3e2360a3d29eea436fcfb7e44c735d117c4");
  EXPECT_EQ(copy_text_task("x", ClipboardHandle{"Clipboard unavailable", {}, {}}).error(), "Clipboard unavailable");
  // With neither an error text nor a function to call, the task answers with its own general
  // sentence.
  EXPECT_EQ(copy_text_task("x", ClipboardHandle{}).error(), "Clipboard service unavailable");
}

TEST(Debounce, ASetFlagCancelsThePreview) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(preview_debounce_task(flag).error(), "Preview canceled");
  // The task reads the flag through the shared pointer on each call, so clearing it lets the same
  // flag pass the second time.
  flag->store(false);
  EXPECT_TRUE(preview_debounce_task(flag));
}

}  // namespace
}  // namespace quorvanta::desktop::jobs

namespace quorvanta::desktop::jobs {
namespace {

TEST(DownloadPage, OpensTheAddressThroughXdgOpenOrSaysWhy) {
  testing::FakeOpener opener;
  ASSERT_TRUE(open_download_page_task("https://quorvanta.app/download"));
  EXPECT_EQ(opener.opened(), "https://quorvanta.app/download\n");
  EXPECT_FALSE(open_download_page_task("http://quorvanta.app/download"));
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
