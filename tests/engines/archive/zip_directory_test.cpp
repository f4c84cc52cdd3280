/*
 * Feeds read_zip_directory small archives built in memory, most of them with one field
 * overwritten, and checks that each is accepted or refused with the expected error kind and text.
 * Helpers build or patch the bytes, and tables of DirectoryCase entries name each variant. A
 * single parameterized test runs every entry against a fresh budget, which the entry may tighten
 * first. The tables go from the end records through the ZIP64 records and the central headers to
 * the ZIP64 fields of one member.
 */
#include "engines/archive/zip_directory_check.h"

#include <fcntl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/zip_archive_directory.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/member_name.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/index_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;
using testing::build_zip;
using testing::ZipMember;

constexpr std::string_view kSplitText = "Split (multipart) ZIP archives aren't supported.";

ZipMember member(std::string name, std::string data, bool deflate = false) {
  return ZipMember{std::move(name), std::move(data), deflate, ""};
}

// The members unpack to 5 + 4 = 9 bytes, the total that the accepted cases expect.
std::string two_members() { return build_zip({member("a.txt", "alpha"), member("b.txt", "beta", true)}); }

// Builds a ZIP64 extra block: the id 0x0001, the length of the data, then the data itself. Each
// value takes 8 bytes, so zip64_block({0}) has a length of 8 and is 12 bytes long. The tail adds
// raw bytes that the length also counts, which gives cut-off values or a 4-byte disk number.
std::string zip64_block(const std::vector<std::uint64_t>& values, std::string tail = "") {
  std::string data;
  for (std::uint64_t v : values) put64(data, v);
  data += tail;
  std::string block;
  put16(block, 0x0001);
  put16(block, static_cast<std::uint32_t>(data.size()));
  return block + data;
}

// Takes the archive by value and returns the changed copy. A width of 16 patches two bytes, and
// any other width patches four.
std::string patched(std::string zip, std::size_t at, std::uint32_t value, int width) {
  if (width == 16) {
    patch16(zip, at, value);
  } else {
    patch32(zip, at, value);
  }
  return zip;
}

// The second member's central header with field `at` set.
std::string second_header(std::size_t at, std::uint32_t value, int width,
                          std::string zip = two_members()) {
  // The offset counts from the start of the header. The tables use 0 for the signature, 8 for the
  // flags, 20 and 24 for the packed and unpacked sizes, 28 for the name length, 32 for the comment
  // length, 34 for the disk and 42 for the local header offset.
  return patched(zip, central_header_at(zip, 1) + at, value, width);
}

// Puts a 17-byte shell script in front of the archive. With the correction, both local header
// offsets and the directory offset grow by 17 and still point at their targets; without it, the
// stored directory offset is 17 bytes too low, and the archive is refused for its bounds.
std::string with_stub(bool offsets_corrected) {
  const std::string stub = "#!/bin/sh\nexit 0\n";
  std::string zip = two_members();
  if (offsets_corrected) {
    for (std::size_t i = 0; i < 2; ++i) {
      const std::size_t header = central_header_at(zip, i);
      patch32(zip, header + 42, core::le32(zip, header + 42) + stub.size());
    }
    patch32(zip, zip_end_at(zip) + 16, zip_directory_at(zip) + stub.size());
  }
  return stub + zip;
}

std::string comment_with_end_record() {
  // Signature and zeros make 4 + 18 = 22 bytes, the full length of an end record without a
  // comment. A search backwards from the end of the file meets this one before the real record, so
  // the reader has two candidates and must refuse.
  std::string inner = "PK\x05\x06";
  inner += std::string(18, '\0');  // a complete empty end record
  return build_zip({member("a.txt", "alpha")}, "xx" + inner + "yy");
}

// The ZIP64 archive of two members with one field of its ZIP64 record (or,
// with `in_locator`, of its locator) overwritten; `width` in bits.
std::string zip64_patched(std::size_t field, std::uint64_t value, int width,
                          bool in_locator = false) {
  const std::string plain = two_members();
  std::string zip = with_zip64_end(plain, true);
  // The ZIP64 record begins where the plain archive has its end record, and the locator follows
  // its 56 bytes. The position therefore comes from the plain archive, and field 8 of the locator
  // lies at that position + 56 + 8.
  const std::size_t at = zip_end_at(plain) + (in_locator ? 56 : 0) + field;
  if (width == 32) {
    patch32(zip, at, static_cast<std::uint32_t>(value));
  } else {
    patch64(zip, at, value);
  }
  return zip;
}

