// The personal-data scan over synthetic recognised pages: patterns, the
// checks of each category, names next to labels, budgets and cancellation,
// and machine-readable zones.
#include <gtest/gtest.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pii/regions.h"
#include "pii/scan.h"
#include "tests/pii/mrz_lines.h"
#include "tests/pii/page_builder.h"

namespace quorvanta::pii {
namespace {

using enum PersonalDataCategory;
using FE = FindingExplanation;
using testing::kCharWidth;
using testing::kLineHeight;
using testing::page_of;
using testing::PageBuilder;

// The limits on repairs and candidates stay at the request's own defaults; a test that needs
// others sets them on the returned request before scanning. An empty `regions` means no hints at
// all, which some tests rely on to show that a national form is then refused.
PersonalDataScanRequest request_for(std::vector<PersonalDataPage> pages, CategorySet categories,
                                    std::vector<RegionId> regions = {}) {
  PersonalDataScanRequest request;
  request.pages = std::move(pages);
  request.categories = std::move(categories);
  request.regions = std::move(regions);
  // A fixed day keeps results the same whenever the tests run. Expectations rest on it: a birth
  // date in 2030 is refused as later than this day, and the tests that call collect_mrz_records
  // directly pass the same date, so that 740812 reads there as 1974.
  request.reference_date = {2024, 6, 15};
  return request;
}

// The id of the token whose text is `text` (first one).
std::uint64_t token_of(const PersonalDataPage& page, std::string_view text) {
  for (const auto& t : page.tokens) {
    if (t.text == text) return t.token_id;
  }
  // ADD_FAILURE marks the test failed but does not stop it, so a value must still be returned.
  // PageBuilder numbers its tokens from 1, so 0 matches no token it made.
  ADD_FAILURE() << "no token " << text;
  return 0;
}

// Turns the words a table row names into the ids the page gave them. A word the page does not hold
// adds no id, so the list comes out shorter and the caller's comparison fails.
std::vector<std::uint64_t> ids_of(const PersonalDataPage& page, std::vector<std::string_view> texts) {
  // Repeated texts take the next token of that text.
  std::vector<std::uint64_t> ids;
  for (auto t : texts) {
    for (const auto& token : page.tokens) {
      // An id already taken is passed over, which lets a text stand several times. On "card 4111
      // 1111 1111 1111" the tokens are numbered 1 to 5; 4111 takes 2, and the three 1111 take 3, 4
      // and 5 in turn rather than 3 three times.
      if (token.text == t && std::find(ids.begin(), ids.end(), token.token_id) == ids.end()) {
        ids.push_back(token.token_id);
        break;
      }
    }
  }
  // The result is in ascending order whatever order the texts came in, because callers compare it
  // as a whole with a finding's token_ids.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// `code` must be one that region_from_code knows: the optional it returns is dereferenced without
// a test, and an empty one has no value to give.
RegionId region(std::string_view code) { return *region_from_code(code); }

// ---------------------------------------------------------------------------
// Phones, cards, IBANs and national numbers

struct DigitCase {
  // Shown through SCOPED_TRACE, so that a failure inside the loop names its row.
  std::string_view name;
  std::string_view line;
  CategorySet categories;
  std::vector<RegionId> regions;
  // Goes into max_lookalike_repairs. With 0 a run has to hold as it was read: "111l" at the end of
  // a card number is found with 1 and not with 0.
  std::uint64_t max_repairs;
  // Expected: the tokens of the single finding (empty: no finding), its
  // category and explanations.
  std::vector<std::string_view> tokens;
  // Compared only when `tokens` is not empty. Rows that expect nothing still fill it, since the
  // members after it are given by position.
  PersonalDataCategory category;
  std::vector<FindingExplanation> explanations;
  std::size_t repairs;
};

// Scans every row as a page of one line. Many rows stand beside a near twin that differs in one
// thing, such as the region hint, the word before the run, the check digit or the repair limit, so
// a failure points to the rule that changed.
TEST(DetectorChecksDigitRuns, TableOfCases) {
  // Explanations are compared as a vector, so their order counts: the format first, then the
  // checksum, then a repair if there was one. The card number passes the Luhn sum: the doubled
  // digits give 8 + 7 × 2 = 22, the others 8, and 30 is a multiple of 10.
  const std::vector<FindingExplanation> card{FE::format_match(labels::kPaymentCard), FE::checksum()};
  // An IBAN holds when its rearranged number leaves 1 on division by 97. The check digits stand
  // last in that number, so changing GB82 to GB83 adds one and leaves 2, which is why that row
  // expects nothing.
  const std::vector<FindingExplanation> iban{FE::format_match(labels::kIban), FE::checksum()};
  // No checksum is expected for this number or for the PAN below. Their rows rest on the format
  // and the region hint, and the same text without its region gives no finding.
  const std::vector<FindingExplanation> nino{FE::format_match(labels::kNationalInsurance)};
  const std::vector<FindingExplanation> pan{FE::format_match(labels::kPan)};
  const std::vector<DigitCase> cases{
      {"international phone without hints", "call +44 20 7946 0958", {phone}, {}, 4,
       {"+44", "20", "7946", "0958"}, phone, {FE::phone_region(kRegionGB)}, 0},
      {"national phone with GB", "call 020 7946 0958", {phone}, {kRegionGB}, 4,
       {"020", "7946", "0958"}, phone, {FE::phone_region(kRegionGB)}, 0},
      {"national phone without hints", "call 020 7946 0958", {phone}, {}, 4, {}, phone, {}, 0},
      {"phone after dollar", "$02079460958", {phone}, {kRegionGB}, 4, {}, phone, {}, 0},
      {"phone after order", "order 020 7946 0958", {phone}, {kRegionGB}, 4, {}, phone, {}, 0},
      {"phone after invoice no", "invoice no 020 7946 0958", {phone}, {kRegionGB}, 4, {}, phone, {}, 0},
      {"phone after tracking number", "tracking number 020 7946 0958", {phone}, {kRegionGB}, 4, {}, phone, {}, 0},
      {"card after card", "card 4111 1111 1111 1111", {financial}, {}, 4,
       {"4111", "1111", "1111", "1111"}, financial, card, 0},
      {"card after no", "no 4111 1111 1111 1111", {financial}, {}, 4,
       {"4111", "1111", "1111", "1111"}, financial, card, 0},
      {"card after order", "order 4111 1111 1111 1111", {financial}, {}, 4, {}, financial, {}, 0},
      {"card after dollar", "$4111111111111111", {financial}, {}, 4, {}, financial, {}, 0},
      {"card with l repaired", "card 4111 1111 1111 111l", {financial}, {}, 1,
       {"4111", "1111", "1111", "111l"}, financial, {card[0], card[1], FE::ocr_repair()}, 1},
      {"card with l and no repairs", "card 4111 1111 1111 111l", {financial}, {}, 0, {}, financial, {}, 0},
      {"run into a decimal point", "card 4111111111111111.5", {financial}, {}, 4, {}, financial, {}, 0},
      {"IBAN in groups", "GB82 WEST 1234 5698 7654 32", {financial}, {}, 4,
       {"GB82", "WEST", "1234", "5698", "7654", "32"}, financial, iban, 0},
      {"IBAN with a changed check digit", "GB83 WEST 1234 5698 7654 32", {financial}, {}, 4, {}, financial, {}, 0},
      {"NINO with GB", "AB 12 34 56 C", {id_number}, {kRegionGB}, 4, {"AB", "12", "34", "56", "C"}, id_number, nino, 0},
      {"NINO without GB", "AB 12 34 56 C", {id_number}, {}, 4, {}, id_number, {}, 0},
      {"NINO with S read for 5", "AB 12 34 S6 C", {id_number}, {kRegionGB}, 4,
       {"AB", "12", "34", "S6", "C"}, id_number, {nino[0], FE::ocr_repair()}, 1},
      {"PAN with IN", "ABCPE1234F", {id_number}, {kRegionIN}, 4, {"ABCPE1234F"}, id_number, pan, 0},
      {"PAN with B read for 8", "ABCPE12B4F", {id_number}, {kRegionIN}, 4, {"ABCPE12B4F"}, id_number,
       {pan[0], FE::ocr_repair()}, 1},
      {"US SSN with US", "ssn 536-22-1234", {id_number}, {kRegionUS}, 4, {"536-22-1234"}, id_number,
       {FE::format_match(labels::kUsSsn)}, 0},
      {"US SSN without US", "ssn 536-22-1234", {id_number}, {kRegionGB}, 4, {}, id_number, {}, 0},
      {"Aadhaar with IN", "uid 4991 1234 5677", {id_number}, {kRegionIN}, 4, {"4991", "1234", "5677"}, id_number,
       {FE::format_match(labels::kAadhaar), FE::checksum()}, 0},
      {"Aadhaar with a wrong check digit", "uid 4991 1234 5676", {id_number}, {kRegionIN}, 4, {}, id_number, {}, 0},
      {"PAN without IN", "ABCPE1234F", {id_number}, {kRegionGB}, 4, {}, id_number, {}, 0},
  };
  for (const DigitCase& c : cases) {
    SCOPED_TRACE(c.name);
    PersonalDataPage page = page_of({c.line});
    auto request = request_for({page}, c.categories, c.regions);
    request.max_lookalike_repairs = c.max_repairs;
    PersonalDataScanResult result = pii_scan_text(request);
    // Asked of the rows without a finding too: a candidate turned down by a check is an ordinary
    // result, which neither makes the scan partial nor leaves a warning.
    EXPECT_EQ(result.completion, ScanCompletion::complete);
    EXPECT_TRUE(result.scan_warnings.empty());
    if (c.tokens.empty()) {
      EXPECT_TRUE(result.findings.empty());
      continue;
    }
    // ASSERT, because findings[0] is read next. It leaves the whole test, so after a failure here
    // the later rows of the table are not run.
    ASSERT_EQ(result.findings.size(), 1u);
    const PersonalDataFinding& f = result.findings[0];
    EXPECT_EQ(f.token_ids, ids_of(page, c.tokens));
    EXPECT_EQ(f.categories, CategorySet{c.category});
    EXPECT_EQ(f.explanations, c.explanations);
    EXPECT_EQ(f.ocr_repairs.size(), c.repairs);
    // One polygon for each word: the IBAN in six groups gives six, even though they stand side by
    // side on one line.
    EXPECT_EQ(f.polygons.size(), c.tokens.size());
  }
}

TEST(DetectorChecksDigitRuns, RepeatedRunsAnswerAsOnAPageOfTheirOwn) {
  // The same runs again and again, in every digit-run category, some after
  // words that skip them, some only valid once repaired: each line (its own
  // block) gives on the shared page what it gives alone.
  const std::vector<std::string_view> lines{
      "call +44 20 7946 0958",       "card 4111 1111 1111 1111", "4111 1111 1111 1111",
      "order 4111 1111 1111 1111",   "call 020 7946 0958",       "call +44 20 7946 0958",
      "card 4111 1111 1111 111l",    "ssn 536-22-1234",          "order 536-22-1234",
      "ssn 536-22-1234",             "uid 4991 1234 5677",       "card 4111 1111 1111 111l",
      "tracking number 020 7946 0958", "020 7946 0958",          "uid 4991 1234 5677 and 4111111111111111",
  };
  PageBuilder shared;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines stand 40 apart, each in a block numbered by its index. The block keeps a run from
    // joining the next line's, and the loop below uses its number to pick the line's words out
    // again.
    shared.line(lines[i], 40.0 * static_cast<double>(i), 0, static_cast<std::int64_t>(i));
  }
  const CategorySet categories{phone, financial, id_number};
  const std::vector<RegionId> regions{kRegionGB, kRegionUS, kRegionIN};
  PersonalDataScanResult whole = pii_scan_text(request_for({shared.page}, categories, regions));
  EXPECT_EQ(whole.completion, ScanCompletion::complete);
  std::uint64_t candidates = 0;
  std::size_t found = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The lone page takes copies of the shared page's tokens instead of being built anew. Ids,
    // positions and keys therefore stay the same, and the findings of both scans can be compared
    // with == as whole values.
    PersonalDataPage alone;
    for (const PersonalDataToken& token : shared.page.tokens) {
      if (token.block_key == static_cast<std::int64_t>(i)) alone.tokens.push_back(token);
    }
    PersonalDataScanResult own = pii_scan_text(request_for({alone}, categories, regions));
    candidates += own.candidates_examined;
    std::vector<PersonalDataFinding> expected;
    for (const PersonalDataFinding& f : whole.findings) {
      // A finding is put down to the line that holds its first word. If one ran on into the next
      // line, it would still be counted here and then differ from what the line gives alone.
      const bool on_line = std::any_of(alone.tokens.begin(), alone.tokens.end(),
                                       [&](const PersonalDataToken& t) { return t.token_id == f.token_ids.front(); });
      if (on_line) expected.push_back(f);
    }
    EXPECT_EQ(own.findings, expected);
    found += own.findings.size();
  }
  // A repeated run has to count as a candidate again, just as it does on its own page. A scan that
  // answered repeats without counting them would give the right findings and still fail here.
  EXPECT_EQ(whole.candidates_examined, candidates);
  // The per-line comparison looks only at findings that begin on a known line. Comparing the
  // totals also catches a finding of the shared page that belongs to none of them.
  EXPECT_EQ(whole.findings.size(), found);
  // Keeps the test from passing on nothing: two scans that both found no run would agree
  // everywhere above.
  EXPECT_GE(found, 10u);
}

// Context words count whole and without regard to case or the punctuation around them: "ORDER:"
// and "(order)" stop the run, "reorder" does not. "no" and "number" alone let it through, but
// after "order" they do not. In "order it now" the word lies three back, too far to matter.
TEST(DetectorChecksDigitRuns, TheLastTwoWordsBeforeARunDecideItsContext) {
  struct Case {
    std::string_view line;
    bool found;
  };
  // PageBuilder splits at the plain space only, so the words joined by U+00A0 or U+2003 reach the
  // scan as one token. These rows hold only if the context check itself takes such characters as
  // breaks between words.
  const Case cases[] = {
      {"order 020 7946 0958", false},       {"ORDER: 020 7946 0958", false},   {"(order) 020 7946 0958", false},
      {"order no 020 7946 0958", false},    {"Order No. 020 7946 0958", false}, {"my order number 020 7946 0958", false},
      {"order - 020 7946 0958", true},      {"reorder 020 7946 0958", true},   {"no 020 7946 0958", true},
      {"number 020 7946 0958", true},       {"the number 020 7946 0958", true}, {"order it now 020 7946 0958", true},
      {"tracking\u00A0no 020 7946 0958", false}, {"invoice\u2003number 020 7946 0958", false},
      {"version 020 7946 0958", false},     {"t\u00E9l 020 7946 0958", true}, {"price\u20AC 020 7946 0958", false},
      {"at 12:30 020 7946 0958", false},     {"timestamp... 020 7946 0958", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The GB hint is needed for the rows that expect a finding: a national number without a plus
    // sign gives nothing when there are no hints.
    PersonalDataScanResult result = pii_scan_text(request_for({page_of({c.line})}, {phone}, {kRegionGB}));
    EXPECT_EQ(result.findings.size(), c.found ? 1u : 0u);
  }
}

// The phone check as the parser's own validity test writes it: parse, then
// IsValidNumber, then the region of the number and whether it counts.
std::vector<FindingExplanation> plain_phone_check(const std::vector<RegionId>& regions, const std::string& compact) {
  using i18n::phonenumbers::PhoneNumber;
  using i18n::phonenumbers::PhoneNumberUtil;
  const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
  const bool plus = compact.starts_with('+');
  // A number with a plus sign names its own country, so the hints are set aside for a single try
  // without a region. Without the sign and without hints the list is empty, the loop does not run
  // and the answer is empty.
  const std::vector<RegionId> hints = plus ? std::vector<RegionId>{kNoRegion} : regions;
  for (RegionId hint : hints) {
    // "ZZ" is the library's code for an unknown region. With it a number parses only if it carries
    // its country code after a plus sign.
    const std::string code = hint == kNoRegion ? "ZZ" : std::string(region_code(hint));
    PhoneNumber number;
    // ParseAndKeepRawInput is needed instead of Parse because it also fills in
    // country_code_source, which is read below to tell how the country was written. A hint without
    // a code is passed over, as is one under which the number does not parse.
    if (code.empty() || util->ParseAndKeepRawInput(compact, code, &number) != PhoneNumberUtil::NO_PARSING_ERROR) continue;
    if (!util->IsValidNumber(number)) continue;
    std::string own;
    util->GetRegionCodeForNumber(number, &own);
    const std::optional<RegionId> own_region = region_from_code(own);
    const bool written = number.country_code_source() == PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN ||
                         number.country_code_source() == PhoneNumber::FROM_NUMBER_WITH_IDD;
    // A number in national form has to belong to the hinted region itself. US and Canada share the
    // code 1, so 4162345678 is valid when parsed as US, but its region is CA: the hint US alone
    // refuses it, while US followed by CA accepts it at the second try. A number that writes its
    // country, such as 011442079460958 under US, is let through as GB.
    if (!plus && !written && own_region != hint) continue;
    // The number's own region is preferred to the hint, so a foreign number dialled from the
    // hinted country is named by where it belongs. The hint stands in when the region code is not
    // known to region_from_code, and the general label when there is no hint either.
    if (own_region) return {FE::phone_region(*own_region)};
    if (hint != kNoRegion) return {FE::phone_region(hint)};
    return {FE::format_match(labels::kInternationalPhone)};
  }
  return {};
}

// Puts 30 spellings through 9 lists of hints and expects digit_run_explanations to agree with the
// plain check on all 270 pairs, refusals included. The first hint that accepts a number ends the
// search, so US with CA appears in both orders.
TEST(DetectorChecksPhones, HintsAnswerAsTheParsersOwnValidityCheck) {
  const std::vector<std::string> numbers{
      "02079460958",  "+442079460958", "011442079460958", "00442079460958", "442079460958",  "2125550147",
      "12125550147",  "+12125550147",  "4162345678",      "6135550123",     "9876543210",    "+919876543210",
      "07700900123",  "1990",          "07",              "123456",         "2423570000",    "+12423570000",
      "0612345678",   "015123456789",  "+4915123456789",  "61412345678",    "0412345678",    "+",
      "(0)2079460958", "0044 20",      "3002079460958",   "+800 1234 5678", "00800 12345678", "5362212340",
  };
  const std::vector<std::vector<RegionId>> hint_lists{
      {},
      {kRegionUS},
      {kRegionGB},
      {kRegionUS, kRegionCA},
      {kRegionCA, kRegionUS},
      {kRegionIN, kRegionGB},
      {kRegionFR, kRegionDE, kRegionAU},
      {kRegionUS, kRegionGB, kRegionIN, kRegionCA, kRegionDE, kRegionFR, kRegionAU},
      {region("BS"), kNoRegion, region("JP")},
  };
  std::size_t accepted = 0;
  for (const auto& hints : hint_lists) {
    // No pages are needed: the check is called directly, and the request only carries the hints to
    // it.
    PersonalDataScanRequest request = request_for({}, {phone}, hints);
    for (const std::string& number : numbers) {
      SCOPED_TRACE(number + " with " + std::to_string(hints.size()) + " hints");
      const auto expected = plain_phone_check(hints, number);
      EXPECT_EQ(digit_run_explanations(phone, request, number), expected);
      accepted += !expected.empty();
    }
  }
  // Agreement alone would also hold if both sides refused everything, so a fair number of pairs
  // must be accepted.
  EXPECT_GE(accepted, 40u);
}

// Positions in a repair and in a piece count from the start of the word, not of the line. In
// "111l" the l stands at 3, so the repair covers 3 to 4, end excluded, while the piece covers the
// whole word, 0 to 4.
TEST(DetectorChecksDigitRuns, RepairNamesTheCharacterInsideItsWord) {
  PersonalDataPage page = page_of({"card 4111 1111 1111 111l"});
  PersonalDataScanResult result = pii_scan_text(request_for({page}, {financial}));
  ASSERT_EQ(result.findings.size(), 1u);
  const std::uint64_t last = token_of(page, "111l");
  EXPECT_EQ(result.findings[0].ocr_repairs, (std::vector<OcrRepair>{{3, 4, last, U'l', U'1'}}));
  EXPECT_EQ(result.findings[0].pieces.back(), (SpanPiece{0, 4, last}));
}

// page_of puts both lines into block 0, so the number may run on from one to the next. All six
// groups must come back as a single finding, three words from each line.
TEST(DetectorChecksIban, WrapsOverALineBreak) {
  PersonalDataPage page = page_of({"GB82 WEST 1234", "5698 7654 32"});
  PersonalDataScanResult result = pii_scan_text(request_for({page}, {financial}));
  ASSERT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(result.findings[0].token_ids.size(), 6u);
  EXPECT_EQ(result.findings[0].explanations,
            (std::vector<FindingExplanation>{FE::format_match(labels::kIban), FE::checksum()}));
}

// The offsets mark a half-open range: 2 to 6 in "A-1234" is "1234". The flag makes the check
// stricter about its surroundings: with it a decimal point after the run or a hyphen to a letter
// before it refuses the run, without it both pass. A letter directly against the run refuses it
// even without the flag. For Verhoeff, one last digit fits a given beginning: 3 after 236, and so
// not 4.
TEST(DetectorChecks, StandaloneAndVerhoeff) {
  EXPECT_TRUE(is_standalone_candidate("a 1234 b", 2, 6, true));
  EXPECT_FALSE(is_standalone_candidate("1234.5", 0, 4, true));
  EXPECT_TRUE(is_standalone_candidate("1234.5", 0, 4, false));
  EXPECT_FALSE(is_standalone_candidate("x1234", 1, 5, false));
  EXPECT_FALSE(is_standalone_candidate("12 (34", 3, 6, true));
  EXPECT_FALSE(is_standalone_candidate("A-1234", 2, 6, true));
  EXPECT_TRUE(is_standalone_candidate("A-1234", 2, 6, false));
  EXPECT_TRUE(verhoeff_valid("2363"));
  EXPECT_FALSE(verhoeff_valid("2364"));
}

// ---------------------------------------------------------------------------
// Dates of birth

TEST(DetectorChecksBirthDates, LabelsNearAndAbove) {
  const std::vector<FindingExplanation> dob{FE::format_match(labels::kDate), FE::near_label(labels::kDateOfBirth)};
  struct Case {
    std::string_view name;
    std::vector<std::string_view> lines;
    std::vector<RegionId> regions;
    std::vector<std::string_view> tokens;  // empty: nothing
  };
  // A date counts here only with its label on the same line or on the line above. The row for 2030
  // has a good label and a real date and fails solely because it lies after the reference date.
  // "3," shows that the expected words are whole tokens, punctuation included.
  const std::vector<Case> cases{
      {"DOB before the date", {"DOB: 07/04/1990"}, {kRegionUS}, {"07/04/1990"}},
      {"label line above", {"Date of birth", "07/04/1990"}, {kRegionUS}, {"07/04/1990"}},
      {"no label", {"Issued 07/04/1990"}, {kRegionUS}, {}},
      {"after the reference date", {"DOB: 07/04/2030"}, {kRegionUS}, {}},
      {"day first outside the US", {"DOB: 25.12.1990"}, {kRegionGB}, {"25.12.1990"}},
      {"month name first", {"DOB: March 3, 1990"}, {}, {"March", "3,", "1990"}},
      {"day and month name", {"Born DOB 3 Mar 1990"}, {}, {"3", "Mar", "1990"}},
      {"look-alike O repaired", {"DOB: 07/04/199O"}, {kRegionUS}, {"07/04/199O"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PersonalDataPage page = page_of(c.lines);
    PersonalDataScanResult result = pii_scan_text(request_for({page}, {id_number}, c.regions));
    if (c.tokens.empty()) {
      EXPECT_TRUE(result.findings.empty());
      continue;
    }
    ASSERT_EQ(result.findings.size(), 1u);
    EXPECT_EQ(result.findings[0].token_ids, ids_of(page, c.tokens));
    // Only the first two explanations are compared, since the row with the repaired O may carry a
    // further one for the repair.
    EXPECT_EQ(result.findings[0].explanations[0], dob[0]);
    EXPECT_EQ(result.findings[0].explanations[1], dob[1]);
  }
}

TEST(DetectorChecksBirthDates, LabelLineAboveCountsOnlyAtTheSameLeftEdge) {
  // Six words between label and date: only the label's box can place it.
  for (double line_left : {100.0, 140.0}) {
    SCOPED_TRACE(line_left);
    PageBuilder b;
    // The five single letters take 20 units each with their gaps, so the date begins 100 to the
    // right of its line's start. A line starting at 100 puts it at 200, exactly under the label;
    // one starting at 140 puts it at 240, and the label no longer counts.
    b.line("Date of birth", 0, 200).line("a b c d e 07/04/1990", 15, line_left);
    PersonalDataScanResult result = pii_scan_text(request_for({b.page}, {id_number}, {kRegionUS}));
    EXPECT_EQ(result.findings.size(), line_left == 100.0 ? 1u : 0u);
  }
}

// ---------------------------------------------------------------------------
// Addresses

TEST(DetectorChecksAddresses, UrlsAndIpAddresses) {
  struct Case {
    std::string_view line;
    std::vector<std::string_view> tokens;
    std::vector<std::string_view> labels;
    std::vector<SpanPiece> pieces;  // with token id 0 replaced by the first token
  };
  const std::vector<Case> cases{
      {"see http://example.com/a).", {"http://example.com/a)."}, {labels::kWebUrl}, {{0, 20, 0}}},
      {"see http:// now", {}, {}, {}},
            // The address inside the brackets is found too and merges into the URL's finding.
      {"see https://[2001:db8::1]/x", {"https://[2001:db8::1]/x"}, {labels::kWebUrl, labels::kIpAddress}, {{0, 23, 0}}},
      {"see http://exa mple", {"http://exa"}, {labels::kWebUrl}, {{0, 10, 0}}},
      {"host 10.0.0.256", {}, {}, {}},
      {"host 10.0.0.255", {"10.0.0.255"}, {labels::kIpAddress}, {{0, 10, 0}}},
      {"host 2001:db8::1", {"2001:db8::1"}, {labels::kIpAddress}, {{0, 11, 0}}},
      {"host deadbeef", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PersonalDataPage page = page_of({c.line});
    PersonalDataScanResult result = pii_scan_text(request_for({page}, {address}));
    EXPECT_EQ(result.completion, ScanCompletion::complete);
    if (c.tokens.empty()) {
      EXPECT_TRUE(result.findings.empty());
      continue;
    }
    ASSERT_EQ(result.findings.size(), 1u);
    std::vector<SpanPiece> pieces = c.pieces;
    // The table cannot know the ids the page will give, so the placeholder 0 is replaced here.
    // Each expected piece lies in the row's first listed token.
    for (auto& p : pieces) p.token_id = token_of(page, c.tokens[0]);
    EXPECT_EQ(result.findings[0].pieces, pieces);
    std::vector<FindingExplanation> expected;
    for (auto label : c.labels) expected.push_back(FE::format_match(label));
    // The order matters for the address in brackets: the URL's label has to come before that of
    // the IP address merged into it.
    EXPECT_EQ(result.findings[0].explanations, expected);
  }
}

// Every code is tried with its own region as the hint and then without hints, since a bare run
// such as 2000 or 75008 is a postal code only where the region says so.
TEST(DetectorChecksAddresses, PostalCodesOfEachRegion) {
  const std::vector<std::pair<RegionId, std::string_view>> cases{
      {kRegionUS, "90210-1234"}, {kRegionGB, "SW1A 1AA"}, {kRegionIN, "110 001"}, {kRegionCA, "K1A 0B1"},
      {kRegionDE, "10115"},      {kRegionFR, "75008"},    {kRegionAU, "2000"}};
  for (const auto& [hint, code] : cases) {
    SCOPED_TRACE(code);
    PersonalDataPage page = page_of({std::string("at ") + std::string(code)});
    PersonalDataScanResult result = pii_scan_text(request_for({page}, {address}, {hint}));
    ASSERT_EQ(result.findings.size(), 1u);
    EXPECT_EQ(result.findings[0].explanations,
              std::vector<FindingExplanation>{FE::format_match(labels::kPostalCode)});
    // A code written with a space arrives as two tokens, and both must belong to the finding:
    // "SW1A 1AA" gives 2, "10115" gives 1.
    EXPECT_EQ(result.findings[0].token_ids.size(), code.find(' ') == std::string_view::npos ? 1u : 2u);
    // Without the hint the code is no address.
    EXPECT_TRUE(pii_scan_text(request_for({page}, {address}, {})).findings.empty());
  }
}

// The warning depends on the hints and not on any text, so it is expected even without pages. It
// names JP and not GB, and it alone makes the scan partial: the last check, without regions, is
// complete.
TEST(ScanWarnings, RegionWithoutPostalPattern) {
  PersonalDataScanResult result = pii_scan_text(request_for({}, {address}, {kRegionGB, region("JP")}));
  EXPECT_EQ(result.scan_warnings, (std::vector<ScanWarning>{{ScanWarningTag::no_postal_pattern, region("JP")}}));
  EXPECT_EQ(result.completion, ScanCompletion::partial);
  EXPECT_EQ(pii_scan_text(request_for({}, {address})).completion, ScanCompletion::complete);
}

// ---------------------------------------------------------------------------
// E-mail

TEST(DetectorChecksEmail, AddressesAndNearMisses) {
  struct Case {
    std::vector<std::string_view> lines;
    std::size_t tokens;  // 0: nothing
  };
  // Spaces around the @ are accepted and the sign is then a token of its own, which gives three.
  // Two dots in a row and a domain without a dot are refused, while an IP address in square
  // brackets serves as a domain.
  const std::vector<Case> cases{
      {{"mail ann.lee@example.org"}, 1},
      {{"mail ann.lee @ example.org"}, 3},
      {{"mail ann..lee@example.org"}, 0},
      {{"mail ann@localhost"}, 0},
      {{"mail ann@[192.0.2.1]"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    PersonalDataPage page = page_of(c.lines);
    PersonalDataScanResult result = pii_scan_text(request_for({page}, {email}));
    if (c.tokens == 0) {
      EXPECT_TRUE(result.findings.empty());
      continue;
    }
    ASSERT_EQ(result.findings.size(), 1u);
    EXPECT_EQ(result.findings[0].token_ids.size(), c.tokens);
    EXPECT_EQ(result.findings[0].explanations, std::vector<FindingExplanation>{FE::format_match(labels::kEmail)});
  }
}

// ---------------------------------------------------------------------------
// Names

TEST(ScanNames, LabelTable) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::pair<double, double>>> lines;  // text, (top, left)
    std::vector<std::string_view> tokens;  // empty: nothing
    std::string_view label;
  };
  // Each line gives its top before its left edge. Lines are 10 tall, so a value at top 15 lies 5
  // below its label and counts, while one at 26 lies 16 below and does not. Moving the value 6 to
  // the right is enough to lose it. Two words make a name, seven do not.
  const std::vector<Case> cases{
      {"full name with two words", {{"Full name: Ann Lee", {0, 0}}}, {"Ann", "Lee"}, "Full name"},
      {"seven words", {{"Full name: A B C D E F G", {0, 0}}}, {}, {}},
      {"value below", {{"Name:", {0, 0}}, {"Ann Lee", {15, 0}}}, {"Ann", "Lee"}, "Name"},
      {"value below indented", {{"Name:", {0, 0}}, {"Ann Lee", {15, 6}}}, {}, {}},
      {"value too far below", {{"Name:", {0, 0}}, {"Ann Lee", {26, 0}}}, {}, {}},
      {"Names is no label", {{"Names Ann Lee", {0, 0}}}, {}, {}},
      {"colon and nothing looks below", {{"Full name:", {0, 0}}, {"O'Neil Smith-Jones", {15, 0}}},
       {"O'Neil", "Smith-Jones"}, "Full name"},
      {"value with digits", {{"Surname: Lee2", {0, 0}}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageBuilder b;
    for (const auto& [text, at] : c.lines) b.line(text, at.first, at.second);
    PersonalDataScanResult result = pii_scan_text(request_for({b.page}, {name}));
    if (c.tokens.empty()) {
      EXPECT_TRUE(result.findings.empty());
      continue;
    }
    ASSERT_EQ(result.findings.size(), 1u);
    // The finding covers the value alone: the words of the label are missing from the expected
    // tokens and appear only as text in the explanation.
    EXPECT_EQ(result.findings[0].token_ids, ids_of(b.page, c.tokens));
    EXPECT_EQ(result.findings[0].explanations, std::vector<FindingExplanation>{FE::next_to_label(c.label)});
    EXPECT_EQ(result.findings[0].categories, CategorySet{name});
  }
}

TEST(ScanNames, LabelMatching) {
  auto m = match_name_label("Given name(s) :  Ann");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->label, "Given name(s)");
  // The offset points at the value itself, past the colon and the spaces on both sides of it: the
  // label takes 13 characters, then come a space, the colon and two spaces, so "Ann" begins at 17.
  // When nothing follows the label, as with "NAME", the offset is the length of the text.
  EXPECT_EQ(m->value_offset, 17u);
  EXPECT_EQ(match_name_label("NAME")->value_offset, 4u);
  // A label has to match as a whole word and from the very first character, so neither a plural s
  // nor a leading space is accepted.
  EXPECT_FALSE(match_name_label("Names"));
  EXPECT_FALSE(match_name_label(" Name"));
  auto patterns = build_personal_data_patterns();
  ASSERT_TRUE(patterns);
  // Spaces around the value and letters beyond ASCII are accepted. A colon is not, which keeps a
  // label from being taken for the value of another label, and 65 letters are too many.
  EXPECT_TRUE(looks_like_name(*patterns, "  José Ñúñez "));
  EXPECT_FALSE(looks_like_name(*patterns, "Name:"));
  EXPECT_FALSE(looks_like_name(*patterns, std::string(65, 'a')));
}

// ---------------------------------------------------------------------------
// Scan control

TEST(ScanControl, InvalidReferenceDate) {
  auto request = request_for({page_of({"card 4111 1111 1111 1111"})}, {financial});
  // 2023 was no leap year, so this day does not exist. A card number needs no date to be checked,
  // yet nothing is found: an impossible reference date stops the scan for every category, not just
  // for birth dates.
  request.reference_date = {2023, 2, 29};
  PersonalDataScanResult result = pii_scan_text(request);
  EXPECT_TRUE(result.findings.empty());
  EXPECT_EQ(result.scan_warnings, (std::vector<ScanWarning>{{ScanWarningTag::invalid_reference_date, 0}}));
  EXPECT_EQ(result.completion, ScanCompletion::partial);
}

TEST(ScanControl, ImmediateCancellation) {
  auto request = request_for({page_of({"card 4111 1111 1111 1111"})}, {financial, address}, {region("JP")});
  // Cancels at the first poll. The hint JP would otherwise bring a warning about its postal
  // pattern, so the empty list of warnings shows that the stop comes before the hints are looked
  // at, and before any candidate is counted.
  request.cancelled = [] { return true; };
  PersonalDataScanResult result = pii_scan_text(request);
  EXPECT_TRUE(result.findings.empty());
  EXPECT_TRUE(result.scan_warnings.empty());
  EXPECT_EQ(result.completion, ScanCompletion::cancelled);
  EXPECT_EQ(result.candidates_examined, 0u);
}

TEST(ScanControl, CancellationMidwayKeepsTheFirstPage) {
  // The limit below is tied to how often the scan polls: six calls answer false and the seventh
  // stops it. A poll added to the scan or taken out of it shifts the stop, and the number has to
  // be counted again.
  int polls = 0;
  auto request = request_for({page_of({"a b c"}, 0), page_of({"d e"}, 1)}, {text});
  // Before the scan, page 0, its pass, its three tokens; then page 1 stops.
  request.cancelled = [&] { return ++polls > 6; };
  PersonalDataScanResult result = pii_scan_text(request);
  EXPECT_EQ(result.completion, ScanCompletion::cancelled);
  // With the category `text` each word is a finding, so the three words of page 0 give three. They
  // are kept although the scan did not finish, and none of page 1 joins them.
  EXPECT_EQ(result.findings.size(), 3u);
}

// Pages are told apart by their index, not by their content: both have index 4, so the second is
// left out although its word differs. The warning carries that index.
TEST(ScanControl, DuplicatePageIsSkipped) {
  auto request = request_for({page_of({"a"}, 4), page_of({"b"}, 4)}, {text});
  PersonalDataScanResult result = pii_scan_text(request);
  EXPECT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(result.scan_warnings, (std::vector<ScanWarning>{{ScanWarningTag::duplicate_page, 4}}));
  EXPECT_EQ(result.completion, ScanCompletion::partial);
}

TEST(ScanControl, EmptyRequestIsComplete) {
  PersonalDataScanResult result = pii_scan_text(request_for({}, {text, name, email}));
  EXPECT_EQ(result.completion, ScanCompletion::complete);
  EXPECT_TRUE(result.scan_warnings.empty());
}

TEST(ScanControl, BudgetStopsOnePageAndTheNextStartsAfresh) {
  auto request = request_for({page_of({"a b c d e"}, 0), page_of({"f g"}, 1)}, {text, email});
  // The budget holds for one page at a time. Page 0 gives three of its five words and stops; page
  // 1 has the full budget again and gives both of its words. With one budget for the whole
  // request, page 1 would give none.
  request.candidate_budget = 3;
  PersonalDataScanResult result = pii_scan_text(request);
  EXPECT_EQ(result.findings.size(), 5u);  // three of page 0, both of page 1
  EXPECT_EQ(result.findings[3].page_index, 1u);
  EXPECT_EQ(result.scan_warnings, (std::vector<ScanWarning>{{ScanWarningTag::candidate_limit, 0}}));
  EXPECT_EQ(result.completion, ScanCompletion::partial);
  // The count runs over all pages, 3 + 2, and leaves out the words the budget kept from being
  // examined.
  EXPECT_EQ(result.candidates_examined, 5u);
}

TEST(ScanControl, FindingsOfAPageComeInReadingOrder) {
  // The address stands on the line at top 0 and the card number at top 20, so the address has to
  // come first in the findings.
  PersonalDataPage page = page_of({"mail ann@example.org", "card 4111 1111 1111 1111"});
  PersonalDataScanResult result = pii_scan_text(request_for({page}, {email, financial}));
  ASSERT_EQ(result.findings.size(), 2u);
  EXPECT_EQ(result.findings[0].categories, CategorySet{email});
  EXPECT_EQ(result.findings[1].categories, CategorySet{financial});
}

// ---------------------------------------------------------------------------
// Hostile pages

TEST(ScanHostilePages, FinishWithinTheirLimits) {
  struct Case {
    std::string_view name;
    std::string text;
    CategorySet categories;
    bool limit;
  };
  std::string dots;
  // Repeats "a.b" up to 999,000 characters, which looks like the start of an address at a great
  // many places without ever completing one.
  for (std::size_t i = 0; dots.size() < 999'000; ++i) dots += (i % 2 == 0) ? "a." : "b";
  std::string hex;
  while (hex.size() < 200'000) hex += "0123456789abcdef:";
  const std::vector<Case> cases{
      // The e-mail search backtracks over the run until its match limit.
      {"dots and letters without @", dots, {email}, true},
      {"dots and letters before a lone @", dots + "@", {email}, true},
      {"hex digits and colons", hex, {address}, true},
      {"long URL", "http://" + std::string(2100, 'a'), {address}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PersonalDataPage page;
    // The whole text goes in as a single token, built by hand because PageBuilder would make its
    // box as wide as the text is long. Its width does not matter to these cases.
    page.tokens.push_back({c.text, 1, ocr::quad_from_box(0, 0, 1000, 10), 0, 0});
    PersonalDataScanResult result = pii_scan_text(request_for({page}, c.categories));
    EXPECT_TRUE(result.findings.empty());
    const bool limited = warnings_contain(result.scan_warnings, {ScanWarningTag::candidate_limit, 0});
    // Hitting the limit has to be reported: a page that was given up early must not look like one
    // searched to the end. The long URL is the contrary case, which gives no finding and no
    // warning either.
    EXPECT_EQ(limited, c.limit);
    EXPECT_EQ(result.completion, limited ? ScanCompletion::partial : ScanCompletion::complete);
  }
}

TEST(ScanHostilePages, LongUrlIsCutAtItsBound) {
  PersonalDataPage page = page_of({"http://a.example/" + std::string(1500, 'x')});
  PersonalDataScanResult result = pii_scan_text(request_for({page}, {address}));
  ASSERT_EQ(result.findings.size(), 1u);
}

// ---------------------------------------------------------------------------
// Machine-readable zones

struct Zone {
  std::string_view name;
  std::vector<std::string_view> lines;
  MrzFormat format;
};

// Built once and shared. The views point at string literals, which last as long as the program, so
// the returned reference can be kept. Some tests take entry 0 and expect a TD3 zone there, so the
// passport has to stay first.
const std::vector<Zone>& specimen_zones() {
  // Line lengths are 44 for TD3 and MRV-A, 36 for TD2 and MRV-B, and 30 for the three lines of
  // TD1. A visa is as long as the passport or card of its size, and the V at its start tells them
  // apart.
  static const std::vector<Zone> zones{
      {"TD3", {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<10"},
       MrzFormat::td3},
      {"TD2", {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"}, MrzFormat::td2},
      {"TD1",
       {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6", "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"},
       MrzFormat::td1},
      {"MRV-A", {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L8988901C4XXX4009078F96121096ZE184226B<<<<<<"},
       MrzFormat::mrv_a},
      {"MRV-B", {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "L8988901C4XXX4009078F9612109<<<<<<<<"}, MrzFormat::mrv_b},
  };
  return zones;
}

TEST(MachineReadableZoneScan, SpecimensGiveOneFindingEach) {
  for (const Zone& zone : specimen_zones()) {
    SCOPED_TRACE(zone.name);
    PersonalDataPage page = page_of(zone.lines);
    PersonalDataScanResult result = pii_scan_text(request_for({page}, {id_number}));
    ASSERT_EQ(result.findings.size(), 1u);
    // Every line was laid out as one word, so the number of tokens equals the number of lines, and
    // the name line belongs to the finding although no check digit covers it.
    EXPECT_EQ(result.findings[0].token_ids.size(), zone.lines.size());
    EXPECT_EQ(result.findings[0].explanations,
              (std::vector<FindingExplanation>{FE::format_match(labels::kMachineReadableZone), FE::checksum()}));
    EXPECT_TRUE(result.findings[0].ocr_repairs.empty());
  }
}

// Only the last character differs from the specimen, the check digit over the whole second line's
// numbers and dates. The digits of the single fields still hold, and that is not enough.
TEST(MachineReadableZoneScan, AlteredCheckDigitGivesNothing) {
  PersonalDataPage page =
      page_of({"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<11"});
  EXPECT_TRUE(pii_scan_text(request_for({page}, {id_number})).findings.empty());
}

// The birth date 740812 gives 49 + 12 + 0 + 56 + 3 + 2 = 122 and so the check digit 2. An O
// counted as a letter is worth 24 and would give 146, ending in 6, so the zone holds only with the
// O taken as 0.
TEST(MachineReadableZoneScan, BirthDateDigitReadAsOIsRepaired) {
  PersonalDataPage page =
      page_of({"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO74O8122F1204159ZE184226B<<<<<10"});
  auto request = request_for({page}, {id_number});
  PersonalDataScanResult result = pii_scan_text(request);
  ASSERT_EQ(result.findings.size(), 1u);
  const std::uint64_t line2 = page.tokens[1].token_id;
  // One repair, at 15, where the birth date has its third digit. The O of UTO at 12 is left as it
  // is, because the state is a field of letters.
  EXPECT_EQ(result.findings[0].ocr_repairs, (std::vector<OcrRepair>{{15, 16, line2, U'O', U'0'}}));
  EXPECT_EQ(result.findings[0].explanations.back(), FE::ocr_repair());
  request.max_lookalike_repairs = 0;
  // Without repairs the zone is lost as a whole: it is not reported with its birth date left
  // unconfirmed.
  EXPECT_TRUE(pii_scan_text(request).findings.empty());
}

TEST(MachineReadableZoneScan, SpacesInsideLinesAreSkipped) {
  PersonalDataPage page = page_of({"P<UTOERIKSSON<<ANNA<MARIA <<<<<<<<<<<<<<<<<<<",
                                   "L898902C36UTO74O8122F 1204159ZE184226B<<<<<10"});
  PersonalDataScanResult result = pii_scan_text(request_for({page}, {id_number}));
  ASSERT_EQ(result.findings.size(), 1u);
  // The space in each line makes two tokens of it, and all four belong to the one finding. The O
  // in the birth date has to be repaired although a space follows in the same line.
  EXPECT_EQ(result.findings[0].token_ids.size(), 4u);
  EXPECT_EQ(result.findings[0].ocr_repairs.size(), 1u);
}

TEST(MachineReadableZoneScan, LinesThatStartNoZone) {
  const std::vector<std::vector<std::string_view>> pages{
      // A 30-character line with one line after it.
      {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6"},
      // A lower-case letter other than l.
      {"P<UTOERIKSSON<<ANNA<MARIa<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<10"},
  };
  for (const auto& lines : pages) {
    PersonalDataScanResult result = pii_scan_text(request_for({page_of(lines)}, {id_number}));
    EXPECT_TRUE(result.findings.empty());
  }
}

// Zones as tesseract reads them back from drawn cards: runs of the '<'
// filler given as c, e, '«', '§', '#', or C and K between fillers, often in
// another count at a line's end, and now and then a character more in a
// checked line. Each is found, the readings among its repairs, and its
// record reads as the zone printed.
TEST(MachineReadableZoneScan, TheFillersTesseractMisreadsAreTakenAsFillers) {
  const std::string td3_one = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
  const std::string td3_two = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  struct Case {
    std::string_view name;
    std::vector<std::string> lines;
    MrzFormat format;
    std::size_t repairs;  // the characters taken as others
  };
  // The expected number covers characters replaced and, in a checked line, a character dropped,
  // but not fillers missing or too many at the end of a name line. So the name line of 40
  // characters instead of 44 counts 0, and the extra 2 after the expiry date counts 1. The card
  // counts 4: three c in its first line and one between the given names.
  const Case cases[] = {
      {"c and e, as many as printed", {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<cccecccccc<", td3_two}, MrzFormat::td3, 10},
      {"c, two too many", {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<ccc<c<", td3_two}, MrzFormat::td3, 4},
      {"#, one too many", {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<#<<", td3_two}, MrzFormat::td3, 1},
      {"four too few", {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<", td3_two}, MrzFormat::td3, 0},
      {"guillemet and section sign", {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<\u00AB\u00A7<<<<", td3_two}, MrzFormat::td3, 2},
      {"K and C between fillers", {td3_one, "L898902C36UTO7408122F1204159ZE184226B<K<C<10"}, MrzFormat::td3, 2},
      {"fillers of a checked line", {td3_one, "L898902C36UTO7408122F1204159ZE184226Bcc<<<10"}, MrzFormat::td3, 2},
      {"a character more in a checked line", {td3_one, "L898902C36UTO7408122F12041592ZE184226B<<<<<10"}, MrzFormat::td3, 1},
      {"the filler after the document code", {"IcUTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"},
       MrzFormat::td2, 1},
      {"a card's three lines",
       {"I<UTOD231458907<<<<<<<<<ccc<<<", "7408122F1204159UTO<<<<<<<<<<<6", "ERIKSSON<<ANNAcMARIA<<<<<<<<"},
       MrzFormat::td1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> lines(c.lines.begin(), c.lines.end());
    const PersonalDataPage page = page_of(lines);
    const PersonalDataScanResult result = pii_scan_text(request_for({page}, {id_number}));
    ASSERT_EQ(result.findings.size(), 1u);
    EXPECT_EQ(result.findings[0].token_ids.size(), lines.size());
    EXPECT_EQ(result.findings[0].ocr_repairs.size(), c.repairs);
    // A zone read exactly must not claim a repair, so its last explanation is still the checksum.
    EXPECT_EQ(result.findings[0].explanations.back(), c.repairs > 0 ? FE::ocr_repair() : FE::checksum());
    // The checks above look at the finding. The page is also read by the collector, whose record
    // shows that the misread fillers were really taken as separators: the c in "ANNAcMARIA" has to
    // come out as a space between two names.
    const std::vector<MrzRecord> records =
        collect_mrz_records(build_canonical_text(page, 1000).blocks, {}, {2024, 6, 15}, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].format, c.format);
    EXPECT_EQ(records[0].primary_identifier, "ERIKSSON");
    EXPECT_EQ(records[0].secondary_identifier, "ANNA MARIA");
    EXPECT_EQ(records[0].issuing_state, "UTO");
    EXPECT_EQ(records[0].birth, (CalendarDate{1974, 8, 12}));
  }
}

// The readings count as fillers only in a zone its check digits confirm,
// and only in a line that otherwise reads as one.
TEST(MachineReadableZoneScan, FillerReadingsFindNoZoneTheCheckDigitsRefuse) {
  const std::string td3_two = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  const std::vector<std::vector<std::string>> pages{
      // A check digit altered.
      {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<cccecccccc<", "L898902C36UTO7408122F1204159ZE184226B<<<<<11"},
      // No filler read as one: prose, not a zone.
      {"PcUTOERIKSSONccANNAcMARIAcccccccccccccccccccc", td3_two},
      // A letter other than the readings.
      {"P<UTOERIKSSON<<ANNA<MARIa<<<<<<<<cccecccccc<", td3_two},
      // A filler run at the end read far shorter than printed.
      {"P<UTOERIKSSON<<ANNA<MARIA<", td3_two},
      // Two characters more than a checked line holds.
      {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F12041592ZE184226B<<<<<<10"},
  };
  // Several of these pages lie just beyond a row that is accepted above: a checked line of 45
  // characters is read but one of 46 is not, and a name line may be 40 characters long but not 26.
  for (const auto& lines : pages) {
    SCOPED_TRACE(lines.front());
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    EXPECT_TRUE(pii_scan_text(request_for({page_of(views)}, {id_number})).findings.empty());
  }
}

TEST(MachineReadableZoneCollector, RecordsTheZoneAndNoFinding) {
  PersonalDataPage page = page_of(specimen_zones()[0].lines);
  CanonicalText canonical = build_canonical_text(page, 1000);
  std::vector<MrzRecord> records = collect_mrz_records(canonical.blocks, {}, {2024, 6, 15}, {});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].format, MrzFormat::td3);
  // The document number comes without its check digit: the second line begins with L898902C3 and
  // the 6 after it is left out.
  EXPECT_EQ(records[0].document_number, "L898902C3");
  EXPECT_EQ(records[0].primary_identifier, "ERIKSSON");
  EXPECT_EQ(records[0].secondary_identifier, "ANNA MARIA");
  EXPECT_EQ(records[0].birth, (CalendarDate{1974, 8, 12}));
  // The zone is read although it expired long before the reference date: expiry is recorded and
  // does not decide whether a record is made.
  EXPECT_EQ(records[0].expiry, (CalendarDate{2012, 4, 15}));
  EXPECT_EQ(records[0].composite_check, true);
  // The optional data ZE184226B sums to 401 with the weights 7, 3, 1, and the fillers after it add
  // nothing, so its check digit is the 1 before the last character.
  EXPECT_EQ(records[0].optional_data_check, true);
}

// Zones as tesseract's sparse layout reads a card: each zone line in a block
// of its own, the lines further apart than a paragraph's, the first line
// broken into two words in blocks of their own, a caption above.
TEST(MachineReadableZoneRows, LinesInBlocksOfTheirOwnAreReadTogether) {
  testing::MrzPerson person;
  testing::MrzPerson long_number = person;
  long_number.number = "D23145890123";
  std::vector<std::string> misread_fillers = testing::td3_zone(person);
  // Overwrites the ten characters before the last one. In a line of 44 these are 33 to 42, all
  // fillers after the name, so the length stays as it was and the line still ends in '<'.
  misread_fillers[0].replace(misread_fillers[0].size() - 11, 10, "cccecccccc");
  struct Case {
    std::string_view name;
    std::vector<std::string> lines;
    MrzFormat format;
    std::string_view number;
    bool repaired = false;
  };
  const Case cases[] = {
      {"TD1", testing::td1_zone(person), MrzFormat::td1, "D23145890"},
      {"TD1 with a long number", testing::td1_zone(long_number), MrzFormat::td1, "D23145890123"},
      {"TD2", testing::td2_zone(person), MrzFormat::td2, "D23145890"},
      {"TD3", testing::td3_zone(person), MrzFormat::td3, "D23145890"},
      {"TD3 with its fillers read as c and e", misread_fillers, MrzFormat::td3, "D23145890", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageBuilder b;
    // Counts up with every call to line(), so no two pieces share a block and the zone can be put
    // together only from where its pieces stand.
    std::int64_t block = 0;
    b.line("IDENTITY CARD", 0, 0, block++);
    double top = 40;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const std::string& line = c.lines[i];
      if (i == 0) {
        // The first 19 characters end at 190 and the rest begin at 220, a gap of three characters
        // where ordinary words have one. Both pieces share one top, which is what makes them a
        // row.
        b.line(line.substr(0, 19), top, 0, block++);
        b.line(line.substr(19), top, 19 * kCharWidth + 3 * kCharWidth, block++);
      } else {
        b.line(line, top, 0, block++);
      }
      // Lines are 10 tall and 25 apart, which leaves a gap of 15 between them, more than the 10
      // that page_of leaves.
      top += 2.5 * kLineHeight;
    }
    const PersonalDataScanResult result = pii_scan_text(request_for({b.page}, {id_number}));
    ASSERT_EQ(result.findings.size(), 1u);
    // One token more than there are lines, because the first line is in two pieces: a TD1 zone
    // gives 4. The caption above must not be drawn into the finding.
    EXPECT_EQ(result.findings[0].token_ids.size(), c.lines.size() + 1);
    std::vector<FindingExplanation> explanations{FE::format_match(labels::kMachineReadableZone), FE::checksum()};
    if (c.repaired) explanations.push_back(FE::ocr_repair());
    EXPECT_EQ(result.findings[0].explanations, explanations);
    const CanonicalText canonical = build_canonical_text(b.page, 10000);
    const std::vector<MrzRecord> records = collect_mrz_records(canonical.blocks, {}, {2024, 6, 15}, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].format, c.format);
    // The long number has to come back joined, without the '<' that stands in its check-digit
    // place and without the check digit that follows it.
    EXPECT_EQ(records[0].document_number, c.number);
    EXPECT_EQ(records[0].primary_identifier, "ERIKSSON");
    EXPECT_EQ(records[0].birth, (CalendarDate{1974, 8, 12}));
  }
}

// A zone whose lines stand together in one block is read there once: the
// rows give no second record.
TEST(MachineReadableZoneRows, AZoneInOneBlockIsReadOnce) {
  const PersonalDataPage page = page_of(specimen_zones()[0].lines);
  ASSERT_EQ(pii_scan_text(request_for({page}, {id_number})).findings.size(), 1u);
  const CanonicalText canonical = build_canonical_text(page, 1000);
  EXPECT_EQ(collect_mrz_records(canonical.blocks, {}, {2024, 6, 15}, {}).size(), 1u);
}

// An ID card whose document number is longer than nine characters: the
// check-digit place holds '<' and the number runs on into the optional data,
// its check digit after it.
TEST(MachineReadableZoneParse, ALongCardNumberRunsOnIntoTheOptionalData) {
  struct Case {
    std::string_view first_line;
    std::optional<std::string_view> number;  // none: the zone is refused
    std::string_view optional_data;
  };
  // For D23145890734 the weighted values add up to 269, so the check digit is 9 and the field
  // reads 7349 after the '<'. With 7348 the sum no longer agrees. What follows the next '<', such
  // as AB12, is optional data and not part of the number.
  const Case cases[] = {
      {"I<UTOD23145890<7349<<<<<<<<<<<", "D23145890734", ""},
      {"I<UTOD23145890<7349<AB12<<<<<<", "D23145890734", "AB12"},
      // The check digit of the whole number is wrong.
      {"I<UTOD23145890<7348<<<<<<<<<<<", std::nullopt, ""},
      // The nine characters alone with a blank check place are no number.
      {"I<UTOD23145890<<<<<<<<<<<<<<<<", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const std::string l1(c.first_line);
    // The composite check digit is worked out for each first line.
    std::string l2 = "7408122F1204159UTO<<<<<<<<<<<";
    // Takes the first line from the number to its end, then birth date, expiry date and optional
    // data of the second, the dates with their check digits. The sex at 7 and the state at 15 to
    // 17 are left out. As this digit is right in every case, a refusal can come only from the
    // document number.
    const std::string composite = l1.substr(5, 25) + l2.substr(0, 7) + l2.substr(8, 7) + l2.substr(18, 11);
    int sum = 0;
    for (std::size_t i = 0; i < composite.size(); ++i) {
      const char ch = composite[i];
      // The filler is tested first because '<' sorts between the digits and the letters; the last
      // branch would otherwise give it a value of its own instead of 0.
      const int value = ch == '<' ? 0 : (ch >= 'A' ? ch - 'A' + 10 : ch - '0');
      sum += value * std::array{7, 3, 1}[i % 3];
    }
    l2.push_back(static_cast<char>('0' + sum % 10));
    const std::vector<std::string> lines{l1, l2, "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    // Each zone goes both to the parser directly and through a whole scan, and the two have to
    // agree: no record means no finding, a record means one.
    const auto record = parse_mrz_block(lines, 24);
    std::vector<std::string_view> shown(lines.begin(), lines.end());
    const auto findings = pii_scan_text(request_for({page_of(shown)}, {id_number})).findings;
    if (!c.number) {
      EXPECT_FALSE(record);
      EXPECT_TRUE(findings.empty());
      continue;
    }
    ASSERT_TRUE(record);
    EXPECT_EQ(record->format, MrzFormat::td1);
    EXPECT_EQ(record->document_number, *c.number);
    EXPECT_EQ(record->document_number_check, true);
    // The end of the number and its check digit stand in the optional data on the card but are
    // taken out of it here, so nothing is left in the first case and AB12 in the second.
    EXPECT_EQ(record->optional_data_1, c.optional_data);
    EXPECT_EQ(record->composite_check, true);
    EXPECT_EQ(findings.size(), 1u);
  }
}

TEST(MachineReadableZoneParse, EachFormatAndItsChecks) {
  for (const Zone& zone : specimen_zones()) {
    SCOPED_TRACE(zone.name);
    std::vector<std::string> lines(zone.lines.begin(), zone.lines.end());
    auto record = parse_mrz_block(lines, 24);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->format, zone.format);
    EXPECT_EQ(record->issuing_state, "UTO");
  }
  // Two lines that begin as a passport does but are 5 and 4 characters long fit no format, and the
  // parser answers with no record.
  EXPECT_FALSE(parse_mrz_block(std::vector<std::string>{"P<UTO", "L898"}, 24));
}

}  // namespace
}  // namespace quorvanta::pii
