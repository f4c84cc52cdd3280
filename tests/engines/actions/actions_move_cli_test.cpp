// `quorvanta run action.move` as a user runs it: renames within one volume
// around taken names, the refusals that leave everything in place, and a
// partly done run's exit status.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/json_tree.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/support/private_mounts.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::run_cli;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Hidden entries the move uses on its way (probe files, removal names).
bool left_private_entries(const fs::path& root) {
  // The iterator doesn't descend into linked folders, so only entries that really lie below `root`
  // are looked at.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().native().starts_with(".quorvanta-")) return true;
  }
  return false;
}

TEST(MoveCli, MovesAroundTakenNames) {
  // Runs once with the default numbering and once with `--collision paren`, each in a fresh tree.
  for (const bool paren : {false, true}) {
    quorvanta::testing::TempDir tmp;
    fs::create_directories(tmp / "src");
    fs::create_directories(tmp / "dest");
    tmp.write("src/photo.jpg", "moved");
    // Each file holds its own name as contents, so a file that was overwritten or swapped shows up
    // when they are read back below.
    for (const char* name : {"photo.jpg", "photo 2.jpg", "photo 3.jpg"}) tmp.write(std::string("dest/") + name, name);
    std::vector<std::string> args = {"run", "action.move", "--out-dir", (tmp / "dest").string(),
                                     (tmp / "src/photo.jpg").string()};
    if (paren) {
      args.push_back("--collision");
      args.push_back("paren");
    }
    const auto run = run_cli(args, tmp.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // By default 2 and 3 are taken, which gives "photo 4.jpg". The paren style looks for its own
    // form, and "photo (2).jpg" is free although "photo 2.jpg" exists.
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

  // Without --out-dir a move has no default place to go, so it must refuse and leave the note
  // where it is.
  const auto no_destination = run_cli({"run", "action.move", (tmp / "src/note.txt").string()}, tmp.path());
  EXPECT_NE(no_destination.exit_code, 0);
  EXPECT_TRUE(contains(no_destination.err, "Choose a destination folder")) << no_destination.err;
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/note.txt"), "n");

  // The destination lies inside the second item. The note can go there, but the album would have
  // to move into its own descendant, so one of the two items fails.
  const auto partly = run_cli({"run", "action.move", "--out-dir", (tmp / "src/album/inner").string(),
                               (tmp / "src/note.txt").string(), (tmp / "src/album").string()},
                              tmp.path());
  // Status 6 marks a run in which some items succeeded and some didn't; a run where nothing
  // succeeds is expected to end with 1 further down.
  EXPECT_EQ(partly.exit_code, 6) << partly.out << partly.err;
  EXPECT_TRUE(contains(partly.out, "Partly done: 1 of 2 items failed")) << partly.out;
  EXPECT_TRUE(contains(partly.out, "Cannot move an item into itself or a descendant [album]")) << partly.out;
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/album/inner/note.txt"), "n");
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/album/a.jpg"), "a");

  EXPECT_FALSE(left_private_entries(tmp.path()));

  const auto listed = run_cli({"operations", "--available"}, tmp.path());
  EXPECT_TRUE(contains(listed.out, "action.move")) << listed.out;
}

// A folder on another device than the temporary folders.
fs::path other_volume_folder(const fs::path& near) {
  // An array and not a string literal, because mkdtemp writes the chosen name over the X's.
  char pattern[] = "/dev/shm/qv-move-cli-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return {};
  struct stat a {}, b {};
  // Equal device numbers would make the move a plain rename and test nothing new. The folder is
  // then removed and an empty path tells the caller to skip.
  if (::stat(pattern, &a) != 0 || ::stat(near.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    fs::remove_all(pattern);
    return {};
  }
  return pattern;
}

TEST(MoveCli, AcrossVolumesEverythingArrivesAndTheOriginalsGo) {
  quorvanta::testing::TempDir tmp;
  // The caller owns this folder and has to remove it, since it lies outside the TempDir.
  const fs::path dest = other_volume_folder(tmp.path());
  if (dest.empty()) GTEST_SKIP() << "no second volume: /dev/shm is on the same device as /tmp";
  fs::create_directories(tmp / "src/album/inner");
  tmp.write("src/album/a.jpg", std::string(300'000, 'a'));
  tmp.write("src/album/inner/b.txt", "b");
  // The target is relative to the link's own folder. The link has to be copied as a link with the
  // same text, and then points to the a.jpg that moved with it.
  fs::create_symlink("../a.jpg", tmp / "src/album/inner/link");
  tmp.write("src/photo.jpg", "new");
  // Not part of the first run. It is kept for the second one, where the pipe can't be copied.
  fs::create_directories(tmp / "src/box");
  tmp.write("src/box/kept", "k");
  ASSERT_EQ(::mkfifo((tmp / "src/box/pipe").c_str(), 0600), 0);
  { std::ofstream(dest / "photo.jpg") << "old"; }

  const auto run = run_cli({"run", "action.move", "--out-dir", dest.string(), (tmp / "src/album").string(),
                            (tmp / "src/photo.jpg").string()},
                           tmp.path());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(quorvanta::testing::read_file(dest / "album/a.jpg"), std::string(300'000, 'a'));
  EXPECT_EQ(quorvanta::testing::read_file(dest / "album/inner/b.txt"), "b");
  EXPECT_EQ(fs::read_symlink(dest / "album/inner/link"), "../a.jpg");
  // The taken name is stepped around across volumes too: the new photo gets the number and the old
  // one keeps its contents.
  EXPECT_EQ(quorvanta::testing::read_file(dest / "photo 2.jpg"), "new");
  EXPECT_EQ(quorvanta::testing::read_file(dest / "photo.jpg"), "old");
  EXPECT_FALSE(fs::exists(tmp / "src/album"));
  EXPECT_FALSE(fs::exists(tmp / "src/photo.jpg"));

  // A special file inside: the rest is copied, the original folder stays.
  const auto partly = run_cli({"run", "action.move", "--out-dir", dest.string(), (tmp / "src/box").string()},
                              tmp.path());
  // The files arrived but the original couldn't be removed, so this counts as partly done and not
  // as success.
  EXPECT_EQ(partly.exit_code, 6) << partly.out << partly.err;
  EXPECT_TRUE(contains(partly.out, "Skipped a special file [pipe]")) << partly.out;
  EXPECT_TRUE(contains(partly.out, "Copied to box; the original was kept because special or driver-managed "
                                   "entries were skipped. [box]"))
      << partly.out;
  EXPECT_EQ(quorvanta::testing::read_file(dest / "box/kept"), "k");
  // The original stays whole, including the file already copied. Removing only what was copied
  // would leave the user with a folder split over two volumes.
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/box/kept"), "k");
  EXPECT_TRUE(fs::exists(tmp / "src/box/pipe"));

  // Both volumes are searched, as working entries could be left at the source as well as at the
  // destination.
  EXPECT_FALSE(left_private_entries(dest));
  EXPECT_FALSE(left_private_entries(tmp.path()));
  fs::remove_all(dest);
}

// Permission failures as an unprivileged user meets them on another volume:
// a folder inside the item that it may not read stops the scan as a read
// (Io); a destination it may not write stops the move as a write
// (OutputNotWritable). Nothing moves either way.
TEST(MoveCli, PermissionFailuresFollowTheStep) {
  // Root is needed to switch to another user and to give the destination away. The move itself
  // can't run as root, which isn't held back by permission bits.
  if (::geteuid() != 0) GTEST_SKIP() << "running as an unprivileged user needs root";
  if (!quorvanta::testing::shell("command -v setpriv")) GTEST_SKIP() << "setpriv is not installed (util-linux)";
  // `readable` describes the item: false hides a folder inside it and keeps the destination
  // writable, true does the opposite. Each run thus has a single obstacle.
  for (const bool readable : {false, true}) {
    SCOPED_TRACE(readable ? "destination not writable" : "unreadable folder in the item");
    quorvanta::testing::TempDir tmp;
    const fs::path dest = other_volume_folder(tmp.path());
    if (dest.empty()) GTEST_SKIP() << "no second volume: /dev/shm is on the same device as /tmp";
    // Lets user 65534 pass through the temporary folder to the item; otherwise the run would fail
    // before it reached the step under test.
    fs::permissions(tmp.path(), fs::perms(0755));
    fs::create_directories(tmp / "src/album/secret");
    tmp.write("src/album/a.txt", "a");
    tmp.write("src/album/secret/s.txt", "s");
    if (readable) {
      // The folder still belongs to root, so 0755 lets the other user list it but not create
      // anything in it.
      fs::permissions(dest, fs::perms(0755));
    } else {
      // Only root may enter this folder now, while the album around it stays readable. The scan
      // thus starts normally and fails further down.
      fs::permissions(tmp / "src/album/secret", fs::perms(0700));
      // Hands the destination to the user the command runs as, so that writing there can't be what
      // stops the move.
      ASSERT_EQ(::chown(dest.c_str(), 65534, 65534), 0);
    }
    // Clearing the groups as well as changing user and group keeps an inherited group from
    // granting access after all.
    const auto run = quorvanta::testing::run_command(
        "setpriv --reuid=65534 --regid=65534 --clear-groups " + quorvanta::testing::quoted(QV_CLI_BINARY) +
        " run action.move --out-dir " + quorvanta::testing::quoted(dest) + " " +
        quorvanta::testing::quoted(tmp / "src/album"));
    // WEXITSTATUS means something only after a normal exit, so that is checked first. A crash then
    // can't pass for status 1.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.output;
    // The read error is matched only up to "Io: ", and the system's reason is checked on its own
    // in the line after.
    const std::string expected =
        readable ? "write into destination folder '" + dest.string() +
                       "': OutputNotWritable: Move skipped: This folder can\u2019t be written to (Permission "
                       "denied). Choose another folder. [album]"
                 : "read source directory '" + (tmp / "src/album/secret").string() + "': Io: ";
    EXPECT_TRUE(contains(run.output, expected)) << run.output;
    EXPECT_TRUE(contains(run.output, "Permission denied")) << run.output;
    EXPECT_TRUE(fs::is_empty(dest));
    EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/album/a.txt"), "a");
    EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/album/secret/s.txt"), "s");
    fs::remove_all(dest);
  }
}

// The first error_path of a JSON run document, as text; empty when none.
std::string json_error_path(const std::string& document) {
  // Text that doesn't parse gives an empty string, just like a document without an error, so a
  // caller comparing with a real path fails either way.
  const auto tree = core::read_json_tree(document);
  if (!tree) return {};
  // An explicit stack replaces recursion. It holds pointers into `tree`, which isn't changed and
  // lives until the function returns.
  std::vector<const core::JsonValue*> pending = {&*tree};
  while (!pending.empty()) {
    const core::JsonValue* value = pending.back();
    pending.pop_back();
    for (const core::JsonMember& member : value->members) {
      if (member.key == "error_path") {
        for (const core::JsonMember& inner : member.value.members) {
          // Only an error_path that has a "path" member ends the search. Without one, the value is
          // pushed like any other and searched further.
          if (inner.key == "path") return inner.value.text;
        }
      }
      pending.push_back(&member.value);
    }
    // Array elements have to be followed too, or an error inside a list of items would never be
    // reached.
    for (const core::JsonValue& item : value->items) pending.push_back(&item);
  }
  return {};
}

// A destination too small for the item: the move stops as StorageFull,
// leaves nothing there and keeps the original, and its JSON names the file
// the user moved, not the hidden staging entry the copy was written to.
TEST(MoveCli, AFullVolumeLeavesNothingAndKeepsTheOriginal) {
  quorvanta::testing::TempDir tmp;
  const quorvanta::testing::SmallTmpfs small(tmp / "small", "64k");
  QV_SKIP_UNLESS_MOUNTED(small);
  fs::create_directories(tmp / "src/album");
  tmp.write("src/album/a.txt", "a");
  // 400,000 bytes against a volume of 64k, which is 65,536 bytes. The one byte of a.txt would fit,
  // so it is this file that fills the volume.
  tmp.write("src/album/big.bin", std::string(400'000, 'b'));

  const auto run = run_cli(
      {"run", "action.move", "--json", "--out-dir", small.path().string(), (tmp / "src/album").string()}, tmp.path());
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_TRUE(contains(run.out + run.err, "write copied file")) << run.out << run.err;
  EXPECT_TRUE(contains(run.out + run.err, "StorageFull")) << run.out << run.err;
  // Names the selected album, not big.bin inside it, although big.bin is the file that couldn't be
  // written.
  EXPECT_EQ(json_error_path(run.out), (tmp / "src/album").string()) << run.out;
  // is_empty counts hidden entries too, so this also rules out a staging entry left after the
  // failure.
  EXPECT_TRUE(fs::is_empty(small.path()));
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/album/a.txt"), "a");
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/album/big.bin"), std::string(400'000, 'b'));
}

// A read-only volume refuses the move as a folder that cannot be written
// to, with what to try, whatever room it has.
TEST(MoveCli, AReadOnlyVolumeIsNotWritable) {
  quorvanta::testing::TempDir tmp;
  // The size is the same as in the test before; the last argument makes this volume read-only. The
  // one-byte note would fit, so lack of room can't be the reason.
  const quorvanta::testing::SmallTmpfs read_only(tmp / "ro", "64k", true);
  QV_SKIP_UNLESS_MOUNTED(read_only);
  fs::create_directories(tmp / "src");
  const fs::path note = tmp.write("src/note.txt", "n");
  const auto run =
      run_cli({"run", "action.move", "--out-dir", read_only.path().string(), note.string()}, tmp.path());
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  // The step, the kind, the system's reason and the item in brackets are matched as one string, so
  // the user gets both the cause and the advice to choose another folder.
  EXPECT_TRUE(contains(run.err, "write into destination folder '" + read_only.path().string() +
                                    "': OutputNotWritable: Move skipped: This folder can\u2019t be written to "
                                    "(Read-only file system). Choose another folder. [note.txt]"))
      << run.err;
  // The refusal must come before the original is touched.
  EXPECT_EQ(quorvanta::testing::read_file(note), "n");
}

}  // namespace
}  // namespace quorvanta
