// `quorvanta run action.move` onto and off FAT-family drives, made as small
// images in the test and mounted through their FUSE programs (the kernel here
// may have no FAT driver): exFAT through exfat-fuse on a loop device, FAT
// through fusefat. Neither keeps extended attributes, modes or fine times,
// and neither renames without replacing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::quoted;
using quorvanta::testing::read_file;
using quorvanta::testing::run_cli;
using quorvanta::testing::run_command;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct FatKind {
  const char* name;
  // Programs the mount needs, each with the Debian package that has it.
  std::vector<std::pair<const char*, const char*>> programs;
  const char* mkfs;
  const char* mount;  // followed by the image (or its loop device) and the folder
  bool loop_device;   // exfat-fuse mounts block devices only
  // exfat-fuse takes times (to the second) and ignores modes; fusefat
  // refuses to change modes, so nothing copied there can be finalised.
  bool keeps_times;
};

const FatKind kExfat{.name = "exFAT",
                     .programs = {{"mkfs.exfat", "exfatprogs"},
                                  {"mount.exfat-fuse", "exfat-fuse"},
                                  {"losetup", "mount"},
                                  {"fusermount", "fuse"}},
                     .mkfs = "mkfs.exfat",
                     .mount = "mount.exfat-fuse",
                     .loop_device = true,
                     .keeps_times = true};
const FatKind kFat{.name = "FAT",
                   .programs = {{"mkfs.fat", "dosfstools"}, {"fusefat", "fusefat"}, {"fusermount", "fuse"}},
                   .mkfs = "mkfs.fat",
                   .mount = "fusefat -o rw+",
                   .loop_device = false,
                   .keeps_times = false};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A 16 MiB image in `work`, formatted and mounted at work/mnt; unmounted
// (and its loop device let go) when the object ends, on every path.
class MountedImage {
 public:
  MountedImage(const FatKind& kind, const fs::path& work) : mount_(work / "mnt") {
    if (::geteuid() != 0) {
      why_ = "mounting an image needs root";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "/dev/fuse is absent";
      return;
    }
    for (const auto& [program, package] : kind.programs) {
      if (run_command(std::string("command -v ") + program).status != 0) {
        why_ = std::string(program) + " is not installed (Debian package " + package + ")";
        return;
      }
    }
    const fs::path image = work / "drive.img";
    fs::create_directories(mount_);
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, 16 << 20);
    if (const auto made = run_command(std::string(kind.mkfs) + " " + quoted(image));
        made.status != 0) {
      why_ = std::string(kind.mkfs) + " failed: " + made.output;
      return;
    }
    std::string device = image.string();
    if (kind.loop_device) {
      const auto attached = run_command("losetup -f --show " + quoted(image));
      if (attached.status != 0) {
        why_ = "no loop device: " + attached.output;
        return;
      }
      loop_ = device = trimmed(attached.output);
    }
    // The program stays behind as the file system's server: it must not hold
    // the pipe this test reads.
    const fs::path log = work / "mount.log";
    const auto mounted =
        run_command(std::string(kind.mount) + " " + quoted(fs::path(device)) + " " +
                    quoted(mount_) + " >" + quoted(log) + " 2>&1 </dev/null");
    struct stat inside {
    }, outside{};
    if (mounted.status != 0 || ::stat(mount_.c_str(), &inside) != 0 ||
        ::stat(work.c_str(), &outside) != 0 || inside.st_dev == outside.st_dev) {
      why_ = std::string(kind.mount) + " failed: " + read_file(log);
      return;
    }
    mounted_ = true;
  }
  ~MountedImage() {
    if (mounted_ && run_command("fusermount -u " + quoted(mount_)).status != 0) {
      run_command("fusermount -u -z " + quoted(mount_));
    }
    // A device still held by the exiting server is let go when it closes it.
    if (!loop_.empty()) run_command("losetup -d " + quoted(fs::path(loop_)));
  }
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Why the image could not be mounted; empty when it is.
  const std::string& unavailable() const { return why_; }
  const fs::path& root() const { return mount_; }

 private:
  fs::path mount_;
  std::string loop_;
  std::string why_;
  bool mounted_ = false;
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

std::int64_t modified_seconds(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mtim.tv_sec;
}

