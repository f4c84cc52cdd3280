/*
 * Builds small compound files in memory and checks which of them the container walk accepts, what
 * stream it returns and how it refuses the rest. A list of entries goes into Cfb, whose
 * constructor lays out the complete file. A test may then patch single fields at offsets taken
 * from sector_at and directory_entry, so patching comes after construction. The bytes go through
 * bound, which runs the walk under a fresh test budget. Accepted files are compared with the
 * workbook stream that went in, and refused ones with an error kind and detail.
 */
#include "core/sheet/xls_container_bounds.h"

#include <gtest/gtest.h>

#include "tests/core/detect/fixture_builders.h"
#include "tests/core/sheet/sheet_test_support.h"

namespace quorvanta::core::sheet {
namespace {

using quorvanta::testing::patch16;
using quorvanta::testing::patch32;
using quorvanta::testing::put16;
using quorvanta::testing::put32;
using test_support::expect_failure;
using test_support::TestBudget;

const std::filesystem::path kPath = "book.xls";
constexpr std::size_t kSector = 512;
// As the next sector in a FAT chain this value ends the chain, and kFree marks a sector that
// nothing uses.
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

struct Entry {
  std::string name;
  std::string data;
  // The kinds used here are 2 for a stream, 5 for the root and 0 for an unallocated entry.
  std::uint8_t type = 2;
};

// A version 3 compound file: sector 0 is the one FAT sector, then the
// directory, the mini FAT, the mini stream and the large streams. Streams
// under 4096 bytes live in the mini stream.
struct Cfb {
  std::string bytes;
  // The first FAT slot with no sector behind it. A test can build chains from here on that no
  // stream refers to.
  std::uint32_t first_free_fat_index = 0;

  explicit Cfb(const std::vector<Entry>& entries) {
    // Sector 0 is reserved now and filled last, because the FAT is complete only after the other
    // sectors have been allocated.
    std::vector<std::string> sectors(1);
    std::vector<std::uint32_t> fat{0xFFFFFFFD};
    // Appends a run of sectors and chains them. With 5 sectors present, a count of 3 returns 5 and
    // writes the links 5 to 6, 6 to 7 and 7 to the end. Sectors and FAT entries are added in
    // pairs, so an index means the same sector in both. A count of 0 returns the end mark.
    const auto allocate = [&](std::size_t count) -> std::uint32_t {
      if (count == 0) return kEnd;
      const auto start = static_cast<std::uint32_t>(sectors.size());
      for (std::size_t i = 0; i < count; ++i) {
        sectors.emplace_back(kSector, '\0');
        fat.push_back(i + 1 < count ? start + static_cast<std::uint32_t>(i) + 1 : kEnd);
      }
      return start;
    };
    // The chain from start must have been allocated long enough for the data. Empty data writes
    // nothing, so a start of kEnd does no harm then.
    const auto fill = [&](std::uint32_t start, const std::string& data) {
      for (std::size_t i = 0; i * kSector < data.size(); ++i) {
        sectors[start + i] = data.substr(i * kSector, kSector);
        sectors[start + i].resize(kSector, '\0');
      }
    };
    const std::size_t directory_entries = entries.size() + 1;
    // A sector holds four entries of 128 bytes, rounded up here. The directory must be allocated
    // first, because directory_entry relies on it starting at sector 1.
    const std::uint32_t directory = allocate((directory_entries + 3) / 4);
    std::string mini;
    std::vector<std::uint32_t> mini_fat;
    std::vector<std::uint32_t> starts;
    for (const Entry& e : entries) {
      // Large streams get their start sector further down, while empty ones keep the end mark. The
      // placeholder keeps starts in step with entries.
      if (e.data.size() >= 4096 || e.data.empty()) {
        starts.push_back(kEnd);
        continue;
      }
      // Mini sectors are 64 bytes, so 600 bytes take 10 of them and are padded to 640.
      const std::size_t count = (e.data.size() + 63) / 64;
      const auto start = static_cast<std::uint32_t>(mini_fat.size());
      for (std::size_t i = 0; i < count; ++i) {
        mini_fat.push_back(i + 1 < count ? start + static_cast<std::uint32_t>(i) + 1 : kEnd);
      }
      std::string padded = e.data;
      padded.resize(count * 64, '\0');
      mini += padded;
      starts.push_back(start);
    }
    std::string mini_fat_bytes;
    for (std::uint32_t v : mini_fat) put32(mini_fat_bytes, v);
    const std::uint32_t mini_fat_start = allocate((mini_fat_bytes.size() + kSector - 1) / kSector);
    fill(mini_fat_start, mini_fat_bytes);
    // The mini stream itself is kept in ordinary sectors, found through the root entry's start and
    // size.
    const std::uint32_t mini_start = allocate((mini.size() + kSector - 1) / kSector);
    fill(mini_start, mini);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].data.size() < 4096) continue;
      starts[i] = allocate((entries[i].data.size() + kSector - 1) / kSector);
      fill(starts[i], entries[i].data);
    }
    std::string dir;
    // Writes one entry of exactly 128 bytes: the name in 64, its length at 64, the kind at 66, the
    // start sector at 116 and the size at 120. The tests patch these same offsets.
    const auto entry = [&](const std::string& name, std::uint8_t type, std::uint32_t start, std::uint64_t size) {
      std::string e;
      for (char c : name) put16(e, static_cast<unsigned char>(c));
      e.resize(64, '\0');
      // The length counts bytes with the terminator, so "Book" gives 10. An empty name gives 0.
      put16(e, name.empty() ? 0 : static_cast<std::uint32_t>(2 * name.size() + 2));
      e += static_cast<char>(type);
      e += '\x01';
      // The two sibling links and the child link stay unset, so the walk has to find entries by
      // their place in the directory and not through the tree.
      put32(e, kFree);
      put32(e, kFree);
      put32(e, kFree);
      e.resize(116, '\0');
      put32(e, start);
      put32(e, static_cast<std::uint32_t>(size));
      put32(e, static_cast<std::uint32_t>(size >> 32));
      dir += e;
    };
    entry("Root Entry", 5, mini_start, mini.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entry(entries[i].name, entries[i].type, starts[i], entries[i].data.size());
    }
    fill(directory, dir);
    first_free_fat_index = static_cast<std::uint32_t>(fat.size());
    // One FAT sector describes 128 sectors. A longer file would lose chains here, so the entries
    // of a test have to stay below that size.
    fat.resize(kSector / 4, kFree);
    std::string fat_bytes;
    for (std::uint32_t v : fat) put32(fat_bytes, v);
    sectors[0] = fat_bytes;

