// The Trash as other programs see it: trash-cli lists what we moved; a volume
// mounted in a private mount namespace gets its own Trash; an unprivileged
// user is refused where it cannot write. The autostart entry passes
// desktop-file-validate.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/autostart/autostart.h"
#include "platform/files/percent_encoding.h"
#include "platform/trash/trash.h"
#include "tests/platform/trash/trash_env.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::CommandRun;
using quorvanta::testing::read_file;
using quorvanta::testing::run_command;
using testing::path_identity;
using testing::ScopedEnv;
using testing::write_file;

// Does two jobs: it tells the child which folder to work in, and its absence makes the child tests
// skip when the whole program is run normally.
constexpr const char* kChildFolder = "QV_TRASH_TEST_CHILD_FOLDER";

// The parent starts this same program again with a filter, and the link finds it whatever the
// working directory or the name it was called by.
std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

// trash-list inherits XDG_DATA_HOME from this process and therefore reads the Trash made here. It
// prints decoded paths, so finding the space and the é in its output shows that another program
// can undo the encoding.
TEST(TrashTools, TrashListShowsTheOriginalPath) {
  quorvanta::testing::TempDir tmp;
  ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
  const fs::path source = write_file(tmp / "My Photos/été.jpg", "jpeg");
  const auto receipt = move_to_trash(source, path_identity(source));
  ASSERT_TRUE(receipt) << trash_error_text(receipt.error());
  // Several files in one call, two of them of the same name.
  std::vector<TrashRequest> requests;
  for (const char* name : {"one/same.txt", "two/same.txt", "two/other file.txt"}) {
    const fs::path path = write_file(tmp / name, name);
    requests.push_back({path, path_identity(path)});
  }
  for (const auto& answer : move_to_trash_all(requests))
    ASSERT_TRUE(answer) << trash_error_text(answer.error());
  const CommandRun listed = run_command("trash-list");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find(source.string()), std::string::npos) << listed.output;
  // The two same.txt files cannot both keep that name in the Trash, yet each must be listed under
  // the path it came from.
  for (const TrashRequest& request : requests) {
    EXPECT_NE(listed.output.find(request.path.string()), std::string::npos) << listed.output;
  }
}

