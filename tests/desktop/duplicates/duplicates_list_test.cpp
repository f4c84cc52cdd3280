// Saving the duplicates list: free names, the save dialog's answers, the
// copy fallback where the no-replace rename is refused, and the read-back.
#include <gtest/gtest.h>

#include <cerrno>

#include "desktop/duplicates/duplicates_list.h"
#include "platform/files/syscalls.h"
#include "tests/desktop/duplicates/duplicates_harness.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::duplicates {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::read_file;
using quorvanta::testing::TempDir;

// Saves a scan of one exact group as a CSV list and compares the bytes on disk with the report
// built directly from the same scan. The list is written either by a direct call or by the task
// behind the save dialog, and both end in the same file. Tests work in their own temporary folder,
// so its listing shows what a save left behind. The last two tests install a system call table
// that refuses the no-replace rename, which sends the save down its copy path. The table must stay
// installed for the whole save.
dl::DuplicateScanResult small_scan() { return testing::window_with({testing::group({"/p/a.jpg", "/p/Downloads/a.jpg"})}).scan; }

// Built with empty second and third arguments, to match saves that pass no outcomes. A test that
// passes outcomes has to build its own expectation.
std::string expected_csv() { return dl::duplicates_report_csv(small_scan().exact_groups, {}, {}); }

// No name of the folder starts with ".tmp".
bool no_temporary(const TempDir& dir) {
  for (const std::string& name : dir.listing()) {
    if (name.starts_with(".tmp")) return false;
  }
  // An empty folder passes too, since it holds no name to reject.
  return true;
}

TEST(DuplicatesList, ATakenNameGetsTheNextNumber) {
  TempDir dir;
  struct Case {
    std::string chosen;
    std::string first, second;
  };
  // The number goes in front of the extension, or at the end where there is none. A leading dot
  // does not start an extension, so ".hidden" becomes ".hidden 2" and not " 2.hidden".
  for (const Case& c : {Case{"Duplicates.csv", "Duplicates.csv", "Duplicates 2.csv"}, Case{"list", "list", "list 2"},
                        Case{".hidden", ".hidden", ".hidden 2"}}) {
    auto first = duplicates_save_list(dir / c.chosen, small_scan(), {});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, dir / c.first);
    // Read before the second save, so that the later comparison shows the taken file was left as
    // it was.
    const std::string written = read_file(*first);
    auto second = duplicates_save_list(dir / c.chosen, small_scan(), {});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, dir / c.second);
    EXPECT_EQ(read_file(*first), written);
    EXPECT_EQ(read_file(*second), expected_csv());
  }
  // All the cases share one folder, so this single check covers their six saves.
  EXPECT_TRUE(no_temporary(dir));
}

TEST(DuplicatesList, TheOutcomesGoIntoTheList) {
  TempDir dir;
  MoveOutcome changed;
  changed.path = "/p/Downloads/a.jpg";
  changed.skip = MoveSkip::Changed;
  auto saved = duplicates_save_list(dir / "l.csv", small_scan(), {changed});
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_file(*saved),
            dl::duplicates_report_csv(small_scan().exact_groups, {}, duplicates_file_outcomes({changed})));
  // Without this check the comparison above would also hold if both sides ignored the outcomes.
  EXPECT_NE(read_file(*saved), expected_csv());
}

