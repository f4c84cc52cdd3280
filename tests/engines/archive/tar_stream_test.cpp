/*
 * Builds TAR streams block by block and checks what the stream reader makes of them: the member
 * list, the refusal text, and the notes and flags it leaves in the budget. Most tests go through
 * list(), which gathers these into one Outcome that EXPECT_FAILS or only_member() then examines.
 * Tables of cases pair a stream or field value with its expected result. The TarStreamStaging
 * fixture instead extracts into a temporary folder, so that modes, times and contents can be read
 * back from disk.
 */
#include "engines/archive/tar_stream.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/output/staged_output.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_name.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/tar_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

// One listing's result together with its side effects. When the listing succeeds, kind stays Io
// and detail stays empty, so members is what tells success from failure; several tables below use
// Io in the same way to mark an accepted case.
struct Outcome {
  std::optional<std::vector<StagedMember>> members;
  ErrorKind kind = ErrorKind::Io;
  std::string detail;
  bool clamped = false;
  bool unread_tail = false;
  std::vector<std::string> notes;  // text left out of numbers
};

// The budget is taken by value, but its flags and notes sit behind pointers, so what the reader
// records through them can be read here after the call. The default argument is evaluated again
// for each call that leaves it out.
Outcome list(const std::string& stream, ArchiveBudget budget = test_budget()) {
  PiecewiseReader reader(stream, 700);
  auto listed = list_tar_stream(reader, "/src/a.tar", budget, true);
  Outcome outcome;
  outcome.clamped = budget.clamped_time->load();
  // This pointer may be null, so it is tested before the load; a missing flag counts as false.
  outcome.unread_tail = budget.unread_tail && budget.unread_tail->load();
  outcome.notes = budget.left_out_text->notes();
  if (listed) {
    outcome.members = std::move(*listed);
  } else {
    outcome.kind = listed.error().kind;
    outcome.detail = listed.error().detail;
  }
  return outcome;
}

#define EXPECT_FAILS(outcome, error_kind, text)                          \
  do {                                                                   \
    const Outcome& got_ = (outcome);                                     \
    EXPECT_FALSE(got_.members.has_value());                              \
    EXPECT_EQ(got_.kind, error_kind) << got_.detail;                     \
    EXPECT_EQ(got_.detail, text);                                        \
  } while (0)

// Returns a reference into the outcome, so the outcome must outlive its use. Calling it on a
// temporary list() result works only within the same full expression; a member that is kept needs
// a named Outcome.
const StagedMember& only_member(const Outcome& outcome) {
  // Static, so the reference returned after a failed check stays valid and the test can go on to
  // report its other mismatches.
  static const StagedMember none;
  EXPECT_TRUE(outcome.members.has_value()) << outcome.detail;
  if (!outcome.members || outcome.members->size() != 1) {
    ADD_FAILURE() << "expected one member";
    return none;
  }
  return outcome.members->front();
}

