// Moving files to the home Trash and putting them back, with the real file
// system under a private XDG_DATA_HOME; races through the system-call seam.
#include "platform/trash/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "platform/files/percent_encoding.h"
#include "platform/files/syscalls.h"
#include "platform/trash/trash_names.h"
#include "tests/platform/files/fault_syscalls.h"
#include "tests/platform/trash/trash_env.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;
using testing::path_identity;
using testing::ScopedEnv;
using testing::write_file;

// Puts a new file (a new inode: written beside, then renamed over) at `path`.
void replace_file(const fs::path& path, std::string_view contents) {
  // The old file still exists while the new one is written, so the two cannot share an inode
  // number. Writing straight into `path` would keep the inode, and the tests that need a different
  // identity behind the same name would test nothing.
  const fs::path beside = path.string() + ".new";
  write_file(beside, contents);
  fs::rename(beside, path);
}

// Real calls; remembers which files were flushed (by the path of the
// descriptor) and fails the flush of the files `fail` names.
class FlushRecorder : public testing::FaultSyscalls {
 public:
  std::set<fs::path> flushed;
  std::function<bool(const fs::path&)> fail;

  // The kernel's link under /proc/self/fd gives the absolute path with no symbolic links in it,
  // which is why tests look a file up in `flushed` by its canonical path. The name is the one the
  // file has at the moment of the flush.
  int fsync(int fd) override {
    std::error_code ignored;
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored);
    // `fail` is optional. Calling an empty std::function throws, so it is tested before the call.
    if (fail && fail(path)) {
      errno = EIO;
      return -1;
    }
    const int result = FaultSyscalls::fsync(fd);
    // Only a flush that succeeded counts; a refused one leaves no entry, so `flushed` can serve as
    // proof that the data was handed to the disk.
    if (result == 0) flushed.insert(path);
    return result;
  }
};

