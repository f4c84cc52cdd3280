/*
 * Checks two readers of PDF page content. The scanner returns a copy of the same length in which
 * white space, comments and inline images are blanked, and it refuses malformed input. The parser
 * returns the operators with their operands as PDF objects. The tests also fix the token, nesting
 * and allocation limits, where one step past the limit must fail with a given error.
 */
#include "core/pdf/pdf_content_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "core/pdf/pdf_content_parse.h"
#include "tests/core/pdf/pdf_test_support.h"

namespace quorvanta::core {
namespace {

using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::TestBudget;

// One message covers many causes: wrong data length, a bad header value, an unsupported filter or
// bad encoded data.
const std::string kInconsistent = "Inline PDF image has unsupported or inconsistent data";

// Uses a fresh default budget for each call. Tests that set limits call scan_pdf_content directly.
Result<std::string> scan(std::string_view content) {
  TestBudget budget;
  return scan_pdf_content(content, budget.budget, kPath);
}

// 8-bit DeviceRGB, 10 x 2: 60 data bytes.
std::string rgb_image(const std::string& data) {
  // 10 x 2 pixels x 3 components at 8 bits make the 60 bytes, so passing data of another length
  // gives an inconsistent image.
  return "BI /W 10 /H 2 /CS /RGB /BPC 8 ID " + data + " EI";
}

TEST(PdfContentScan, MasksWhiteSpaceCommentsAndInlineImages) {
  // A marker, not real output: it stands for as many spaces as the input has bytes.
  const std::string kAllSpaces = "<all spaces>";
  struct Case {
    std::string input;
    std::string masked;
  };
  std::string data(60, 'x');
  data.replace(10, 2, "EI");  // the data holds "EI": its length is computed, not searched
  const std::string image = rgb_image(data);
  // An escaped parenthesis does not close a string, and nested pairs are balanced. Encoded lengths
  // must match the header: a 9-pixel mask row takes 2 bytes, so two rows take 4; seven hexadecimal
  // digits round up to 4 bytes; z plus two characters gives 4 + 1 = 5. BI inside an array starts
  // no image and is kept. EI may follow the data directly if a delimiter comes next.
  const Case cases[] = {
      {"", ""},
      {"q\t1 0 0 1 5 5 cm\r\nQ", "q 1 0 0 1 5 5 cm  Q"},
      {"(a\\) (b) c) Tj % comment\nET", "(a\\) (b) c) Tj           ET"},
      {"BT %to the end", "BT            "},
      {"[ (x) BI ID ] TJ", "[ (x) BI ID ] TJ"},
      {"<</MCID 0>>BDC <41 42> Tj", "<</MCID 0>>BDC <41 42> Tj"},
      {"q " + image + " Q", "q " + std::string(image.size(), ' ') + " Q"},
      {"BI /IM true /W 9 /H 2 ID\n" + std::string(4, '\0') + "EI", kAllSpaces},
      {"BI/Width 2/Height 1/ColorSpace/DeviceGray/BitsPerComponent 16/F/AHx ID 0a0B 0c0>EI",
       kAllSpaces},
      {"BI /W 1 /H 5 /CS /G /BPC 8 /F [/A85] ID\nz!!~>EI", kAllSpaces},
      {"{ } 0 d0", "{ } 0 d0"},
      {"BI /W 10 /H 2 /CS /RGB /BPC 8 ID " + std::string(60, 'x') + "EI/x",
       std::string(95, ' ') + "/x"},
  };
  for (const Case& c : cases) {
    const Result<std::string> masked = scan(c.input);
    ASSERT_TRUE(masked.has_value()) << c.input << ": " << error_text(masked.error());
    EXPECT_EQ(*masked, c.masked == kAllSpaces ? std::string(c.input.size(), ' ') : c.masked)
        << c.input;
    // Equal length keeps a byte position in the masked text valid in the input as well.
    EXPECT_EQ(masked->size(), c.input.size());
  }
}

TEST(PdfContentScan, RefusesMalformedStreams) {
  struct Case {
    std::string input;
    std::string detail;
  };
  // Nesting stops at 100, so 101 brackets fail even though they balance. The image rows break one
  // rule each: 59 or 61 data bytes instead of 60, EI run into another letter, a key given in both
  // its short and long form, a mask with 2 bits, no bit depth, or hexadecimal data without its
  // closing mark. The last row would need 10 x 1000000000 x 4 x 2 bytes.
  const Case cases[] = {
      {"(abc", "Unclosed PDF content string"},
      {"(a\\)", "Unclosed PDF content string"},
      {"a) Tj", "Unexpected PDF content string delimiter"},
      {"<414", "Unclosed PDF content hex string"},
      {"<</A 1> BDC", "Unclosed PDF content dictionary"},
      {"] TJ", "Unbalanced PDF content container"},
      {"[1 2>> TJ", "Unbalanced PDF content container"},
      {"[1 2", "Unclosed PDF content container"},
      {"BI /W 1", "Unclosed PDF content container"},
      {"BI BI", "Nested inline PDF image"},
      {"ID", "Inline PDF image data without a header"},
      {std::string(101, '(') + std::string(101, ')'), "PDF content string nesting limit exceeded"},
      {std::string(101, '[') + std::string(101, ']'), "PDF content token/nesting limit exceeded"},
      {"BI /W 10 /H 2 /CS /RGB /BPC 8 ID " + std::string(59, 'x') + "EI", kInconsistent},
      {rgb_image(std::string(61, 'x')), kInconsistent},
      {"BI /W 10 /H 2 /CS /RGB /BPC 8 ID " + std::string(60, 'x') + " EIx", kInconsistent},
      {"BI /W 10 /H 2 /CS /RGB /BPC 8 ID" + std::string(61, 'x') + " EI",
       "Unclosed PDF content container"},  // "IDxxx" is one token
      {"BI /W 10 /H 2 /CS /RGB /BPC 8 ID(" + std::string(60, 'x') + " EI", kInconsistent},
      {"BI /W 1 /H 1 /CS /Indexed /BPC 8 ID x EI", kInconsistent},
      {"BI /W 1 /H 1 /CS /G /BPC 3 ID x EI", kInconsistent},
      {"BI /W 0 /H 1 /CS /G /BPC 8 ID x EI", kInconsistent},
      {"BI /W 1 /Width 1 /H 1 /CS /G /BPC 8 ID x EI", kInconsistent},
      {"BI /IM true /BPC 2 /W 1 /H 1 ID x EI", kInconsistent},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F /Fl ID x EI", kInconsistent},
      {"BI /W 1 /H 1 /CS /G ID x EI", kInconsistent},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 4g> EI", kInconsistent},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 414 EI", kInconsistent},
      {"BI /W 1 /H 3 /CS /G /BPC 8 /F /A85 ID !!!~> EI", kInconsistent},  // 3 chars: 2 bytes
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F /A85 ID !~> EI", kInconsistent},    // a lone final char
      {"BI /W 1 /H 4 /CS /G /BPC 8 /F /A85 ID s8W-\"~> EI", kInconsistent},  // above 2^32 - 1
      {"BI /W 1 /H 8 /CS /G /BPC 8 /F /A85 ID !z!!!!~> EI", kInconsistent},  // z inside a group
      {"BI 1 2 /W 1 /H 1 /CS /G /BPC 8 ID x EI",
       "object has wrong type; expected type Name but found type Integer"},
      {"BI /W 10 /H 1000000000 /CS /CMYK /BPC 16 ID x EI", kInconsistent},  // above the data limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    expect_pdf_error(scan(c.input), ErrorKind::DecodeFailed, c.detail);
  }
}

// White space inside the encoded data does not count. The header sizes, 2 x 3 and 4 x 1, must
// equal the decoded length, so a wrong count would fail the scan.
TEST(PdfContentScan, AsciiFiltersCountTheirDecodedBytes) {
  // "z" and a final partial group of 3 characters: 4 + 2 bytes.
  EXPECT_TRUE(scan("BI /W 2 /H 3 /CS /G /BPC 8 /F /A85 ID z 9jq~> EI").has_value());
  // Seven hexadecimal digits make four bytes.
  EXPECT_TRUE(scan("BI /W 4 /H 1 /CS /G /BPC 8 /F /AHx ID 4142 434\n> EI").has_value());
}

TEST(PdfContentScan, TokenBudgetFollowsTheEntryLimit) {
  TestBudget budget;
  budget.budget.entry_limit = 1000;
  // The token budget is 16 for each entry: 16 x 1000.
  EXPECT_EQ(pdf_content_token_budget(budget.budget), 16000u);
  EXPECT_EQ(pdf_inline_image_data_limit(budget.budget), 33554432u);
  std::string names;
  // A name weighs one token whatever its length: 16000 of them just fit, and the one added below
  // is refused.
  for (int i = 0; i < 16000; ++i) names += "/a ";
  EXPECT_TRUE(scan_pdf_content(names, budget.budget, kPath).has_value());
  names += "/a";
  expect_pdf_error(scan_pdf_content(names, budget.budget, kPath), ErrorKind::DecodeFailed,
                   "PDF content token/nesting limit exceeded");
  // Regular tokens weigh their length.
  expect_pdf_error(scan_pdf_content(std::string(16001, '1'), budget.budget, kPath),
                   ErrorKind::DecodeFailed, "PDF content token/nesting limit exceeded");
}

TEST(PdfContentScan, ChargesTheAllocationBudget) {
  TestBudget budget;
  budget.budget.allocation_limit = 4000;
  // The data limit follows the allocation limit divided by 32: 4000 / 32 = 125.
  EXPECT_EQ(pdf_inline_image_data_limit(budget.budget), 125u);
  // Spaces form no tokens, so the length alone causes this refusal. As 1001 is well below 4000, a
  // byte of content must be charged at more than its own size.
  expect_pdf_error(scan_pdf_content(std::string(1001, ' '), budget.budget, kPath),
                   ErrorKind::LimitsExceeded, "PDF allocation limit exceeded");
  // Each token adds 256 to the charge.
  expect_pdf_error(scan_pdf_content("q q q q q q q q q q q q q q q q", budget.budget, kPath),
                   ErrorKind::LimitsExceeded, "PDF allocation limit exceeded");
  // Two tokens add 512 and fit, while the sixteen above add 4096 and do not.
  EXPECT_TRUE(scan_pdf_content("q Q", budget.budget, kPath).has_value());
}

TEST(PdfContentScan, DelimiterBytes) {
  // The explicit length is needed because the list starts with a zero byte, which would otherwise
  // end the string at once.
  for (const unsigned char byte : std::string_view("\0\t\n\f\r %()/<>[]", 14)) {
    EXPECT_TRUE(is_pdf_delimiter(byte)) << int(byte);
  }
  // Braces and the vertical tab do not separate tokens here, though they might be expected to.
  for (const unsigned char byte : std::string_view("{}aZ0#\x80\x0b")) {
    EXPECT_FALSE(is_pdf_delimiter(byte)) << int(byte);
  }
}

TEST(PdfContentParse, GivesOperatorsWithTheirOperands) {
  TestBudget budget;
  const auto operations = pdf_content_operations(
      "q 1 0 0 -1.5 +3 .5 cm /F1 12 Tf [(a\\051b) -20 <4142>] TJ\n"
      "BI /W 2 /H 1 /CS /G /BPC 8 ID\nEIEI\n<</A true /B null>> BDC",
      budget.budget, kPath);
  ASSERT_TRUE(operations.has_value()) << error_text(operations.error());
  // The inline image yields BI and ID but no EI operation: its two data bytes are themselves EI,
  // and the EI after them ends the image.
  ASSERT_EQ(operations->size(), 7u);
  EXPECT_EQ((*operations)[0], (PdfContentOperationCopy{"q", {}}));
  EXPECT_EQ((*operations)[1].op, "cm");
  EXPECT_EQ((*operations)[1].operands,
            (std::vector<PdfObject>{pdf_integer(1), pdf_integer(0), pdf_integer(0), pdf_real(-1.5),
                                    pdf_integer(3), pdf_real(0.5)}));
  EXPECT_EQ((*operations)[2].operands, (std::vector<PdfObject>{pdf_name("F1"), pdf_integer(12)}));
  // Strings arrive decoded: the octal escape \051 is a closing parenthesis, and the hexadecimal
  // form gives plain characters.
  EXPECT_EQ((*operations)[3].operands,
            (std::vector<PdfObject>{
                pdf_array({pdf_string("a)b"), pdf_integer(-20), pdf_string("AB")})}));
  EXPECT_EQ((*operations)[4].op, "BI");
  EXPECT_EQ((*operations)[5].op, "ID");
  // Four header keys with their values become the operands of ID, not of BI.
  EXPECT_EQ((*operations)[5].operands.size(), 8u);
  EXPECT_EQ((*operations)[6].op, "BDC");
  const PdfDictionary* properties = (*operations)[6].operands.at(0).get_if<PdfDictionary>();
  // Must stop the test here, since the next lines read through the pointer.
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(*properties->find("A"), PdfObject(std::in_place_type<bool>, true));
  // A null value stays in the dictionary as an entry instead of being dropped.
  EXPECT_TRUE(properties->find("B")->is_null());
}

// Forms readers accept: numbers with an exponent, and a stray operator
// inside an array, which is skipped while the other items stay.
TEST(PdfContentParse, ExponentNumbersAndStrayOperatorsInArrays) {
  TestBudget budget;
  struct Case {
    std::string_view content;
    std::vector<PdfContentOperationCopy> operations;
  };
  // A number with an exponent becomes a real even when it is whole, so 1e2 is 100 as a real.
  // Without digits after the e the token is an operator. Inside an array a stray operator
  // disappears but the number before it stays, also in a nested array.
  const Case cases[] = {
      {"1e2 -2.5E-1 +3e+0 w", {{"w", {pdf_real(100), pdf_real(-0.25), pdf_real(3)}}}},
      {"1e x", {{"1e", {}}, {"x", {}}}},
      {"[(a) 10 Tw (b)] TJ", {{"TJ", {pdf_array({pdf_string("a"), pdf_integer(10), pdf_string("b")})}}}},
      {"[(a) [1 Tc] (b)] TJ Q", {{"TJ", {pdf_array({pdf_string("a"), pdf_array({pdf_integer(1)}), pdf_string("b")})}},
                                 {"Q", {}}}},
  };
  for (const Case& c : cases) {
    const auto result = pdf_content_operations(c.content, budget.budget, kPath);
    ASSERT_TRUE(result.has_value()) << c.content << ": " << result.error().detail;
    EXPECT_EQ(*result, c.operations) << c.content;
  }
}

TEST(PdfContentParse, RefusesMalformedContent) {
  TestBudget budget;
  // Unlike a stray Tw, a BI inside an array is refused, and so is an operator inside a dictionary.
  // A key without a value, a bad hexadecimal digit and a lone closing mark fail too.
  const std::string_view contents[] = {"<< /A q >> x", "[1 BI] x", "(open", "<4x>", "<< /A >> x",
                                       "] x",     "[1 2",  "ID",   "1 >"};
  for (const std::string_view content : contents) {
    const auto result = pdf_content_operations(content, budget.budget, kPath);
    ASSERT_FALSE(result.has_value()) << content;
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailed);
    // The common prefix is required, while the rest of the detail is left open.
    EXPECT_TRUE(result.error().detail.starts_with("invalid PDF content: ")) << result.error().detail;
  }
  // The brackets balance, so the depth of 101 is what gets this refused.
  const std::string deep = std::string(101, '[') + std::string(101, ']') + " x";
  EXPECT_FALSE(pdf_content_operations(deep, budget.budget, kPath).has_value());
}

}  // namespace
}  // namespace quorvanta::core
