/*
 * Builds small RAR 4 and RAR 5 archives in memory and checks how the header walk lists or refuses
 * them, without starting bsdtar. The fixture writes the bytes to a temporary file and hands its
 * descriptor to read_rar_headers under a made-up path, so a refusal can be checked for kind,
 * sentence and path together. Other tests give hand-made lists to the comparison of staged members
 * with headers, turn process failures into error sentences, and parse version strings. Those three
 * need no archive at all.
 */
#include <fcntl.h>

#include <csignal>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/archive/bsdtar_tool.h"
#include "engines/archive/rar_extract.h"
#include "engines/archive/rar_headers.h"
#include "platform/files/unique_fd.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/rar_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;
using namespace rar_fixture;

// The prefix is 32 characters long, a count that the test of the 200-character cap relies on.
// Encryption, memory and time limit errors are compared without this prefix.
std::string decode_text(std::string_view text) { return "Couldn't read this RAR archive: " + std::string(text); }

// Holds the temporary folder and the two helpers, one that runs the header walk and one that
// expects it to fail in an exact way.
class RarArchive : public ::testing::Test {
 protected:
  core::Result<std::vector<RarMember>> walk(const std::string& bytes, const ArchiveBudget& budget = test_budget()) {
    const auto file = dir_.write("archive.rar", bytes);
    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // The path passed here is not the file's real one. It only labels errors, and expect_refusal
    // checks that it comes back unchanged.
    return read_rar_headers(fd.get(), "/src/archive.rar", budget);
  }

  void expect_refusal(const std::string& bytes, ErrorKind kind, const std::string& detail,
                      const ArchiveBudget& budget = test_budget()) {
    auto result = walk(bytes, budget);
    // A failed ASSERT leaves only this helper, so error() is not read from a good result and the
    // calling loop still goes on to its next case.
    ASSERT_FALSE(result.has_value()) << "accepted";
    EXPECT_EQ(result.error().kind, kind) << core::error_text(result.error());
    EXPECT_EQ(result.error().detail, detail);
    EXPECT_EQ(result.error().path, "/src/archive.rar");
  }

  quorvanta::testing::TempDir dir_;
};

const std::string kAlpha = "alpha\n";

TEST_F(RarArchive, BothFormatsListTheirMembers) {
  // The service block (0x7A) and the 0x75 block are passed over, so six blocks after the main
  // header give three members. The link is known by its Unix mode 0120777, and its target "docs"
  // is stored as data, hence size 4 and the CRC-32 of the target below.
  const std::string rar4 = std::string(kRar4Signature) + rar4_main() + rar4_file({.name = "docs", .directory = true}) +
                           rar4_file({.name = "docs/a.txt", .data = kAlpha}) +
                           rar4_file({.name = "link", .data = "docs", .attributes = 0120777}) +
                           rar4_file({.name = "CMT", .data = "comment", .type = 0x7A}) +
                           rar4_block(0x75, 0, "") + rar4_end();
  // This link has the mode of a plain file, so the redirection record alone must mark it as a
  // symlink. Its target sits in the header, so its data is empty and its size 0. The block of type
  // 3 yields no member.
  const std::string rar5 = std::string(kRar5Signature) + rar5_main() + rar5_file({.name = "docs", .directory = true}) +
                           rar5_file({.name = "docs/a.txt", .data = kAlpha}) +
                           rar5_file({.name = "link", .attributes = 0100644, .extra = rar5_symlink_record("docs")}) +
                           rar5_file({.name = "CMT", .data = "comment", .type = 3}) +
                           rar5_file({.name = "nocrc", .data = "x", .with_crc = false}) + rar5_end();
  const std::vector<RarMember> rar4_members = {{1, 0, 0, true, false},
                                               {1, crc(kAlpha), 6, false, false},
                                               {1, crc("docs"), 4, false, true}};
  // A leading 0 means that the header carries no CRC-32. The writer leaves it out for RAR 5
  // folders and for "nocrc", whereas the RAR 4 file header has a fixed CRC field and so shows 1
  // even for a folder.
  const std::vector<RarMember> rar5_members = {
      {0, 0, 0, true, false}, {1, crc(kAlpha), 6, false, false}, {1, crc(""), 0, false, true}, {0, 0, 1, false, false}};
  auto four = walk(rar4);
  ASSERT_TRUE(four.has_value()) << core::error_text(four.error());
  EXPECT_EQ(*four, rar4_members);
  auto five = walk(rar5);
  ASSERT_TRUE(five.has_value()) << core::error_text(five.error());
  EXPECT_EQ(*five, rar5_members);
  // Bytes after the end block are never read.
  EXPECT_TRUE(walk(rar5 + "trailing junk").has_value());
}