std::string zip64_end_record_entries(std::uint16_t entries) {
  // False keeps the real values in the classic end record instead of markers, so a changed count
  // there contradicts the ZIP64 record.
  std::string zip = with_zip64_end(two_members(), false);
  // The archive has no comment, so the end record is its last 22 bytes. Both counts, for this disk
  // and for the whole archive, are changed together; if they differed, the archive would count as
  // split.
  patch16(zip, zip.size() - 22 + 8, entries);
  patch16(zip, zip.size() - 22 + 10, entries);
  return zip;
}

// Only end records: a ZIP64 record that declares `entries` entries in a
// directory of `directory_size` bytes at offset 0.
std::string declared_zip64_index(std::uint64_t entries, std::uint64_t directory_size) {
  // An archive without members has nothing before its end records, so the ZIP64 record starts at
  // offset 0 and its fields can be patched at fixed positions. Both entry counts get the same
  // value, for the same reason as above.
  std::string zip = with_zip64_end(build_zip({}), true);
  patch64(zip, 24, entries);
  patch64(zip, 32, entries);
  patch64(zip, 40, directory_size);
  return zip;
}

// An empty ZIP64 archive whose ZIP64 record carries 100 bytes of extensible data.
std::string zip64_with_extensible_data() {
  std::string zip = with_zip64_end(build_zip({}), true);
  // The size field leaves out the signature and itself, 12 bytes in all, so the bare 56-byte
  // record stores 44 and this one stores 144.
  patch64(zip, 4, 44 + 100);
  // The data goes between the fixed part and the locator. The locator's offset stays right,
  // because the record still starts at 0.
  zip.insert(56, std::string(100, 'x'));
  return zip;
}

std::string with_unix_mode(std::string zip, std::size_t index, std::uint32_t mode) {
  // The external attributes are at offset 38 of the central header, with the Unix mode in their
  // upper 16 bits.
  patch32(zip, central_header_at(zip, index) + 38, mode << 16);
  return zip;
}

// One row of a table. The archive comes from a function, so it is built when the test runs and not
// when the tables are set up. For an accepted archive the detail is not looked at; for a refused
// one the total is not.
struct DirectoryCase {
  const char* name;
  std::function<std::string()> bytes;
  std::optional<ErrorKind> kind;  // none: accepted
  std::string detail = "";
  std::function<void(ArchiveBudget&)> adjust = nullptr;
  std::optional<std::uint64_t> total = std::nullopt;  // checked when accepted
};

// googletest finds this overload by argument lookup and prints the name of a failing case instead
// of the raw bytes of the struct.
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

// The result becomes part of the test's name, so it has to be unique within a table and hold only
// letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<DirectoryCase>& info) {
  return info.param.name;
}

class ZipCentralDirectoryTable : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(ZipCentralDirectoryTable, AcceptsOrRefusesWithTheKindAndText) {
  const DirectoryCase& c = GetParam();
  ArchiveBudget budget = test_budget();
  // The adjustment changes this test's own budget before the directory is read, so a tightened
  // limit doesn't reach other cases.
  if (c.adjust) c.adjust(budget);
  const std::string bytes = c.bytes();
  CountingFile file(bytes);
  auto summary = read_zip_directory(file, bytes.size(), "in/a.zip", budget);
  if (!c.kind) {
    ASSERT_TRUE(summary.has_value()) << core::error_text(summary.error());
    EXPECT_EQ(summary->archive_size, bytes.size());
    // Cases without a total, such as StubAccountedFor, only check that the archive is accepted and
    // that its size is reported.
    if (c.total) {
      EXPECT_EQ(summary->declared_unpacked_total, *c.total);
    }
    return;
  }
  // Stops the test here when the archive was accepted, since the lines below read the error.
  ASSERT_FALSE(summary.has_value()) << "accepted";
  EXPECT_EQ(summary.error().kind, *c.kind) << core::error_text(summary.error());
  EXPECT_EQ(summary.error().detail, c.detail);
  EXPECT_EQ(summary.error().operation, kProcessArchive);
  EXPECT_EQ(summary.error().path, "in/a.zip");
}