TEST(DuplicatesList, APathWithoutAFileNameIsRefused) {
  TempDir dir;
  // The file name of the first path is ".." and that of the second is empty, because it ends in a
  // separator. Neither can name a list.
  for (const fs::path& chosen : {dir / "..", dir.path() / ""}) {
    auto saved = duplicates_save_list(chosen, small_scan(), {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Save list: choose a filename");
  }
  EXPECT_TRUE(dir.listing().empty());
}

TEST(DuplicatesList, TheDialogSuggestsTheNameAndADismissalWritesNothing) {
  TempDir dir;
  auto requests = std::make_shared<std::vector<dialogs::DialogRequest>>();
  // An empty optional plays the dismissed dialog. The facility captures this variable by
  // reference, so assigning it later changes what the next task is told.
  std::optional<std::vector<Path>> answer;
  testing::Inbox inbox;
  const auto facility = [&](const dialogs::DialogRequest& r) {
    requests->push_back(r);
    return answer;
  };
  Task dismissed = duplicates_save_list_thread(inbox.services(facility), std::make_shared<dl::DuplicateScanResult>(small_scan()), {});
  const auto none = testing::run_work(dismissed);
  ASSERT_EQ(none.size(), 1U);
  // A dismissal counts as a success without a path, not as an error, so the window has nothing to
  // complain about.
  EXPECT_EQ(none[0], Message(msg::ListSaved{std::optional<Path>{}}));
  ASSERT_EQ(requests->size(), 1U);
  EXPECT_EQ(requests->front().kind, dialogs::DialogKind::Save);
  EXPECT_EQ(requests->front().suggested_name, "Duplicates.csv");
  EXPECT_TRUE(requests->front().title.empty());
  EXPECT_TRUE(dir.listing().empty());

  answer = std::vector<Path>{dir / "Duplicates.csv"};
  Task chosen = duplicates_save_list_thread(inbox.services(facility), std::make_shared<dl::DuplicateScanResult>(small_scan()), {});
  const auto saved = testing::run_work(chosen);
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_EQ(saved[0], Message(msg::ListSaved{std::optional<Path>{dir / "Duplicates.csv"}}));
  EXPECT_EQ(read_file(dir / "Duplicates.csv"), expected_csv());
}

// A file system that refuses the no-replace rename, and optionally changes
// the bytes read back from the n-th read on.
class Refusing : public platform::Syscalls {
 public:
  // At -1 nothing is spoiled. 0 spoils from the first non-empty read on, and 1 lets one such read
  // through first.
  int spoil_from_read = -1;
  int reads = 0;
  int renameat2(int, const char*, int, const char*, unsigned) override {
    // The caller learns the reason from errno, so it must be set before the -1 is returned.
    errno = EINVAL;
    return -1;
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    const ssize_t n = Syscalls::read(fd, buffer, size);
    // Reads that fail or meet the end of the file are neither counted nor changed, because n > 0
    // is tested first. With spoil_from_read at 1, the first read compares 0 >= 1 and passes, and
    // the second compares 1 >= 1 and has the lowest bit of its first byte flipped. The length
    // stays the same, so only a comparison of contents can notice.
    if (n > 0 && spoil_from_read >= 0 && reads++ >= spoil_from_read) static_cast<char*>(buffer)[0] ^= 1;
    return n;
  }
};

TEST(DuplicatesList, WithoutTheNoReplaceRenameTheListIsCopied) {
  TempDir dir;
  Refusing table;
  // Declared after the table, so it is destroyed first and the table outlives its installation.
  platform::ScopedSyscalls installed(table);
  auto first = duplicates_save_list(dir / "Duplicates.csv", small_scan(), {});
  ASSERT_TRUE(first) << first.error();
  auto second = duplicates_save_list(dir / "Duplicates.csv", small_scan(), {});
  ASSERT_TRUE(second) << second.error();
  // The numbered name comes first because a space sorts before a dot. Two entries also mean that
  // no staged file remains.
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"Duplicates 2.csv", "Duplicates.csv"}));
  EXPECT_EQ(read_file(dir / "Duplicates.csv"), expected_csv());
  EXPECT_EQ(read_file(dir / "Duplicates 2.csv"), expected_csv());
}

TEST(DuplicatesList, BytesThatReadBackOtherwisePublishNothing) {
  struct Case {
    int spoil_from_read;  // 0: the staged file's read-back; 1: the copy's
  };
  // Both cases need a fresh table, since reads keeps counting across saves, and a fresh folder, so
  // the listing belongs to one save.
  for (const Case c : {Case{0}, Case{1}}) {
    TempDir dir;
    Refusing table;
    table.spoil_from_read = c.spoil_from_read;
    platform::ScopedSyscalls installed(table);
    auto saved = duplicates_save_list(dir / "Duplicates.csv", small_scan(), {});
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("check saved list"), std::string::npos) << saved.error();
    EXPECT_NE(saved.error().find("contents differ"), std::string::npos) << saved.error();
    // Neither the staged file nor the copy may remain. The streamed front() is evaluated only when
    // the check fails, so it is not called on an empty listing.
    EXPECT_TRUE(dir.listing().empty()) << dir.listing().front();
  }
}

}  // namespace
}  // namespace quorvanta::desktop::duplicates
