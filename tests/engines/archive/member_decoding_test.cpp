/*
 * Checks the rules that turn raw archive fields into member kinds, modes, times and names, along
 * with decoder memory limits and early refusals. Tests without files pass hand-built values
 * straight to one function. Those with files pass a real descriptor beside an invented path, and
 * the data comes from the descriptor while the path serves for names. A budget carries limits in
 * and flags such as clamped_time back out, so a test that reads a flag keeps its own budget
 * object.
 */
#include "engines/archive/member_decoding.h"

#include <fcntl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/zip_entry_reader.h"
#include "engines/archive/compressed_stream.h"
#include "engines/archive/seven_zip_reader.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

TEST(MemberDecoding, ZipKindAndModeByAttributesAndHost) {
  struct Case {
    std::uint32_t attributes;
    std::uint8_t host;
    std::string name;
    MemberKindMode expected;
  };
  // For host 3 a non-zero upper half of the attributes is the Unix mode: 0x81ED is octal 100755.
  // 0x01A4 has no type bits, so the trailing slash of the name makes it a directory. For host 0
  // the low byte decides: 0x10 means directory, and adding 0x01 takes the write bits away, so
  // 040775 becomes 040555. Attributes of 0 fall back to the name and 0644.
  const std::vector<Case> cases = {
      {0, 3, "dir/", {"directory", 0644}},
      {0, 0, "dir\\", {"directory", 0644}},
      {0, 3, "file", {"file", 0644}},
      {0x81ED0000, 3, "run", {"file", 0100755}},
      {0x41ED0010, 3, "dir/", {"directory", 040755}},
      {0xA1FF0000, 3, "link", {"symlink", 0120777}},
      {0x11A40000, 3, "pipe", {"fifo", 010644}},
      {0x21A40000, 3, "tty", {"device", 020644}},
      {0x61A40000, 3, "disk", {"device", 060644}},
      {0xC1A40000, 3, "sock", {"special file", 0140644}},
      {0x01A40000, 3, "bare/", {"directory", 0644}},
      {0x11, 0, "DIR", {"directory", 040555}},
      {0x10, 0, "DIR", {"directory", 040775}},
      {0x20, 0, "FILE.TXT", {"file", 0100664}},
      {0x21, 0, "FILE.TXT", {"file", 0100444}},
      {0x20, 3, "file", {"file", 0}},
      {0x20, 3, "dir/", {"directory", 0}},
      {0x20, 11, "file", {"file", 0644}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zip_member_kind_mode(c.attributes, c.host, c.name), c.expected)
        << std::hex << c.attributes << " host " << int{c.host} << " " << c.name;
  }
}

TEST(MemberDecoding, SevenZipKindAndMode) {
  const std::uint32_t unix_file = (0100755u << 16) | k7zUnixExtension;
  EXPECT_EQ(seven_zip_member_kind_mode(unix_file, false, false), (MemberKindMode{"file", 0100755}));
  EXPECT_EQ(seven_zip_member_kind_mode(std::nullopt, false, false), (MemberKindMode{"file", 0}));
  EXPECT_EQ(seven_zip_member_kind_mode(std::nullopt, false, true), (MemberKindMode{"directory", 0}));
  EXPECT_EQ(seven_zip_member_kind_mode(std::nullopt, true, false).kind, "anti item");
  EXPECT_EQ(seven_zip_member_kind_mode(0x400u | 0x20u, false, false).kind, "reparse link");
  // A Unix type in the upper half outranks the other signs: symlink wins over the reparse bit
  // 0x400, and the block device two lines down stays a special file although the anti flag is set.
  EXPECT_EQ(seven_zip_member_kind_mode((0120777u << 16) | 0x400u, false, false).kind, "symlink");
  EXPECT_EQ(seven_zip_member_kind_mode(0010644u << 16, false, false).kind, "special file");
  EXPECT_EQ(seven_zip_member_kind_mode(0060644u << 16, true, false).kind, "special file");
}

TEST(MemberDecoding, FiletimesBeforeTheEpochAreClamped) {
  ArchiveBudget budget = test_budget();
  // A FILETIME counts 100 ns ticks, and 116444736000000000 of them reach 1970. The second value is
  // 51234567 ticks later: 5 s and 1234567 ticks, or 123456700 ns. The case one tick before 1970
  // comes last because it sets clamped_time, which nothing here resets.
  EXPECT_EQ(filetime_to_unix(116444736000000000ULL, budget), (MemberTime{0, 0}));
  EXPECT_FALSE(budget.clamped_time->load());
  EXPECT_EQ(filetime_to_unix(116444736051234567ULL, budget), (MemberTime{5, 123456700}));
  EXPECT_FALSE(budget.clamped_time->load());
  EXPECT_EQ(filetime_to_unix(116444735999999999ULL, budget), (MemberTime{0, 0}));
  EXPECT_TRUE(budget.clamped_time->load());
}

TEST(MemberDecoding, ZipTimePrefersNtfsThenExtendedThenDos) {
  ArchiveBudget budget = test_budget();
  core::ZipEntryInfo entry;
  // The date holds years since 1980 from bit 9 up, so 43 is 2023. The time stores seconds in steps
  // of two, so 10 is 20 s. Read as UTC the two give 1700000000.
  entry.dos_date = static_cast<std::uint16_t>((43 << 9) | (11 << 5) | 14);  // 2023-11-14
  entry.dos_time = static_cast<std::uint16_t>((22 << 11) | (13 << 5) | 10);  // 22:13:20
  EXPECT_EQ(zip_member_time(entry, budget), (MemberTime{1700000000, 0}));
  entry.times.unix_mtime = 1234;
  EXPECT_EQ(zip_member_time(entry, budget), (MemberTime{1234, 0}));
  entry.times.ntfs_mtime = 116444736051234567ULL;
  EXPECT_EQ(zip_member_time(entry, budget), (MemberTime{5, 123456700}));
}

