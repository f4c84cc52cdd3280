// Default categories, region hints and the user texts of explanations.
#include <gtest/gtest.h>

#include <phonenumbers/phonenumberutil.h>

#include <set>
#include <string>
#include <vector>

#include "pii/detector_settings.h"
#include "pii/regions.h"

namespace quorvanta::pii {
namespace {

using enum PersonalDataCategory;

// An empty region list leaves id_number out, and a list with one entry brings it in. The other
// four categories are present in both cases.
TEST(DetectorSettings, DefaultCategoriesAddIdNumbersOnlyWithRegions) {
  EXPECT_EQ(default_detector_categories({}), (CategorySet{name, email, phone, financial}));
  const std::vector<RegionId> one{kRegionDE};
  EXPECT_EQ(default_detector_categories(one), (CategorySet{name, email, phone, financial, id_number}));
  const std::vector<RegionId> none_region{kNoRegion};  // the values themselves are not looked at
  EXPECT_EQ(default_detector_categories(none_region), (CategorySet{name, email, phone, financial, id_number}));
}

TEST(DetectorSettings, ImageAnalysisSettings) {
  const CalendarDate today{2024, 6, 15};
  // Besides passing the region through, the function fixes the limits of an image scan: 100,000
  // canonical characters, a budget of 2,000 candidates and two lookalike repairs. The date comes
  // from the caller, so the result can be compared exactly.
  const PersonalDataScanRequest with_locale = image_analysis_scan_settings(kRegionGB, today);
  EXPECT_EQ(with_locale.regions, std::vector<RegionId>{kRegionGB});
  EXPECT_EQ(with_locale.categories, (CategorySet{name, email, phone, financial, id_number}));
  EXPECT_EQ(with_locale.max_canonical_characters, 100'000u);
  EXPECT_EQ(with_locale.candidate_budget, 2'000u);
  EXPECT_EQ(with_locale.max_lookalike_repairs, 2u);
  EXPECT_EQ(with_locale.reference_date, today);
  // kNoRegion becomes an empty region list, not a list holding kNoRegion. id_number is still
  // expected, although default_detector_categories leaves it out for an empty list, so the two
  // functions must not be assumed to agree here.
  const PersonalDataScanRequest without = image_analysis_scan_settings(kNoRegion, today);
  EXPECT_TRUE(without.regions.empty());
  EXPECT_TRUE(without.categories.contains(id_number));
  // The current date changes between runs, so just its validity can be checked.
  EXPECT_TRUE(is_valid_calendar_date(utc_today()));
}

TEST(DetectorSettings, ExplanationTexts) {
  struct Case {
    FindingExplanation explanation;
    std::string text;
  };
  // The US, India and the United Kingdom are spelled out, while Germany shows the plain region
  // code DE. A region without a spelled-out name therefore still gives a usable sentence. The
  // quotation marks and the dash are UTF-8 characters, compared byte by byte.
  const Case cases[] = {
      {FindingExplanation::format_match(labels::kPaymentCard), "Matches payment card format"},
      {FindingExplanation::phone_region(kRegionUS), "Matches phone format for United States"},
      {FindingExplanation::phone_region(kRegionDE), "Matches phone format for DE"},
      {FindingExplanation::phone_region(kRegionIN), "Matches phone format for India"},
      {FindingExplanation::phone_region(kRegionGB), "Matches phone format for United Kingdom"},
      {FindingExplanation::checksum(), "Checksum matches"},
      {FindingExplanation::near_label(labels::kDateOfBirth), "Near \u201cDate of birth\u201d"},
      {FindingExplanation::next_to_label("Full name"), "Next to the label \u201cFull name\u201d"},
      {FindingExplanation::ocr_repair(), "OCR repair used \u2014 check carefully"},
  };
  for (const Case& c : cases) EXPECT_EQ(explanation_text(c.explanation), c.text);
}

TEST(DetectorSettings, ExplanationsContainComparesTagAndPayload) {
  const std::vector<FindingExplanation> listed{FindingExplanation::format_match(labels::kPaymentCard),
                                               FindingExplanation::checksum(),
                                               FindingExplanation::phone_region(kRegionUS),
                                               FindingExplanation::next_to_label("Name")};
  EXPECT_TRUE(explanations_contain(listed, FindingExplanation::checksum()));
  // The tag format_match is in the list, but with the payment card label, so an equal tag with
  // another payload is no match.
  EXPECT_FALSE(explanations_contain(listed, FindingExplanation::format_match(labels::kIban)));
  // Labels compare by text, not by where the text is stored.
  const std::string copy = "payment card";
  EXPECT_TRUE(explanations_contain(listed, FindingExplanation::format_match(copy)));
  EXPECT_TRUE(explanations_contain(listed, FindingExplanation::phone_region(kRegionUS)));
  EXPECT_FALSE(explanations_contain(listed, FindingExplanation::phone_region(kRegionGB)));
  // The text "Name" is listed under next_to_label, so this fails on the tag alone.
  EXPECT_FALSE(explanations_contain(listed, FindingExplanation::near_label("Name")));
  EXPECT_FALSE(explanations_contain(listed, FindingExplanation::ocr_repair()));
}

TEST(DetectorSettingsRegions, PinnedIndicesAndLookups) {
  // With 245 entries the valid indices run from 0 to 244. The assertion stops the test early,
  // since a table of another size would make the pinned indices below meaningless.
  ASSERT_EQ(region_codes().size(), 245u);
  const std::pair<RegionId, std::string_view> pinned[] = {
      {0, "AC"}, {kRegionAU, "AU"}, {kRegionCA, "CA"}, {kRegionDE, "DE"}, {kRegionFR, "FR"},
      {kRegionGB, "GB"}, {kRegionIN, "IN"}, {kRegionUS, "US"}, {244, "ZW"}};
  // Each pair is checked in both directions, so an index and its code must stay exact inverses.
  // The first and last entries pin both ends of the table.
  for (const auto& [id, code] : pinned) {
    EXPECT_EQ(region_code(id), code);
    EXPECT_EQ(region_from_code(code), id);
  }
  EXPECT_EQ(region_code(kNoRegion), "");
  // 245 is the first index past the end, and it gives an empty code just as kNoRegion does.
  EXPECT_EQ(region_code(245), "");
  EXPECT_EQ(region_from_code("AQ"), std::nullopt);  // an ISO code the phone list lacks
  // The lookup is case-sensitive: "US" is found, "us" is not.
  EXPECT_EQ(region_from_code("us"), std::nullopt);
}

TEST(DetectorSettingsRegions, TableMatchesThePhoneNumberLibrary) {
  std::set<std::string> supported;
  i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetSupportedRegions(&supported);
  // The set hands out its codes in sorted order, so comparing vectors checks the order of our
  // table as well as its content. A library release that adds or drops a region fails here, and
  // the region indices then shift with the table.
  const std::vector<std::string> library(supported.begin(), supported.end());
  const std::vector<std::string> ours(region_codes().begin(), region_codes().end());
  EXPECT_EQ(ours, library);
}

}  // namespace
}  // namespace quorvanta::pii
