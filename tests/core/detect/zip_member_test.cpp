/*
 * Reads ZIP members back and compares them with the data they were built from, or checks the error
 * they give. Archives come from build_zip, which can also declare false sizes or flags or carry
 * packed bytes supplied by the test. read_member pulls a member through the stream with a buffer
 * of a chosen size; read_whole_member first tries one whole read and then drains the stream, so
 * the two ways can be compared. The last test sets the two directory walks against each other on
 * an archive with many members.
 */
#include "core/detect/zip_member.h"

#include <gtest/gtest.h>

#include "tests/core/detect/fixture_builders.h"

namespace quorvanta::core {
namespace {

using quorvanta::testing::build_zip;
using quorvanta::testing::ZipLie;
using quorvanta::testing::ZipMember;

// Reads member 0 through buffers of `chunk` bytes.
Result<std::string> read_member(const std::string& zip, std::size_t chunk, ZipWalk walk = ZipWalk::Members) {
  MemoryDetectionFile file(zip);
  auto directory = read_zip_directory(file, "a.zip", walk);
  // The directory's error wraps the plain one, so it is unpacked here. Errors from open and read
  // pass through as they are, and a caller sees a refusal at any stage in the same form.
  if (!directory) return std::unexpected(directory.error().error);
  auto member = ZipMemberStream::open(file, *directory, 0, "a.zip");
  if (!member) return std::unexpected(member.error());
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    const std::size_t got = QV_TRY(member->read(buffer));
    if (got == 0) return out;
    // Only the first got bytes are fresh; the rest of the buffer may still hold bytes of an
    // earlier read.
    out.append(buffer, 0, got);
  }
}

TEST(ZipMemberStreamTest, ReadsStoredAndDeflatedMembersInPieces) {
  std::string data;
  // Both constants are prime, so the 5000 values all differ: 0, 7919, 5831 and so on. A cell takes
  // at most 11 bytes and the text at most 55,000, so the 65,536-byte buffer below can hold all of
  // it at once.
  for (int i = 0; i < 5000; ++i) data += "cell " + std::to_string(i * 7919 % 10007) + ";";
  for (const bool deflate : {false, true}) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{333}, std::size_t{65536}}) {
      SCOPED_TRACE(::testing::Message() << deflate << " " << chunk);
      const auto read = read_member(build_zip({ZipMember{"x.xml", data, deflate, ""}}), chunk);
      ASSERT_TRUE(read) << error_text(read.error());
      EXPECT_EQ(*read, data);
    }
  }
}

struct DamagedZip {
  const char* name;
  std::string zip;
};

// Archives whose one member carries `data` but cannot be read.
std::vector<DamagedZip> damaged_zips(const std::string& data) {
  std::string damaged = build_zip({ZipMember{"x.bin", data, false, ""}});
  // A local header has 30 fixed bytes and the name x.bin takes 5 more, so this flips the lowest
  // bit of data byte 100. Sizes and structure stay right and the CRC alone tells the change, which
  // is why the member is stored, not deflated. The data must be longer than 100 bytes.
  damaged[30 + 5 + 100] = static_cast<char>(damaged[30 + 5 + 100] ^ 1);
  std::string cut = build_zip({ZipMember{"x.bin", data, true, ""}});
  // 0xFF sets both block type bits, and DEFLATE reserves the type 11.
  cut[30 + 5] = '\xFF';  // an invalid block type
  const ZipMember member{"x.bin", data, true, ""};
  // For 3000 bytes of data the two false sizes are 100 and 4000, one below and one above what the
  // stream inflates to.
  return {
      {"CRC mismatch", damaged},
      {"damaged DEFLATE data", cut},
      {"declared size too small", build_zip({member}, "", {ZipLie{100, 0}})},
      {"declared size too large", build_zip({member}, "", {ZipLie{data.size() + 1000, 0}})},
      {"encrypted", build_zip({member}, "", {ZipLie{std::nullopt, 1}})},
  };
}

TEST(ZipMemberStreamTest, RefusesDamageAndLies) {
  for (const DamagedZip& c : damaged_zips(std::string(3000, 'q'))) {
    SCOPED_TRACE(c.name);
    const auto read = read_member(c.zip, 8192);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ErrorKind::DecodeFailed);
  }
}