// An archive may stop without its end blocks after a whole entry, as
// bsdtar and GNU tar read it (with a note), but nowhere else.
TEST(TarStream, EndBlocksAreCheckedAndMissingOnesNoted) {
  const std::string file = tar_file("a.txt", "hello");
  struct Case {
    const char* label;
    std::string stream;
    const char* error;  // null: the stream is valid
    bool unread_tail = false;  // end blocks missing or data after them: noted
  };
  // The file is 1,024 bytes: a header block and one padded data block. Two zero blocks make a
  // proper end. With fewer, a stream that has a member is accepted and noted, while one without a
  // member is refused. Bytes after a proper end are only noted when nonzero, but 100 zero bytes
  // there form a partial block and are refused.
  const Case cases[] = {
      {"empty stream", "", "The archive holds no member, and it ends before its end blocks."},
      {"ends after the payload", file, nullptr, true},
      {"one zero block", file + tar_end(1), nullptr, true},
      {"one zero block alone", tar_end(1), "The archive holds no member, and it ends before its end blocks."},
      {"ends inside a block of zeros", file + std::string(300, '\0'),
       "The archive ends inside the header of the archive member after \"a.txt\"."},
      {"two zero blocks", file + tar_end(2), nullptr},
      {"five zero blocks", file + tar_end(5), nullptr},
      {"two zero blocks and 100 zero bytes", file + tar_end(2) + std::string(100, '\0'),
       "The archive ends partway through the block after the archive member \"a.txt\"."},
      {"a nonzero byte after the end", file + tar_end(2) + std::string(1, '\x01'), nullptr, true},
      {"a nonzero byte deep in the tail", file + tar_end(40) + "x" + std::string(511, '\0'),
       nullptr, true},
      {"a writer's buffer after the end", file + tar_end(2) + std::string(3000, 'q'), nullptr,
       true},
      {"one zero block and a block that is no header", file + tar_end(1) + std::string(512, 'q'),
       nullptr, true},
      {"only end blocks", tar_end(2), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = list(c.stream);
    if (c.error == nullptr) {
      ASSERT_TRUE(outcome.members.has_value()) << outcome.detail;
      // Streams that begin with the file list that one member; the stream of two end blocks alone
      // is valid and lists none.
      EXPECT_EQ(outcome.members->size(), c.stream.starts_with(file) ? 1U : 0U);
      EXPECT_EQ(outcome.unread_tail, c.unread_tail);
    } else {
      EXPECT_FAILS(outcome, ErrorKind::DecodeFailed, c.error);
    }
  }
}

// PAX sparse maps (format 0.1): the stored bytes are the segments, the rest
// of the real size is holes; maps that cannot be true are refused.
TEST(TarStream, SparseMapsAreCheckedAndHolesReadAsZeros) {
  struct Case {
    const char* map;
    const char* real_size;
    const char* stored;
    const char* error;  // null: accepted
  };
  // A map is a list of offset and length pairs. "2,3,8,2" puts "abc" at 2 to 4 and "de" at 8 to 9,
  // using 3 + 2 = 5 stored bytes and ending at 10, which fits in 12 but not in 9. In "2,3,4,2" the
  // second segment starts at 4, before the first ends at 5. "2,3,8,3" needs 6 bytes where 5 are
  // stored.
  const Case cases[] = {
      {"2,3,8,2", "12", "abcde", nullptr},
      {"0,0", "4", "", nullptr},
      {"2,3,4,2", "12", "abcde", "The sparse map of the archive member \"holey\" is damaged."},  // overlapping
      {"2,3,8,2", "9", "abcde", "The sparse map of the archive member \"holey\" is damaged."},   // past the real size
      {"2,3,8,3", "12", "abcde", "The sparse map of the archive member \"holey\" is damaged."},  // more than is stored
      {"2,3,8", "12", "abcde", "The sparse map of the archive member \"holey\" is damaged."},    // an odd count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    const std::string records = pax_record("GNU.sparse.map", c.map) +
                                pax_record("GNU.sparse.size", c.real_size) +
                                pax_record("GNU.sparse.name", "holey");
    const Outcome outcome = list(pax_header(records) + tar_file("GNUSparseFile.1/holey", c.stored) + tar_end());
    if (c.error != nullptr) {
      EXPECT_FAILS(outcome, ErrorKind::DecodeFailed, c.error);
      continue;
    }
    const StagedMember& member = only_member(outcome);
    // The name comes from the sparse record, not from the "GNUSparseFile.1/holey" in the header,
    // and the size is the real one rather than the stored 5 bytes.
    EXPECT_EQ(member.name, "holey");
    EXPECT_EQ(member.size, std::stoull(c.real_size));
  }
  const Outcome holes = list(pax_header(pax_record("GNU.sparse.map", "2,3,8,2") +
                                        pax_record("GNU.sparse.size", "12")) +
                             tar_file("h", "abcde") + tar_end());
  // The checksum covers the expanded content: two zeros, "abc", three zeros, "de", two zeros, 12
  // bytes in total. A checksum over the stored "abcde" would not match.
  EXPECT_EQ(only_member(holes).crc32, update_crc32(0, std::string_view("\0\0abc\0\0\0de\0\0", 12)));
}

TEST(TarStream, ListsMembersWithTheirKindsAndChecksums) {
  const std::string stream = tar_entry({.name = "docs/", .typeflag = '5', .mode = "0000700"}) +
                             tar_file("docs/a.txt", "alpha") +
                             tar_entry({.name = "run.sh", .mode = "0004750"}, "#!/bin/sh\n") +
                             tar_entry({.name = "link", .typeflag = '2'}) +
                             tar_entry({.name = "sub", .magic = TarMagic::Ustar, .prefix = "deep/er"}, "x") +
                             tar_end();
  const Outcome outcome = list(stream);
  ASSERT_TRUE(outcome.members.has_value()) << outcome.detail;
  // The symbolic link is absent from the list. Modes are normalised: 0700 on the folder and 04750
  // on the script both become 0755, so the set-user-ID bit is gone. The folder loses its trailing
  // slash, and the ustar prefix is joined to the name with one. The time is the fixture's default
  // octal 14520000000, which is 810 * 8^7 = 1698693120.
  const std::vector<StagedMember> expected = {
      {"docs", 1698693120, 0, 0, 0, 0755, true},
      {"docs/a.txt", 1698693120, 0, 5, update_crc32(0, std::string_view("alpha")), 0644, false},
      {"run.sh", 1698693120, 0, 10, update_crc32(0, std::string_view("#!/bin/sh\n")), 0755, false},
      {"deep/er/sub", 1698693120, 0, 1, update_crc32(0, std::string_view("x")), 0644, false},
  };
  EXPECT_EQ(*outcome.members, expected);
}

TEST(TarStream, NulInsideANameFieldIsRefused) {
  // The explicit length keeps the bytes after the NUL; without it the string would end at "a" and
  // the test would use a harmless name.
  const std::string bad_name("a\0b", 3);
  // The NUL is placed in a plain name, in the name field of a long-name header, and in a ustar
  // prefix. The second case shows that a metadata header's own name field is checked too, although
  // the long name would replace the member's name.
  const std::string cases[] = {
      tar_file(bad_name, "x"),
      tar_entry({.name = bad_name, .typeflag = 'L'}, "long-name") + tar_file("a", "x"),
      tar_entry({.name = "name", .magic = TarMagic::Ustar, .prefix = bad_name}, "x"),
  };
  for (const std::string& stream : cases) {
    EXPECT_FAILS(list(stream + tar_end()), ErrorKind::ValidationFailed, kOutsideFolderText);
  }
  // A NUL inside the folded long name itself reaches the name rules.
  const Outcome folded = list(long_name_header(std::string("a\0b\0", 4)) + tar_file("x", "") + tar_end());
  EXPECT_FALSE(folded.members.has_value());
  EXPECT_EQ(folded.kind, ErrorKind::ValidationFailed);
}

// Builds a path of the given length from parts of at most 100 bytes. For 4,096 bytes that is one
// part of 100, then 39 times a slash and 100 more, reaching 4,039, then a slash and a last part of
// 56.
std::string deep_name(std::size_t bytes) {
  std::string name;
  while (name.size() < bytes) {
    if (!name.empty()) name += '/';
    name += std::string(std::min<std::size_t>(100, bytes - name.size()), 'd');
  }
  return name;
}

TEST(TarStream, LongNamesFoldUpToTheirLimit) {
  const std::string name = deep_name(4096);
  ASSERT_EQ(name.size(), 4096u);
  // The payload is 4,097 bytes here, because the closing NUL does not count towards the name's
  // 4,096. Together with the 4,098 bytes refused below, this pins the limit from both sides.
  const Outcome accepted = list(long_name_header(name + '\0') + tar_file("short", "x") + tar_end());
  EXPECT_EQ(only_member(accepted).name, name);

  // 4098 bytes are refused before any name rule looks at them.
  EXPECT_FAILS(list(long_name_header(std::string(4098, '\0')) + tar_file("short", "x") + tar_end()),
               ErrorKind::LimitsExceeded,
               "The long name of the first archive member is longer than the 4,096 bytes Quorvanta reads.");
  EXPECT_FAILS(list(long_name_header("one") + long_name_header("two") + tar_file("s", "x") + tar_end()),
               ErrorKind::LimitsExceeded, "The first archive member has two long names.");
  // Any number of long link names is read and dropped.
  const Outcome links = list(long_name_header("t1", 'K') + long_name_header("t2", 'K') +
                             tar_file("s", "x") + tar_end());
  EXPECT_EQ(only_member(links).name, "s");
}

TEST(TarStream, PaxPathWinsOverALongName) {
  // The long-name header comes after the PAX header, so the result shows that precedence goes by
  // the kind of header and not by which was read last.
  const Outcome outcome = list(pax_header(pax_record("path", "from-pax.txt")) +
                               long_name_header("from-long-name.txt") + tar_file("header.txt", "x") +
                               tar_end());
  EXPECT_EQ(only_member(outcome).name, "from-pax.txt");
  // The pending items belong to one member only.
  const Outcome next = list(pax_header(pax_record("path", "first")) + tar_file("a", "") +
                            tar_file("second", "") + tar_end());
  ASSERT_TRUE(next.members.has_value()) << next.detail;
  EXPECT_EQ(next.members->at(1).name, "second");
}

// Covers how a PAX time is split into seconds and nanoseconds, and which side effects go with it.
// Times below zero become the epoch and set the clamped flag. Times too large become INT64_MAX
// without setting it. Trailing text is left out with a note.
TEST(TarStream, PaxModificationTimes) {
  struct Case {
    const char* value;
    std::int64_t seconds;
    std::uint32_t nanos;
    bool clamped;
    ErrorKind kind;  // Io: accepted
    const char* error;  // accepted: the note on what was left out, if any
  };
  const auto left_out = [](const char* text) {
    return "The modification time of \"a\" ends in \"" + std::string(text) +
           "\", which is not part of a time and was left out.";
  };
  const auto no_number = [](const char* text) {
    return "The modification time of \"a\" holds no number (\"" + std::string(text) +
           "\"), so it was read as 1 January 1970.";
  };
  // The cases below keep c_str() pointers into these strings, so the array has to be declared
  // first and stay alive as long as they do. The cases pick notes by position, so a new entry
  // belongs at the end.
  const std::string notes[] = {left_out("a"), left_out("x"), left_out(" UTC"), left_out(".3"), left_out("z"),
                               no_number(""), no_number("x"), no_number("-"), no_number(" 5")};
  // Digits past the ninth decimal are dropped, so "1.1234567890" gives 123456789 nanoseconds. "-0"
  // and "-0.000" equal the epoch and are not clamped, while "-0.5" lies before it and is. "-3z"
  // gets both the flag and a note. 18446744073709551616 is 2^64, which would wrap to 0 in 64-bit
  // arithmetic, so it also proves that overflow is caught.
  const Case cases[] = {
      {"1.5", 1, 500000000, false, ErrorKind::Io, ""},
      // Read up to the first byte that is not part of the number, as bsdtar
      // reads such times.
      {"1748089464.951928467a", 1748089464, 951928467, false, ErrorKind::Io, notes[0].c_str()},
      {"1.x", 1, 0, false, ErrorKind::Io, notes[1].c_str()},
      {"12a", 12, 0, false, ErrorKind::Io, notes[0].c_str()},
      {"7.25 UTC", 7, 250000000, false, ErrorKind::Io, notes[2].c_str()},
      {"1.5.3", 1, 500000000, false, ErrorKind::Io, notes[3].c_str()},
      {"-3z", 0, 0, true, ErrorKind::Io, notes[4].c_str()},
      // No number at all is the epoch, as bsdtar reads it.
      {"", 0, 0, false, ErrorKind::Io, notes[5].c_str()},
      {"x", 0, 0, false, ErrorKind::Io, notes[6].c_str()},
      {"-", 0, 0, false, ErrorKind::Io, notes[7].c_str()},
      {" 5", 0, 0, false, ErrorKind::Io, notes[8].c_str()},
      {".5", 0, 500000000, false, ErrorKind::Io, ""},
      {"1.1234567890", 1, 123456789, false, ErrorKind::Io, ""},
      {"1700000000.000000001", 1700000000, 1, false, ErrorKind::Io, ""},
      {"+7", 7, 0, false, ErrorKind::Io, ""},
      {"1.12345678901", 1, 123456789, false, ErrorKind::Io, ""},
      {"-0", 0, 0, false, ErrorKind::Io, ""},
      {"-0.000", 0, 0, false, ErrorKind::Io, ""},
      {"-1", 0, 0, true, ErrorKind::Io, ""},
      {"-0.5", 0, 0, true, ErrorKind::Io, ""},
      {"9223372036854775808", INT64_MAX, 0, false, ErrorKind::Io, ""},
      {"18446744073709551616", INT64_MAX, 0, false, ErrorKind::Io, ""},
      {"-99999999999999999999", 0, 0, true, ErrorKind::Io, ""},
      {"\xff", 0, 0, false, ErrorKind::DecodeFailed,
       "The extended header of the first archive member is damaged: its modification time is not UTF-8 text."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Outcome outcome = list(pax_header(pax_record("mtime", c.value)) + tar_file("a", "x") + tar_end());
    if (c.kind != ErrorKind::Io) {
      EXPECT_FAILS(outcome, c.kind, c.error);
      continue;
    }
    const StagedMember& member = only_member(outcome);
    EXPECT_EQ(member.mtime_seconds, c.seconds);
    EXPECT_EQ(member.mtime_nanos, c.nanos);
    EXPECT_EQ(outcome.clamped, c.clamped);
    if (*c.error == '\0') {
      // The message is evaluated only when the check fails, which means there is a note, so
      // front() is not called on an empty vector.
      EXPECT_TRUE(outcome.notes.empty()) << outcome.notes.front();
    } else {
      EXPECT_EQ(outcome.notes, std::vector<std::string>{c.error});
    }
  }
}

// A PAX size is read as bsdtar reads it: blanks before it passed over, the
// number up to the first byte that is not a digit, with a note on the rest.
TEST(TarStream, PaxSizes) {
  struct Case {
    const char* value;
    const char* note;   // accepted: the note, if any
    ErrorKind kind;     // Io: accepted
    const char* error;  // refused: the refusal
  };
  // The header gives 3 bytes for "xyz", so a value is accepted only when it also reads as 3. The
  // empty value reads as 0 and is refused for disagreeing with the header, not for being empty. A
  // leading blank is passed over here, whereas the same blank in a modification time leaves no
  // number. The 20-digit value exceeds 2^64, about 1.8 * 10^19.
  const Case cases[] = {
      {"3", "", ErrorKind::Io, ""},
      {"3x", "The size of \"a\" ends in \"x\", which is not part of a number and was left out.", ErrorKind::Io, ""},
      {" 3", "", ErrorKind::Io, ""},
      {"3 bytes", "The size of \"a\" ends in \" bytes\", which is not part of a number and was left out.",
       ErrorKind::Io, ""},
      // No number reads as 0, which this member's header does not say.
      {"", "", ErrorKind::UnsupportedInput,
       "The archive member \"a\" gives two sizes, 0 bytes in its extended header and 3 in its header, and such a "
       "member is not unpacked."},
      {"-3", "", ErrorKind::DecodeFailed, "The extended header of the first archive member gives a negative size."},
      {"99999999999999999999", "", ErrorKind::DecodeFailed,
       "The extended header of the first archive member gives a size too large to read."},
      {"\xff", "", ErrorKind::DecodeFailed,
       "The extended header of the first archive member is damaged: its size is not UTF-8 text."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Outcome outcome = list(pax_header(pax_record("size", c.value)) + tar_file("a", "xyz") + tar_end());
    if (c.kind != ErrorKind::Io) {
      EXPECT_FAILS(outcome, c.kind, c.error);
      continue;
    }
    EXPECT_EQ(only_member(outcome).size, 3u);
    EXPECT_EQ(outcome.notes, *c.note == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.note});
  }
}

TEST(TarStream, NegativeHeaderTimesBecomeTheEpoch) {
  // Twelve 0xff bytes: the set top bit marks a base-256 field, and all ones is -1 in two's
  // complement.
  const std::string base256_negative(12, '\xff');
  for (const std::string& field : {base256_negative, std::string("-1"), std::string("  -+17 ")}) {
    const Outcome outcome = list(tar_entry({.name = "old", .mtime = field}, "x") + tar_end());
    EXPECT_EQ(only_member(outcome).mtime_seconds, 0);
    EXPECT_TRUE(outcome.clamped);
  }
  // A minus sign must be followed by an octal digit. "-" has none and 9 is not octal, so both are
  // refused instead of being clamped to the epoch.
  for (const char* field : {"-", "-9"}) {
    EXPECT_FAILS(list(tar_entry({.name = "old", .mtime = field}, "x") + tar_end()), ErrorKind::DecodeFailed,
                 "The header of the archive member \"old\" is damaged: its modification time is not a number.");
  }
  // A positive base-256 time is read as a number.
  std::string base256(12, '\0');
  // 0x80 is only the base-256 marker, with the sign bit below it clear; the value is in the last
  // byte, 0x10 = 16.
  base256[0] = '\x80';
  base256[11] = '\x10';
  EXPECT_EQ(only_member(list(tar_entry({.name = "b", .mtime = base256}, "") + tar_end())).mtime_seconds, 16);
}

TEST(TarStream, MetadataPayloadLimit) {
  // A comment record that makes the payload exactly 65,536 bytes.
  std::string records = pax_record("comment", std::string(65536 - 16, 'c'));
  // Adjusts the value by however much the first attempt missed. 65,520 characters plus 10 bytes of
  // key and punctuation and a 5-digit length give 65,535, one short. The unsigned difference then
  // wraps to -1, and subtracting it gives 65,521 characters and a payload of exactly 65,536.
  records = pax_record("comment", std::string(65536 - 16 - (records.size() - 65536), 'c'));
  ASSERT_EQ(records.size(), 65536u);
  EXPECT_TRUE(list(pax_header(records) + tar_file("a", "x") + tar_end()).members.has_value());
  // The limit holds for long link names as well, even though their text is dropped; this payload
  // is one byte over.
  EXPECT_FAILS(list(long_name_header(std::string(65537, 'k'), 'K') + tar_file("a", "x") + tar_end()),
               ErrorKind::LimitsExceeded,
               "The extended header of the first archive member is larger than the 64 KiB Quorvanta reads.");
}

TEST(TarStream, MetadataHeadersCountAgainstTheEntryLimit) {
  ArchiveBudget budget = test_budget();
  // One link header and one member make two entries, which is just allowed. Three link headers
  // pass the limit before the member's own header is reached, so the refusal speaks of an extended
  // header rather than of "a".
  budget.max_output_entries = 2;
  const std::string link = long_name_header("x", 'K');
  EXPECT_TRUE(list(link + tar_file("a", "") + tar_end(), budget).members.has_value());
  EXPECT_FAILS(list(link + link + link + tar_file("a", "") + tar_end(), budget), ErrorKind::LimitsExceeded,
               "The archive holds more entries than Quorvanta unpacks at once; the extended header of the first "
               "archive member is one too many.");
}

TEST(TarStream, PaxKeysThatChangeNothing) {
  const std::string records = pax_record("linkpath", "elsewhere") + pax_record("uid", "1000") +
                              pax_record("atime", "5.25") + pax_record("uname", "someone");
  const Outcome outcome = list(pax_header(records) + tar_file("plain.txt", "x") + tar_end());
  const Outcome reference = list(tar_file("plain.txt", "x") + tar_end());
  ASSERT_TRUE(reference.members.has_value());
  // Compares whole members, so a PAX key that began to affect a listed field would show up against
  // the same file read without the header.
  EXPECT_EQ(only_member(outcome), reference.members->front());
}

TEST(TarStream, LocalPaxHeaderFaults) {
  struct Case {
    std::string stream;
    ErrorKind kind;
    const char* error;
  };
  const std::string file = tar_file("a", "xyz");
  // Each refusal has to describe the member by its position or by the one before it when its own
  // header has not been read yet. "11 path=a\n" is 10 bytes long but declares 11, so the record
  // runs past its payload. The last case has only end blocks after the extended header, which
  // leaves it without a member to describe.
  const Case cases[] = {
      {pax_header(pax_record("path", "p")) + pax_header(pax_record("path", "q")) + file,
       ErrorKind::DecodeFailed, "The first archive member has two extended headers."},
      {pax_header(pax_record("path", "p") + pax_record("path", "q")) + file, ErrorKind::DecodeFailed,
       "The extended header of the first archive member gives its path twice."},
      {pax_header(pax_record("size", "4")) + file, ErrorKind::UnsupportedInput,
       "The archive member \"a\" gives two sizes, 4 bytes in its extended header and 3 in its header, and such a "
       "member is not unpacked."},
      {file + pax_header("11 path=a\n") + file, ErrorKind::DecodeFailed,
       "The extended header of the archive member after \"a\" is damaged."},
      {pax_header("9 patha\n") + file, ErrorKind::DecodeFailed,
       "The extended header of the first archive member is damaged."},
      {pax_header(pax_record("\xc3", "v")) + file, ErrorKind::DecodeFailed,
       "The extended header of the first archive member is damaged: the name of one of its records is not UTF-8 "
       "text."},
      {pax_header(pax_record("path", "p")), ErrorKind::DecodeFailed,
       "The archive ends after the extended header of the first archive member, before that member's own header."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_FAILS(list(c.stream + tar_end()), c.kind, c.error);
  }
  // A matching size and an empty path are accepted; the empty path is then a
  // name the name rules refuse.
  EXPECT_EQ(only_member(list(pax_header(pax_record("size", "+3")) + file + tar_end())).size, 3u);
  EXPECT_FALSE(list(pax_header(pax_record("path", "")) + file + tar_end()).members.has_value());
}

TEST(TarStream, GlobalHeadersAreTestedAndIgnored) {
  const Outcome accepted = list(pax_header(pax_record("comment", "made by hand") + pax_record("mtime", "5"), 'g') +
                                tar_file("a", "x") + tar_end());
  // The global header's mtime of 5 has no effect: the member keeps the time from its own header. A
  // global path, in contrast, makes the archive refused instead of being silently ignored.
  EXPECT_EQ(only_member(accepted).mtime_seconds, 1698693120);
  EXPECT_FAILS(list(pax_header(pax_record("path", "evil"), 'g') + tar_file("a", "x") + tar_end()),
               ErrorKind::UnsupportedInput, "This archive uses an unsupported global header.");
}

// Calls read_tar_stream directly with its own context, because list() does not collect the skipped
// members. The reporter receives each skipped member with its kind, while context.members receives
// only what was kept.
TEST(TarStream, SpecialMembersAreSkipped) {
  ExtractionContext context;
  std::vector<std::string> skipped;
  context.display_path = "/src/a.tar";
  context.budget = test_budget();
  context.checksum_payloads = true;
  context.skipped_reporter = [&](const std::filesystem::path&, const SkippedMember& member) {
    skipped.push_back(member.kind + ":" + member.name);
  };
  // "cont" carries three bytes of data, so its padded block has to be passed over as well;
  // otherwise that block would be taken for the header of "kept".
  const std::string stream = tar_entry({.name = "fifo", .typeflag = '6'}) +
                             tar_entry({.name = "hard", .typeflag = '1'}) +
                             tar_entry({.name = "cont", .typeflag = '7'}, "abc") + tar_file("kept", "k") +
                             tar_end();
  PiecewiseReader reader(stream);
  ASSERT_TRUE(read_tar_stream(reader, context).has_value());
  EXPECT_EQ(skipped, (std::vector<std::string>{"fifo:fifo", "hard link:hard", "special file:cont"}));
  ASSERT_EQ(context.members.size(), 1u);
  EXPECT_EQ(context.members[0].name, "kept");
}

// A numeric field that starts with a NUL ends there and reads as 0, as
// bsdtar reads it; a field with anything else before its number is refused.
TEST(TarStream, NumericFieldsStartingWithANulReadAsZero) {
  struct Case {
    std::string size_field;
    const char* error;  // null: a member of no bytes, and the next one read
  };
  // Blank followed by NUL is refused although a leading NUL alone is accepted. Trailing text, as
  // in "0016x", is refused here, whereas a PAX size would accept it with a note.
  const Case cases[] = {
      {std::string(7, '\0') + "0016", nullptr},
      {std::string(12, '\0'), nullptr},
      {std::string{' ', '\0'} + "0016",
       "The header of the first archive member is damaged: its size is not a number."},
      {"x0016", "The header of the first archive member is damaged: its size is not a number."},
      {"0016x", "The header of the first archive member is damaged: its size is not a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size_field.size());
    // Only a header is written for "empty", with no data behind it. If the field were read as
    // octal 16, which is 14 bytes, the reader would take the header of "next" as that data and
    // lose the member.
    const Outcome outcome = list(tar_header({.name = "empty", .size_field = c.size_field}) +
                                 tar_file("next", "hello") + tar_end());
    if (c.error != nullptr) {
      EXPECT_FAILS(outcome, ErrorKind::DecodeFailed, c.error);
      continue;
    }
    ASSERT_TRUE(outcome.members.has_value()) << outcome.detail;
    ASSERT_EQ(outcome.members->size(), 2U);
    EXPECT_EQ(outcome.members->at(0).size, 0U);
    EXPECT_EQ(outcome.members->at(1).name, "next");
    EXPECT_EQ(outcome.members->at(1).size, 5U);
  }
  // So does a mode field.
  const Outcome mode =
      list(tar_entry({.name = "a", .mode = std::string{'\0'} + "644"}, "x") + tar_end());
  EXPECT_TRUE(mode.members.has_value()) << mode.detail;
}

// A hard link has no body in a V7, GNU or ustar header, whatever its size
// field says, as bsdtar reads it; one in a pax archive keeps its body.
TEST(TarStream, AHardLinkHasNoBody) {
  // Writes a header alone, whatever size it claims. A reader that believed the 321 bytes would
  // skip one block, and that block is the header of "next" in the first three cases.
  const auto link = [](TarMagic magic, std::uint64_t size) {
    return tar_header({.name = "README", .typeflag = '1', .size = size, .magic = magic});
  };
  const std::string next = tar_file("next", "k");
  struct Case {
    const char* label;
    std::string stream;
    const char* error;  // null: "next" is read
    bool unread_tail = false;
  };
  // In the pax case the extended header belongs to "next", yet it also decides how the later link
  // is read: its "BODY!" block must be skipped to reach the end blocks cleanly. The last case
  // shows that a regular file with the same size field still needs its data.
  const Case cases[] = {
      {"ustar, a size and no body", link(TarMagic::Ustar, 321) + next + tar_end(), nullptr},
      {"GNU, a size and no body", link(TarMagic::Gnu, 321) + next + tar_end(), nullptr},
      {"V7, a size and no body", link(TarMagic::V7, 321) + next + tar_end(), nullptr},
      {"ustar, the last entry without end blocks", next + link(TarMagic::Ustar, 321), nullptr, true},
      {"GNU, the last entry without end blocks", next + link(TarMagic::Gnu, 321), nullptr, true},
      {"in a pax archive, with its body",
       pax_header(pax_record("comment", "c")) + next + link(TarMagic::Ustar, 5) + tar_padded("BODY!") + tar_end(),
       nullptr},
      {"a ustar file of 321 bytes without them", tar_header({.name = "a", .size = 321, .magic = TarMagic::Ustar}),
       "The archive member \"a\" is cut short: its data ends before the size its header gives."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = list(c.stream);
    if (c.error != nullptr) {
      EXPECT_FAILS(outcome, ErrorKind::DecodeFailed, c.error);
      continue;
    }
    EXPECT_EQ(only_member(outcome).name, "next");
    EXPECT_EQ(outcome.unread_tail, c.unread_tail);
  }
}

TEST(TarStream, BlockReaderFaults) {
  std::string bad_checksum = tar_file("a", "x");
  // Changes the name after the checksum was computed, so the two no longer agree.
  bad_checksum[0] = 'b';
  // Base-256 fields: 2^64 - 1 and 2^64 - 1023.
  std::string huge_size = std::string("\x80\0\0\0", 4) + std::string(8, '\xff');
  std::string near_end = huge_size;
  // Rounded up to whole 512-byte blocks, 2^64 - 1023 becomes 2^64 - 512, which still fits in 64
  // bits, but adding the 512-byte header to it gives 2^64 and wraps to 0. The larger 2^64 - 1
  // already overflows while being rounded up.
  near_end[10] = '\xfc';
  near_end[11] = '\x01';  // 2^64 - 1023
  struct Case {
    std::string stream;
    ErrorKind kind;
    const char* error;
  };
  // The whole file is 1,024 bytes. Cut at 300 it ends inside the header, at 512 just before the
  // data, and at 700 it ends 188 bytes into the data block; each cut has its own message. Streams
  // are passed to list() as they stand, so a case that needs end blocks adds them itself.
  const Case cases[] = {
      {bad_checksum + tar_end(), ErrorKind::DecodeFailed,
       "The header of the first archive member is damaged: its checksum does not match."},
      {tar_file("z", "") + bad_checksum + tar_end(), ErrorKind::DecodeFailed,
       "The header of the archive member after \"z\" is damaged: its checksum does not match."},
      {tar_file("a", "x").substr(0, 512), ErrorKind::DecodeFailed,
       "The archive member \"a\" is cut short: its data ends before the size its header gives."},
      {tar_file("a", "x").substr(0, 700), ErrorKind::DecodeFailed,
       "The archive ends inside the data of the archive member \"a\"."},
      {tar_file("a", "x").substr(0, 300), ErrorKind::DecodeFailed,
       "The archive ends inside the header of the first archive member."},
      {long_name_header("abc").substr(0, 514), ErrorKind::DecodeFailed,
       "The archive ends inside the data of the extended header of the first archive member."},
      {tar_header({.name = "a", .size_field = huge_size}), ErrorKind::LimitsExceeded,
       "The first archive member declares a size too large to read."},
      {tar_header({.name = "a", .size_field = near_end}), ErrorKind::LimitsExceeded,
       "The first archive member declares a size too large to read."},
      {tar_entry({.name = "a", .mode = "07x"}) + tar_end(), ErrorKind::DecodeFailed,
       "The header of the archive member \"a\" is damaged: its mode is not a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_FAILS(list(c.stream), c.kind, c.error);
  }
}

TEST(TarStream, StreamLimitComesFromTheOutputLimits) {
  ArchiveBudget budget = test_budget();
  budget.max_output_bytes = 0;
  budget.max_output_entries = 0;
  // The limit is 1024 bytes: two end blocks pass, a third is one block too many.
  EXPECT_TRUE(list(tar_end(2), budget).members.has_value());
  EXPECT_FAILS(list(tar_end(3), budget), ErrorKind::LimitsExceeded,
               "This archive expands too much to unpack safely.");
}

// Extracts into a real staging folder under a temporary directory. dir_ is declared before
// outputs_, so it is destroyed after it and the folder outlives the outputs that refer to it.
// Calls to consume() within one test share the same outputs and budget.
class TarStreamStaging : public ::testing::Test {
 protected:
  // The folder is created before the outputs are set up on it, and a failed assertion here keeps
  // the test body from running.
  void SetUp() override {
    const auto root = dir_ / ".quorvanta-stage";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    core::OutputLimits limits;
    limits.engine = core::default_engine_limits(core::EngineDomain::Archive);
    outputs_ = core::StagedOutputs(root, limits);
  }

  core::Result<std::vector<StagedMember>> consume(const std::string& stream) {
    PiecewiseReader reader(stream);
    return archive_consume_tar_stream(reader, nullptr, "/src/a.tar", budget_, &outputs_,
                                      [this](const std::filesystem::path&, const SkippedMember& m) {
                                        skipped_.push_back(m.name);
                                      });
  }

  quorvanta::testing::TempDir dir_;
  core::StagedOutputs outputs_;
  ArchiveBudget budget_ = test_budget();
  std::vector<std::string> skipped_;
};

TEST_F(TarStreamStaging, FoldersGetTheirTimesAfterTheirContents) {
  const std::string stream =
      tar_entry({.name = "docs/", .typeflag = '5', .mode = "0000700", .mtime = "00000001750"}) +
      pax_header(pax_record("mtime", "1000.25")) + tar_file("docs/a.txt", "alpha") +
      tar_file("docs/a.txt", "again") + tar_end();
  auto members = consume(stream);
  ASSERT_TRUE(members.has_value()) << core::error_text(members.error());
  ASSERT_EQ(members->size(), 3u);
  // The folder is the first of the three members, so index 2 is the second "docs/a.txt". Its new
  // name is reported in the list and also used on disk, where the first file's content is left
  // alone.
  EXPECT_EQ(members->at(2).name, "docs/a 2.txt");  // collisions are renamed in extraction
  struct stat folder {};
  ASSERT_EQ(::stat((outputs_.root() / "docs").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
  EXPECT_EQ(folder.st_mtim.tv_sec, 01750);
  struct stat file {};
  ASSERT_EQ(::stat((outputs_.root() / "docs/a.txt").c_str(), &file), 0);
  EXPECT_EQ(file.st_mtim.tv_sec, 1000);
  // The .25 of the PAX time, as nanoseconds.
  EXPECT_EQ(file.st_mtim.tv_nsec, 250000000);
  EXPECT_EQ(quorvanta::testing::read_file(outputs_.root() / "docs/a 2.txt"), "again");
}

// Times far in the future, as bsdtar writes them, are kept as the latest
// time a file can have.
TEST_F(TarStreamStaging, TimesFarInTheFutureAreExtracted) {
  auto members = consume(pax_header(pax_record("mtime", "99999999999999999999")) + tar_file("late", "x") + tar_end());
  ASSERT_TRUE(members.has_value()) << core::error_text(members.error());
  EXPECT_EQ(members->front().mtime_seconds, INT64_MAX);
  // INT64_MAX itself, written out in full, as opposed to the larger value above that had to be
  // reduced to it.
  auto last_good = consume(pax_header(pax_record("mtime", "9223372036854775807")) + tar_file("ok", "x") + tar_end());
  // The largest time is handed on; whether the file system keeps it is its own affair.
  if (!last_good) {
    EXPECT_NE(last_good.error().detail, "member timestamp out of range");
  }
}

// Shows what decides the check. With a GNU magic a header passes even when its checksum is wrong.
// A V7 header has no magic, so there the checksum decides, and changing one byte of the name is
// enough to fail it. Fewer than 512 bytes or a block of zeros is not a header.
TEST(TarStreamHeaderCheck, LooksLikeTarHeader) {
  const std::string gnu = tar_header({.name = "a"});
  std::string wrong_gnu = gnu;
  wrong_gnu[0] = 'z';
  const std::string v7 = tar_header({.name = "a", .magic = TarMagic::V7});
  std::string wrong_v7 = v7;
  wrong_v7[0] = 'z';
  std::string no_checksum(512, 'q');
  EXPECT_FALSE(looks_like_tar_header(std::span<const char>(gnu.data(), 511)));
  EXPECT_TRUE(looks_like_tar_header(wrong_gnu));
  EXPECT_TRUE(looks_like_tar_header(tar_header({.name = "a", .magic = TarMagic::Ustar})));
  EXPECT_TRUE(looks_like_tar_header(v7));
  EXPECT_FALSE(looks_like_tar_header(wrong_v7));
  EXPECT_FALSE(looks_like_tar_header(no_checksum));
  EXPECT_FALSE(looks_like_tar_header(std::string(512, '\0')));
}

}  // namespace
}  // namespace quorvanta::engines::archive
