// ID-document fields: labels, values beside and below them, postal-code
// lines, the machine-readable zone repeated in the visual text, budgets and
// the address finder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pii/fields.h"
#include "tests/pii/page_builder.h"

namespace quorvanta::pii {
namespace {

using testing::kLineHeight;
using testing::PageBuilder;

// A valid TD3 zone: ERIKSSON, given names from `given`, document L898902C3,
// born 12 August 1974, expiring 15 April 2012.
std::string zone_line_one(std::string_view given = "ANNA<MARIA") {
  // The fixed part has 15 characters. "ANNA<MARIA" brings it to 25, and resize adds 19 fillers to
  // reach the 44 a TD3 line needs. A given name part longer than 29 characters would be cut off.
  std::string line = "P<UTOERIKSSON<<" + std::string(given);
  line.resize(44, '<');
  return line;
}
// The 6 after L898902C3, the 2 after 740812 and the 9 after 120415 are check digits, and the final
// 0 covers several fields together. Changing a field means computing its digit and the final one
// again, or the zone is no longer valid.
constexpr std::string_view kZoneLineTwo = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

// The reference date is fixed so that results do not depend on the day the tests run. Fields not
// set here keep the defaults of PersonalDataScanRequest.
PersonalDataScanRequest settings(std::uint64_t budget = 2000) {
  PersonalDataScanRequest request;
  request.reference_date = {2024, 6, 15};
  request.candidate_budget = budget;
  request.max_canonical_characters = 100'000;
  return request;
}

// Lines placed 20 pixels apart from the top, each at its left edge.
PersonalDataPage page_of_lines(const std::vector<std::pair<std::string_view, double>>& lines) {
  PageBuilder builder;
  double top = 0;
  for (const auto& [text, left] : lines) {
    builder.line(text, top, left);
    // A step of two line heights leaves a gap of one height between lines, close enough for a
    // value to count as standing below its label.
    top += 2 * kLineHeight;
  }
  return builder.page;
}

// With the same left edge for every line, neighbouring lines overlap horizontally, which a value
// below a label needs.
PersonalDataPage page_of(const std::vector<std::string_view>& lines) {
  std::vector<std::pair<std::string_view, double>> placed;
  for (const std::string_view line : lines) placed.emplace_back(line, 0);
  return page_of_lines(placed);
}

// The words a region covers (the tokens whose centres its polygons hold),
// joined by spaces, with the region's kind and reason.
struct Covered {
  std::string words;
  FieldKind kind;
  std::string_view reason;
  bool operator==(const Covered&) const = default;
};

// Regions keep the order in which the classifier returned them, so comparisons with the result
// check order as well as content.
std::vector<Covered> covered(const PersonalDataPage& page, const std::vector<FieldRegion>& regions) {
  std::vector<Covered> out;
  for (const FieldRegion& region : regions) {
    std::string words;
    for (const Polygon& polygon : region.polygons) {
      // The bounds start inside out, so a polygon without points covers no word.
      double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
      for (const ocr::Point& p : polygon) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
      }
      for (const PersonalDataToken& token : page.tokens) {
        // Corners 0 and 2 lie opposite each other, so their midpoint is the centre of the word.
        // Testing the centre tolerates a polygon slightly larger or smaller than the word, and
        // does not pick up a neighbour whose edge is merely touched.
        const double cx = (token.quad[0].x + token.quad[2].x) / 2;
        const double cy = (token.quad[0].y + token.quad[2].y) / 2;
        if (cx > left && cx < right && cy > top && cy < bottom) words += (words.empty() ? "" : " ") + token.text;
      }
    }
    out.push_back({words, region.kind, region.reason});
  }
  return out;
}

// The empty address finder keeps street addresses out, so what comes back stems from labels or
// from the machine-readable zone.
std::vector<Covered> classify(const PersonalDataPage& page, const PersonalDataScanRequest& request = settings()) {
  return covered(page, classify_id_fields(page, request, empty_address_finder()));
}

Covered value(std::string words, FieldKind kind = FieldKind::name) { return {std::move(words), kind, kFieldValueReason}; }
// Differs from value() in the reason alone. The same words can be expected once through each, when
// a labelled value also repeats the zone.
Covered zone(std::string words, FieldKind kind = FieldKind::name) { return {std::move(words), kind, kZoneMatchReason}; }

TEST(IdDocumentFieldLabels, RecogniseLabelsAndWhereTheirValuesStart) {
  struct Case {
    std::string_view line;
    std::string_view label;
    LabelState state;
    std::size_t offset;
  };
  // The offset points just behind the colon, so "Surname: SMITH" gives 8 and the space still
  // belongs to the value part. Without a colon, or without a known label, it is the length of the
  // line, which leaves no value beside the label. Offsets count bytes: the curly apostrophe takes
  // three, so "Father’s Name:" ends at 16, not 14. The label comes back in its listed spelling,
  // whatever the case or the spaces around a slash in the line.
  const Case cases[] = {
      {"Surname: SMITH", "Surname", LabelState::distinctive, 8},
      {"Surname SMITH", "Surname", LabelState::distinctive, 13},  // no colon: the value lies below
      {"Surname / Nom", "Surname", LabelState::distinctive, 13},
      {"Surname / Nom : SMITH", "Surname", LabelState::distinctive, 15},
      {"Nom / Surname : SMITH", "Surname", LabelState::distinctive, 15},
      {"Old Passport No. K1234567", "Old Passport No.", LabelState::not_distinctive, 25},
      {"Passport No.: K1234567", "Passport No.", LabelState::distinctive, 13},
      {"Given Name(s): ANNA", "Given Name(s)", LabelState::distinctive, 14},
      {"Given Names ANNA", "Given Names", LabelState::distinctive, 16},
      {"Father\u2019s Name: Ram", "Father\u2019s Name", LabelState::distinctive, 16},
      {"Name of Father / Legal Guardian: Ram", "Name of Father/Legal Guardian", LabelState::distinctive, 32},
      {"NAME: John", "Name", LabelState::not_distinctive, 5},
      {"DATE OF BIRTH : 12.03.1985", "Date of Birth", LabelState::distinctive, 15},
      {"Address", "Address", LabelState::not_distinctive, 7},
      {"Surnames: SMITH", "", LabelState::none, 15},
      {"My Surname: SMITH", "", LabelState::none, 17},
      {"Invoice No 123", "", LabelState::none, 14},
  };
  for (const Case& c : cases) {
    const FieldLabelMatch match = recognise_field_label(c.line);
    EXPECT_EQ(match.label, c.label) << c.line;
    EXPECT_EQ(match.state, c.state) << c.line;
    EXPECT_EQ(match.value_offset, c.offset) << c.line;
  }
  // The kind is checked apart from the table: it later decides whether a value is reported as a
  // document field or an address.
  EXPECT_EQ(recognise_field_label("Passport No.: 1").kind, FieldKind::document_field);
  EXPECT_EQ(recognise_field_label("Address: x").kind, FieldKind::address);
}

TEST(IdDocumentFieldLabels, WholeWordsAndPostalCodeLines) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  // Ranges are half-open byte offsets. A hyphen ends a word, so "x-smith" matches at 21 to 26,
  // while "smithy" does not match because a letter follows.
  EXPECT_EQ(find_words_ignoring_case("Smith smithy SMITH x-smith", "smith"), (Ranges{{0, 5}, {13, 18}, {21, 26}}));
  // An accented letter or a digit directly beside the word makes it part of a longer one. Checking
  // ASCII letters alone would wrongly accept the first two.
  EXPECT_EQ(find_words_ignoring_case("\u00C9SMITH SMITH\u00E9 SMITH2", "smith"), Ranges{});
  EXPECT_EQ(find_words_ignoring_case("anything", ""), Ranges{});