TEST(ZipMemberStreamTest, SaysWhereADeflateStreamGoesWrong) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += std::to_string(i * 7919 % 10007) + ",";
  const std::string stream = quorvanta::testing::raw_deflate(data);
  std::string bad_block = stream;
  bad_block[0] = '\xFF';  // an invalid block type
  struct Case {
    const char* name;
    std::string packed;
    const char* detail;  // empty: read in full
  };
  const Case cases[] = {
      {"exact", stream, ""},
      // The inflater reads ahead into a bit buffer of up to eight bytes;
      // a tail shorter than that must still be seen.
      {"one byte after the end", stream + "x", "ZIP member has data after its end"},
      {"three bytes after the end", stream + "xyz", "ZIP member has data after its end"},
      {"nine bytes after the end", stream + std::string(9, 'x'),
       "ZIP member has data after its end"},
      {"a piece after the end", stream + std::string(9000, 'x'),
       "ZIP member has data after its end"},
      {"cut short", stream.substr(0, stream.size() - 5), "truncated DEFLATE data in ZIP member"},
      {"invalid block", bad_block, "damaged DEFLATE data in ZIP member"},
  };
  for (const Case& c : cases) {
    // The text is over 10,000 bytes long, so even the larger buffer needs more than one read to
    // get through it.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{8192}}) {
      SCOPED_TRACE(::testing::Message() << c.name << " " << chunk);
      const auto read =
          read_member(build_zip({ZipMember{"x.txt", data, true, ""}}, "", {}, {c.packed}), chunk);
      if (std::string_view(c.detail).empty()) {
        ASSERT_TRUE(read) << error_text(read.error());
        EXPECT_EQ(*read, data);
      } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, ErrorKind::DecodeFailed);
        EXPECT_EQ(read.error().detail, c.detail);
      }
    }
  }
}

// Member 0 read whole with `limit`, then as a stream: whether the whole read
// took it, what `out` holds, and what the stream gives after it.
struct WholeRead {
  bool whole = false;
  std::string out;
  Result<std::string> rest;
};

WholeRead read_whole_member(const std::string& zip, std::uint64_t limit) {
  MemoryDetectionFile file(zip);
  auto directory = read_zip_directory(file, "a.zip", ZipWalk::Members);
  EXPECT_TRUE(directory);
  auto member = ZipMemberStream::open(file, *directory, 0, "a.zip");
  EXPECT_TRUE(member);
  WholeRead read;
  // The prefix shows that a whole read appends to out when it succeeds and leaves it untouched
  // when it does not.
  read.out = "kept:";
  read.whole = member->read_whole(zip, limit, read.out);
  std::string rest;
  std::string buffer(4096, '\0');
  for (;;) {
    auto got = member->read(buffer);
    if (!got) {
      // The stream's error is kept in the result, so a test can check it beside whole and out.
      read.rest = std::unexpected(got.error());
      return read;
    }
    if (*got == 0) break;
    rest.append(buffer, 0, *got);
  }
  read.rest = rest;
  return read;
}

TEST(ZipMemberStreamTest, ReadsWholeMembersOrLeavesTheStreamToSayWhy) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += "cell " + std::to_string(i * 7919 % 10007) + ";";
  for (const bool deflate : {false, true}) {
    SCOPED_TRACE(deflate);
    // The limit equals the member's size and is accepted, so it is inclusive; the last case of
    // this test goes one byte lower and is refused.
    const WholeRead read =
        read_whole_member(build_zip({ZipMember{"x.xml", data, deflate, ""}}), data.size());
    EXPECT_TRUE(read.whole);
    EXPECT_EQ(read.out, "kept:" + data);
    ASSERT_TRUE(read.rest);
    EXPECT_EQ(*read.rest, "") << "the stream is complete";
  }

  // The whole read leaves every failure to the stream, whose error is the
  // one a plain stream read gives.
  for (const DamagedZip& c : damaged_zips(data)) {
    SCOPED_TRACE(c.name);
    // 1,048,576 bytes is far above any size these archives declare, so it is the damage that stops
    // the whole read, not the limit.
    const WholeRead read = read_whole_member(c.zip, std::uint64_t{1} << 20);
    EXPECT_FALSE(read.whole);
    EXPECT_EQ(read.out, "kept:");
    const auto streamed = read_member(c.zip, 4096);
    ASSERT_FALSE(read.rest);
    ASSERT_FALSE(streamed);
    EXPECT_EQ(read.rest.error().detail, streamed.error().detail);
  }
  // Larger than the limit: not taken whole, read in full as a stream.
  const WholeRead over =
      read_whole_member(build_zip({ZipMember{"x.bin", data, true, ""}}), data.size() - 1);
  EXPECT_FALSE(over.whole);
  EXPECT_EQ(over.out, "kept:");
  ASSERT_TRUE(over.rest);
  // Getting the full text here shows that the refused whole read took nothing from the stream.
  EXPECT_EQ(*over.rest, data);
}

TEST(ZipMemberStreamTest, DetectionKeepsItsCapsWhileTheMembersWalkDoesNot) {
  std::vector<ZipMember> members;
  for (int i = 0; i < 10001; ++i) members.push_back(ZipMember{"m" + std::to_string(i), "", false, ""});
  const std::string zip = build_zip(members);
  MemoryDetectionFile file(zip);
  // One archive of 10,001 empty members is refused by the Strict walk and listed in full, entries
  // and names, by the Members walk.
  EXPECT_FALSE(read_zip_directory(file, "a.zip", ZipWalk::Strict));
  const auto walked = read_zip_directory(file, "a.zip", ZipWalk::Members);
  ASSERT_TRUE(walked);
  EXPECT_EQ(walked->entries.size(), 10001u);
  EXPECT_EQ(walked->names.size(), 10001u);
}

}  // namespace
}  // namespace quorvanta::core