// An archive without members is valid and differs from one that is cut short: the end block is
// what makes the empty list acceptable.
TEST_F(RarArchive, MainAndEndAloneGiveAnEmptyList) {
  for (const std::string& bytes : {std::string(kRar4Signature) + rar4_main() + rar4_end(),
                                   std::string(kRar5Signature) + rar5_main() + rar5_end()}) {
    auto members = walk(bytes);
    ASSERT_TRUE(members.has_value()) << core::error_text(members.error());
    EXPECT_TRUE(members->empty());
  }
}

TEST_F(RarArchive, StructuralFaults) {
  const std::string sig4(kRar4Signature);
  const std::string sig5(kRar5Signature);
  const std::string file4 = rar4_file({.name = "a.txt", .data = kAlpha});
  const std::string file5 = rar5_file({.name = "a.txt", .data = kAlpha});
  // Nine bytes of 0xff carry 9 * 7 = 63 bits and ask for more. The tenth byte, 2, would set bit
  // 64, one past what a 64-bit value can hold.
  std::string overflow_vint = std::string(9, '\xff') + '\x02';
  struct Case {
    const char* label;
    std::string bytes;
    const char* text;
  };
  // Each row breaks one rule and names the sentence for it. The extra area row declares 40 bytes
  // where 3 follow. The rows with packed = 2 hold one byte of data and no end block, so the
  // declared data runs past the end of the file. Strings that contain a zero byte are built with
  // an explicit length, because the literal would otherwise stop at that byte.
  const Case cases[] = {
      {"no end block", sig4 + rar4_main() + file4, "missing or truncated RAR header"},
      {"short signature", "Rar!", "missing or truncated RAR header"},
      {"RAR 5 signature without its eighth byte", "Rar!\x1a\x07\x01", "missing or truncated RAR header"},
      {"eighth byte 01", std::string("Rar!\x1a\x07\x01\x01", 8) + rar5_main() + rar5_end(), "invalid RAR signature"},
      {"not RAR", std::string("PK\x03\x04 and more"), "invalid RAR signature"},
      {"RAR 4 header CRC", sig4 + rar4_main() + rar4_file({.name = "a", .data = "x", .bad_header_crc = true}) + rar4_end(),
       "RAR header CRC-32 mismatch"},
      {"RAR 5 header CRC", sig5 + rar5_main() + rar5_file({.name = "a", .data = "x", .bad_header_crc = true}) + rar5_end(),
       "RAR header CRC-32 mismatch"},
      {"RAR 4 file first", sig4 + file4 + rar4_end(), "missing RAR main header"},
      {"RAR 5 file first", sig5 + file5 + rar5_end(), "missing RAR main header"},
      {"RAR 4 second main", sig4 + rar4_main() + rar4_main() + rar4_end(), "duplicate RAR main header"},
      {"RAR 5 second main", sig5 + rar5_main() + rar5_main() + rar5_end(), "duplicate RAR main header"},
      {"RAR 4 block type", sig4 + rar4_main() + rar4_block(0x70, 0, "") + rar4_end(), "unsupported RAR block type"},
      {"RAR 5 block type", sig5 + rar5_main() + rar5_block(9, 0, "") + rar5_end(), "unsupported RAR block type"},
      {"RAR 5 vint overflow", sig5 + rar5_main() + rar5_block(2, 0, overflow_vint) + rar5_end(), "RAR integer overflow"},
      {"RAR 5 unknown size", sig5 + rar5_main() + rar5_file({.name = "a", .extra_file_flags = 0x0008}) + rar5_end(),
       "unknown RAR member size unsupported"},
      {"RAR 5 extra area", sig5 + rar5_main() + rar5_block(2, 0x0001, vint(40) + "abc") + rar5_end(),
       "RAR extra area exceeds header"},
      {"RAR 5 third size byte", sig5 + rar5_main() + std::string("\0\0\0\0\xff\xff\xff", 7) + std::string(64, 'x'),
       "truncated RAR header fields"},
      {"RAR 4 short file header", sig4 + rar4_main() + rar4_block(0x74, 0x8000, std::string(10, '\0')) + rar4_end(),
       "truncated RAR header fields"},
      {"RAR 4 data area past the end", sig4 + rar4_main() + rar4_file({.name = "a", .data = "x", .packed = 2}),
       "truncated RAR member data"},
      {"RAR 5 data area past the end", sig5 + rar5_main() + rar5_file({.name = "a", .data = "x", .packed = 2}),
       "truncated RAR member data"},
  };
  for (const Case& c : cases) {
    // The checks sit in a shared helper, so the label is what tells which row failed.
    SCOPED_TRACE(c.label);
    expect_refusal(c.bytes, ErrorKind::DecodeFailed, decode_text(c.text));
  }
  // A data area that ends exactly at the end of the file is passed over;
  // the walk then misses its end block.
  expect_refusal(sig4 + rar4_main() + rar4_file({.name = "a", .data = "x"}), ErrorKind::DecodeFailed,
                 decode_text("missing or truncated RAR header"));
}