  // Five or six digits count, also split as "560 001", but four or seven do not. A PIN word may
  // come first, other words such as "Street" may not. Text after a comma must be present, free of
  // digits and no labelled field.
  const std::pair<std::string_view, bool> lines[] = {
      {"560001", true},           {"  PIN 560001 ", true},   {"PIN: 560001, Bangalore", true},
      {"PIN:560001", true},       {"560 001", true},         {"12345, New York", true},
      {"5600011", false},         {"56001", true},           {"5600", false},
      {"X560001", false},         {"Street 560001", false},  {"Road 12", false},
      {"560001, ", false},        {"560001, Bangalore 2", false}, {"560001, Surname: X", false},
      {"no digits", false},
  };
  for (const auto& [line, expected] : lines) EXPECT_EQ(is_postal_code_line(line), expected) << line;
}

TEST(IdDocumentFieldValues, TwoDistinctiveLabelsMakeAnIdDocument) {
  // Both labels are distinctive, which is what qualifies the page. The next page has two labelled
  // values as well, yet reports neither of them.
  EXPECT_EQ(classify(page_of({"Surname: SMITH", "Given Names: JOHN PAUL"})),
            (std::vector<Covered>{value("SMITH"), value("JOHN PAUL")}));
  // Name and Address are not distinctive: not an ID document.
  EXPECT_EQ(classify(page_of({"Name: John Smith", "Address: 1 Main Road"})), std::vector<Covered>{});
}