// An end record needs at least 22 bytes, so 21 can't hold one. The empty archive is accepted with
// a total of 0. EncodedByteLimit sets the limit one byte below the archive's size.
INSTANTIATE_TEST_SUITE_P(
    EndRecords, ZipCentralDirectoryTable,
    ::testing::Values(
        DirectoryCase{"TwentyOneBytes", [] { return std::string(21, '\0'); },
                      ErrorKind::DecodeFailed, "missing or truncated ZIP end record"},
        DirectoryCase{"EmptyArchive", [] { return build_zip({}); }, std::nullopt, "", nullptr, 0},
        DirectoryCase{"TwoMembers", two_members, std::nullopt, "", nullptr, 9},
        DirectoryCase{"EndRecordInsideComment", comment_with_end_record,
                      ErrorKind::UnsupportedInput, "ambiguous embedded ZIP footer in comment"},
        DirectoryCase{"DataAppendedAfterEndRecord", [] { return two_members() + "appended"; },
                      ErrorKind::DecodeFailed, "missing or truncated ZIP end record"},
        DirectoryCase{"StubAccountedFor", [] { return with_stub(true); }, std::nullopt},
        DirectoryCase{"StubNotAccountedFor", [] { return with_stub(false); },
                      ErrorKind::DecodeFailed, "inconsistent ZIP central directory bounds"},
        DirectoryCase{"SecondDisk",
                      [] { return patched(two_members(), zip_end_at(two_members()) + 4, 1, 16); },
                      ErrorKind::UnsupportedInput, std::string(kSplitText)},
        DirectoryCase{"EntriesOnThisDiskDiffer",
                      [] { return patched(two_members(), zip_end_at(two_members()) + 8, 1, 16); },
                      ErrorKind::UnsupportedInput, std::string(kSplitText)},
        DirectoryCase{"Zip64NeededWithoutLocator",
                      [] {
                        // Offset 16 holds the directory offset. All ones there means that the real
                        // value is in a ZIP64 record, which this archive doesn't have.
                        return patched(two_members(), zip_end_at(two_members()) + 16, 0xFFFFFFFF, 32);
                      },
                      ErrorKind::DecodeFailed, "missing ZIP64 end locator"},
        DirectoryCase{"EncodedByteLimit", two_members, ErrorKind::LimitsExceeded,
                      "encoded ZIP byte limit exceeded",
                      [](ArchiveBudget& b) { b.encoded_byte_limit = two_members().size() - 1; }},
        DirectoryCase{"DirectoryShorterThanDeclared",
                      [] {
                        // Both counts drop to 1 while the directory keeps its declared size, so
                        // the walk ends after the first header with bytes left over. Lowering only
                        // one count would give the split-archive error instead.
                        std::string zip = two_members();
                        patch16(zip, zip_end_at(zip) + 8, 1);
                        patch16(zip, zip_end_at(zip) + 10, 1);
                        return zip;
                      },
                      ErrorKind::DecodeFailed, "ZIP directory size mismatch"}),
    case_name);

