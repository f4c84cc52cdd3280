/*
 * Runs the ZIP directory reader and the total-size indexer over archives built by the tests. The
 * ZIP tests hand read_zip_directory a CountingFile, which knows what ranges were read, so they
 * check the summary as well as how little was touched. The remaining tests put bytes in a
 * temporary file and pass its descriptor to index_archive, where the format name picks the path: a
 * ZIP is summed from its directory, a 7z from what the lister answers, and the other names tried
 * give no total. FixedLister takes the place of a real 7z reader, so the refusals come from the
 * checks around it.
 */
#include "engines/archive/archive_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engines/archive/archive_errors.h"
#include "engines/archive/zip_directory_check.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/index_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;
using testing::build_zip;
using testing::ZipMember;

// `entries` stored entries of `name_bytes`-byte names, all pointing at one
// local header at 0, in a ZIP64 archive.
std::string wide_zip(std::uint64_t entries, std::size_t name_bytes) {
  // A local header has 30 fixed bytes, so the directory starts at offset 30. Apart from the
  // signature its fields stay zero, which is enough because the index is expected not to look
  // there.
  std::string out = "PK\x03\x04";
  out.resize(30, '\0');
  const std::uint64_t directory_offset = out.size();
  for (std::uint64_t i = 0; i < entries; ++i) {
    std::string header = "PK\x01\x02";
    header.resize(46, '\0');
    // Offset 28 holds the name length. With 54-byte names each record takes 46 + 54 = 100 bytes,
    // so 100,000 of them make a directory of 10,000,000 bytes.
    patch16(header, 28, static_cast<std::uint32_t>(name_bytes));
    out += header;
    // "entry-" takes 6 characters and the zero-padded number fills the rest. The number must fit
    // in name_bytes - 6 digits, or the name would outgrow the length declared above.
    out += fmt::format("entry-{:0{}}", i, name_bytes - 6);
  }
  const std::uint64_t directory_size = out.size() - directory_offset;
  const std::uint64_t record_at = out.size();
  out += "PK\x06\x06";
  // The size field of the ZIP64 end record counts neither the signature nor itself, so a record of
  // 56 bytes states 44.
  put64(out, 44);
  put32(out, 45 | (45 << 16));
  put32(out, 0);
  put32(out, 0);
  put64(out, entries);
  put64(out, entries);
  put64(out, directory_size);
  put64(out, directory_offset);
  out += "PK\x06\x07";
  put32(out, 0);
  put64(out, record_at);
  put32(out, 1);
  out += "PK\x05\x06";
  put32(out, 0);
  // All-ones counts, size and offset send a reader to the ZIP64 record for the real values;
  // 100,000 entries would not fit a 16-bit count.
  put32(out, 0xFFFFFFFF);
  put32(out, 0xFFFFFFFF);
  put32(out, 0xFFFFFFFF);
  put16(out, 0);
  return out;
}

TEST(ZipCentralDirectoryIndex, HundredThousandEntriesFitTheDefaultBudget) {
  // 100,000 x 100 bytes: 409,600,000 + 80,000,000 bytes of index memory.
  const std::string zip = wide_zip(100000, 54);
  CountingFile file(zip);
  // The two parts add up to 489,600,000 bytes, below the 1,073,741,824 that test_budget allows for
  // memory.
  auto summary = read_zip_directory(file, zip.size(), "in/a.zip", test_budget());
  ASSERT_TRUE(summary.has_value()) << core::error_text(summary.error());
  EXPECT_EQ(summary->entry_count, 100000u);
  EXPECT_EQ(summary->directory_offset, 30u);
  EXPECT_EQ(summary->archive_size, zip.size());
  EXPECT_GE(file.lowest_read(), 30u);  // the local header at 0 is never read
}

TEST(ZipCentralDirectoryIndex, OnlyTheTailAndTheDirectoryAreRead) {
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  const std::string zip = build_zip({ZipMember{"big.txt", data, false, ""},
                                     ZipMember{"small.txt", "small", true, ""}});
  CountingFile file(zip);
  auto summary = read_zip_directory(file, zip.size(), "in/a.zip", test_budget());
  ASSERT_TRUE(summary.has_value()) << core::error_text(summary.error());
  EXPECT_EQ(summary->declared_unpacked_total, data.size() + 5);
  // 65557 is the 22-byte end record plus 65535, the longest comment its 16-bit length can declare,
  // so the search for that record may reach back this far.
  EXPECT_TRUE(file.reads_within({{zip.size() - 65557, zip.size()},
                                 {summary->directory_offset, zip.size()}}));
}

class ZipCentralDirectoryAndSevenZipIndexTotals : public ::testing::Test {
 protected:
  // The descriptor is a local of the test body, so it closes before dir_ is destroyed with the
  // fixture.
  platform::UniqueFd open_file(const std::string& contents) {
    const auto path = dir_.write("archive", contents);
    return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }
  testing::TempDir dir_;
};

