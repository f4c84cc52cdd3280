// The archives the engine writes, checked by the peer tools (7zz t, tar,
// bsdtar, zipinfo, unzip -t, gzip -t, xz -t, zstd -t) and read back through
// the engine's own readers.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/zip_writer.h"
#include "core/format/byte_reader.h"
#include "engines/archive/archive_writers.h"
#include "engines/archive/bounded_output.h"
#include "engines/archive/compressed_stream.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_decoding.h"
#include "engines/archive/seven_zip_writer.h"
#include "engines/archive/tar_stream.h"
#include "engines/archive/zip_entry_metadata.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/index_fixture.h"
#include "tests/engines/archive/tool_runner.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

std::string noise(std::size_t size) { return noise_bytes(size, 7); }

// Shared fixture: contents_ maps a member name to its bytes and members_ describes the same
// members in archive order. write_zip must run before transcode, which reads the ZIP back from
// dir_. GoogleTest builds a fresh fixture for each test, so files never carry over between tests.
class ArchiveWriterTools : public ::testing::Test {
 protected:
  void SetUp() override {
    contents_ = {{"docs", ""},
                 {"docs/a.txt", "alpha\n"},
                 {"docs/" + std::string(101, 'n'), "long name\n"},
                 {"docs/run.sh", "#!/bin/sh\n"},
                 {"docs/noise.bin", noise(100000)},
                 {"docs/empty", ""}};
    // Order matters, since tests address the folder as index 0 and docs/a.txt as index 1. Sizes
    // are written by hand and must match contents_, for example 6 for "alpha\n". The 101-character
    // file name exceeds the 100-byte name field of a ustar header even when the folder is split
    // off into the prefix field.
    members_ = {
        {"docs", 1700000000, 0, 0, 0, 0755, true},
        {"docs/a.txt", 1700000000, 500000000, 6, 0, 0640, false},
        {"docs/" + std::string(101, 'n'), 1700000001, 0, 10, 0, 0644, false},
        {"docs/run.sh", 0, 0, 10, 0, 0750, false},
        {"docs/noise.bin", 1700000002, 0, 100000, 0, 0611, false},
        {"docs/empty", 1700000003, 0, 0, 0, 04755, false},
    };
    // Fills the CRC left as 0 above from the real bytes, so comparing CRCs later compares
    // contents. The map's operator[] inserts an empty string for an unknown name, so a name must
    // be spelled alike in both tables.
    for (StagedMember& m : members_) m.crc32 = update_crc32(0, contents_[m.name]);
  }

  bool shell(const std::string& script) { return run_shell(dir_.path(), script).has_value(); }
  // A script without a result becomes an empty string, which then fails the callers' searches for
  // expected text.
  std::string out(const std::string& script) { return run_shell(dir_.path(), script).value_or(""); }