// The edge values follow from the 56-byte record. An offset of 2^64 - 56 wraps to 0 when 56 is
// added, and a size of 2^64 - 1 wraps when the 12 leading bytes are added. Size 43 is one below
// the minimum of 44, and 45 ends one byte past the start of the locator. The index may use half of
// the memory budget: 100 extra bytes fit into 200 / 2 but not into 198 / 2. With 524288 entries
// the half is already used up, and the single directory byte goes over it.
INSTANTIATE_TEST_SUITE_P(
    Zip64EndRecords, ZipCentralDirectoryTable,
    ::testing::Values(
        DirectoryCase{"RealValuesMatch", [] { return with_zip64_end(two_members(), false); },
                      std::nullopt, "", nullptr, 9},
        DirectoryCase{"Markers", [] { return with_zip64_end(two_members(), true); },
                      std::nullopt, "", nullptr, 9},
        DirectoryCase{"RealValueDiffers", [] { return zip64_end_record_entries(3); },
                      ErrorKind::DecodeFailed, "inconsistent ZIP64 end record"},
        DirectoryCase{"LocatorOnAnotherDisk", [] { return zip64_patched(4, 1, 32, true); },
                      ErrorKind::UnsupportedInput, std::string(kSplitText)},
        DirectoryCase{"TwoDisks", [] { return zip64_patched(16, 2, 32, true); },
                      ErrorKind::UnsupportedInput, std::string(kSplitText)},
        DirectoryCase{"RecordAtTheLocator",
                      [] { return zip64_patched(8, zip_end_at(two_members()) + 1, 64, true); },
                      ErrorKind::DecodeFailed, "invalid ZIP64 end record bounds"},
        DirectoryCase{"RecordOffsetOverflows",
                      [] { return zip64_patched(8, 18446744073709551560ull, 64, true); },
                      ErrorKind::DecodeFailed, "invalid ZIP64 end record bounds"},
        DirectoryCase{"RecordTooShort", [] { return zip64_patched(4, 43, 64); },
                      ErrorKind::DecodeFailed, "invalid ZIP64 end record"},
        DirectoryCase{"RecordNotEndingAtLocator", [] { return zip64_patched(4, 45, 64); },
                      ErrorKind::DecodeFailed, "invalid ZIP64 end record"},
        DirectoryCase{"RecordSizeOverflows", [] { return zip64_patched(4, ~0ull, 64); },
                      ErrorKind::DecodeFailed, "invalid ZIP64 end record"},
        DirectoryCase{"RecordOnAnotherDisk", [] { return zip64_patched(16, 1, 32); },
                      ErrorKind::UnsupportedInput, std::string(kSplitText)},
        DirectoryCase{"RecordEntriesPerDiskDiffer", [] { return zip64_patched(24, 1, 64); },
                      ErrorKind::UnsupportedInput, std::string(kSplitText)},
        DirectoryCase{"DirectoryOffsetMisses", [] { return zip64_patched(48, 1, 64); },
                      ErrorKind::DecodeFailed, "inconsistent ZIP central directory bounds"},
        DirectoryCase{"EntryLimit", two_members, ErrorKind::LimitsExceeded,
                      "ZIP index entry or memory limit exceeded",
                      [](ArchiveBudget& b) { b.max_output_entries = 1; }},
        // 1024 x 524,288 alone is half of the 1 GiB default.
        DirectoryCase{"IndexMemoryOf524288Entries", [] { return declared_zip64_index(524288, 1); },
                      ErrorKind::LimitsExceeded, "ZIP index entry or memory limit exceeded"},
        DirectoryCase{"IndexMemoryCountsTheExtensibleData", zip64_with_extensible_data,
                      ErrorKind::LimitsExceeded, "ZIP index entry or memory limit exceeded",
                      [](ArchiveBudget& b) { b.memory_budget_bytes = 198; }},
        DirectoryCase{"ExtensibleDataWithinHalfTheMemory", zip64_with_extensible_data,
                      std::nullopt, "", [](ArchiveBudget& b) { b.memory_budget_bytes = 200; }, 0},
        DirectoryCase{"DeclaredDirectoryMissing", [] { return declared_zip64_index(1, 1); },
                      ErrorKind::DecodeFailed, "inconsistent ZIP central directory bounds"}),
    case_name);

