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
  if (!directory) return std::unexpected(directory.error().error);
  auto member = ZipMemberStream::open(file, *directory, 0, "a.zip");
  if (!member) return std::unexpected(member.error());
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    const std::size_t got = QV_TRY(member->read(buffer));
    if (got == 0) return out;
    out.append(buffer, 0, got);
  }
}

TEST(ZipMemberStreamTest, ReadsStoredAndDeflatedMembersInPieces) {
  std::string data;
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

TEST(ZipMemberStreamTest, RefusesDamageAndLies) {
  const std::string data(3000, 'q');
  std::string damaged = build_zip({ZipMember{"x.bin", data, false, ""}});
  damaged[30 + 5 + 100] = 'r';
  std::string cut = build_zip({ZipMember{"x.bin", data, true, ""}});
  cut[30 + 5] = '\xFF';  // an invalid block type
  struct Case {
    const char* name;
    std::string zip;
  };
  const Case cases[] = {
      {"CRC mismatch", damaged},
      {"damaged DEFLATE data", cut},
      {"declared size too small", build_zip({ZipMember{"x.bin", data, true, ""}}, "", {ZipLie{100, 0}})},
      {"declared size too large", build_zip({ZipMember{"x.bin", data, true, ""}}, "", {ZipLie{4000, 0}})},
      {"encrypted", build_zip({ZipMember{"x.bin", data, true, ""}}, "", {ZipLie{std::nullopt, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_member(c.zip, 8192);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ErrorKind::DecodeFailed);
  }
}

TEST(ZipMemberStreamTest, DetectionKeepsItsCapsWhileTheMembersWalkDoesNot) {
  std::vector<ZipMember> members;
  for (int i = 0; i < 10001; ++i) members.push_back(ZipMember{"m" + std::to_string(i), "", false, ""});
  const std::string zip = build_zip(members);
  MemoryDetectionFile file(zip);
  EXPECT_FALSE(read_zip_directory(file, "a.zip", ZipWalk::Strict));
  const auto walked = read_zip_directory(file, "a.zip", ZipWalk::Members);
  ASSERT_TRUE(walked);
  EXPECT_EQ(walked->entries.size(), 10001u);
  EXPECT_EQ(walked->names.size(), 10001u);
}

}  // namespace
}  // namespace quorvanta::core