// The volume cases run in a child under `unshare -m`, which mounts a tmpfs of
// its own; the parent only starts it and reads its verdict.
TEST(TrashTools, VolumeTrashInAPrivateMountNamespace) {
  quorvanta::testing::TempDir tmp;
  // The private propagation keeps the child's mount from appearing outside its namespace, and the
  // mount disappears with the namespace when the child ends.
  const CommandRun child = run_command(std::string(kChildFolder) + "=" + tmp.path().string() +
                                       " unshare -m --propagation private " + self() +
                                       " --gtest_filter=TrashVolumeChild.*");
  EXPECT_EQ(child.status, 0) << child.output;
  // Exit status 0 is not enough: a skipped test also ends with 0, but then the summary says that 0
  // tests passed.
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(TrashVolumeChild, ItemsGoToTheVolumesOwnTrash) {
  const char* folder = std::getenv(kChildFolder);
  if (!folder) GTEST_SKIP() << "runs inside the mount namespace TrashTools.VolumeTrash... makes";
  const fs::path base(folder);
  const fs::path top = base / "volume";
  fs::create_directories(top);
  // A tmpfs is a file system of its own, and a rename cannot cross from it to the home Trash. That
  // is what makes a Trash on the volume necessary.
  ASSERT_EQ(::mount("none", top.c_str(), "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
  ScopedEnv data("XDG_DATA_HOME", (base / "data").string());
  const std::string uid = std::to_string(::getuid());

  // A shared .Trash is used only if it is a real folder with the sticky bit, and the item then
  // goes into a subfolder named after the user id. Otherwise the user's own .Trash-<uid> at the
  // top of the volume is expected; for uid 0 that is .Trash-0.
  const struct {
    const char* name;
    std::function<void()> arrange;
    fs::path trash;
  } cases[] = {
      {"sticky shared folder",
       [&] {
         fs::create_directory(top / ".Trash");
         ::chmod((top / ".Trash").c_str(), 01777);
       },
       top / ".Trash" / uid},
      {"shared folder without the sticky bit",
       [&] {
         fs::create_directory(top / ".Trash");
         ::chmod((top / ".Trash").c_str(), 0777);
       },
       top / (".Trash-" + uid)},
      {"shared folder is a link",
       [&] {
         // The target has the sticky bit, so being a link is the only thing that rules this shared
         // folder out.
         fs::create_directory(top / "elsewhere");
         ::chmod((top / "elsewhere").c_str(), 01777);
         fs::create_directory_symlink(top / "elsewhere", top / ".Trash");
       },
       top / (".Trash-" + uid)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the volume but leaves it mounted, so no Trash from the previous case influences the
    // choice.
    for (const auto& e : fs::directory_iterator(top)) fs::remove_all(e.path());
    c.arrange();
    const fs::path source = write_file(top / "Pictures/a b.png", "png");
    EXPECT_EQ(trash_locate_home(source), std::nullopt);
    const auto receipt = move_to_trash(source, path_identity(source));
    ASSERT_TRUE(receipt) << trash_error_text(receipt.error());
    EXPECT_EQ(receipt->trashed_path, c.trash / "files/a b.png");
    // On a volume the path is stored relative to its top folder, so the entry stays valid if the
    // volume is mounted elsewhere later. For the home Trash it is absolute, as the last check of
    // this test shows.
    EXPECT_TRUE(read_file(c.trash / "info/a b.png.trashinfo")
                    .starts_with("[Trash Info]\nPath=Pictures/a%20b.png\nDeletionDate="));
    EXPECT_FALSE(fs::exists(base / "data/Trash/files/a b.png"));
    // The receipt alone must be enough to find the way back, whichever of the two Trash folders
    // was chosen.
    ASSERT_EQ(trash_put_back(*receipt).value(), PutBackOutcome::PutBack);
    EXPECT_EQ(read_file(source), "png");
  }

  // One call for a file on the volume and one at home: each goes to the Trash
  // of its own volume.
  const fs::path on_volume = write_file(top / "Pictures/c.png", "c");
  const fs::path at_home = write_file(base / "home/d.png", "d");
  const std::vector<TrashRequest> requests = {{on_volume, path_identity(on_volume)},
                                              {at_home, path_identity(at_home)}};
  const auto answers = move_to_trash_all(requests);
  ASSERT_EQ(answers.size(), 2U);
  ASSERT_TRUE(answers[0]) << trash_error_text(answers[0].error());
  ASSERT_TRUE(answers[1]) << trash_error_text(answers[1].error());
  EXPECT_EQ(answers[0]->trashed_path, top / (".Trash-" + uid) / "files/c.png");
  EXPECT_EQ(answers[1]->trashed_path, base / "data/Trash/files/d.png");
  EXPECT_TRUE(
      read_file(*answers[0]->metadata_path).starts_with("[Trash Info]\nPath=Pictures/c.png\n"));
  EXPECT_TRUE(
      read_file(*answers[1]->metadata_path)
          .starts_with("[Trash Info]\nPath=" + percent_encode_path(at_home.string()) + "\n"));
  ::umount(top.c_str());
}

// A user who cannot write where the home Trash would be made is told so
// beforehand, and a move is refused without touching the file.
TEST(TrashTools, UnprivilegedUserWithoutAWritableHome) {
  // Root is needed to hand files to another user and to start a process as that user.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  // The temporary folder is opened to 0755 next, because the unprivileged child has to pass
  // through it to reach its own file.
  quorvanta::testing::TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  fs::create_directories(tmp / "locked");  // root's, 0755
  // The user owns this file and its folder, so nothing on the source side prevents the move; only
  // the place for the Trash does.
  const fs::path source = tmp / "mine/file.txt";
  write_file(source, "mine");
  ::chown((tmp / "mine").c_str(), 65534, 65534);
  ::chown(source.c_str(), 65534, 65534);
  // Clearing the supplementary groups matters: a group left over from root could still grant
  // access to the locked folder.
  const CommandRun child = run_command(std::string(kChildFolder) + "=" + tmp.path().string() +
                                       " setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                       self() + " --gtest_filter=TrashUnprivilegedChild.*");
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  EXPECT_EQ(read_file(source), "mine");
  // The refused move must not have left a half-made data folder.
  EXPECT_FALSE(fs::exists(tmp / "locked/data"));
}

TEST(TrashUnprivilegedChild, RefusedWhereTheHomeTrashCannotBeMade) {
  const char* folder = std::getenv(kChildFolder);
  // Both conditions are needed: root could write into the locked folder, and the expected refusal
  // would not come.
  if (!folder || ::getuid() == 0) GTEST_SKIP() << "runs as the unprivileged user TrashTools starts";
  const fs::path base(folder);
  ScopedEnv data("XDG_DATA_HOME", (base / "locked/data").string());
  const fs::path source = base / "mine/file.txt";
  // The locked folder belongs to root with mode 0755, so creating `data` in it fails with EACCES,
  // number 13. The question beforehand and the move below must report the same reason.
  EXPECT_EQ(trash_locate_home(source), "Permission denied (os error 13)");
  const auto refused = move_to_trash(source, path_identity(source));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TrashError::Kind::Refused);
  EXPECT_EQ(trash_error_text(refused.error()),
            "move to Trash " + source.string() + ": Permission denied (os error 13)");
}

TEST(AutostartTools, EntryPassesDesktopFileValidate) {
  quorvanta::testing::TempDir tmp;
  ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").string());
  // The program path contains a space on purpose, so the entry is valid only if the command in it
  // is quoted properly.
  ASSERT_EQ(set_launch_at_login_for(true, "/opt/My Apps/quorvanta-desktop").value(), false);
  const CommandRun validated =
      run_command("desktop-file-validate " + (tmp / "config/autostart/quorvanta.desktop").string());
  EXPECT_EQ(validated.status, 0) << validated.output;
  // The validator can print warnings and still exit with 0, so silence is required as well.
  EXPECT_EQ(validated.output, "");
}

}  // namespace
}  // namespace quorvanta::platform