std::string attribute(const fs::path& path, const char* name) {
  char value[64] = {};
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

// Bytes that are not one repeated value, so a shifted copy shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242U;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Each test on a drive of its own, unmounted before its folder goes.
class MoveFat : public ::testing::TestWithParam<const FatKind*> {
 protected:
  void SetUp() override {
    drive_.emplace(*GetParam(), tmp.path());
    if (!drive_->unavailable().empty())
      GTEST_SKIP() << GetParam()->name << " image: " << drive_->unavailable();
  }
  const fs::path& drive() const { return drive_->root(); }

  quorvanta::testing::TempDir tmp;

 private:
  std::optional<MountedImage> drive_;
};

TEST_P(MoveFat, OntoTheDriveFilesArriveAndWhatItCannotCarryKeepsTheOriginal) {
  const FatKind& kind = *GetParam();
  const fs::path& dest = drive();
  fs::create_directories(tmp / "src/album/inner");
  const std::string photo = patterned(300'000);
  tmp.write("src/photo.jpg", photo);
  ::chmod((tmp / "src/photo.jpg").c_str(), 0640);
  const struct timespec times[2] = {{1'577'934'245, 0}, {1'577'934'245, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "src/photo.jpg").c_str(), times, 0), 0);
  tmp.write("src/album/a.txt", "a");
  tmp.write("src/album/empty", "");
  tmp.write("src/album/inner/b.txt", "b");
  tmp.write("src/note.txt", "note");
  ASSERT_EQ(::setxattr((tmp / "src/note.txt").c_str(), "user.comment", "hi", 2, 0), 0)
      << "the temporary folder keeps no user attributes";
  tmp.write("mnt/photo.jpg", "taken");

  const auto run =
      run_cli({"run", "action.move", "--out-dir", dest.string(), (tmp / "src/photo.jpg").string(),
               (tmp / "src/album").string(), (tmp / "src/note.txt").string()},
              tmp.path());
  EXPECT_EQ(run.exit_code, 6) << run.out << run.err;
  // Copied straight under the free name (no rename can be trusted there).
  EXPECT_EQ(names_in(dest),
            (std::vector<std::string>{"album", "note.txt", "photo 2.jpg", "photo.jpg"}))
      << run.out;
  EXPECT_EQ(names_in(dest / "album"), (std::vector<std::string>{"a.txt", "empty", "inner"}));
  EXPECT_EQ(read_file(dest / "photo 2.jpg"), photo);
  EXPECT_EQ(read_file(dest / "album/inner/b.txt"), "b");
  EXPECT_EQ(read_file(dest / "photo.jpg"), "taken");
  EXPECT_EQ(read_file(dest / "note.txt"), "note");
  EXPECT_EQ(read_file(tmp / "src/note.txt"), "note");
  EXPECT_EQ(attribute(tmp / "src/note.txt", "user.comment"), "hi");

  if (kind.keeps_times) {
    EXPECT_TRUE(contains(run.out, "Partly done: 1 of 3 items failed")) << run.out;
    EXPECT_TRUE(
        contains(run.out,
                 "Copied to note.txt; the original was kept because destination has no extended "
                 "attribute support; cannot carry user.comment. [note.txt]"))
        << run.out;
    EXPECT_EQ(modified_seconds(dest / "photo 2.jpg"),
              1'577'934'245);  // to the second, as the drive keeps it
    EXPECT_FALSE(fs::exists(tmp / "src/photo.jpg"));
    EXPECT_FALSE(fs::exists(tmp / "src/album"));
    return;
  }
  // Every copy is published but no original can go.
  EXPECT_TRUE(contains(run.out, "Partly done: 3 of 3 items failed")) << run.out;
  for (const char* name : {"photo 2.jpg", "album", "note.txt"}) {
    const std::string source = std::string(name) == "photo 2.jpg" ? "photo.jpg" : name;
    EXPECT_TRUE(contains(
        run.out, std::string("Copied to ") + name +
                     "; the original was kept because could not restore published times and "
                     "attributes: "))
        << name << "\n"
        << run.out;
    EXPECT_TRUE(contains(run.out, "[" + source + "]")) << run.out;
  }
  EXPECT_EQ(read_file(tmp / "src/photo.jpg"), photo);
  EXPECT_EQ(read_file(tmp / "src/album/inner/b.txt"), "b");
}

TEST_P(MoveFat, OffTheDriveEachOriginalIsCheckedJustBeforeItGoes) {
  const fs::path& src = drive();
  fs::create_directories(src / "album/inner");
  const std::string photo = patterned(200'000);
  tmp.write("mnt/album/inner/photo.jpg", photo);
  tmp.write("mnt/album/a.txt", "a");
  tmp.write("mnt/file.txt", "file");
  const std::int64_t photo_time = modified_seconds(src / "album/inner/photo.jpg");
  fs::create_directories(tmp / "dest");

  const auto run = run_cli({"run", "action.move", "--out-dir", (tmp / "dest").string(),
                            (src / "album").string(), (src / "file.txt").string()},
                           tmp.path());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(contains(
      run.out, "On FAT and exFAT drives, Quorvanta checks each original just before removing it."))
      << run.out;
  EXPECT_EQ(read_file(tmp / "dest/album/inner/photo.jpg"), photo);
  EXPECT_EQ(read_file(tmp / "dest/album/a.txt"), "a");
  EXPECT_EQ(read_file(tmp / "dest/file.txt"), "file");
  EXPECT_EQ(modified_seconds(tmp / "dest/album/inner/photo.jpg"), photo_time);
  EXPECT_EQ(names_in(src), std::vector<std::string>{});
  EXPECT_EQ(names_in(tmp / "dest"), (std::vector<std::string>{"album", "file.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Drives, MoveFat, ::testing::Values(&kExfat, &kFat),
                         [](const ::testing::TestParamInfo<const FatKind*>& info) {
                           return std::string(info.param->keeps_times ? "Exfat" : "Fat");
                         });

}  // namespace
}  // namespace quorvanta
