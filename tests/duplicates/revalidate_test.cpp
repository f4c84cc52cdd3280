/*
 * Checks that a photo moved away by the duplicates window can be put back, and that
 * duplicates_revalidate_entry refuses when the copy or its former place no longer matches the
 * record. move_photo performs a real move and returns that record; each refusal case then disturbs
 * the disk or the record before the call. The parsing of the record's inode text is tested on its
 * own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "duplicates/revalidate.h"
#include "tests/duplicates/duplicates_fixture.h"

namespace quorvanta::duplicates {
namespace {

using testing::PhotoDir;

// A photo moved from Pictures into Review, and the window's record of it.
MovedPhoto move_photo(const PhotoDir& dir) {
  const auto former = dir / "Pictures" / "a.jpg";
  testing::make_photo(former, 120, 80, 61);
  std::filesystem::create_directories(dir / "Review");
  const auto current = dir / "Review" / "a.jpg";
  std::filesystem::rename(former, current);
  struct stat st {};
  // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
  // function that returns one.
  EXPECT_EQ(::stat(current.c_str(), &st), 0);
  // The inode is stored as hexadecimal text without a prefix, the form that parse_inode_text reads
  // back.
  return {former, current, static_cast<std::uint64_t>(st.st_dev), fmt::format("{:X}", st.st_ino),
          static_cast<std::uint64_t>(st.st_size)};
}

TEST(DuplicatesPutBack, MovesThePhotoBackUnderItsFormerName) {
  PhotoDir dir;
  const MovedPhoto moved = move_photo(dir);
  EXPECT_EQ(duplicates_revalidate_entry(moved), PutBackStatus::PutBack);
  EXPECT_TRUE(std::filesystem::exists(moved.former_path));
  EXPECT_FALSE(std::filesystem::exists(moved.current_path));
}

TEST(DuplicatesPutBack, RefusesWhatCannotBePutBackAndMovesNothing) {
  struct Case {
    const char* name;
    std::function<void(MovedPhoto&)> change;
    PutBackStatus status;
  };
  // The dangling link matters because std::filesystem::exists follows links and would report the
  // name as free.
  const Case cases[] = {
      {"former name taken",
       [](MovedPhoto& m) { std::ofstream(m.former_path) << "new"; }, PutBackStatus::FormerPathTaken},
      {"former name is a dangling link",
       [](MovedPhoto& m) { std::filesystem::create_symlink("/nowhere", m.former_path); },
       PutBackStatus::FormerPathTaken},
      {"edited copy", [](MovedPhoto& m) { std::ofstream(m.current_path, std::ios::app) << "more"; },
       PutBackStatus::CopyChanged},
      {"copy gone", [](MovedPhoto& m) { std::filesystem::remove(m.current_path); }, PutBackStatus::CopyChanged},
      {"unreadable inode text", [](MovedPhoto& m) { m.inode = "+"; }, PutBackStatus::CopyChanged},
      {"folder gone", [](MovedPhoto& m) { std::filesystem::remove_all(m.former_path.parent_path()); },
       PutBackStatus::FolderGone},
  };
  for (const Case& c : cases) {
    PhotoDir dir;
    MovedPhoto moved = move_photo(dir);
    c.change(moved);
    // Read after the change, so that "copy gone" expects the copy to stay absent while the other
    // cases expect it to stay in place.
    const bool had_copy = std::filesystem::exists(moved.current_path);
    EXPECT_EQ(duplicates_revalidate_entry(moved), c.status) << c.name;
    EXPECT_EQ(std::filesystem::exists(moved.current_path), had_copy) << c.name;
  }
}

TEST(DuplicatesPutBack, InodeText) {
  EXPECT_EQ(parse_inode_text("1aF"), platform::FileId{0x1AF});
  EXPECT_EQ(parse_inode_text("+10"), platform::FileId{16});
  // The limit is on the value, not the text length: 42 digits are fine when 40 are leading zeros.
  EXPECT_EQ(parse_inode_text(std::string(40, '0') + "ff"), platform::FileId{255});
  // A 1 and 31 zeros make 32 hex digits, and 31 x 4 = 124 is the shift. One more digit needs over
  // 128 bits and is refused below.
  EXPECT_EQ(parse_inode_text("1" + std::string(31, '0')), platform::FileId{1} << 124);
  for (const char* bad : {"", "+", "12g", "-1", " 1", "1" /* 33 digits: */ "00000000000000000000000000000000"}) {
    EXPECT_FALSE(parse_inode_text(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace quorvanta::duplicates