TEST_F(RarArchive, EncryptionAndVolumesAreRefused) {
  const std::string sig4(kRar4Signature);
  const std::string sig5(kRar5Signature);
  // Encryption shows up in several places: a flag in the RAR 4 main or file header, a RAR 5 header
  // of type 4 before or after the main one, and a record of type 1 in a file's extra area. The
  // type 4 header that comes first must report encryption, not the missing main header that a file
  // in that place would give.
  const std::string encrypted[] = {
      sig4 + rar4_main(0x0080) + rar4_end(),
      sig4 + rar4_main() + rar4_file({.name = "a", .data = "x", .extra_flags = 0x0004}) + rar4_end(),
      sig5 + rar5_block(4, 0, vint(0) + vint(0) + std::string(16, 's')) + rar5_main() + rar5_end(),
      sig5 + rar5_main() + rar5_block(4, 0, vint(0)) + rar5_end(),
      sig5 + rar5_main() + rar5_file({.name = "a", .data = "x", .extra = rar5_record(1, std::string(40, 'k'))}) +
          rar5_end(),
  };
  for (const std::string& bytes : encrypted) {
    expect_refusal(bytes, ErrorKind::DecodeFailed, std::string(kRarEncryptedText));
  }
  // A part of a set can be marked in the main header, in a file header (continued from the
  // previous part or into the next) or in the end block. For RAR 4 the end flags 0x4001 are the
  // writer's usual 0x4000 plus the bit 0x0001.
  const std::string volumes[] = {
      sig4 + rar4_main(0x0001) + rar4_end(),
      sig4 + rar4_main() + rar4_file({.name = "a", .data = "x", .extra_flags = 0x0001}) + rar4_end(),
      sig4 + rar4_main() + rar4_file({.name = "a", .data = "x", .extra_flags = 0x0002}) + rar4_end(),
      sig4 + rar4_main() + rar4_end(0x4001),
      sig5 + rar5_main(0x0001) + rar5_end(),
      sig5 + rar5_main(0x0002) + rar5_end(),
      sig5 + rar5_main() + rar5_file({.name = "a", .data = "x", .header_flags = 0x0008}) + rar5_end(),
      sig5 + rar5_main() + rar5_file({.name = "a", .data = "x", .header_flags = 0x0010}) + rar5_end(),
      sig5 + rar5_main() + rar5_end(0x0001),
  };
  for (const std::string& bytes : volumes) {
    expect_refusal(bytes, ErrorKind::DecodeFailed, decode_text(kRarMultiPartText));
  }
}

