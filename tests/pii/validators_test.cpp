// Payment cards, IBANs, national numbers and dates of birth.
#include <gtest/gtest.h>

#include <string>

#include "pii/validators.h"

namespace quorvanta::pii {
namespace {

// `body` followed by the Luhn check digit that makes the whole number valid.
std::string with_luhn(const std::string& body) {
  unsigned sum = 0;
  bool doubled = true;  // the check digit will take the rightmost place
  for (auto it = body.rbegin(); it != body.rend(); ++it) {
    unsigned d = static_cast<unsigned>(*it - '0');
    if (doubled && (d *= 2) > 9) d -= 9;
    sum += d;
    doubled = !doubled;
  }
  return body + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// `prefix` padded with 1s to `length` digits, check digit included.
std::string card(const std::string& prefix, std::size_t length) {
  return with_luhn(prefix + std::string(length - 1 - prefix.size(), '1'));
}

TEST(ValidatorsPaymentCard, BrandPrefixAndLengthRules) {
  struct Case {
    std::string prefix;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"4", 13, true},    {"4", 14, false},   {"4", 15, false},   {"4", 16, true},    {"4", 19, true},
      {"37", 15, true},   {"37", 16, false},  {"34", 15, true},   {"35", 15, false},  {"2221", 16, true},
      {"2720", 16, true}, {"2720", 17, false}, {"2721", 16, false}, {"2220", 16, false}, {"51", 16, true},
      {"55", 16, true},   {"55", 15, false},  {"6011", 16, true}, {"6011", 12, true},  {"644", 19, true},
      {"3528", 16, true}, {"3527", 16, false}, {"300", 14, true},  {"306", 14, false}, {"36", 14, true},
      {"50", 12, true},   {"56", 12, true},   {"69", 19, true},   {"70", 16, false},  {"1", 16, false},
  };
  for (const Case& c : cases) {
    const std::string number = card(c.prefix, c.length);
    EXPECT_EQ(is_valid_payment_card(number), c.valid) << number;
  }
}

TEST(ValidatorsPaymentCard, RefusesRepeatedDigitsBadLuhnAndNonDigits) {
  EXPECT_FALSE(is_valid_payment_card("0000000000000000"));  // Luhn-valid, one digit repeated
  EXPECT_FALSE(is_valid_payment_card("8888888888888888"));
  EXPECT_TRUE(is_valid_payment_card(with_luhn("411111111111111")));
  std::string broken = card("4", 16);
  broken.back() = broken.back() == '9' ? '0' : static_cast<char>(broken.back() + 1);
  EXPECT_FALSE(is_valid_payment_card(broken));
  EXPECT_FALSE(is_valid_payment_card("4111 1111 1111 1111"));
  EXPECT_FALSE(is_valid_payment_card(with_luhn("41111111111")));  // 12 digits, but brand 4 needs 13
  EXPECT_FALSE(is_valid_payment_card(card("4", 20)));
  EXPECT_FALSE(is_valid_payment_card("\xd9\xa4" "111111111111111"));
}

TEST(ValidatorsIban, CountryLengthCheckDigitsAndRemainder) {
  EXPECT_TRUE(is_valid_iban("GB82WEST12345698765432"));
  EXPECT_TRUE(is_valid_iban("DE89370400440532013000"));
  EXPECT_FALSE(is_valid_iban("GB82WEST1234569876543"));    // GB needs 22
  EXPECT_FALSE(is_valid_iban("ZZ82WEST12345698765432"));   // no such country
  EXPECT_FALSE(is_valid_iban("GB83WEST12345698765432"));   // remainder is not 1
  EXPECT_FALSE(is_valid_iban("GB82WEST1234569876543!"));
  EXPECT_FALSE(is_valid_iban("gb82WEST12345698765432"));
  EXPECT_FALSE(is_valid_iban("GB8"));
  // Check digits outside 02-98 fail even when the remainder works out: 00,
  // 01 and 99 are each made to give remainder 1 by the account digits.
  for (const std::string check : {"00", "01", "99"}) {
    bool found = false;
    for (int tail = 0; tail < 100 && !found; ++tail) {
      std::string iban = "NO" + check + "12345678" + (tail < 10 ? "0" : "") + std::to_string(tail) + "1";
      // Compute the remainder of the rearranged number.
      unsigned r = 0;
      const std::string moved = iban.substr(4) + iban.substr(0, 4);
      for (const char c : moved) {
        r = (c >= 'A') ? (r * 100 + static_cast<unsigned>(c - 55)) % 97 : (r * 10 + static_cast<unsigned>(c - '0')) % 97;
      }
      if (r != 1) continue;
      found = true;
      EXPECT_FALSE(is_valid_iban(iban)) << iban;
    }
    EXPECT_TRUE(found) << check;
  }
}

TEST(ValidatorsIban, LengthTableLookup) {
  EXPECT_EQ(iban_length_for_country("AD"), 24);
  EXPECT_EQ(iban_length_for_country("GB"), 22);
  EXPECT_EQ(iban_length_for_country("NO"), 15);
  EXPECT_EQ(iban_length_for_country("RU"), 33);
  EXPECT_EQ(iban_length_for_country("YE"), 30);
  EXPECT_EQ(iban_length_for_country("gb"), std::nullopt);
  EXPECT_EQ(iban_length_for_country("US"), std::nullopt);
  EXPECT_EQ(iban_length_for_country("G"), std::nullopt);
}

TEST(ValidatorsNationalNumbers, SsnNinoAndPan) {
  struct Case {
    bool (*check)(std::string_view);
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {is_valid_us_ssn, "123456789", true},    {is_valid_us_ssn, "078051120", false},
      {is_valid_us_ssn, "219099999", false},   {is_valid_us_ssn, "000456789", false},
      {is_valid_us_ssn, "666456789", false},   {is_valid_us_ssn, "900456789", false},
      {is_valid_us_ssn, "899456789", true},    {is_valid_us_ssn, "123006789", false},
      {is_valid_us_ssn, "123450000", false},   {is_valid_us_ssn, "12345678", false},
      {is_valid_us_ssn, "12345678A", false},   {is_valid_uk_nino, "AB123456C", true},
      {is_valid_uk_nino, "QQ123456C", false},  {is_valid_uk_nino, "AO123456C", false},
      {is_valid_uk_nino, "OA123456C", true},   {is_valid_uk_nino, "GB123456A", false},
      {is_valid_uk_nino, "AB123456E", false},  {is_valid_uk_nino, "DA123456A", false},
      {is_valid_uk_nino, "AV123456A", false},  {is_valid_uk_nino, "ZZ123456A", false},
      {is_valid_uk_nino, "AB12345XC", false},  {is_valid_uk_nino, "ab123456C", false},
      {is_valid_uk_nino, "AB123456", false},   {is_valid_india_pan, "ABCPE1234F", true},
      {is_valid_india_pan, "ABCXE1234F", false}, {is_valid_india_pan, "ABCTE1234F", true},
      {is_valid_india_pan, "ABCPE123AF", false}, {is_valid_india_pan, "ABCPE12345", false},
      {is_valid_india_pan, "abcpe1234f", false}, {is_valid_india_pan, "ABCPE1234", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check(c.text), c.valid) << c.text;
}

TEST(ValidatorsBirthDate, NumericAndMonthNameFormsAgainstTheReference) {
  const CalendarDate reference{2024, 6, 15};
  struct Case {
    std::string_view text;
    bool month_first;
    bool valid;
  };
  const Case cases[] = {
      {"15/06/2024", false, true},   {"16/06/2024", false, false}, {"29/02/2023", false, false},
      {"29/02/1900", false, false},  {"29/02/2024", false, true},  {"29/02/2000", false, true},
      {"2024-06-15", false, true},   {"2024-06-16", false, false}, {"01/02/99", false, false},
      {"12 / 05 / 1980", false, true}, {"June 15, 2024", false, true}, {"15-Jun-2024", false, true},
      {"2024 June 15", false, true}, {"Sept. 3 1999", false, true}, {"Sept 3, 99", false, false},
      {"June 31, 2000", false, false}, {"06/07/1990", true, true}, {"13/12/1990", true, false},
      {"13/12/1990", false, true},   {"15/07/2023", false, true},  {"15/07/2024", false, false},
      {"1/2/3/1990", false, false},  {"//1990", false, false},     {"+1/+2/1990", false, true},
      {"+/2/1990", false, false},    {"1/256/1990", false, false}, {"1/2/70000", false, false},
      {"5 Mar 2020", false, true},   {"March 5 2020 x", false, false}, {"Smarch 5, 2020", false, false},
      {"5\xc2\xa0Mar\xe2\x80\x83" "2020", false, true}, {"June 5, +999", false, true},
      {"June +, 1999", false, false}, {"June 123, 1999", false, false}, {"June 1, 99999", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_plausible_birth_date(c.text, reference, c.month_first), c.valid) << c.text << " " << c.month_first;
  }
}

TEST(ValidatorsBirthDate, MonthFirstFlagOrdersNumericDates) {
  // 06/07/1990 is 7 June with the flag and 6 July without; a reference of
  // 1 July 1990 tells them apart.
  const CalendarDate reference{1990, 7, 1};
  EXPECT_TRUE(is_plausible_birth_date("06/07/1990", reference, true));
  EXPECT_FALSE(is_plausible_birth_date("06/07/1990", reference, false));
}

TEST(ValidatorsCalendar, PackedDatesAndMonthNames) {
  const CalendarDate date{2024, 2, 29};
  const std::uint32_t packed = pack_calendar_date(date);
  EXPECT_EQ(packed, 2024u | (2u << 16) | (29u << 24));
  EXPECT_EQ(unpack_calendar_date(packed), date);
  EXPECT_TRUE(is_valid_calendar_date(packed));
  EXPECT_FALSE(is_valid_calendar_date(CalendarDate{2023, 2, 29}));
  EXPECT_FALSE(is_valid_calendar_date(CalendarDate{0, 1, 1}));
  EXPECT_FALSE(is_valid_calendar_date(CalendarDate{10000, 1, 1}));
  EXPECT_FALSE(is_valid_calendar_date(CalendarDate{2024, 13, 1}));
  EXPECT_FALSE(is_valid_calendar_date(CalendarDate{2024, 4, 31}));
  EXPECT_FALSE(is_valid_calendar_date(CalendarDate{2024, 4, 0}));
  EXPECT_TRUE(is_valid_calendar_date(CalendarDate{9999, 12, 31}));

  struct Case {
    std::string_view word;
    std::optional<std::uint8_t> month;
  };
  const Case cases[] = {{"january", 1}, {"JANUARY", 1}, {"Jan", 1}, {"feb.", 2}, {"SEP", 9}, {"sept", 9},
                        {"Sept.", 9},   {"May", 5},     {"may.", 5}, {"December", 12}, {"June.", std::nullopt},
                        {"ju", std::nullopt}, {"sep..", std::nullopt}, {"", std::nullopt}, {"janu", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(month_from_name(c.word), c.month) << c.word;
}

TEST(ValidatorsCalendar, LeadingDigitsValue) {
  EXPECT_EQ(leading_digits_value("6449", 3), 644u);
  EXPECT_EQ(leading_digits_value("+644", 3), 64u);  // the sign takes one of the three places
  EXPECT_EQ(leading_digits_value("6a49", 3), 0u);
  EXPECT_EQ(leading_digits_value("64", 3), 0u);
  EXPECT_EQ(leading_digits_value("", 0), 0u);
}

}  // namespace
}  // namespace quorvanta::pii