TEST(MemberDecoding, ExtraFieldTimes) {
  std::string extra;
  auto put16 = [&](std::uint16_t v) {
    extra.push_back(static_cast<char>(v & 0xFF));
    extra.push_back(static_cast<char>(v >> 8));
  };
  // Extended timestamp: flags 1 (mtime), 1234567890.
  put16(0x5455);
  put16(5);
  extra += std::string("\x01\xD2\x02\x96\x49", 5);
  // NTFS: reserved, tag 1 with three FILETIMEs.
  put16(0x000A);
  put16(32);
  extra += std::string(4, '\0');
  put16(1);
  put16(24);
  const std::uint64_t filetime = 116444736000000000ULL;
  for (int slot = 0; slot < 3; ++slot) {
    for (int i = 0; i < 8; ++i) extra.push_back(static_cast<char>((filetime >> (8 * i)) & 0xFF));
  }
  const core::ZipExtraTimes times = core::zip_extra_times(extra);
  EXPECT_EQ(times.unix_mtime, 1234567890u);
  EXPECT_EQ(times.ntfs_mtime, filetime);
  // The flags promise a modification time but the field ends there, so none may be reported. The
  // explicit length keeps the zero byte from ending the string.
  EXPECT_FALSE(core::zip_extra_times(std::string("\x55\x54\x01\x00\x01", 5)).unix_mtime);
}

TEST(MemberDecoding, SingleMemberNames) {
  // Only the last extension goes, and a leading dot starts a name, so .gz stays whole. A path
  // ending in .. or / names no file, and a byte that is not UTF-8 gives no name either.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/in/report.txt.gz", "report.txt"}, {"/in/.gz", ".gz"},   {"/in/notes", "notes"},
      {"/in/a.b.", "a.b"},                 {"/in/..", std::nullopt}, {"/", std::nullopt},
      {"/in/bad\xff.gz", std::nullopt},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(single_member_name(path), name) << path;
}

TEST(MemberDecoding, UnknownKindsAndNamelessSinglesAreRefused) {
  testing::TempDir dir;
  dir.write("x", "data");
  const platform::UniqueFd fd(::open((dir.path() / "x").c_str(), O_RDONLY | O_CLOEXEC));
  auto rar = decode_archive_members(fd.get(), "rar", "/in/x", 0, test_budget(), nullptr, {});
  ASSERT_FALSE(rar.has_value());
  EXPECT_EQ(rar.error().kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(rar.error().detail, "unsupported archive format");
  auto nameless = decode_archive_members(fd.get(), "single", "/in/..", 0, test_budget(), nullptr, {});
  ASSERT_FALSE(nameless.has_value());
  EXPECT_EQ(nameless.error().detail, "gzip stem is not UTF-8");
  // The single kind takes the bytes as they are, without unpacking: the descriptor yields the 4
  // bytes of "data" and the path only lends the stem x. A null stage asks for a listing without
  // output.
  auto listed = decode_archive_members(fd.get(), "single", "/in/x.gz", 7, test_budget(), nullptr, {});
  ASSERT_TRUE(listed.has_value()) << core::error_text(listed.error());
  EXPECT_EQ(listed->at(0).name, "x");
  EXPECT_EQ(listed->at(0).size, 4u);
}

TEST(CompressedStream, DecoderLimitsFollowTheMemoryBudget) {
  ArchiveBudget budget = test_budget();
  // 262144 KiB is 256 MiB, while the window log stays at 27, a window of 128 MiB. At 64 MiB the
  // largest power of two that fits is 2^26, and one byte less drops it to 25. A budget of 0 has
  // room for no window, hence the empty optional.
  EXPECT_EQ(decoder_limits(budget).xz_memlimit_kib, 262144u);
  EXPECT_EQ(decoder_limits(budget).zstd_window_log, 27);
  budget.memory_budget_bytes = 64ull << 20;
  EXPECT_EQ(decoder_limits(budget).xz_memlimit_kib, 65536u);
  EXPECT_EQ(decoder_limits(budget).zstd_window_log, 26);
  budget.memory_budget_bytes = (64ull << 20) - 1;
  EXPECT_EQ(decoder_limits(budget).zstd_window_log, 25);
  budget.memory_budget_bytes = 0;
  EXPECT_FALSE(decoder_limits(budget).zstd_window_log.has_value());
}

TEST(CompressedStream, OtherFormatsAreRefused) {
  testing::TempDir dir;
  dir.write("x.bz2", "BZh9");
  const platform::UniqueFd fd(::open((dir.path() / "x.bz2").c_str(), O_RDONLY | O_CLOEXEC));
  auto stream = open_compressed_stream(fd.get(), "bz2", "/in/x.bz2", test_budget());
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(stream.error().detail, "unsupported compressed stream");

  ArchiveBudget none = test_budget();
  // An entry limit of 0 does not stop the stream from being opened; decoding refuses, because the
  // one output counts as an entry.
  none.max_output_entries = 0;
  dir.write("y.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20));
  const platform::UniqueFd gz(::open((dir.path() / "y.gz").c_str(), O_RDONLY | O_CLOEXEC));
  auto empty = open_compressed_stream(gz.get(), "gz", "/in/y.gz", none);
  ASSERT_TRUE(empty.has_value()) << core::error_text(empty.error());
  DiscardWriter sink;
  auto decoded = decode_single_stream(*empty, sink, "/in/y.gz", none);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().detail, "archive entry count limit exceeded");
}

}  // namespace
}  // namespace quorvanta::engines::archive