TEST_F(RarArchive, HeaderLimitsHoldAtTheirEdges) {
  ArchiveBudget budget = test_budget();
  // One budget sets two limits: 512 / 8 = 64 header bytes and 512 / 256 = 2 list records.
  budget.memory_budget_bytes = 8 * 64;  // RAR 4 headers up to 64 bytes; lists of 2 records
  const std::string sig4(kRar4Signature);
  // A RAR 4 file header takes 7 bytes of common fields, 25 of file fields and then the name: 7 +
  // 25 + 32 = 64. One more letter makes 65 and is refused.
  const std::string at_limit = rar4_file({.name = std::string(32, 'n'), .data = "x"});  // HEAD_SIZE 64
  const std::string past_limit = rar4_file({.name = std::string(33, 'n'), .data = "x"});
  EXPECT_TRUE(walk(sig4 + rar4_main() + at_limit + rar4_end(), budget).has_value());
  expect_refusal(sig4 + rar4_main() + past_limit + rar4_end(), ErrorKind::LimitsExceeded,
                 "RAR header size limit exceeded", budget);
  // The lower edge: a declared size of 6 is less than the 7 bytes that a RAR 4 block header takes,
  // and it gets the same refusal as one that is too large.
  expect_refusal(sig4 + rar4_main() + rar4_block(0x75, 0, "", 6) + rar4_end(), ErrorKind::LimitsExceeded,
                 "RAR header size limit exceeded", budget);

  // The list takes min(E, M / 256) records.
  const std::string a = rar4_file({.name = "a", .data = "x"});
  const std::string b = rar4_file({.name = "b", .data = "x"});
  const std::string c = rar4_file({.name = "c", .data = "x"});
  EXPECT_TRUE(walk(sig4 + rar4_main() + a + b + rar4_end(), budget).has_value());
  expect_refusal(sig4 + rar4_main() + a + b + c + rar4_end(), ErrorKind::LimitsExceeded,
                 "RAR metadata memory or entry count limit exceeded", budget);

  // With E = 2: main, two members and the end make E + 2 headers; one more is refused.
  ArchiveBudget entries = test_budget();
  entries.max_output_entries = 2;
  const std::string service = rar4_file({.name = "CMT", .data = "c", .type = 0x7A});
  EXPECT_TRUE(walk(sig4 + rar4_main() + a + b + rar4_end(), entries).has_value());
  // The service block adds no member, so the list stays at 2, but the end block is now the fifth
  // header where E + 2 = 4 are allowed.
  expect_refusal(sig4 + rar4_main() + a + b + service + rar4_end(), ErrorKind::LimitsExceeded,
                 "RAR header count limit exceeded", entries);
  // Here the third member is only the fourth header, so the list limit is reached before the
  // header count and gives the other sentence.
  expect_refusal(sig4 + rar4_main() + a + b + c + rar4_end(), ErrorKind::LimitsExceeded,
                 "RAR metadata memory or entry count limit exceeded", entries);

  // RAR 5 headers: at most min(M / 8, 2 MiB).
  const std::string sig5(kRar5Signature);
  ArchiveBudget five = test_budget();
  // The header limit becomes 320 / 8 = 40 bytes. The list limit falls to 320 / 256 = 1 record, so
  // the archives below hold a single member. With a one-letter name the header body is 20 bytes;
  // with 40 letters it is 59.
  five.memory_budget_bytes = 8 * 40;
  const std::string small = rar5_file({.name = "a", .data = "x"});
  EXPECT_TRUE(walk(sig5 + rar5_main() + small + rar5_end(), five).has_value());
  expect_refusal(sig5 + rar5_main() + rar5_file({.name = std::string(40, 'n'), .data = "x"}) + rar5_end(),
                 ErrorKind::LimitsExceeded, "RAR header size limit exceeded", five);
}