TEST(TrashNames, CandidatesSplitAtTheLastDot) {
  // Candidate 1 is the name itself; from 2 on, the number goes before the last dot, so
  // archive.tar.gz becomes "archive.tar 2.gz". A leading dot does not start an extension:
  // ".hidden" gets its number at the end, while ".config.json" splits at its second dot. "notes."
  // has an empty extension and keeps its final dot.
  const struct {
    const char* name;
    unsigned n;
    const char* expected;
  } cases[] = {
      {"photo.jpg", 1, "photo.jpg"},
      {"photo.jpg", 3, "photo 3.jpg"},
      {"archive.tar.gz", 2, "archive.tar 2.gz"},
      {".hidden", 2, ".hidden 2"},
      {"notes.", 2, "notes 2."},
      {"..", 2, ".. 2"},
      {"README", 100000, "README 100000"},
      {".config.json", 2, ".config 2.json"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trash_candidate_name(c.name, c.n), c.expected) << c.name << " " << c.n;
}

TEST(TrashNames, PathBytesArePercentEncoded) {
  // The encoding works on bytes, not characters: é is C3 A9 in UTF-8 and becomes two escapes.
  // Slashes stay, since the result is still a path.
  EXPECT_EQ(percent_encode_path("/home/u/My Photos/été.jpg"),
            "/home/u/My%20Photos/%C3%A9t%C3%A9.jpg");
  // The percent sign must be escaped itself, or "%g" would be read back as a broken escape.
  // Letters and "-", ".", "_" and "~" pass through unchanged.
  EXPECT_EQ(percent_encode_path("a-b.c/d_e~f%g+h"), "a-b.c/d_e~f%25g%2Bh");
  EXPECT_EQ(percent_encode_path(std::string("\x01\xff", 2)), "%01%FF");
}

TEST(TrashNames, DeletionDateIsLocalTimeWithoutZone) {
  // tzset() has to follow each change of TZ, because localtime_r is not required to read the
  // variable again by itself.
  ScopedEnv tz("TZ", "UTC");
  ::tzset();
  EXPECT_EQ(trash_deletion_date(0).value(), "1970-01-01T00:00:00");
  EXPECT_EQ(trash_deletion_date(1700000000).value(), "2023-11-14T22:13:20");
  // -1 is also what time() returns on failure, so an error is expected here rather than a date in
  // 1969.
  EXPECT_EQ(trash_deletion_date(-1).error().message(), "localtime_r failed");
  ScopedEnv berlin("TZ", "Europe/Berlin");
  ::tzset();
  // The same instant as above, one hour later on the clock: Berlin is at UTC+1 in November, so
  // 22:13:20 becomes 23:13:20. The text carries no offset that would tell the two apart.
  EXPECT_EQ(trash_deletion_date(1700000000).value(), "2023-11-14T23:13:20");
}

class TrashHome : public ::testing::Test {
 protected:
  // With a stricter umask such as 077, a folder created with loose permissions would come out as
  // 0700 anyway, and the checks on the mode of the Trash would pass for the wrong reason.
  void SetUp() override { ::umask(022); }

  fs::path data() const { return tmp / "data"; }
  fs::path trash() const { return data() / "Trash"; }
  // A folder that does not exist lists as empty, so a test can ask for "nothing in the Trash"
  // whether or not the Trash was ever created. Directory order is unspecified, hence the sort
  // before comparing.
  std::vector<std::string> listing(const fs::path& folder) const {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Reads the identity right before the move, so it matches the file as it is. Tests about a file
  // that changed take the identity earlier and call move_to_trash themselves.
  std::expected<TrashReceipt, TrashError> move(const fs::path& path) {
    return move_to_trash(path, path_identity(path));
  }

  // Must stay declared before `data_home`, whose initializer uses it. The data folder below it is
  // only named here, not created.
  quorvanta::testing::TempDir tmp;
  ScopedEnv data_home{"XDG_DATA_HOME", (tmp / "data").string()};
};

TEST_F(TrashHome, MovesAFileWithItsBytesModeAndTime) {
  const fs::path source = write_file(tmp / "My Photos/été.jpg", "jpeg bytes");
  ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
  // The first entry is the access time, the second the modification time. The odd nanoseconds
  // would expose a move that keeps only whole seconds.
  const struct timespec times[2] = {{1000, 0}, {1600000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  // Taken after the mode and times are set, so it describes the file exactly as the move will find
  // it.
  const EntryIdentity identity = path_identity(source);

  const std::time_t before = std::time(nullptr);
  const auto receipt = move_to_trash(source, identity);
  ASSERT_TRUE(receipt) << trash_error_text(receipt.error());
  EXPECT_FALSE(fs::exists(source));
  const fs::path item = trash() / "files/été.jpg";
  EXPECT_EQ(quorvanta::testing::read_file(item), "jpeg bytes");
  struct stat status {};
  ASSERT_EQ(::stat(item.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
  EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 123456789);
  // The empty name stands for the Trash folder itself, since joining it only adds a trailing
  // slash. All three must be 0700 even though the umask would allow 0755.
  for (const char* folder : {"", "files", "info"}) {
    ASSERT_EQ(::lstat((trash() / folder).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U) << folder;
  }

  const std::string info = quorvanta::testing::read_file(trash() / "info/été.jpg.trashinfo");
  const std::string encoded = percent_encode_path(source.string());
  // The expected header below is built with the same encoder the test calls here, so this literal
  // is what pins the encoded form independently. Only the tail is compared because the temporary
  // folder's name varies.
  EXPECT_NE(encoded.find("My%20Photos/%C3%A9t%C3%A9.jpg"), std::string::npos);
  const std::string head = "[Trash Info]\nPath=" + encoded + "\nDeletionDate=";
  ASSERT_TRUE(info.starts_with(head)) << info;
  ASSERT_TRUE(info.ends_with("\n")) << info;
  // Takes what lies between the header and the final newline. Comparing this whole remainder with
  // a date also shows that nothing follows the DeletionDate line.
  const std::string date = info.substr(head.size(), info.size() - head.size() - 1);
  // The clock may tick between reading `before` and writing the metadata, so up to two seconds of
  // delay are accepted.
  EXPECT_TRUE(date == trash_deletion_date(before).value() ||
              date == trash_deletion_date(before + 1).value() ||
              date == trash_deletion_date(before + 2).value())
      << date;

  EXPECT_EQ(receipt->origin_path, source);
  EXPECT_EQ(receipt->trashed_path, item);
  EXPECT_EQ(receipt->metadata_path, trash() / "info/été.jpg.trashinfo");
  EXPECT_EQ(receipt->source_size, 10U);
  // The receipt carries the identity the caller passed in, and the metadata file has an identity
  // of its own, which putting back later relies on.
  EXPECT_EQ(receipt->source_identity, identity);
  EXPECT_EQ(receipt->metadata_identity, path_identity(trash() / "info/été.jpg.trashinfo"));
}

// A candidate is free only if neither `files` nor `info` uses it. Here photo.jpg and "photo 2.jpg"
// are taken by items and "photo 3.jpg" by a leftover .trashinfo alone, so the new file becomes
// "photo 4.jpg" and the leftover keeps its contents.
TEST_F(TrashHome, TakenNamesAndLeftoverMetadataAreSkipped) {
  write_file(trash() / "files/photo.jpg", "old");
  write_file(trash() / "files/photo 2.jpg", "old");
  write_file(trash() / "info/photo 3.jpg.trashinfo", "left behind");
  // The folders were made by writing files into them under umask 022. They are narrowed to 0700
  // because a Trash open to others is refused, and the move would never get to choosing a name.
  fs::permissions(trash(), fs::perms::owner_all);
  fs::permissions(trash() / "files", fs::perms::owner_all);
  fs::permissions(trash() / "info", fs::perms::owner_all);
  const auto receipt = move(write_file(tmp / "photo.jpg", "new"));
  ASSERT_TRUE(receipt) << trash_error_text(receipt.error());
  EXPECT_EQ(receipt->trashed_path, trash() / "files/photo 4.jpg");
  EXPECT_EQ(quorvanta::testing::read_file(trash() / "info/photo 3.jpg.trashinfo"), "left behind");
  EXPECT_TRUE(fs::exists(trash() / "info/photo 4.jpg.trashinfo"));
}

// A relative XDG_DATA_HOME counts as unset, so the path is built from HOME plus .local/share. With
// HOME gone too, there is nowhere left to put the Trash and the move answers an error.
TEST_F(TrashHome, RelativeDataHomeFallsBackToHome) {
  ScopedEnv relative("XDG_DATA_HOME", "relative/dir");
  ScopedEnv home("HOME", (tmp / "home").string());
  // Only the home folder itself exists; .local/share/Trash and its subfolders have to be made by
  // the move.
  fs::create_directories(tmp / "home");
  const auto receipt = move(write_file(tmp / "a.txt", "a"));
  ASSERT_TRUE(receipt) << trash_error_text(receipt.error());
  EXPECT_EQ(receipt->trashed_path, tmp / "home/.local/share/Trash/files/a.txt");
  ScopedEnv no_home("HOME", std::nullopt);
  const fs::path b = write_file(tmp / "b.txt", "b");
  const auto refused = move(b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(trash_error_text(refused.error()),
            "move to Trash " + b.string() + ": home data directory is unavailable");
}

TEST_F(TrashHome, RefusalsLeaveNothingInTheTrash) {
  const std::string not_private =
      "Trash directory must be owned by this user, private, and not a link";
  const fs::path source = write_file(tmp / "keep.txt", "keep");
  const struct {
    const char* name;
    std::string message;
    std::function<void()> arrange;
  } cases[] = {
      {"open to others", not_private,
       [&] {
         fs::create_directories(trash());
         fs::permissions(trash(), fs::perms(0755));
       }},
      {"owned by another user", not_private,
       [&] {
         fs::create_directories(trash());
         fs::permissions(trash(), fs::perms(0700));
         // Giving a folder to another user needs privilege, so this case can pass only when the
         // tests run as root. The mode is 0700, which leaves the owner as the only reason to
         // refuse.
         ASSERT_EQ(::chown(trash().c_str(), 4242, 4242), 0);
       }},
      // A link is not a folder: the search for the Trash's nearest folder stops at it.
      {"a link", "Trash ancestor is not a real directory",
       [&] {
         fs::create_directories(tmp / "elsewhere");
         // The link's target is itself private and owned by this user, so the refusal can come
         // only from the link.
         fs::permissions(tmp / "elsewhere", fs::perms(0700));
         fs::create_directories(data());
         fs::create_directory_symlink(tmp / "elsewhere", trash());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the data folder deletes a link inside it but not the link's target, so `elsewhere`
    // is removed on its own. On the first round neither exists, which remove_all accepts.
    fs::remove_all(data());
    fs::remove_all(tmp / "elsewhere");
    c.arrange();
    const auto result = move(source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, TrashError::Kind::Refused);
    EXPECT_EQ(trash_error_text(result.error()),
              "move to Trash " + source.string() + ": " + c.message);
    // The question asked beforehand and the move itself must give the same reason; the move only
    // puts the path in front of it.
    EXPECT_EQ(trash_locate_home(source), c.message);
    EXPECT_TRUE(fs::exists(source));
    // Nothing may have been written through the link into its target.
    EXPECT_TRUE(listing(tmp / "elsewhere").empty());
  }
  // Clears the link left by the last case, so the refusals below are not caused by a bad Trash.
  fs::remove_all(data());

  // The identity is that of an existing file, so the relative path is the only thing wrong with
  // the request.
  const auto relative = move_to_trash("keep.txt", path_identity(source));
  ASSERT_FALSE(relative);
  EXPECT_EQ(trash_error_text(relative.error()),
            "move to Trash keep.txt: absolute source path required");

  // The same path now names another file.
  const EntryIdentity seen = path_identity(source);
  replace_file(source, "another");
  const auto changed = move_to_trash(source, seen);
  ASSERT_FALSE(changed);
  EXPECT_EQ(trash_error_text(changed.error()),
            "Changed since the scan; not moved. [" + source.string() + "]");
  EXPECT_EQ(quorvanta::testing::read_file(source), "another");
  // Holds whether the refusal came before the folders were made or after.
  EXPECT_TRUE(listing(trash() / "files").empty());
  EXPECT_TRUE(listing(trash() / "info").empty());
}

// trash_locate_home answers nullopt when it has no objection and a reason otherwise. It is a
// question only: asking must not create the data folder, not even when the answer is favourable.
TEST_F(TrashHome, LocateHomeAnswersNothingForAWritableHomeAndCreatesNothing) {
  const fs::path source = write_file(tmp / "x.txt", "x");
  EXPECT_EQ(trash_locate_home(source), std::nullopt);
  EXPECT_FALSE(fs::exists(data()));
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(trash_locate_home(source), "home data directory is unavailable");
}

TEST_F(TrashHome, PutBackAnswersEachOutcome) {
  // Every case starts from a fresh successful move, then `arrange` changes the world behind the
  // receipt's back. The outcomes are ordinary values and not errors, so the test first asserts
  // that a value came back.
  const struct {
    const char* name;
    std::function<void(const TrashReceipt&)> arrange;
    PutBackOutcome expected;
    const char* text;
  } cases[] = {
      {"untouched", [](const TrashReceipt&) {}, PutBackOutcome::PutBack, "Put back"},
      {"something new at the origin",
       [](const TrashReceipt& r) { write_file(r.origin_path, "new"); }, PutBackOutcome::Occupied,
       "Something else is there now."},
      {"emptied from the Trash", [](const TrashReceipt& r) { fs::remove(r.trashed_path); },
       PutBackOutcome::MissingFromTrash, "It's no longer in the Trash."},
      {"replaced in the Trash",
       [](const TrashReceipt& r) { replace_file(r.trashed_path, "same size"); },
       PutBackOutcome::MissingFromTrash, "It's no longer in the Trash."},
      {"origin folder removed",
       [](const TrashReceipt& r) { fs::remove_all(r.origin_path.parent_path()); },
       PutBackOutcome::FolderGone, "The folder it came from is gone."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = write_file(tmp / "album" / "pic.png", "same size");
    const auto receipt = move(source);
    ASSERT_TRUE(receipt) << trash_error_text(receipt.error());
    c.arrange(*receipt);
    const auto outcome = trash_put_back(*receipt);
    ASSERT_TRUE(outcome) << trash_error_text(outcome.error());
    EXPECT_EQ(*outcome, c.expected);
    EXPECT_EQ(put_back_outcome_text(*outcome), c.text);
    const bool back = c.expected == PutBackOutcome::PutBack;
    // The .trashinfo goes away only once the item is really back. In the other outcomes it stays,
    // and with Occupied the item stays too, so the user can still restore it by other means.
    EXPECT_EQ(fs::exists(*receipt->metadata_path), !back);
    if (back) {
      EXPECT_EQ(quorvanta::testing::read_file(source), "same size");
    }
    if (c.expected == PutBackOutcome::Occupied) {
      EXPECT_TRUE(fs::exists(receipt->trashed_path));
    }
    // Both folders are dropped so that the next case gets the plain names again, and not "pic
    // 2.png".
    fs::remove_all(tmp / "album");
    fs::remove_all(data());
  }
}

// EINVAL is what renameat2 gives when a file system does not support its flags. The expected
// answer is to hand the job to the user; falling back to a plain rename could overwrite a file
// that appeared at the origin.
TEST_F(TrashHome, PutBackWithoutReplacingRenameSaysRestoreManually) {
  const auto receipt = move(write_file(tmp / "doc.txt", "doc"));
  ASSERT_TRUE(receipt);
  // Created after the move, so the item reaches the Trash with real calls and only putting it back
  // meets the fault.
  testing::FaultSyscalls table;
  table.fault = [](std::string_view call, std::string_view) -> std::optional<int> {
    if (call == "renameat2") return EINVAL;
    return std::nullopt;
  };
  ScopedSyscalls installed(table);
  const auto outcome = trash_put_back(*receipt);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, PutBackOutcome::RestoreManually);
  EXPECT_EQ(put_back_outcome_text(*outcome), "Restore it from the Recycle Bin.");
}

TEST_F(TrashHome, PutBackLeavesAReplacedMetadataFileAlone) {
  const auto receipt = move(write_file(tmp / "doc.txt", "doc"));
  ASSERT_TRUE(receipt);
  // The receipt remembers the identity of the .trashinfo it wrote. This file has the same name but
  // another inode, so it must survive, while the item itself, which is unchanged, still goes back.
  replace_file(*receipt->metadata_path, "someone else's");
  ASSERT_EQ(trash_put_back(*receipt).value(), PutBackOutcome::PutBack);
  EXPECT_EQ(quorvanta::testing::read_file(*receipt->metadata_path), "someone else's");
}

TEST_F(TrashHome, PutBackIsNotRedirectedByAFolderSwappedForALink) {
  const fs::path source = write_file(tmp / "origin/doc.txt", "doc");
  const auto receipt = move(source);
  ASSERT_TRUE(receipt);
  fs::create_directories(tmp / "attacker");
  testing::FaultSyscalls table;
  bool swapped = false;
  // Runs just before the first renameat2, the last moment at which the origin folder can be
  // changed. The real folder moves aside and a link to another folder takes its name, so a rename
  // that resolved the path anew would land in the link's target.
  table.before = [&](std::string_view call, std::string_view) {
    if (call != "renameat2" || swapped) return;
    swapped = true;
    fs::rename(tmp / "origin", tmp / "moved-origin");
    fs::create_directory_symlink(tmp / "attacker", tmp / "origin");
  };
  ScopedSyscalls installed(table);
  const auto outcome = trash_put_back(*receipt);
  // Without this, a version that never called renameat2 would pass without the swap having
  // happened.
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(outcome) << trash_error_text(outcome.error());
  EXPECT_FALSE(fs::exists(tmp / "attacker/doc.txt"));
  // Two endings are acceptable: the item follows the real folder under its new name, or it stays
  // in the Trash. Both keep the file and neither writes through the link.
  EXPECT_TRUE(fs::exists(tmp / "moved-origin/doc.txt") || fs::exists(receipt->trashed_path));
}

// A source swapped for another file, or grown, at the last moment: the move
// notices that the Trash holds something other than what the caller saw and
// puts it back where it was.
TEST_F(TrashHome, ASourceChangedDuringTheMoveIsPutBack) {
  // "swapped" puts a different inode at the path, while "grown" keeps the inode and changes the
  // size. Together they show that neither a new file nor new contents go unnoticed.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* left;
  } cases[] = {
      {"swapped",
       [&](const fs::path& source) {
         fs::rename(source, tmp / "original-elsewhere");
         write_file(source, "replacement");
       },
       "replacement"},
      {"grown", [](const fs::path& source) { std::ofstream(source, std::ios::app) << " and more"; },
       "original and more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = write_file(tmp / "doc.txt", "original");
    const EntryIdentity identity = path_identity(source);
    testing::FaultSyscalls table;
    bool changed = false;
    table.before = [&](std::string_view call, std::string_view) {
      // The flag limits the change to the first rename, so a later one, such as the one that takes
      // the file back, runs undisturbed.
      if (call != "renameat2" || changed) return;
      changed = true;
      c.change(source);
    };
    // A default-constructed expected holds a value and would count as success; the assignment
    // inside the block is what gives it meaning. The block also ends the replaced system calls
    // before the checks begin.
    std::expected<TrashReceipt, TrashError> result;
    {
      ScopedSyscalls installed(table);
      result = move_to_trash(source, identity);
    }
    ASSERT_TRUE(changed);
    ASSERT_FALSE(result);
    EXPECT_EQ(trash_error_text(result.error()),
              "Changed since the scan; not moved. [" + source.string() + "]");
    EXPECT_EQ(quorvanta::testing::read_file(source), c.left);
    EXPECT_TRUE(listing(trash() / "files").empty());
    EXPECT_TRUE(listing(trash() / "info").empty());
    fs::remove_all(data());
  }
  // The original that was renamed away during the "swapped" case must be untouched, since the move
  // had no claim on it under its new name.
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "original-elsewhere"), "original");
}

// One call for several files answers for each, in order, what a call per file
// would, and a failure of one leaves the others moved.
TEST_F(TrashHome, ManyFilesInOneCallAnswerEachInOrder) {
  const fs::path first = write_file(tmp / "a/photo.jpg", "first");
  const fs::path second = write_file(tmp / "b/photo.jpg", "second");
  const fs::path stale = write_file(tmp / "c/stale.txt", "seen");
  const EntryIdentity stale_seen = path_identity(stale);
  replace_file(stale, "replaced");
  const fs::path broken = write_file(tmp / "d/broken.txt", "unflushed");
  const fs::path last = write_file(tmp / "d/last.txt", "last");
  const std::vector<TrashRequest> requests = {
      {first, path_identity(first)},   {"relative.txt", path_identity(first)},
      {second, path_identity(second)}, {stale, stale_seen},
      {broken, path_identity(broken)}, {last, path_identity(last)},
  };
  FlushRecorder table;
  // The recorder passes a full path, so only the last component is compared. The failure hits one
  // file's metadata and leaves its neighbours in the same call alone.
  table.fail = [](const fs::path& path) { return path.filename() == "broken.txt.trashinfo"; };
  std::vector<std::expected<TrashReceipt, TrashError>> answers;
  {
    ScopedSyscalls installed(table);
    answers = move_to_trash_all(requests);
  }
  ASSERT_EQ(answers.size(), requests.size());
  // Turns either kind of answer into one string, so that a wrong outcome is readable in the
  // failure message.
  const auto text = [](const std::expected<TrashReceipt, TrashError>& a) {
    return a ? "moved to " + a->trashed_path.filename().string() : trash_error_text(a.error());
  };
  EXPECT_EQ(text(answers[0]), "moved to photo.jpg");
  EXPECT_EQ(text(answers[1]), "move to Trash relative.txt: absolute source path required");
  // Both sources are called photo.jpg. The second must see the name the first took within the same
  // call and move on to candidate 2.
  EXPECT_EQ(text(answers[2]), "moved to photo 2.jpg");
  EXPECT_EQ(text(answers[3]), "Changed since the scan; not moved. [" + stale.string() + "]");
  // Only the beginning is compared, because the rest is the system's own wording of the error.
  EXPECT_TRUE(text(answers[4])
                  .starts_with("sync Trash metadata " +
                               (trash() / "info/broken.txt.trashinfo").string() + ": "))
      << text(answers[4]);
  EXPECT_EQ(text(answers[5]), "moved to last.txt");
  for (const std::size_t i : {0U, 2U, 5U}) {
    ASSERT_TRUE(answers[i]);
    EXPECT_EQ(answers[i]->origin_path, requests[i].path);
    // Each receipt must point at its own .trashinfo; a mix-up inside the batch would show as a
    // foreign identity here.
    EXPECT_EQ(answers[i]->metadata_identity, path_identity(*answers[i]->metadata_path));
    EXPECT_TRUE(quorvanta::testing::read_file(*answers[i]->metadata_path)
                    .starts_with("[Trash Info]\nPath=" +
                                 percent_encode_path(requests[i].path.string()) + "\n"));
  }
  EXPECT_EQ(quorvanta::testing::read_file(trash() / "files/photo 2.jpg"), "second");
  EXPECT_EQ(listing(trash() / "files"),
            (std::vector<std::string>{"last.txt", "photo 2.jpg", "photo.jpg"}));
  // The metadata of the failed flush must not stay behind: an entry for broken.txt would describe
  // an item that was never moved.
  EXPECT_EQ(listing(trash() / "info"),
            (std::vector<std::string>{"last.txt.trashinfo", "photo 2.jpg.trashinfo",
                                      "photo.jpg.trashinfo"}));
  EXPECT_EQ(quorvanta::testing::read_file(stale), "replaced");
  EXPECT_EQ(quorvanta::testing::read_file(broken), "unflushed");
}

// Whatever the number of files in one call, an item reaches `files` only
// after its own .trashinfo, complete, was flushed to disk.
TEST_F(TrashHome, NoItemReachesTheTrashBeforeItsMetadataIsOnDisk) {
  std::vector<TrashRequest> requests;
  for (int i = 0; i < 300; ++i) {
    const fs::path path =
        write_file(tmp / "many" / ("file " + std::to_string(i) + ".txt"), "small");
    requests.push_back({path, path_identity(path)});
  }
  FlushRecorder table;
  // Names of items that were about to be renamed too early. They are collected rather than
  // asserted in the hook, so one failure reports how many there were.
  std::vector<std::string> early;
  int renames = 0;
  table.before = [&](std::string_view call, std::string_view name) {
    if (call != "renameat2") return;
    ++renames;
    // The recorder stores paths free of links, so the folder is made canonical first. The file
    // name is added afterwards because canonical() throws on a path that does not exist, and a
    // missing .trashinfo should be reported, not thrown.
    const fs::path info = fs::canonical(trash() / "info") / (std::string(name) + ".trashinfo");
    // Existence is tested first so that a missing file is not read. The final newline closes the
    // DeletionDate line, so its presence means the text was not cut off.
    const bool complete = fs::exists(info) &&
                          quorvanta::testing::read_file(info).starts_with("[Trash Info]\nPath=") &&
                          quorvanta::testing::read_file(info).ends_with("\n");
    if (!table.flushed.contains(info) || !complete) early.emplace_back(name);
  };
  std::vector<std::expected<TrashReceipt, TrashError>> answers;
  {
    ScopedSyscalls installed(table);
    answers = move_to_trash_all(requests);
  }
  // One rename for each item. It also proves that the hook ran, without which an empty `early`
  // would mean nothing.
  EXPECT_EQ(renames, 300);
  // The message is evaluated only when the check fails, and then `early` has at least one name;
  // front() on an empty vector would be undefined.
  EXPECT_TRUE(early.empty()) << early.size() << " items moved before their metadata, the first "
                             << early.front();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i]) << trash_error_text(answers[i].error());
    EXPECT_EQ(answers[i]->trashed_path, trash() / "files" / requests[i].path.filename());
  }
  EXPECT_EQ(listing(trash() / "info").size(), 300U);
}

// The Trash emptied, or removed as a whole, while a call holds reservations:
// every item still arrives with a .trashinfo of its own.
TEST_F(TrashHome, ATrashEmptiedDuringAMoveLeavesNoItemWithoutItsMetadata) {
  // Deletes the entries but keeps the folder, whereas `remove_trash` takes the folders away as
  // well, so they have to be made again during the same call.
  const auto empty_info = [&] {
    for (const auto& e : fs::directory_iterator(trash() / "info")) fs::remove(e.path());
  };
  const auto remove_trash = [&] { fs::remove_all(trash()); };
  const struct {
    const char* name;
    const char* call;      // the change comes before the first such call...
    const char* argument;  // ...on this name (empty: the third of them)
    std::function<void()> change;
  } cases[] = {
      {"emptied after the flush", "fsync", "", empty_info},
      {"removed after the flush", "fsync", "", remove_trash},
      {"removed between two reservations", "create", "b.txt.trashinfo", remove_trash},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TrashRequest> requests;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      const fs::path path = write_file(tmp / "three" / name, name);
      requests.push_back({path, path_identity(path)});
    }
    FlushRecorder table;
    int calls = 0;
    bool changed = false;
    table.before = [&](std::string_view call, std::string_view argument) {
      if (changed || call != c.call) return;
      // With a name given, the change waits for the call on that name and the counter is never
      // touched. Without one, calls are counted from 1 and the change comes just before the third,
      // after two have gone through.
      if (*c.argument ? argument == c.argument : ++calls == 3) {
        changed = true;
        c.change();
      }
    };
    std::vector<std::expected<TrashReceipt, TrashError>> answers;
    {
      ScopedSyscalls installed(table);
      answers = move_to_trash_all(requests);
    }
    ASSERT_TRUE(changed);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // Losing the reservations is no reason to fail: the call has to reserve again and finish the
      // move.
      ASSERT_TRUE(answers[i]) << trash_error_text(answers[i].error());
      EXPECT_FALSE(fs::exists(requests[i].path));
      // Each file contains its own name, so contents that ended up under another item's name would
      // be noticed.
      EXPECT_EQ(quorvanta::testing::read_file(answers[i]->trashed_path),
                requests[i].path.filename().string());
      // The receipt has to describe the .trashinfo that is there now, not one that was deleted
      // along the way.
      EXPECT_EQ(answers[i]->metadata_identity, path_identity(*answers[i]->metadata_path));
      EXPECT_TRUE(table.flushed.contains(fs::canonical(*answers[i]->metadata_path)));
    }
    // No numbered names appear: a second try must not treat the item's own first reservation as
    // taken.
    EXPECT_EQ(listing(trash() / "files"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(listing(trash() / "info").size(), 3U);
    struct stat status {};
    ASSERT_EQ(::lstat(trash().c_str(), &status), 0);
    // If the Trash was made again during the call, it must be as private as the first one.
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    fs::remove_all(data());
  }
}

// Out of descriptors while a batch holds its .trashinfo files open: the items
// reserved so far are moved first, then the refused one is tried again.
TEST_F(TrashHome, RunningOutOfDescriptorsMovesTheBatchFirst) {
  std::vector<TrashRequest> requests;
  for (int i = 0; i < 10; ++i) {
    const fs::path path = write_file(tmp / "ten" / ("file " + std::to_string(i) + ".txt"), "x");
    requests.push_back({path, path_identity(path)});
  }
  testing::FaultSyscalls table;
  int attempts = 0;
  std::vector<std::string> moved_before_retry;
  table.fault = [&](std::string_view call, std::string_view name) -> std::optional<int> {
    // Only the metadata of file 5 is affected. Its first creation fails with EMFILE, the error for
    // a process that has no descriptors left, and the second goes through.
    if (call != "create" || name != "file 5.txt.trashinfo") return std::nullopt;
    if (++attempts == 1) return EMFILE;
    // Taken at the moment of the second attempt, so it shows what had already been moved by then:
    // files 0 to 4, whose descriptors could be released.
    moved_before_retry = listing(trash() / "files");
    return std::nullopt;
  };
  std::vector<std::expected<TrashReceipt, TrashError>> answers;
  {
    ScopedSyscalls installed(table);
    answers = move_to_trash_all(requests);
  }
  // One refusal and one retry; more would mean that the item was tried again without need.
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(moved_before_retry, (std::vector<std::string>{"file 0.txt", "file 1.txt", "file 2.txt",
                                                          "file 3.txt", "file 4.txt"}));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i]) << trash_error_text(answers[i].error());
    // File 5 keeps its plain name after the retry, so the refused attempt left nothing that blocks
    // it.
    EXPECT_EQ(answers[i]->trashed_path, trash() / "files" / requests[i].path.filename());
  }
  EXPECT_EQ(listing(trash() / "info").size(), 10U);
}

}  // namespace
}  // namespace quorvanta::platform