TEST(IdDocumentFieldValues, ValuesBelowTheirLabels) {
  struct Case {
    std::string name;
    PersonalDataPage page;
    std::vector<Covered> expected;
  };
  // The Nationality or second name line in these pages supplies the other distinctive label;
  // without it a page would not count as an ID document and the rejections would prove nothing. In
  // "no colon looks below", SMITH is passed over and JONES taken, matching the offset at the end
  // of the line. A candidate below is refused if it has no horizontal overlap, looks like an
  // invoice number or carries its own label.
  const Case cases[] = {
      {"below", page_of({"Surname", "SMITH", "Nationality: UTOPIAN"}),
       {value("SMITH"), value("UTOPIAN", FieldKind::document_field)}},
      {"no colon looks below", page_of({"Surname SMITH", "JONES", "Nationality: UTOPIAN"}),
       {value("JONES"), value("UTOPIAN", FieldKind::document_field)}},
      {"second language", page_of({"Surname / Nom", "SMITH", "Nom / Given Names : JOHN"}),
       {value("SMITH"), value("JOHN")}},
      {"beside, not below", page_of_lines({{"Surname", 0}, {"Nationality: UTOPIAN", 400}}),
       {value("UTOPIAN", FieldKind::document_field)}},
      {"no overlap", page_of_lines({{"Surname", 0}, {"SMITH", 200}, {"Nationality: UTOPIAN", 400}}),
       {value("UTOPIAN", FieldKind::document_field)}},
      {"invoice number rejected", page_of({"Passport No.", "Invoice No 123", "Surname: SMITH"}), {value("SMITH")}},
      {"text: text rejected", page_of({"Date of Birth", "Date: 12.03.1985", "Surname: SMITH"}), {value("SMITH")}},
      {"labelled line rejected", page_of({"Surname", "Given Names: JOHN"}), {value("JOHN")}},
  };
  for (const Case& c : cases) EXPECT_EQ(classify(c.page), c.expected) << c.name;

  // A second-line value 2.5 line heights below is too far; 2 heights is not.
  PageBuilder near;
  // The label ends at 10, so a value starting at 30 leaves a gap of 20, exactly two line heights.
  // The limit itself is still accepted.
  near.line("Surname", 0).line("SMITH", 30).line("Nationality: UTOPIAN", 60);
  EXPECT_EQ(classify(near.page)[0], value("SMITH"));
  PageBuilder far;
  // Starting at 35 the gap is 25, or 2.5 heights, and SMITH is dropped. The empty Surname label
  // still counts towards the ID document, so UTOPIAN is reported.
  far.line("Surname", 0).line("SMITH", 35).line("Nationality: UTOPIAN", 70);
  EXPECT_EQ(classify(far.page), (std::vector<Covered>{value("UTOPIAN", FieldKind::document_field)}));
}

TEST(IdDocumentFieldValues, AddressesTakeLinesUntilThePostalCode) {
  const auto address = [](std::string words) { return value(std::move(words), FieldKind::address); };
  // Each address line becomes a region of its own. The postal-code line is included and ends the
  // address, so Karnataka below it stays out.
  EXPECT_EQ(classify(page_of({"Surname: SMITH", "Date of Birth: 01.01.1980", "Address", "12 Main Road", "Near Park",
                              "Indiranagar", "560001, Bangalore", "Karnataka"})),
            (std::vector<Covered>{value("SMITH"), value("01.01.1980", FieldKind::document_field),
                                  address("12 Main Road"), address("Near Park"), address("Indiranagar"),
                                  address("560001, Bangalore")}));
  // A value on the label line: three more lines at most.
  EXPECT_EQ(classify(page_of({"Surname: SMITH", "Nationality: UTOPIAN", "Address: 12 Main Road", "Near Park",
                              "Indiranagar", "Second Stage", "Karnataka"})),
            (std::vector<Covered>{value("SMITH"), value("UTOPIAN", FieldKind::document_field),
                                  address("12 Main Road"), address("Near Park"), address("Indiranagar"),
                                  address("Second Stage")}));
  // A postal-code line right below an empty label is not taken.
  EXPECT_EQ(classify(page_of({"Surname: SMITH", "Nationality: UTOPIAN", "Address", "PIN Code: 560001", "Elsewhere"})),
            (std::vector<Covered>{value("SMITH"), value("UTOPIAN", FieldKind::document_field)}));
  // A postal word line ends the address.
  EXPECT_EQ(classify(page_of({"Surname: SMITH", "Nationality: UTOPIAN", "Address", "1 High Street", "Postcode SW1A 1AA",
                              "London"})),
            (std::vector<Covered>{value("SMITH"), value("UTOPIAN", FieldKind::document_field),
                                  address("1 High Street"), address("Postcode SW1A 1AA")}));
}

