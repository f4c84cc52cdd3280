/*
 * Checks how the password verifier and its hint are read from the package entries, and how a
 * refusal passes the hint on. The verifier entry alone decides whether a package is protected; the
 * hint only adds to the record.
 */
#include <gtest/gtest.h>

#include "pages-codec/document/protection.h"

namespace quorvanta::pages_codec {
namespace {

TEST(ProtectionRecord, ReadsOnlyTheTopLevelVerifierEntry) {
  struct Case {
    const char* name;
    std::vector<IworkPackageEntry> entries;
    std::optional<ProtectionRecord> expected;
  };
  const std::string eight("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  // Numbers are little-endian: bytes 01 02 give 0x0201, 03 04 give 0x0403 and the last four give
  // 0x08070605. Below eight bytes they keep their defaults, but the length is still recorded.
  // Bytes after the eighth change only the length, and an invalid byte in the hint becomes U+FFFD.
  const std::vector<Case> cases = {
      {"hint alone", {{".iwph", "my cat"}}, std::nullopt},
      {"seven bytes", {{".iwpv2", std::string(7, 'x')}}, ProtectionRecord{{}, std::nullopt, 7}},
      {"eight bytes and a hint",
       {{"Index/Document.iwa", ""}, {".iwph", "ca\xfft"}, {".iwpv2", eight}},
       ProtectionRecord{{0x0201, 0x0403, 0x08070605}, "ca\xEF\xBF\xBDt", 8}},
      {"longer verifier", {{".iwpv2", eight + "tail"}},
       ProtectionRecord{{0x0201, 0x0403, 0x08070605}, std::nullopt, 12}},
      {"longer name", {{".iwpv2x", eight}}, std::nullopt},
      {"in a folder", {{"Index/.iwpv2", eight}}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iwork_read_protection_record(c.entries), c.expected) << c.name;
  }
}

TEST(ProtectionRecord, RefusalCarriesTheHint) {
  // An empty verifier still means protected, because its presence counts and not its content.
  const std::vector<IworkPackageEntry> entries = {{".iwpv2", ""}, {".iwph", "blue"}};
  const auto refused = iwork_check_encryption(entries);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().is<IworkError::PasswordProtected>());
  EXPECT_EQ(std::get<IworkError::PasswordProtected>(refused.error().value).hint, "blue");
  EXPECT_TRUE(iwork_check_encryption(std::vector<IworkPackageEntry>{{".iwph", "x"}}));
}

}  // namespace
}  // namespace quorvanta::pages_codec