// Several cases also fix the order of the checks. A name length of 4097 would run past this small
// directory as well, yet the expected error is the name limit, so that check comes first. The
// second header is the last one, so a comment length of 1 with no comment byte behind it ends one
// byte outside the directory. DeadlinePassed sets the deadline to the current time, so the budget
// has run out when the walk starts.
INSTANTIATE_TEST_SUITE_P(
    CentralHeaders, ZipCentralDirectoryTable,
    ::testing::Values(
        DirectoryCase{"WrongSignature", [] { return second_header(0, 0x04034B50, 32); },
                      ErrorKind::DecodeFailed, "invalid ZIP central header"},
        DirectoryCase{"NameOf4097Bytes", [] { return second_header(28, 4097, 16); },
                      ErrorKind::LimitsExceeded, "ZIP name too long"},
        DirectoryCase{"StrongEncryptionBitAlone", [] { return second_header(8, 0x0040, 16); },
                      ErrorKind::UnsupportedInput, "Encrypted ZIP archives aren't supported yet."},
        DirectoryCase{"EncryptedBit", [] { return second_header(8, 0x0001, 16); },
                      ErrorKind::UnsupportedInput, "Encrypted ZIP archives aren't supported yet."},
        DirectoryCase{"EntryStartsOnAnotherDisk", [] { return second_header(34, 1, 16); },
                      ErrorKind::UnsupportedInput, std::string(kSplitText)},
        DirectoryCase{"LocalHeaderInsideDirectory",
                      [] { return second_header(42, zip_directory_at(two_members()), 32); },
                      ErrorKind::DecodeFailed, "ZIP local header exceeds payload bounds"},
        DirectoryCase{"CommentRunsPastDirectory", [] { return second_header(32, 1, 16); },
                      ErrorKind::DecodeFailed, "ZIP central entry exceeds directory"},
        DirectoryCase{"FooterSignatureInExtraField",
                      [] {
                        // The block is well formed, with an unknown id, a length of 4 and four
                        // bytes of data. The refusal therefore comes from the signature of a ZIP64
                        // locator inside it and not from a broken extra field.
                        std::string extra = "\x99\x99";
                        put16(extra, 4);
                        extra += "PK\x06\x07";
                        return build_zip({{"a.txt", "alpha", false, extra}});
                      },
                      ErrorKind::UnsupportedInput, "ambiguous embedded ZIP footer in central metadata"},
        // The directory is scanned in 64 KiB pieces; this signature straddles two.
        DirectoryCase{"FooterSignatureAcrossTwoReads",
                      [] {
                        std::string data(65490, 'x');
                        // The header (46), the name (5) and the block's id and length (4) come
                        // before the data, so the signature starts at directory offset 65534. Two
                        // of its bytes fall before the 65536 boundary and two after it, and a scan
                        // that keeps nothing from the previous piece would miss it.
                        data.replace(65534 - 46 - 5 - 4, 4, "PK\x06\x06");
                        std::string extra = "\x99\x99";
                        put16(extra, static_cast<std::uint32_t>(data.size()));
                        return build_zip({{"a.txt", "alpha", false, extra + data}});
                      },
                      ErrorKind::UnsupportedInput, "ambiguous embedded ZIP footer in central metadata"},
        DirectoryCase{"ExactDuplicates",
                      [] { return build_zip({member("a.txt", "1"), member("a.txt", "2")}); },
                      ErrorKind::ValidationFailed,
                      "duplicate, case-colliding or conflicting member \"a.txt\""},
        DirectoryCase{"FolderMarkedOnlyByUnixMode",
                      [] {
                        // The name "docs" has no trailing slash, so only the mode 040755 marks it
                        // as a folder and lets docs/a.txt lie inside it. The total is the 5 bytes
                        // of "alpha".
                        return with_unix_mode(build_zip({member("docs", ""), member("docs/a.txt", "alpha")}),
                                              0, 040755);
                      },
                      std::nullopt, "", nullptr, 5},
        DirectoryCase{"FileThenFolderOfTheSameName",
                      [] {
                        // The same two names with the mode of a regular file: a file can't contain
                        // docs/a.txt, so the second member is the one reported.
                        return with_unix_mode(build_zip({member("docs", ""), member("docs/a.txt", "alpha")}),
                                              0, 0100644);
                      },
                      ErrorKind::ValidationFailed,
                      "duplicate, case-colliding or conflicting member \"docs/a.txt\""},
        DirectoryCase{"NameOutsideTheFolder", [] { return build_zip({member("../a.txt", "alpha")}); },
                      ErrorKind::ValidationFailed, std::string(kOutsideFolderText)},
        DirectoryCase{"DeclaredExpansion",
                      [] {
                        // 300 MiB declared from one packed byte.
                        return second_header(24, 300u << 20, 32,
                                             build_zip({member("a.txt", "alpha"), member("b.txt", "b")}));
                      },
                      ErrorKind::LimitsExceeded, "This archive expands too much to unpack safely."},
        DirectoryCase{"DeadlinePassed", two_members, ErrorKind::LimitsExceeded,
                      "archive deadline exceeded",
                      [](ArchiveBudget& b) { b.deadline = b.clock(); }}),
    case_name);