TEST(IdDocumentFieldZones, VisualTextRepeatingTheZone) {
  // "LI" is used because a two-letter name is too short to be marked wherever it occurs: "LI
  // stayed" gives nothing, while "LI ERIKSSON" does.
  const std::string line_one = zone_line_one("LI");
  // Only whole matches count: "XL898902C3", "112/08/1974" and "12/08/1974/" have extra characters
  // attached, and "12/8/1974" lacks the leading zero. The page has a single distinctive label,
  // Passport No., and its value is still expected beside a valid zone.
  const PersonalDataPage page = page_of({"ERIKSSON went home 2", "LI stayed", "LI ERIKSSON", "Passport No.: L898902C3",
                                         "ref XL898902C3", "12/08/1974 12.08.74 12 Aug 1974 12 AUG 74 1974-08-12",
                                         "112/08/1974 12/08/1974/ 12/8/1974 15.04.2012", line_one, kZoneLineTwo});
  // The order is part of the contract. Dates on one line come grouped by format, not by position:
  // the three with four-digit years precede "12.08.74" and "12 AUG 74". The passport number
  // appears twice, once for its label and once for the zone.
  const std::vector<Covered> expected{
      zone("ERIKSSON"),                    // eight letters: marked anywhere
      zone("LI ERIKSSON"), zone("LI ERIKSSON"),  // a name-like line, once per marked word
      value("L898902C3", FieldKind::document_field),
      zone("L898902C3", FieldKind::document_field),
      zone("12/08/1974", FieldKind::document_field), zone("12 Aug 1974", FieldKind::document_field),
      zone("1974-08-12", FieldKind::document_field), zone("12.08.74", FieldKind::document_field),
      zone("12 AUG 74", FieldKind::document_field),
      zone("15.04.2012", FieldKind::document_field),
  };
  EXPECT_EQ(classify(page), expected);
}

TEST(IdDocumentFieldZones, ShortGivenNamesCountOnNameValueLines) {
  // Here "LI" stands alone below its label, so the line is known to hold a name value and the
  // short name is marked. The labelled value precedes the zone match for the same words.
  const PersonalDataPage page =
      page_of({"Given Names", "LI", "Surname: ERIKSSON", zone_line_one("LI"), std::string_view(kZoneLineTwo)});
  EXPECT_EQ(classify(page), (std::vector<Covered>{value("LI"), zone("LI"), value("ERIKSSON"), zone("ERIKSSON")}));
}

TEST(IdDocumentFieldBudgets, BudgetsCancellationAndReferenceDate) {
  const PersonalDataPage page = page_of({"Surname: SMITH", "Given Names: JOHN"});
  // A budget of zero means no work at all, not an unlimited scan.
  EXPECT_TRUE(classify(page, settings(0)).empty());
  // One unit: the first line only.
  EXPECT_EQ(classify(page, settings(1)), std::vector<Covered>{value("SMITH")});
  PersonalDataScanRequest cancelled = settings();
  // The callback reports cancellation from the first call, and the result is empty rather than
  // partial.
  cancelled.cancelled = [] { return true; };
  EXPECT_TRUE(classify(page, cancelled).empty());
  PersonalDataScanRequest bad_date = settings();
  // 2023 is not a leap year, so 29 February does not exist. An invalid reference date empties the
  // whole result, even on this page, which shows no dates.
  bad_date.reference_date = {2023, 2, 29};
  EXPECT_TRUE(classify(page, bad_date).empty());
}

class RangeFinder final : public AddressFinder {
 public:
  std::vector<std::pair<std::size_t, std::size_t>> street_addresses(std::string_view text) const override {
    const std::size_t at = text.find("12 Main");
    if (at == std::string_view::npos) return {{text.size(), text.size() + 4}};  // outside: ignored
    // "12 Main Road" has 12 characters, so the half-open range ends right behind it.
    return {{at, at + 12}};
  }
};

TEST(IdDocumentFieldAddresses, AnInjectedFinderMarksStreetAddresses) {
  // The page has neither labels nor a zone, so street addresses are reported without the page
  // being an ID document.
  const PersonalDataPage page = page_of({"Send it to 12 Main Road please"});
  EXPECT_EQ(covered(page, classify_id_fields(page, settings(), RangeFinder())),
            (std::vector<Covered>{{"12 Main Road", FieldKind::address, kStreetAddressReason}}));
  // The same page without a finder gives nothing, which shows that the region above came from the
  // finder alone.
  EXPECT_TRUE(classify_id_fields(page, settings(), empty_address_finder()).empty());
}

}  // namespace
}  // namespace quorvanta::pii