    std::string header = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0');
    put16(header, 0x3E);
    put16(header, 3);
    put16(header, 0xFFFE);
    // Sizes are stored as powers of two: 9 stands for 512-byte sectors, and 6 below for 64-byte
    // mini sectors.
    put16(header, 9);
    put16(header, 6);
    header += std::string(6, '\0');
    put32(header, 0);  // directory sectors
    put32(header, 1);  // FAT sectors
    put32(header, directory);
    put32(header, 0);
    put32(header, 4096);
    put32(header, mini_fat_start);
    put32(header, static_cast<std::uint32_t>((mini_fat_bytes.size() + kSector - 1) / kSector));
    put32(header, kEnd);
    put32(header, 0);
    // The first of the 109 header slots names sector 0 as the FAT sector. The other 108 are free
    // and fill the header up to 512 bytes.
    put32(header, 0);
    for (int i = 1; i < 109; ++i) put32(header, kFree);
    bytes = header;
    for (const std::string& s : sectors) bytes += s;
  }

  // The header takes the first 512 bytes, so sector 0 starts at 512 and sector 1 at 1024.
  std::size_t sector_at(std::uint32_t k) const { return (k + 1) * kSector; }
  std::size_t directory_entry(std::size_t i) const { return sector_at(1) + 128 * i; }
};

// A BIFF stream of exactly `size` bytes: one record, FILEPASS or a neutral one.
std::string biff_of_size(std::size_t size, bool protected_stream = false) {
  std::string out;
  put16(out, protected_stream ? 0x002F : 0x0001);
  // The record length leaves out its 4-byte header, so a size of 600 stores 596. The size must be
  // at least 4, or the subtraction wraps.
  put16(out, static_cast<std::uint32_t>(size - 4));
  out.resize(size, 'z');
  return out;
}

Result<std::string> bound(const std::string& bytes, std::uint64_t entries = 100) {
  TestBudget t;
  t.budget.engine_limits.max_output_entries = entries;
  return bound_xls_container(bytes, kPath, t.budget);
}

TEST(XlsCompoundBoundsTest, WorkbookStreamsFromTheMiniStreamAndTheFat) {
  // The sizes on either side of the cutoff: 4095 bytes are stored in the mini stream, 4096 in
  // sectors of their own.
  for (const std::size_t size : {std::size_t{4095}, std::size_t{4096}}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(bound(Cfb({{"Workbook", biff_of_size(size)}}).bytes));
    // The stream's own bytes reach the BIFF scan.
    expect_failure(bound(Cfb({{"Workbook", biff_of_size(size, true)}}).bytes), ErrorKind::UnsupportedInput,
                   "encrypted/password-protected XLS is unsupported");
  }
  EXPECT_TRUE(bound(Cfb({Entry{"BOOK", ""}}).bytes));  // an empty stream at end-of-chain
}