// ZIP64 fields of one member, through the whole walk.
INSTANTIATE_TEST_SUITE_P(
    Zip64MemberFields, ZipCentralDirectoryTable,
    ::testing::Values(
        DirectoryCase{"SizesFromTheExtraBlock",
                      [] {
                        // The block holds the unpacked size first and the packed size second, the
                        // reverse of their order in the header at 24 and 20. The expected total of
                        // 5 GiB shows that the first value was taken as the unpacked size.
                        std::string zip = build_zip(
                            {{"a.txt", "alpha", false, zip64_block({5ull << 30, 6ull << 20})}});
                        const std::size_t header = central_header_at(zip, 0);
                        // The block's values stand in only for header fields that hold the marker,
                        // so both sizes are set to all ones.
                        patch32(zip, header + 20, 0xFFFFFFFF);
                        patch32(zip, header + 24, 0xFFFFFFFF);
                        return zip;
                      },
                      std::nullopt, "", nullptr, 5ull << 30},
        DirectoryCase{"OffsetFromTheExtraBlock",
                      [] {
                        // Only fields with a marker have a value in the block. The sizes keep
                        // their real values here, so the single value is the offset, and 0 is
                        // where the only member's local header starts.
                        std::string zip = build_zip({{"a.txt", "alpha", false, zip64_block({0})}});
                        patch32(zip, central_header_at(zip, 0) + 42, 0xFFFFFFFF);
                        return zip;
                      },
                      std::nullopt, "", nullptr, 5},
        DirectoryCase{"TruncatedExtraField",
                      [] { return build_zip({{"a.txt", "alpha", false, std::string("\x99\x99\x08\x00" "ab", 6)}}); },
                      ErrorKind::DecodeFailed, "truncated ZIP extra field"},
        DirectoryCase{"DuplicateZip64Block",
                      [] {
                        // Both blocks are empty and no header field holds a marker, so the
                        // repeated id alone causes the refusal.
                        return build_zip(
                            {{"a.txt", "alpha", false, zip64_block({}) + zip64_block({})}});
                      },
                      ErrorKind::DecodeFailed, "duplicate ZIP64 extra field"},
        DirectoryCase{"MarkerWithoutBlock",
                      [] { return second_header(24, 0xFFFFFFFF, 32); }, ErrorKind::DecodeFailed,
                      "missing ZIP64 member fields"},
        DirectoryCase{"TruncatedMemberField",
                      [] {
                        // The marked unpacked size needs 8 bytes, but the block holds 4. Its
                        // declared length is also 4, so the extra field itself is intact and the
                        // error concerns the member field.
                        std::string zip =
                            build_zip({{"a.txt", "alpha", false, zip64_block({}, "1234")}});
                        patch32(zip, central_header_at(zip, 0) + 24, 0xFFFFFFFF);
                        return zip;
                      },
                      ErrorKind::DecodeFailed, "truncated ZIP64 member field"},
        DirectoryCase{"TruncatedDiskField",
                      [] {
                        // The disk number takes 4 bytes in the block, unlike the 8 of the sizes
                        // and the offset, so 2 bytes are too few. Its marker in the header is
                        // 0xFFFF, because that field is 16 bits wide.
                        std::string zip =
                            build_zip({{"a.txt", "alpha", false, zip64_block({}, "12")}});
                        patch16(zip, central_header_at(zip, 0) + 34, 0xFFFF);
                        return zip;
                      },
                      ErrorKind::DecodeFailed, "truncated ZIP64 disk field"},
        DirectoryCase{"DiskFromTheBlockNotZero",
                      [] {
                        // The bytes 01 00 00 00 are disk 1 in little-endian order. The explicit
                        // length of 4 is needed, because a string built from the bare literal
                        // would end at the first zero byte.
                        std::string zip = build_zip(
                            {{"a.txt", "alpha", false, zip64_block({}, std::string("\x01\0\0\0", 4))}});
                        patch16(zip, central_header_at(zip, 0) + 34, 0xFFFF);
                        return zip;
                      },
                      ErrorKind::UnsupportedInput, std::string(kSplitText)}),
    case_name);

}  // namespace
}  // namespace quorvanta::engines::archive