TEST_F(RarArchive, NamesFollowTheMemberRules) {
  const std::string sig4(kRar4Signature);
  auto refused = walk(sig4 + rar4_main() + rar4_file({.name = "../evil", .data = "x"}) + rar4_end());
  ASSERT_FALSE(refused.has_value());
  // A bad name is a validation error, unlike the damaged structures above, which are decode
  // errors.
  EXPECT_EQ(refused.error().kind, ErrorKind::ValidationFailed);
  // Unicode names are left to the TAR reader that stages bsdtar's output.
  EXPECT_TRUE(walk(sig4 + rar4_main() + rar4_file({.name = "../evil", .data = "x", .extra_flags = 0x0200}) +
                   rar4_end())
                  .has_value());
}

TEST_F(RarArchive, ComparisonWithTheHeaders) {
  // The folder's CRC of 0xDEAD must be ignored, since the staged folder has 0. The link has no
  // staged partner and is covered by the skipped count of 1. The last entry has no CRC-32, so only
  // its size of 3 is compared and the staged 0x1234 passes.
  const std::vector<RarMember> expected = {{1, 0xDEAD, 0, true, false},
                                           {1, crc(kAlpha), 6, false, false},
                                           {1, 0, 5, false, true},
                                           {0, 0, 3, false, false}};
  const std::vector<StagedMember> staged = {{"docs", 0, 0, 0, 0, 0755, true},
                                            {"docs/a.txt", 0, 0, 6, crc(kAlpha), 0644, false},
                                            {"b", 0, 0, 3, 0x1234, 0644, false}};
  EXPECT_TRUE(compare_rar_members(expected, staged, 1, "/r.rar").has_value());

  // Takes the list by value, so a case can pass a changed copy while staged stays the accepted
  // one.
  const auto differs = [&](std::vector<StagedMember> changed, std::uint64_t skipped, const char* text) {
    auto result = compare_rar_members(expected, changed, skipped, "/r.rar");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailed);
    EXPECT_EQ(result.error().detail, decode_text(text));
  };
  std::vector<StagedMember> size = staged;
  size[1].size = 7;
  differs(size, 1, "member size or CRC-32 differs from RAR headers");
  std::vector<StagedMember> folder = staged;
  folder[2].is_directory = true;
  // The size stays at the 3 that the header gives, so the folder flag is the only difference from
  // the accepted list.
  folder[2].size = 3;
  differs(folder, 1, "member size or CRC-32 differs from RAR headers");
  std::vector<StagedMember> checksum = staged;
  checksum[1].crc32 ^= 1;
  differs(checksum, 1, "member size or CRC-32 differs from RAR headers");
  // The number of skipped members must match the one link exactly: 0 is too few and 2 too many,
  // though the staged list itself is right.
  differs(staged, 0, "member list differs from RAR headers");
  differs(staged, 2, "member list differs from RAR headers");
  differs(std::vector<StagedMember>(staged.begin(), staged.begin() + 2), 1, "member list differs from RAR headers");
}

// Builds the failure of a bsdtar run. The status is a raw wait status, so exit code 1 is written 1
// << 8 and a bare signal number means death by that signal.
core::StreamFailure failure(core::ProcessFailureKind kind, std::string stderr_bytes = {},
                            std::optional<core::Error> consumer = std::nullopt,
                            std::optional<std::int32_t> status = std::nullopt) {
  core::StreamFailure out;
  out.process.status = status;
  out.process.kind = kind;
  out.process.stderr = std::move(stderr_bytes);
  out.consumer_error = std::move(consumer);
  return out;
}