TEST(XlsCompoundBoundsTest, HostileContainers) {
  const std::string good = Cfb({{"Workbook", biff_of_size(600)}}).bytes;
  struct Case {
    const char* name;
    std::string bytes;
    ErrorKind kind;
    const char* detail;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, std::string bytes, ErrorKind kind, const char* detail) {
    cases.push_back({name, std::move(bytes), kind, detail});
  };
  constexpr const char* kInvalid = "invalid XLS compound document or BIFF record";
  add("511 bytes", good.substr(0, 511), ErrorKind::DecodeFailed, kInvalid);
  {
    std::string b = good;
    // A shift of 10 would mean sectors of 1024 bytes, which does not fit a version 3 file.
    patch16(b, 30, 10);
    add("sector shift 10", b, ErrorKind::DecodeFailed, kInvalid);
  }
  {
    // A DIFAT sector whose next link is itself.
    std::string b = good;
    // The number the appended sector will have. The file is 3072 bytes, a header and sectors 0 to
    // 4, and 3072 / 512 - 1 gives 5.
    const auto self = static_cast<std::uint32_t>(b.size() / kSector - 1);
    std::string sector;
    for (std::size_t i = 0; i + 1 < kSector / 4; ++i) put32(sector, kFree);
    put32(sector, self);
    b += sector;
    patch32(b, 68, self);
    patch32(b, 72, 1);
    patch32(b, 44, 2);  // a second FAT sector to look for
    add("DIFAT loop", b, ErrorKind::DecodeFailed, kInvalid);
  }
  {
    std::string b = good;
    // Offset 80 is the second FAT slot. It now names sector 0 like the first, and the raised count
    // makes the walk read it.
    patch32(b, 80, 0);
    patch32(b, 44, 2);
    add("FAT sector listed twice", b, ErrorKind::DecodeFailed, kInvalid);
  }
  {
    Cfb cfb({{"Workbook", biff_of_size(600)}});
    // These two slots point at each other and no stream leads to them, so the refusal shows that
    // the whole FAT is checked and not just the chains in use.
    const std::uint32_t a = cfb.first_free_fat_index + 3;
    patch32(cfb.bytes, cfb.sector_at(0) + 4 * a, a + 1);
    patch32(cfb.bytes, cfb.sector_at(0) + 4 * (a + 1), a);
    add("cycle in an unused chain", cfb.bytes, ErrorKind::DecodeFailed, "cyclic XLS sector chain");
  }
  {
    Cfb cfb({{"Workbook", biff_of_size(600)}});
    cfb.bytes[cfb.directory_entry(0) + 66] = 1;
    add("first entry not the root", cfb.bytes, ErrorKind::DecodeFailed, kInvalid);
  }
  add("Workbook and WORKBOOK", Cfb({{"Workbook", biff_of_size(100)}, {"WORKBOOK", biff_of_size(100)}}).bytes,
      ErrorKind::UnsupportedInput, "ambiguous XLS workbook streams are unsupported");
  add("Book and BOOK", Cfb({{"Book", biff_of_size(100)}, {"BOOK", biff_of_size(100)}}).bytes,
      ErrorKind::UnsupportedInput, "ambiguous XLS workbook streams are unsupported");
  add("lower-case workbook only", Cfb({{"workbook", biff_of_size(100)}}).bytes, ErrorKind::DecodeFailed, kInvalid);
  add("EncryptedPackage in mixed case",
      Cfb({{"Workbook", biff_of_size(100)}, {"eNcRyPtEdPaCkAgE", "x"}}).bytes, ErrorKind::UnsupportedInput,
      "encrypted/password-protected spreadsheet is unsupported");
  add("EncryptionInfo", Cfb({{"ENCRYPTIONINFO", "x"}, {"Workbook", biff_of_size(100)}}).bytes,
      ErrorKind::UnsupportedInput, "encrypted/password-protected spreadsheet is unsupported");
  {
    Cfb cfb({{"Workbook", biff_of_size(100)}, {"", "", 0}});
    // A null detail means the file must pass. The bytes are copied into the case, so the patch
    // below does not change this one.
    add("unallocated entry", cfb.bytes, ErrorKind::DecodeFailed, nullptr);
    cfb.bytes[cfb.directory_entry(2) + 5] = 'x';
    add("unallocated entry with a name byte", cfb.bytes, ErrorKind::DecodeFailed, kInvalid);
  }
  {
    Cfb cfb({{"Workbook", biff_of_size(100)}});
    // The entry now claims 1 MiB, far more than the file holds.
    patch32(cfb.bytes, cfb.directory_entry(1) + 120, 0x00100000);
    add("stream longer than the file", cfb.bytes, ErrorKind::LimitsExceeded, "XLS stream length exceeds container");
  }
  {
    Cfb cfb({{"Workbook", biff_of_size(100)}});
    // A lead surrogate must be followed by a trail surrogate, but here the letter "o" comes next.
    patch16(cfb.bytes, cfb.directory_entry(1), 0xD800);
    add("unpaired surrogate in a name", cfb.bytes, ErrorKind::DecodeFailed, kInvalid);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto walked = bound(c.bytes);
    if (c.detail) {
      expect_failure(walked, c.kind, c.detail);
    } else {
      EXPECT_TRUE(walked) << error_text(walked.error());
    }
  }
}

