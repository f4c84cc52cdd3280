/*
 * Checks how a path is shown in the file manager: the command built from the path, the inspection
 * that can refuse it, and the run of the opener. The inspection and the run return an optional
 * error, so an empty result means success. A script named xdg-open stands in for the opener and
 * records its working directory and arguments.
 */
#include "platform/launch/reveal.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/platform/launch/launch_fixture.h"

namespace quorvanta::platform {
namespace {

struct FolderCase {
  std::string_view path;
  std::string_view folder;
};

TEST(BuildRevealCommand, OpensTheFolderThatHoldsThePath) {
  // Repeated slashes collapse, and the root, which has no parent, stands for itself.
  const FolderCase cases[] = {
      {"/home/u/Pictures", "/home/u"},
      {"/home/u/photo.jpg", "/home/u"},
      {"/a/b/", "/a"},  // a trailing slash is no component
      {"/a//b", "/a"},
      {"/a", "/"},
      {"/", "/"},
      {"-x/y", "./-x"},  // never an option of the opener
  };
  for (const FolderCase& c : cases) {
    EXPECT_EQ(build_reveal_command(std::string(c.path)),
              (LaunchCommand{"xdg-open", {std::string(c.folder)}}))
        << c.path;
  }
}

using RevealTest = testing::LaunchTest;

TEST_F(RevealTest, RefusesRelativeAndUnreadablePaths) {
  const auto relative = reveal_target_for_path("out.png");
  ASSERT_TRUE(relative);
  EXPECT_EQ(reveal_error_text(*relative), "reveal out.png: an absolute path is required");
  const auto empty = reveal_target_for_path("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kind, RevealError::Kind::NotAbsolute);

  const std::filesystem::path gone = work() / "gone.png";
  const auto missing = reveal_target_for_path(gone);
  ASSERT_TRUE(missing);
  EXPECT_EQ(reveal_error_text(*missing),
            "inspect reveal path " + gone.string() + ": No such file or directory (os error 2)");

  const std::filesystem::path link = work() / "dangling";
  // The link itself exists, so the Inspect error shows that the inspection follows links to their
  // target.
  std::filesystem::create_symlink(work() / "nowhere", link);
  const auto dangling = reveal_target_for_path(link);
  ASSERT_TRUE(dangling);
  EXPECT_EQ(dangling->kind, RevealError::Kind::Inspect);

  EXPECT_FALSE(reveal_target_for_path(work()));
  // Any existing entry will do, not just files and folders. Opening a pipe for reading would
  // normally block until a writer came.
  const std::filesystem::path pipe = work() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(reveal_target_for_path(pipe));
}

TEST_F(RevealTest, RunsTheOpenerOnTheFolderAndReportsItsExit) {
  fake_program("xdg-open");
  const std::filesystem::path file = dir_.write("work/shot.png", "png");
  EXPECT_FALSE(reveal_in_file_manager(file));
  // The opener keeps the test's own working directory and gets the folder as its single argument.
  EXPECT_EQ(wait_for_record("xdg-open"),
            std::filesystem::canonical(std::filesystem::current_path()).string() + "\n[" + work().string() + "]\n");

  // This replaces the script. The record of the first run remains, so only the returned error is
  // checked from here on.
  fake_program("xdg-open", 4);
  const auto failed = reveal_in_file_manager(file);
  ASSERT_TRUE(failed);
  EXPECT_EQ(reveal_error_text(*failed),
            "reveal " + file.string() + ": file manager exited with exit status: 4");

  // PATH holds only bin(), so no other opener can be found.
  std::filesystem::remove(bin() / "xdg-open");
  const auto missing = reveal_in_file_manager(file);
  ASSERT_TRUE(missing);
  EXPECT_EQ(reveal_error_text(*missing),
            "reveal " + file.string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorvanta::platform