TEST_F(RarArchive, BsdtarFailuresBecomeSentences) {
  struct Case {
    core::StreamFailure failure;
    ErrorKind kind;
    std::string detail;
  };
  const auto consumer = [](ErrorKind kind, const char* detail) {
    return core::error_new(kind, "process archive", "/r.rar", detail);
  };
  // The allocation message counts as a memory limit with exit code 1 but not after SIGKILL.
  // "Encrypted" is found in any letter case and on a later line too, while other messages keep
  // only their first line, with blanks joined and the control byte gone. The whole sentence is cut
  // at 200 characters, so 168 of the 300 letters stay. A consumer's limit error wins over stderr,
  // but its decode error gives way to what bsdtar said.
  const Case cases[] = {
      {failure(core::ProcessFailureKind::Timeout), ErrorKind::LimitsExceeded, std::string(kRarTooLongText)},
      {failure(core::ProcessFailureKind::MemoryLimit), ErrorKind::LimitsExceeded, std::string(kRarMemoryText)},
      {failure(core::ProcessFailureKind::Cancelled), ErrorKind::Cancelled, "cancellation requested"},
      {failure(core::ProcessFailureKind::Exit, "memory allocation of 9 bytes failed\n", std::nullopt, 1 << 8),
       ErrorKind::LimitsExceeded, std::string(kRarMemoryText)},
      {failure(core::ProcessFailureKind::Exit, "memory allocation of 9 bytes failed\n", std::nullopt, SIGKILL),
       ErrorKind::DecodeFailed, decode_text("memory allocation of 9 bytes failed")},
      {failure(core::ProcessFailureKind::Exit), ErrorKind::DecodeFailed, decode_text("invalid or incomplete archive")},
      {failure(core::ProcessFailureKind::Exit, "bsdtar: first\nsecond: The file is ENCRYPTED\n"),
       ErrorKind::DecodeFailed, std::string(kRarEncryptedText)},
      {failure(core::ProcessFailureKind::Exit, "bsdtar:\tDamaged   archive \x01 here\r\nnext line\n"),
       ErrorKind::DecodeFailed, decode_text("bsdtar: Damaged archive here")},
      {failure(core::ProcessFailureKind::Exit, " \t \n"), ErrorKind::DecodeFailed,
       decode_text("invalid or incomplete archive")},
      {failure(core::ProcessFailureKind::Exit, std::string(300, 'e')), ErrorKind::DecodeFailed,
       decode_text(std::string(200 - 32, 'e'))},
      {failure(core::ProcessFailureKind::Exit, "ignored", consumer(ErrorKind::LimitsExceeded, "too many")),
       ErrorKind::LimitsExceeded, "too many"},
      {failure(core::ProcessFailureKind::Exit, "bsdtar: broken", consumer(ErrorKind::DecodeFailed, "tar fault")),
       ErrorKind::DecodeFailed, decode_text("bsdtar: broken")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    const core::Error error = map_bsdtar_failure("/r.rar", c.failure);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.detail, c.detail);
    EXPECT_EQ(error.path, "/r.rar");
  }
}

TEST(RarArchiveBsdtarVersion, OnlyLibarchiveFromThreeFourOn) {
  struct Case {
    const char* output;
    bool accepted;
  };
  // The version is the three-part number after the first "libarchive"; bsdtar's own number is not
  // needed. Two parts, four parts or a letter in a part are refused, and so is a stray 0xff byte
  // after a good version.
  const Case cases[] = {
      {"bsdtar 3.6.2 - libarchive 3.6.2 zlib/1.2.13", true},
      {"bsdtar 3.4.0 - libarchive 3.4.0", true},
      {"libarchive 3.7.2", true},
      {"bsdtar 4.0.0 - libarchive 4.0.0", true},
      {"bsdtar 3.3.3 - libarchive 3.3.3", false},
      {"bsdtar 3 - libarchive 3.6", false},
      {"bsdtar - libarchive 3.6.2.1", false},
      {"bsdtar - libarchive", false},
      {"bsdtar - libarchive 3.x.2", false},
      {"libarchive 3.3.0 libarchive 3.6.2", false},  // only the first one counts
      {"tar (GNU tar) 1.34", false},
      {"libarchive 3.6.2 \xff", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_libarchive_version(c.output).has_value(), c.accepted) << c.output;
  }
  // A tab may separate name and number, a newline may follow, and parts of two digits are read as
  // whole numbers.
  EXPECT_EQ(parse_libarchive_version("libarchive\t10.20.30\n"), (std::array<std::uint64_t, 3>{10, 20, 30}));
}

}  // namespace
}  // namespace quorvanta::engines::archive