// What Excel and LibreOffice open although it bends the layout: a last
// sector cut short, zeros in header slots past the FAT sector count, the
// FAT sectors listed in a DIFAT sector rather than in the header, and the
// upper half of a version 3 stream size left uninitialised.
TEST(XlsCompoundBoundsTest, ToleratedLayouts) {
  const std::string stream = biff_of_size(5000);  // in the FAT, its last sector part-filled
  const Cfb plain({{"Workbook", stream}});
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    std::string b = plain.bytes;
    // 5000 bytes fill nine sectors and 392 bytes of a tenth, so 120 bytes of padding are cut off.
    // This works because large streams are laid out last and end the file.
    b.resize(b.size() - (kSector - 5000 % kSector));  // the stream's bytes kept, not its padding
    cases.push_back({"short final sector", b});
  }
  {
    std::string b = plain.bytes;
    // Sector 0 is the FAT sector itself, so reading these slots would look like a repeated
    // listing. With a count of 1 they must be ignored.
    for (std::size_t slot = 1; slot < 109; ++slot) patch32(b, 76 + 4 * slot, 0);
    cases.push_back({"zeros past the FAT sector count", b});
  }
  {
    // The header lists no FAT sector; one DIFAT sector, appended, does.
    std::string b = plain.bytes;
    const auto difat_sector = static_cast<std::uint32_t>(b.size() / kSector - 1);
    std::string sector;
    // The first slot lists sector 0 as the FAT, and the last one, written after the loop, ends the
    // DIFAT chain.
    put32(sector, 0);
    for (std::size_t i = 1; i + 1 < kSector / 4; ++i) put32(sector, kFree);
    put32(sector, kEnd);
    b += sector;
    patch32(b, 76, kFree);
    patch32(b, 68, difat_sector);
    patch32(b, 72, 1);
    // The FAT has to mark the new sector as a DIFAT sector, since its slot was free until now.
    patch32(b, plain.sector_at(0) + 4 * difat_sector, 0xFFFFFFFC);
    cases.push_back({"FAT sectors in a DIFAT sector", b});
  }
  {
    Cfb cfb({{"Workbook", stream}});
    patch32(cfb.bytes, cfb.directory_entry(1) + 124, 0xDEADBEEF);
    cases.push_back({"upper size half uninitialised", cfb.bytes});
  }
  // Excel's dual format: the Excel 5.0 stream first, the Excel 97 one read.
  cases.push_back({"Workbook beside Book", Cfb({{"Book", biff_of_size(300)}, {"Workbook", stream}}).bytes});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto walked = bound(c.bytes);
    ASSERT_TRUE(walked) << error_text(walked.error());
    // Acceptance is not enough: the stream must come back with its exact bytes, and for the dual
    // format that means Workbook and not the 300 bytes of Book.
    EXPECT_EQ(*walked, stream);
  }
}