  // The staged ZIP creation writes before it transcodes: stored entries
  // unless `deflate`, with the creation options.
  void write_zip(const std::string& name, bool deflate) {
    platform::UniqueFd fd(
        ::open((dir_ / name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // The descriptor, sink and writer are declared in order of dependence, so each outlives the
    // one built on it.
    BoundedOutputWriter sink(fd.get(), test_budget(), name);
    core::ZipWriter writer(sink, name, "encode ZIP");
    for (const StagedMember& m : members_) {
      auto options = zip_entry_options(static_cast<std::uint64_t>(m.mtime_seconds), m.mtime_nanos,
                                       m.mode, m.is_directory, m.size, name);
      ASSERT_TRUE(options.has_value());
      // Method 0 is ZIP's stored method. Folders carry no data, so they stay stored even when
      // deflate is asked for.
      if (!deflate || m.is_directory) options->method = 0;
      core::MemoryByteReader data(contents_[m.name]);
      // members_ holds folder names without a slash; ZIP marks a folder by the trailing one, so it
      // is added here. A failed ASSERT leaves only this helper, and the calling test goes on.
      ASSERT_TRUE(writer.add_streamed(m.is_directory ? m.name + "/" : m.name, data, *options));
    }
    ASSERT_TRUE(writer.finish().has_value());
  }

  void transcode(const std::string& zip, const std::string& target, const std::string& format) {
    const platform::UniqueFd in(::open((dir_ / zip).c_str(), O_RDONLY | O_CLOEXEC));
    const platform::UniqueFd fd(
        ::open((dir_ / target).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    BoundedOutputWriter sink(fd.get(), test_budget(), target);
    // The ZIP supplies the bytes while members_ supplies the description, so both must list the
    // same members.
    auto written = write_compressed_archive(in.get(), sink, format, members_, target, test_budget());
    ASSERT_TRUE(written.has_value()) << format << ": " << core::error_text(written.error());
  }

  testing::TempDir dir_;
  std::map<std::string, std::string> contents_;
  std::vector<StagedMember> members_;
};

using CompressedTarWriterTools = ArchiveWriterTools;
using SevenZipWriterTools = ArchiveWriterTools;
using ZipEntryMetadataTools = ArchiveWriterTools;

TEST_F(CompressedTarWriterTools, OutputsPassTheToolsAndReadBack) {
  write_zip("staged.zip", false);
  // The format string doubles as the file extension, and its partner is the command that checks
  // the compression layer alone.
  for (const auto& [format, test] : std::vector<std::pair<std::string, std::string>>{
           {"tar.gz", "gzip -t"}, {"tar.xz", "xz -t"}, {"tar.zst", "zstd -qt"}}) {
    const std::string name = "out." + format;
    transcode("staged.zip", name, format);
    EXPECT_TRUE(shell(test + " " + name)) << format;
    const std::string listing = out("tar --full-time -tvf " + name);
    // 1700000000 is 22:13:20 in UTC. The name must directly follow the seconds, so a printed
    // fraction from the staged half second would break the match.
    EXPECT_NE(listing.find("-rw-r----- 0/0               6 2023-11-14 22:13:20 docs/a.txt"),
              std::string::npos) << listing;
    // A modification time of 0 is a real time here and must come out as the epoch.
    EXPECT_NE(listing.find("-rwxr-x--- 0/0              10 1970-01-01 00:00:00 docs/run.sh"),
              std::string::npos) << listing;
    EXPECT_NE(listing.find("docs/" + std::string(101, 'n')), std::string::npos) << listing;
    EXPECT_FALSE(out("bsdtar -tvf " + name).empty());

    const platform::UniqueFd fd(::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    auto stream = open_compressed_stream(fd.get(), format, name, test_budget());
    ASSERT_TRUE(stream.has_value()) << core::error_text(stream.error());
    EXPECT_TRUE(stream->looks_like_tar);
    auto back = list_tar_stream(*stream->reader, name, test_budget(), true);
    ASSERT_TRUE(back.has_value()) << core::error_text(back.error());
    // Stops on a count mismatch, because the loop below indexes both lists with the same position
    // and so also checks the order.
    ASSERT_EQ(back->size(), members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
      EXPECT_EQ((*back)[i].name, members_[i].name);
      EXPECT_EQ((*back)[i].size, members_[i].size);
      EXPECT_EQ((*back)[i].crc32, members_[i].crc32);
      EXPECT_EQ((*back)[i].mtime_seconds, members_[i].mtime_seconds);
      EXPECT_EQ((*back)[i].mtime_nanos, 0u) << "no PAX time in compression outputs";
    }
  }
}

TEST_F(SevenZipWriterTools, OutputPassesSevenZipAndReadsBack) {
  if (!std::filesystem::exists("/usr/bin/7zz")) GTEST_SKIP() << "7zz is not installed";
  // Files keep the method zip_entry_options chose, whereas the TAR test transcodes from stored
  // entries.
  write_zip("staged.zip", true);
  transcode("staged.zip", "out.7z", "7z");
  EXPECT_TRUE(shell("7zz t out.7z >/dev/null"));
  const std::string listing = out("7zz l -slt out.7z");
  // The path and size are matched as adjacent lines, which ties the size to this member.
  EXPECT_NE(listing.find("Path = docs/a.txt\nSize = 6"), std::string::npos) << listing;
  // 7z times count in 100 ns units, so 500000000 ns shows as seven digits, .5000000.
  EXPECT_NE(listing.find("Modified = 2023-11-14 22:13:20.5000000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Attributes = A -rwxr-xr-x"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Attributes = D drwxr-xr-x"), std::string::npos) << listing;

  const platform::UniqueFd fd(::open((dir_ / "out.7z").c_str(), O_RDONLY | O_CLOEXEC));
  auto back = decode_archive_members(fd.get(), "7z", "out.7z", 0, test_budget(), nullptr, {});
  ASSERT_TRUE(back.has_value()) << core::error_text(back.error());
  std::map<std::string, StagedMember> by_name;
  // Indexing by name leaves the archive's order out of this check; duplicates would collapse and
  // fail the count below.
  for (const StagedMember& m : *back) by_name[m.name] = m;
  ASSERT_EQ(by_name.size(), members_.size());
  EXPECT_EQ(by_name["docs/a.txt"].mtime_nanos, 500000000u);
  // Modes come back simplified: 0750 becomes 0755, while 0611 becomes 0644 although group and
  // others may execute it. The owner's execute bit is the one that differs between the two.
  EXPECT_EQ(by_name["docs/run.sh"].mode, 0755u);
  EXPECT_EQ(by_name["docs/noise.bin"].mode, 0644u);
  EXPECT_EQ(by_name["docs/noise.bin"].crc32, update_crc32(0, contents_["docs/noise.bin"]));
}

// Parts of 32 KiB: the 100,000-byte file spans four LZMA2 runs, each
// starting with a dictionary reset.
TEST_F(SevenZipWriterTools, PartsEncodedSideBySidePassSevenZip) {
  if (!std::filesystem::exists("/usr/bin/7zz")) GTEST_SKIP() << "7zz is not installed";
  {
    // The inner scope destroys the writer and closes the file before 7zz opens it.
    const platform::UniqueFd fd(
        ::open((dir_ / "parts.7z").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    BoundedOutputWriter sink(fd.get(), test_budget(), "parts.7z");
    // With 32768-byte parts, 100000 bytes make three full parts, 98304 bytes, and a last one of
    // 1696.
    SevenZipWriter writer(sink, "parts.7z", test_budget(), SevenZipParts{32768, 3});
    ASSERT_TRUE(writer.start().has_value());
    for (const StagedMember& m : members_) {
      core::MemoryByteReader data(contents_[m.name]);
      // A folder passes no reader, while the empty file passes a reader with no bytes, so the two
      // stay distinct.
      ASSERT_TRUE(writer.add(m.name, m.is_directory, 116444736000000000ULL,
                             seven_zip_attributes(m.is_directory, m.mode),
                             m.is_directory ? nullptr : &data)
                      .has_value());
    }
    ASSERT_TRUE(writer.finish().has_value());
  }
  EXPECT_TRUE(shell("7zz t parts.7z >/dev/null"));
  EXPECT_NE(out("7zz l -slt parts.7z").find("Path = docs/noise.bin\nSize = 100000"),
            std::string::npos);
}

TEST_F(ZipEntryMetadataTools, HeadersCarryFlagsModesAndTimes) {
  write_zip("out.zip", true);
  EXPECT_TRUE(shell("unzip -tq out.zip"));
  const std::string info = out("zipinfo -v out.zip");
  // The octal value joins file type and permissions: 0100000 for a regular file plus 04755, setuid
  // bit included. The folder below has type 040000.
  EXPECT_NE(info.find("Unix file attributes (104755 octal)"), std::string::npos) << info;
  EXPECT_NE(info.find("Unix file attributes (100640 octal)"), std::string::npos);
  EXPECT_NE(info.find("Unix file attributes (040755 octal)"), std::string::npos);
  const std::string zip = testing::read_file(dir_ / "out.zip");
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const std::size_t central = central_header_at(zip, i);
    // The flags are two little-endian bytes at offset 8 of a central header, so 0x08 in the second
    // is bit 11, which marks UTF-8 names.
    EXPECT_NE(zip[central + 9] & 0x08, 0) << i;
    // Offset 42 holds the local header's position, little-endian. Three bytes reach 16 MiB, ample
    // for this archive of about 100 KB. The unsigned casts keep bytes above 0x7F from
    // sign-extending.
    const std::uint32_t local = static_cast<unsigned char>(zip[central + 42]) |
                                (static_cast<unsigned char>(zip[central + 43]) << 8) |
                                (static_cast<unsigned char>(zip[central + 44]) << 16);
    // Local headers keep the same flags two bytes earlier, at offset 6.
    EXPECT_NE(zip[local + 7] & 0x08, 0) << i;
  }
  const platform::UniqueFd fd(::open((dir_ / "out.zip").c_str(), O_RDONLY | O_CLOEXEC));
  auto back = decode_archive_members(fd.get(), "zip", "out.zip", 0, test_budget(), nullptr, {});
  ASSERT_TRUE(back.has_value()) << core::error_text(back.error());
  // The DOS time in a ZIP header has two-second steps, so the half second must survive by other
  // means.
  EXPECT_EQ(back->at(1).mtime_nanos, 500000000u);
  EXPECT_TRUE(validate_compressed_zip(fd.get(), "out.zip", members_, true, test_budget()).has_value());
}

TEST_F(ZipEntryMetadataTools, ValidationCatchesEveryDifference) {
  // Entries are stored so that the text of docs/a.txt can be found and altered in the raw archive.
  write_zip("stored.zip", false);
  const std::string zip = testing::read_file(dir_ / "stored.zip");
  const std::size_t a_txt = central_header_at(zip, 1);
  // Each call alters one byte of a fresh copy, so every case differs from the good archive in one
  // place only.
  auto patched = [&](std::size_t at, char xor_with) {
    std::string copy = zip;
    copy[at] = static_cast<char>(copy[at] ^ xor_with);
    return copy;
  };
  const std::size_t data_at = zip.find("alpha\n");
  // Must hold before the cases are built, as patched would otherwise index far outside the string.
  ASSERT_NE(data_at, std::string::npos);
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<StagedMember> members;
    bool full;
    std::string detail;
  };
  std::vector<StagedMember> one_less(members_.begin(), members_.end() - 1);
  // Offsets are those of the central header: 46 starts the name ('d' becomes 'D'), 24 the
  // uncompressed size (6 becomes 7) and 16 the CRC. The data case needs the full check and leaves
  // its detail empty, so only the error kind is compared.
  const std::vector<Case> cases = {
      {"count", zip, one_less, false, "validate ZIP: ZIP entry count differs"},
      {"name", patched(a_txt + 46, 0x20), members_, false,
       "validate ZIP: ZIP entry name, type, size or CRC differs"},
      {"size", patched(a_txt + 24, 1), members_, false,
       "validate ZIP: ZIP entry name, type, size or CRC differs"},
      {"crc", patched(a_txt + 16, 1), members_, false,
       "validate ZIP: ZIP entry name, type, size or CRC differs"},
      {"data", patched(data_at, 1), members_, true, ""},
  };
  for (const Case& c : cases) {
    dir_.write("case.zip", c.bytes);
    const platform::UniqueFd fd(::open((dir_ / "case.zip").c_str(), O_RDONLY | O_CLOEXEC));
    auto checked = validate_compressed_zip(fd.get(), "case.zip", c.members, c.full, test_budget());
    ASSERT_FALSE(checked.has_value()) << c.label;
    EXPECT_EQ(checked.error().kind, ErrorKind::ValidationFailed) << c.label;
    if (!c.detail.empty()) {
      EXPECT_EQ(checked.error().detail, c.detail) << c.label;
    }
  }
  // The flipped data byte passes the directory-only check.
  dir_.write("case.zip", patched(data_at, 1));
  const platform::UniqueFd fd(::open((dir_ / "case.zip").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(validate_compressed_zip(fd.get(), "case.zip", members_, false, test_budget()));
  // A folder member matches only "name/".
  std::vector<StagedMember> as_file = members_;
  // The same archive has just passed with members_, so this flag is the only cause for the
  // refusal.
  as_file[0].is_directory = false;
  EXPECT_FALSE(validate_compressed_zip(fd.get(), "case.zip", as_file, false, test_budget()));
}

}  // namespace
}  // namespace quorvanta::engines::archive
