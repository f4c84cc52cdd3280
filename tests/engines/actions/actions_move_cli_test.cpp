// `quorvanta run action.move` as a user runs it: renames within one volume
// around taken names, the refusals that leave everything in place, and a
// partly done run's exit status.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::run_cli;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Hidden entries the move uses on its way (probe files, removal names).
bool left_private_entries(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().native().starts_with(".quorvanta-")) return true;
  }
  return false;
}

TEST(MoveCli, MovesAroundTakenNames) {
  for (const bool paren : {false, true}) {
    quorvanta::testing::TempDir tmp;
    fs::create_directories(tmp / "src");
    fs::create_directories(tmp / "dest");
    tmp.write("src/photo.jpg", "moved");
    for (const char* name : {"photo.jpg", "photo 2.jpg", "photo 3.jpg"}) tmp.write(std::string("dest/") + name, name);
    std::vector<std::string> args = {"run", "action.move", "--out-dir", (tmp / "dest").string(),
                                     (tmp / "src/photo.jpg").string()};
    if (paren) {
      args.push_back("--collision");
      args.push_back("paren");
    }
    const auto run = run_cli(args, tmp.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const fs::path expected = tmp / (paren ? "dest/photo (2).jpg" : "dest/photo 4.jpg");
    EXPECT_TRUE(contains(run.out, "-> " + expected.string())) << run.out;
    EXPECT_TRUE(contains(run.out, "note: Renamed 1 items to avoid replacing existing files.")) << run.out;
    EXPECT_EQ(quorvanta::testing::read_file(expected), "moved");
    for (const char* name : {"photo.jpg", "photo 2.jpg", "photo 3.jpg"}) {
      EXPECT_EQ(quorvanta::testing::read_file(tmp / "dest" / name), name);
    }
    EXPECT_TRUE(fs::is_empty(tmp / "src"));
    EXPECT_FALSE(left_private_entries(tmp.path()));
  }
}

TEST(MoveCli, RefusalsAndAPartlyDoneRun) {
  quorvanta::testing::TempDir tmp;
  fs::create_directories(tmp / "src/album/inner");
  tmp.write("src/album/a.jpg", "a");
  tmp.write("src/note.txt", "n");

  const auto no_destination = run_cli({"run", "action.move", (tmp / "src/note.txt").string()}, tmp.path());
  EXPECT_NE(no_destination.exit_code, 0);
  EXPECT_TRUE(contains(no_destination.err, "Choose a destination folder")) << no_destination.err;
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/note.txt"), "n");

  const auto partly = run_cli({"run", "action.move", "--out-dir", (tmp / "src/album/inner").string(),
                               (tmp / "src/note.txt").string(), (tmp / "src/album").string()},
                              tmp.path());
  EXPECT_EQ(partly.exit_code, 6) << partly.out << partly.err;
  EXPECT_TRUE(contains(partly.out, "Partly done: 1 of 2 items failed")) << partly.out;
  EXPECT_TRUE(contains(partly.out, "Cannot move an item into itself or a descendant [album]")) << partly.out;
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/album/inner/note.txt"), "n");
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/album/a.jpg"), "a");

  EXPECT_FALSE(left_private_entries(tmp.path()));

  const auto listed = run_cli({"operations", "--available"}, tmp.path());
  EXPECT_TRUE(contains(listed.out, "action.move")) << listed.out;
}

}  // namespace
}  // namespace quorvanta