// The root storage is known by its place and kind, as Excel and LibreOffice
// know it: its name is not read, whatever its length field says (writers
// leave an "R" behind a length that counts the terminator alone). Its kind
// and start sector still count, and so does every other entry's name.
TEST(XlsCompoundBoundsTest, TheRootEntryIsKnownByItsKindNotItsName) {
  const auto rename_root = [](Cfb& cfb, std::uint32_t length, const std::string& utf16) {
    const std::size_t at = cfb.directory_entry(0);
    // The whole field is cleared first, so nothing of "Root Entry" is left behind the new name.
    cfb.bytes.replace(at, 64, std::string(64, '\0'));
    cfb.bytes.replace(at, utf16.size(), utf16);
    patch16(cfb.bytes, at + 64, length);
  };
  const std::string r("R\0", 2);
  // The small size is read through the mini stream and so needs the root's start sector, while the
  // large one is read straight from the FAT.
  for (const std::size_t size : {std::size_t{600}, std::size_t{5000}}) {
    SCOPED_TRACE(size);
    const std::string stream = biff_of_size(size);
    // The lengths cover the terminator alone, nothing at all, more than the 64-byte field can
    // hold, and an odd number that cannot be whole UTF-16 units.
    for (const auto& [length, name] : {std::pair{2u, r}, std::pair{0u, r}, std::pair{66u, r}, std::pair{3u, r + r}}) {
      SCOPED_TRACE(length);
      Cfb cfb({{"Workbook", stream}});
      rename_root(cfb, length, name);
      const auto walked = bound(cfb.bytes);
      ASSERT_TRUE(walked) << error_text(walked.error());
      EXPECT_EQ(*walked, stream);
    }
  }
  constexpr const char* kInvalid = "invalid XLS compound document or BIFF record";
  {
    // The mini stream a small workbook is read from starts where the root says.
    Cfb cfb({{"Workbook", biff_of_size(600)}});
    rename_root(cfb, 2, r);
    // Offset 116 is the start sector, and this number lies far past the end of the file.
    patch32(cfb.bytes, cfb.directory_entry(0) + 116, 0xFFFFFFFA);
    expect_failure(bound(cfb.bytes), ErrorKind::DecodeFailed, kInvalid);
  }
  {
    Cfb cfb({{"Workbook", biff_of_size(600)}});
    rename_root(cfb, 2, r);
    cfb.bytes[cfb.directory_entry(0) + 66] = 1;
    expect_failure(bound(cfb.bytes), ErrorKind::DecodeFailed, kInvalid);
  }
  {
    // Another entry with the same name fields is refused, as before.
    Cfb cfb({{"Workbook", biff_of_size(600)}, {"A", "x"}});
    // The name "A" with its terminator takes 4 bytes, so a length of 2 contradicts the letter
    // stored there.
    patch16(cfb.bytes, cfb.directory_entry(2) + 64, 2);
    expect_failure(bound(cfb.bytes), ErrorKind::DecodeFailed, kInvalid);
  }
}

TEST(XlsCompoundBoundsTest, DirectoryEntryLimitAndHeaderCharges) {
  const std::string bytes = Cfb({{"Workbook", biff_of_size(100)}, {"A", "x"}, {"B", "y"}}).bytes;
  // The root counts too: with three streams there are four entries, so a limit of 4 passes and 3
  // fails.
  EXPECT_TRUE(bound(bytes, 4));  // one directory sector of four entries
  expect_failure(bound(bytes, 3), ErrorKind::LimitsExceeded, "XLS directory entry limit exceeded");
  std::string charged = bytes;
  // The file has just a few sectors, so the refusal comes from the header's number alone, before
  // memory is spent on it.
  patch32(charged, 40, 0x40000000);  // directory sectors: 4 GiB at 4 bytes each
  TestBudget t;
  t.budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
  expect_failure(bound_xls_container(charged, kPath, t.budget), ErrorKind::LimitsExceeded,
                 "spreadsheet byte allocation budget exceeded");
}

TEST(XlsCompoundBoundsTest, SectorChainsAndNames) {
  TestBudget t;
  // Slot 3 joins the chain at slot 2, which was already followed from slot 0. Two chains meeting
  // are not a cycle, and the FAT and free marks are not followed as links.
  EXPECT_TRUE(check_sector_chains({1, 2, kEnd, 2, 0xFFFFFFFD, kFree}, kPath, t.budget));
  expect_failure(check_sector_chains({1, 2, 0}, kPath, t.budget), ErrorKind::DecodeFailed,
                 "cyclic XLS sector chain");
  // Slot 1 points to itself, the shortest possible cycle, and slot 0 does not lead there.
  expect_failure(check_sector_chains({kEnd, 1}, kPath, t.budget), ErrorKind::DecodeFailed,
                 "cyclic XLS sector chain");
  EXPECT_TRUE(is_encryption_info_name("EncryptionInfo"));
  EXPECT_FALSE(is_encryption_info_name("EncryptionInfo2"));
  EXPECT_TRUE(is_encrypted_package_name("ENCRYPTEDPACKAGE"));
}

}  // namespace
}  // namespace quorvanta::core::sheet