// Answers a fixed listing and counts its calls.
class FixedLister final : public SevenZipLister {
 public:
  explicit FixedLister(std::vector<SevenZipListedEntry> entries) : entries_(std::move(entries)) {}
  core::Result<std::vector<SevenZipListedEntry>> list(int, const std::filesystem::path&,
                                                      const ArchiveBudget&) const override {
    ++calls;
    return entries_;
  }
  // Mutable because list is const in the interface; a test reads it to see whether the lister was
  // reached.
  mutable int calls = 0;

 private:
  std::vector<SevenZipListedEntry> entries_;
};

// The explicit length keeps the second byte, a NUL at which a plain literal would end.
std::string plain_7z() { return seven_zip_file("data", std::string("\x01\x00", 2)); }

TEST_F(ZipCentralDirectoryAndSevenZipIndexTotals, ZipGivesTheDeclaredTotalAndRewinds) {
  const platform::UniqueFd fd =
      open_file(build_zip({ZipMember{"a.txt", "alpha", false, ""}, ZipMember{"b/c.txt", "gamma", true, ""}}));
  const FixedLister lister({});
  auto total = index_archive(fd.get(), "zip", "in/a.zip", test_budget(), lister);
  ASSERT_TRUE(total.has_value()) << core::error_text(total.error());
  EXPECT_EQ(*total, std::optional<std::uint64_t>(10));
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
}

TEST_F(ZipCentralDirectoryAndSevenZipIndexTotals, OtherFormatsReadNothing) {
  const platform::UniqueFd fd = open_file("not an archive at all");
  // Starting at 5 tells an untouched descriptor apart from one that was read and then rewound to
  // 0.
  ASSERT_EQ(::lseek(fd.get(), 5, SEEK_SET), 5);
  const FixedLister lister({});
  for (const char* format : {"tar", "gz", "rar", "tar.zst"}) {
    auto total = index_archive(fd.get(), format, "in/a", test_budget(), lister);
    ASSERT_TRUE(total.has_value()) << format;
    EXPECT_FALSE(total->has_value()) << format;
  }
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 5);
}

TEST_F(ZipCentralDirectoryAndSevenZipIndexTotals, SevenZipSumsTheListingAfterTheStartHeader) {
  const platform::UniqueFd fd = open_file(plain_7z());
  const FixedLister lister({{"docs", true, 0}, {"docs/a.txt", false, 7}, {"b.bin", false, 9}});
  auto total = index_archive(fd.get(), "7z", "in/a.7z", test_budget(), lister);
  ASSERT_TRUE(total.has_value()) << core::error_text(total.error());
  EXPECT_EQ(*total, std::optional<std::uint64_t>(16));
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
}

struct SevenZipRefusal {
  const char* name;
  std::vector<SevenZipListedEntry> entries;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*adjust)(ArchiveBudget&);
  ErrorKind kind;
  std::string detail;
};

TEST_F(ZipCentralDirectoryAndSevenZipIndexTotals, SevenZipListingRefusals) {
  // The two limit cases go over by one: three entries against 2, and 600 + 401 = 1001 bytes
  // against 1000.
  const std::vector<SevenZipRefusal> cases = {
      {"EntryCount", {{"a", false, 1}, {"b", false, 1}, {"c", false, 1}},
       [](ArchiveBudget& b) { b.max_output_entries = 2; }, ErrorKind::LimitsExceeded,
       "7Z entry count limit exceeded"},
      {"Total", {{"a", false, 600}, {"b", false, 401}},
       [](ArchiveBudget& b) { b.max_output_bytes = 1000; }, ErrorKind::LimitsExceeded,
       std::string(kExpansionText)},
      {"Name", {{"../escape", false, 1}}, [](ArchiveBudget&) {}, ErrorKind::ValidationFailed,
       "This archive contains a path that points outside its folder, so nothing was extracted."},
      {"Cancelled", {{"a", false, 1}},
       [](ArchiveBudget& b) { b.cancel->store(core::CancelState::Requested); },
       ErrorKind::Cancelled, "cancellation requested"},
  };
  const platform::UniqueFd fd = open_file(plain_7z());
  for (const SevenZipRefusal& c : cases) {
    ArchiveBudget budget = test_budget();
    budget.cancel = core::new_cancel_flag();
    c.adjust(budget);
    const FixedLister lister(c.entries);
    auto total = index_archive(fd.get(), "7z", "in/a.7z", budget, lister);
    ASSERT_FALSE(total.has_value()) << c.name;
    EXPECT_EQ(total.error().kind, c.kind) << c.name;
    EXPECT_EQ(total.error().detail, c.detail) << c.name;
  }
}

TEST_F(ZipCentralDirectoryAndSevenZipIndexTotals, ABadStartHeaderStopsBeforeTheReader) {
  std::string file = plain_7z();
  // Offset 20 of the start header holds the size of the 7z end header, so this declares an empty
  // one.
  patch64(file, 20, 0);
  const platform::UniqueFd fd = open_file(file);
  const FixedLister lister({{"a", false, 1}});
  auto total = index_archive(fd.get(), "7z", "in/a.7z", test_budget(), lister);
  ASSERT_FALSE(total.has_value());
  EXPECT_EQ(total.error().detail, "7Z index size or bounds limit exceeded");
  EXPECT_EQ(lister.calls, 0);
}

}  // namespace
}  // namespace quorvanta::engines::archive
