/*
 * Checks small text and validation functions with fixed inputs: country codes read from locale
 * values, the packed list of codes, the layout check for an RGBA buffer, and the wording of errors
 * and exit statuses. Most of the longer checks walk a table and print the case's input on a
 * mismatch. The locale lookup test changes environment variables and puts them back. Row order
 * matters to a reader of the RGBA table, because its rows show which check answers first.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/launch/launch_command.h"
#include "platform/launch/locale_region.h"
#include "platform/launch/stub_backends.h"
#include "tests/platform/launch/launch_fixture.h"

namespace quorvanta::platform {
namespace {

struct LocaleCase {
  std::string_view value;
  std::optional<std::string_view> code;
};

TEST(LocaleValueCountryCode, ReadsTheTerritory) {
  const LocaleCase cases[] = {
      {"de_DE.UTF-8", "DE"},
      {"sr_Latn_RS@latin", "RS"},
      {"en_us", "US"},
      {"pt-br", "BR"},
      {"fr_FR.ISO-8859-15@euro", "FR"},
      {"C", std::nullopt},
      {"POSIX", std::nullopt},
      {"en", std::nullopt},
      {"en_US.", std::nullopt},       // empty code set
      {"en_US@", std::nullopt},       // empty modifier
      {"en_US.UTF 8", std::nullopt},  // a space in the code set
      {"en_XX", std::nullopt},        // not an assigned code
      {"zh_Hant", std::nullopt},      // a script and no territory
      {"en_US-x", std::nullopt},      // a piece after the territory
      {"en_US_", std::nullopt},       // a trailing separator
      {"e_US", std::nullopt},
      {"abcdefghi_US", std::nullopt},
      {"e1_US", std::nullopt},
      {"en_USA", std::nullopt},
      {"", std::nullopt},
      {"en_\xff\xfe", std::nullopt},
  };
  for (const LocaleCase& c : cases) {
    const auto code = locale_value_country_code(c.value);
    if (c.code) {
      EXPECT_EQ(code, std::string(*c.code)) << c.value;
    } else {
      EXPECT_FALSE(code) << c.value;
    }
  }
}

TEST(LocaleCountryCode, TriesTheVariablesInOrder) {
  // Each SavedVariable reads its variable when it is constructed, so all three must exist before
  // the first setenv. Their destructors restore the old values, or unset what was unset, even when
  // an expectation fails.
  testing::SavedVariable all("LC_ALL"), telephone("LC_TELEPHONE"), lang("LANG");
  ::setenv("LC_ALL", "C", 1);
  ::unsetenv("LC_TELEPHONE");
  ::setenv("LANG", "fr_FR.UTF-8", 1);
  // "C" names no country and LC_TELEPHONE is unset, so the lookup must go on past a variable that
  // is set but gives no code.
  EXPECT_EQ(locale_country_code(), "FR");
  ::unsetenv("LC_ALL");
  ::setenv("LC_TELEPHONE", "de_CH", 1);
  ::setenv("LANG", "en_US", 1);
  // LC_TELEPHONE comes before LANG, so the answer is CH and not US.
  EXPECT_EQ(locale_country_code(), "CH");
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  // LC_TELEPHONE still holds de_CH here, which shows that LC_ALL comes before it.
  EXPECT_EQ(locale_country_code(), "JP");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_TELEPHONE");
  ::unsetenv("LANG");
  EXPECT_FALSE(locale_country_code());
}

TEST(CountryCodes, AreTheAssignedCodesInOrder) {
  std::vector<std::string_view> codes;
  // The list is one string of two-letter codes with a single character between them, so code
  // number i starts at 3 * i. No separator follows the last code, which makes the length 249 * 3 -
  // 1 = 746.
  for (std::size_t i = 0; i < kCountryCodes.size(); i += 3) codes.push_back(kCountryCodes.substr(i, 2));
  EXPECT_EQ(codes.size(), 249u);
  EXPECT_EQ(kCountryCodes.size(), 249u * 3 - 1);
  EXPECT_EQ(codes.front(), "AD");
  EXPECT_EQ(codes.back(), "ZW");
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

struct RgbaCase {
  std::uint32_t width, height;
  std::size_t bytes;
  std::uint64_t working_set;
  std::uint32_t max_dimension;
  BackgroundRemovalError expected;
};

TEST(CheckRgbaBufferLayout, ChecksBeforeAnsweringThatAnotherSystemIsNeeded) {
  using Kind = BackgroundRemovalError::Kind;
  const BackgroundRemovalError dimensions{Kind::JobLimitsExceeded, "image dimensions"};
  const BackgroundRemovalError working_set{Kind::JobLimitsExceeded, "pixel working set"};
  const BackgroundRemovalError length{Kind::BackendFailed,
                                      "RGBA buffer length disagrees with dimensions"};
  const BackgroundRemovalError newer{Kind::NeedsNewerSystem, ""};
  // The checks run in the order dimensions, working set, buffer length. A 4x4 image passes with a
  // limit of 4 * 4 * 64 = 1024 and fails with 1023, so the limit is inclusive. Its buffer must
  // hold 4 * 4 * 4 = 64 bytes, so 63 is refused. The largest dimensions need more than 64 bits
  // once multiplied by 64, and must be refused even under the highest possible limit.
  const RgbaCase cases[] = {
      {0, 4, 5, 1, 0, dimensions},  // before any other check
      {4, 0, 16, 1 << 20, 100, dimensions},
      {101, 1, 404, 1 << 20, 100, dimensions},
      {4, 4, 64, 4 * 4 * 64 - 1, 100, working_set},
      {0xFFFFFFFF, 0xFFFFFFFF, 0, ~std::uint64_t{0}, 0xFFFFFFFF, working_set},
      {4, 4, 63, 4 * 4 * 64, 100, length},
      {4, 4, 64, 4 * 4 * 64, 100, newer},
  };
  for (const RgbaCase& c : cases) {
    // Only the length of the buffer varies. The row with the largest dimensions can pass no bytes,
    // because its working set is refused before the length is compared.
    const std::vector<std::uint8_t> pixels(c.bytes);
    EXPECT_EQ(check_rgba_buffer_layout(pixels, c.width, c.height, BackgroundRemovalMode::Person,
                                       c.working_set, c.max_dimension),
              c.expected)
        << c.width << "x" << c.height;
  }
}

TEST(StubBackendTexts, MatchTheServicesWords) {
  using B = BackgroundRemovalError::Kind;
  EXPECT_EQ(background_removal_error_text({B::NoPerson, ""}), "no person found");
  EXPECT_EQ(background_removal_error_text({B::NoSubject, ""}), "no subject found");
  EXPECT_EQ(background_removal_error_text({B::NeedsNewerSystem, ""}),
            "Background removal needs macOS 12 or later.");
  EXPECT_EQ(background_removal_error_text({B::JobLimitsExceeded, "image dimensions"}),
            "background removal exceeds job limits: image dimensions");
  EXPECT_EQ(background_removal_error_text({B::BackendFailed, "x"}),
            "Apple Vision background removal failed: x");
  using A = AirDropError::Kind;
  EXPECT_EQ(airdrop_error_text(airdrop_share()), "AirDrop is only on Mac");
  EXPECT_EQ(airdrop_error_text({A::NotMainThread, ""}), "AirDrop must open on the app's main thread");
  EXPECT_EQ(airdrop_error_text({A::NothingSelected, ""}), "Select at least one file or folder");
  EXPECT_EQ(airdrop_error_text({A::InvalidPath, "/a/b"}),
            "Could not share /a/b: the file path isn't valid");
  EXPECT_EQ(airdrop_error_text({A::AirDropUnavailable, ""}), "AirDrop isn't available on this Mac");
  EXPECT_EQ(airdrop_error_text({A::CannotShare, ""}), "AirDrop can't share these items");
}

TEST(ExitStatusText, UsesTheUsualWording) {
  EXPECT_EQ(exit_status_text(0), "exit status: 0");
  // These are raw wait statuses: the exit code sits in the second byte, so 3 << 8 = 768 means exit
  // code 3.
  EXPECT_EQ(exit_status_text(3 << 8), "exit status: 3");
  EXPECT_EQ(exit_status_text(SIGKILL), "signal: 9 (SIGKILL)");
  // The low seven bits carry the signal number and 0x80 marks a core dump, so 11 | 128 = 139
  // yields both parts of the text.
  EXPECT_EQ(exit_status_text(SIGSEGV | 0x80), "signal: 11 (SIGSEGV) (core dumped)");
}

}  // namespace
}  // namespace quorvanta::platform
