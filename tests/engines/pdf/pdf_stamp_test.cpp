// Stamping: the built-in font's widths and encoding, page settings and
// placement, the stamp stream, isolation of old content, and the
// verification of staged outputs that were altered after stamping.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <cstdio>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_save.h"
#include "core/pdf/pdf_standard_font.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/pdf/pdf_plain_numbers.h"
#include "engines/pdf/pdf_stamp.h"
#include "engines/pdf/pdf_stamp_check.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/engines/pdf/pdf_test_support.h"

namespace quorvanta::engines::pdf {
namespace {

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
using core::ErrorKind;

// The standard limits on a frozen clock.
const core::PdfBudget& budget() {
  // A function-local static lives until the program ends, so the returned reference stays valid.
  // All tests share this one object, and a test that needs another limit changes a copy.
  static const core::pdf_testing::TestBudget standard;
  return standard.budget;
}

// Sets just the operation and the parameters passed in. Whatever a test leaves out has to be
// filled by `page_stamp_settings`, which is how the default watermark and label placement are
// tested.
core::PlannedJob job_of(std::string_view id, std::map<std::string, core::ParamValue> params = {}) {
  core::PlannedJob job;
  job.operation = core::find_operation(id);
  for (auto& [key, value] : params) job.params.emplace(key, value);
  return job;
}

// The span is a view and owns nothing, so the string must outlive each use of it. Passing a
// temporary would leave it dangling after the full expression.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HelveticaWidths, MatchTheMetricCompatibleAfm) {
  // Nimbus Sans is metric-compatible with Helvetica. Its AFM lists the
  // printable ASCII codes under their own numbers, except the two quotes
  // that StandardEncoding places differently.
  std::ifstream afm("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm");
  if (!afm) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::map<int, int> by_code;
  std::map<std::string, int> by_name;
  // Lines that do not give all three fields, such as headers and kerning pairs, are skipped.
  // Glyphs without a code carry -1 in an AFM, so they overwrite one another in `by_code` and can
  // be found through `by_name` alone. `%63s` leaves room for the terminator in `name`.
  for (std::string text; std::getline(afm, text);) {
    int code = 0;
    int advance = 0;
    char name[64] = {};
    if (std::sscanf(text.c_str(), "C %d ; WX %d ; N %63s ;", &code, &advance, name) != 3) continue;
    by_code[code] = advance;
    by_name[name] = advance;
  }
  // The library gives a width for size 1, while an AFM counts thousandths of the font size.
  // Rounding removes the floating-point noise, so that the widths compare as whole numbers.
  const auto width = [](unsigned char code) {
    return static_cast<int>(std::lround(core::helvetica_text_width(std::string(1, static_cast<char>(code))) * 1000));
  };
  for (int code = 0x20; code <= 0x7E; ++code) {
    if (code == 0x27 || code == 0x60) continue;
    EXPECT_EQ(width(static_cast<unsigned char>(code)), by_code.at(code)) << code;
  }
  // These codes are looked up by glyph name, since their numbers differ from those in the AFM.
  // 0xA0 must be as wide as an ordinary space.
  const std::pair<unsigned char, const char*> named[] = {
      {0x27, "quotesingle"}, {0x60, "grave"}, {0x80, "Euro"},       {0x8A, "Scaron"}, {0x96, "endash"},
      {0xA0, "space"},       {0xC4, "Adieresis"}, {0xE9, "eacute"}, {0xFF, "ydieresis"}, {0xD7, "multiply"},
  };
  for (const auto& [code, name] : named) EXPECT_EQ(width(code), by_name.at(name)) << name;
  // Our exceptions: controls and unassigned codes, i with accents, o-slash.
  for (const unsigned char code : {0x00, 0x1F, 0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xF8}) EXPECT_EQ(width(code), 556);
  for (const unsigned char code : {0xEC, 0xED, 0xEE, 0xEF}) EXPECT_EQ(width(code), 222);
  // The width is the plain sum of the advances, without kerning: 722 + 778 + 722 + 611 + 278 + 722
  // + 667 + 722 + 611 + 278 + 667 + 556 = 7334 thousandths.
  EXPECT_NEAR(core::helvetica_text_width("CONFIDENTIAL"), 7.334, 1e-12);
}

TEST(PageStampSettings, WatermarkTextAndSizeRules) {
  const std::string sixty_four(64, 'x');
  std::string e_acute_64;
  // Each é takes two bytes in UTF-8, so this string has 128 bytes but 64 characters. It is
  // accepted only if the limit counts characters.
  for (int i = 0; i < 64; ++i) e_acute_64 += "\xC3\xA9";
  // The control U+0085 must be refused and not passed through as byte 0x85, which is a printable
  // character in WinAnsiEncoding. The size cases show that the text must match exactly: a leading
  // space, a capital letter or "inf" is refused and not trimmed or parsed leniently.
  const struct {
    const char* name;
    std::string text;
    std::string size;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"64 characters", sixty_four, "fit", ""},
      {"65 characters", sixty_four + "x", "fit", "Watermark text must contain 1–64 characters"},
      {"empty", "", "fit", "Watermark text must contain 1–64 characters"},
      {"é counts once", e_acute_64, "fit", ""},
      {"euro", "\xE2\x82\xAC 5", "fit", ""},
      {"cyrillic", "\xD0\x96", "fit", "This watermark text needs characters the built-in font cannot draw"},
      {"cjk", "\xE4\xB8\xAD", "fit", "This watermark text needs characters the built-in font cannot draw"},
      {"tab", "a\tb", "fit", "This watermark text needs characters the built-in font cannot draw"},
      {"next line", "a\xC2\x85", "fit", "This watermark text needs characters the built-in font cannot draw"},
      {"size 12", "A", "12", ""},
      {"size 200", "A", "200", ""},
      {"size 11.99", "A", "11.99", "Watermark size must be fit or 12–200 points"},
      {"size 201", "A", "201", "Watermark size must be fit or 12–200 points"},
      {"size Fit", "A", "Fit", "Watermark size must be fit or 12–200 points"},
      {"size with a space", "A", " 24", "Watermark size must be fit or 12–200 points"},
      {"size inf", "A", "inf", "Watermark size must be fit or 12–200 points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto job = job_of("tool.pdf.add_watermark", {{"text", core::ParamValue::of_text(c.text)},
                                                       {"size", core::ParamValue::of_text(c.size)}});
    const auto settings = page_stamp_settings(job, 0, 1, 595, 842, "/a4.pdf");
    if (c.refusal.empty()) {
      ASSERT_TRUE(settings) << settings.error().detail;
      // There are two layers: the outer result tells whether the options are valid, the inner
      // optional whether this page gets a stamp at all. A watermark must have both.
      ASSERT_TRUE(settings->has_value());
    } else {
      ASSERT_FALSE(settings);
      EXPECT_EQ(settings.error().kind, ErrorKind::InvalidOptions);
      EXPECT_EQ(settings.error().detail, c.refusal);
    }
  }
}

TEST(PageStampSettings, PlacesTheDefaultWatermarkAndPageLabels) {
  const auto watermark = page_stamp_settings(job_of("tool.pdf.add_watermark"), 0, 1, 595, 842, "/a4.pdf");
  ASSERT_TRUE(watermark && watermark->has_value());
  const StampSettings& w = **watermark;
  EXPECT_EQ(w.label_bytes, "CONFIDENTIAL");
  // The expected numbers agree with a 45-degree slant. The slanted box is (7.334 + 0.718 + 0.207)
  // × 71.32 × 0.7071 ≈ 416.5 points wide, which is 70 % of 595. The origin then puts the middle of
  // that box on the page centre, (297.5, 421).
  EXPECT_NEAR(w.font_size, 71.32, 0.005);
  EXPECT_NEAR(w.x, 125.46, 0.005);
  EXPECT_NEAR(w.y, 223.19, 0.005);
  EXPECT_DOUBLE_EQ(w.opacity, 0.15);
  EXPECT_EQ(w.red, 128);

  // Labels a page of a twelve-page document. `index` counts from zero, and the result is the inner
  // optional, so a page that gets no label comes back empty while invalid options fail the
  // expectation.
  const auto numbers = [](std::map<std::string, core::ParamValue> params, std::uint64_t index, double pw = 612) {
    auto settings = page_stamp_settings(job_of("tool.pdf.add_page_numbers", std::move(params)), index, 12, pw, 792,
                                        "/twelve.pdf");
    EXPECT_TRUE(settings) << settings.error().detail;
    return *settings;
  };
  // `start_at` moves the page's own number but not the total: index 0 gives 5, and the total stays
  // at the real count of 12.
  const auto of_total = numbers({{"format", core::ParamValue::of_choice("n_of_total")},
                                 {"start_at", core::ParamValue::of_int(5)}},
                                0);
  ASSERT_TRUE(of_total);
  EXPECT_EQ(of_total->label, "5 of 12");
  // The baseline is raised by the descent, 0.207 × 10, so that the lowest part of the letters, and
  // not the baseline, sits 24 points above the page edge: y = 26.07.
  EXPECT_NEAR(of_total->y, 24 + 0.207 * 10, 1e-9);

  const std::map<std::string, core::ParamValue> skipping = {{"skip_first", core::ParamValue::of_bool(true)},
                                                            {"start_at", core::ParamValue::of_int(3)}};
  // A skipped first page is no error, just an empty optional. It still uses up a number: with
  // `start_at` 3 the first page would be 3, so the second page reads 4.
  EXPECT_FALSE(numbers(skipping, 0));
  EXPECT_EQ(numbers(skipping, 1)->label, "4");

  const auto page_n = numbers({{"format", core::ParamValue::of_choice("page_n")},
                               {"position", core::ParamValue::of_choice("top_right")}},
                              6);
  EXPECT_EQ(page_n->label, "Page 7");
  const double length = core::helvetica_text_width("Page 7") * 10;
  // At the top right the end of the text, not its start, lies on the 24-point margin, so x depends
  // on the label's length. The tops of the capitals touch the upper margin: 792 - 24 - 7.18 =
  // 760.82.
  EXPECT_NEAR(page_n->x, 612 - 24 - length, 1e-9);
  EXPECT_NEAR(page_n->y, 792 - 24 - 0.718 * 10, 1e-9);

  // A 20-point-wide page: the label is centred at 95 % of the size that fits.
  const auto narrow = numbers({}, 9, 20);
  // Two margins of 24 points do not fit on a page 20 points wide. "10" is 1.112 wide at size 1, so
  // size 17.99 would fill the page. The normal 10 is smaller and is taken, giving 9.5, and x = (20
  // - 10.564) / 2 = 4.718.
  const double w10 = core::helvetica_text_width("10");
  EXPECT_NEAR(narrow->font_size, std::min(10.0, 20 / w10) * 0.95, 1e-9);
  EXPECT_NEAR(narrow->x, (20 - w10 * narrow->font_size) / 2, 1e-9);
}

TEST(StampContent, WritesElevenLinesWithThePageMatrix) {
  const auto settings = page_stamp_settings(job_of("tool.pdf.add_watermark"), 0, 1, 595, 842, "/a4.pdf");
  ASSERT_TRUE(settings && settings->has_value());
  const std::string upright = stamp_content(**settings, {{0, 0, 595, 842}, 0}, "S", "F");
  std::vector<std::string> lines;
  // Splits at newlines and relies on the content ending with one, because `end + 1` is the next
  // start. The last line is therefore counted without an empty one after it.
  for (std::size_t at = 0; at < upright.size();) {
    const std::size_t end = upright.find('\n', at);
    lines.push_back(upright.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 11u);
  // The label is written as hex digits of its encoded bytes, 43 for C and 4F for O, so that
  // brackets and backslashes in a label need no escaping.
  EXPECT_EQ(lines[8], "<434F4E464944454E5449414C> Tj");
  // Colour components from 0 to 255 become fractions: 128 / 255 = 0.50196078.
  EXPECT_EQ(lines[3], "0.50196078 0.50196078 0.50196078 rg");

  StampSettings flat = **settings;
  flat.angle = 0;
  // For a page turned by 90 degrees the matrix maps upright coordinates (u, v) to (300 - v, 20 +
  // u). The upright origin lands on the corner (300, 20), and the far corner (380, 290) on (10,
  // 400), so the box's own offset of 10 and 20 is covered too.
  const std::string rotated = stamp_content(flat, {{10, 20, 300, 400}, 90}, "S", "F");
  EXPECT_NE(rotated.find("\n0.0000000000 1.0000000000 -1.0000000000 0.0000000000 300.0000000000 20.0000000000 cm\n"),
            std::string::npos)
      << rotated;
  // An unrotated stamp writes the sine's negation as negative zero.
  EXPECT_NE(rotated.find("\n1.0000000000 0.0000000000 -0.0000000000 1.0000000000 "), std::string::npos) << rotated;
}

TEST(StampHeadroom, BoundsNewObjectNumbers) {
  // The accepted case returns 23. The next one starts five below the largest 32-bit number and has
  // no room left for new objects.
  EXPECT_EQ(check_stamp_object_headroom(10, 12, 2, "/a.pdf").value(), 12u + 8 + 3);
  EXPECT_FALSE(check_stamp_object_headroom(10, 4294967290u, 1, "/a.pdf"));
  // 2000 is far from the 32-bit limit and is still refused beside a first argument of 1, whereas
  // 12 beside 10 passes. The check thus weighs the two numbers against each other as well.
  const auto grown = check_stamp_object_headroom(1, 2000, 1, "/a.pdf");
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().detail, "This PDF's internal numbering is too large to add to");
}


// Isolates the first page and passes on the error of whichever step fails first. The budget is
// taken by value, so a test can lower a limit without touching the shared one.
core::Result<StampIsolation> isolate(const std::string& pdf, core::PdfBudget b = budget()) {
  const auto document = core::load_pdf_document(bytes_of(pdf), b, "/a.pdf");
  if (!document) return std::unexpected(document.error());
  const auto pages = core::pdf_page_tree(*document, b, "/a.pdf");
  if (!pages) return std::unexpected(pages.error());
  return isolate_page_content(*document, pages->front(), b, "/a.pdf");
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(IsolatePageContent, ClosesWhatTheOldContentLeavesOpen) {
  // The suffix needs one Q for each q left open and one more for the q in the prefix, so three
  // open saves give four. That extra level also counts towards the depth: 99 open saves pass and
  // 100 do not. With an entry limit of 1,000 there is room for 16,000 operators, 16 per entry. At
  // 10,000 that would make 160,000, yet 100,001 are refused, so a fixed ceiling applies as well.
  const struct {
    const char* name;
    std::string content;
    std::uint64_t entry_limit;
    std::string suffix_or_error;
    bool fails;
  } cases[] = {
      {"three open saves", "q q q 0 0 m", 10000, "Q\nQ\nQ\nQ\n", false},
      {"balanced", "q 1 0 0 1 5 5 cm Q", 10000, "Q\n", false},
      {"99 nested", repeated("q ", 99), 10000, repeated("Q\n", 100), false},
      {"100 nested", repeated("q ", 100), 10000, "PDF graphics state nesting limit exceeded", true},
      {"restore alone", "Q", 10000, "PDF graphics state restore below starting depth", true},
      {"100,001 operations", repeated("n ", 100001), 10000, "limit exceeded", true},
      {"16,001 under entry limit 1,000", repeated("n ", 16001), 1000, "limit exceeded", true},
      {"16,000 under entry limit 1,000", repeated("n ", 16000), 1000, "Q\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::PdfBudget b = budget();
    b.entry_limit = c.entry_limit;
    const auto isolation = isolate(qt::make_test_pdf({{qt::kLetterBox, c.content}}), b);
    if (c.fails) {
      ASSERT_FALSE(isolation);
      // The scanner's token budget and the operator limit are equal; either
      // may stop a page of bare operators first.
      EXPECT_TRUE(isolation.error().detail.ends_with(c.suffix_or_error)) << isolation.error().detail;
    } else {
      ASSERT_TRUE(isolation) << isolation.error().detail;
      EXPECT_EQ(isolation->prefix, "q\n");
      EXPECT_EQ(isolation->suffix, c.suffix_or_error);
    }
  }
}

TEST(IsolatePageContent, FailuresReadAsThePageTheyStopAt) {
  // The scanner's error speaks of operator limits, which means little to a user. The wrapper turns
  // it into unsupported input, names the file without its directory, and counts pages from one, so
  // index 0 reads as page 1.
  const core::Error limit = core::pdf_error(ErrorKind::DecodeFailed, "/x/a4.pdf", "PDF content operator limit exceeded");
  const core::Error shown = stamp_page_failure("tool.pdf.add_watermark", 0, "/x/a4.pdf", limit);
  EXPECT_EQ(shown.kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(shown.detail,
            "Couldn\u2019t add a watermark to a4.pdf. Page 1 uses drawing instructions that can\u2019t be stamped "
            "without changing the page.");
  EXPECT_TRUE(stamp_page_failure("tool.pdf.add_page_numbers", 2, "/x/a4.pdf", limit)
                  .detail.starts_with("Couldn\u2019t add page numbers to a4.pdf. Page 3 "));
  const core::Error cancelled = core::pdf_error(ErrorKind::Cancelled, "/x/a4.pdf", "cancellation requested");
  // A cancellation says nothing about the page, so it must come back unchanged. Wrapping it would
  // report a stopped job as an unsupported file.
  EXPECT_EQ(stamp_page_failure("tool.pdf.add_watermark", 0, "/x/a4.pdf", cancelled), cancelled);
}

TEST(PlainNumber, KeepsTheValueTheDigitsSpell) {
  // An empty result means that the token is to be left alone. The longest text written has 40
  // characters, sign included: 1e39 has exactly 40 digits, while -1e39 needs 41 characters. The
  // same bound splits 1e-38 from 1e-39. A plus sign, needless zeros and the sign of a zero are
  // dropped, and an exponent too big for an integer is refused without overflowing.
  const struct {
    const char* token;
    std::optional<std::string> plain;
  } cases[] = {
      {"1e2", "100"},
      {"-1.5E-3", "-0.0015"},
      {"2.50e1", "25"},
      {"7.0E2", "700"},
      {"+3E0", "3"},
      {"0.5e-1", "0.05"},
      {".5e1", "5"},
      {"5.e1", "50"},
      {"00012e-2", "0.12"},
      {"1.25e+1", "12.5"},
      {"-0e7", "0"},
      {"1e39", "1" + std::string(39, '0')},
      {"1e-38", "0." + std::string(37, '0') + "1"},
      // Longer than a plain number is written: left as it is.
      {"-1e39", std::nullopt},
      {"1e-39", std::nullopt},
      {"1e999999999999999999999", std::nullopt},
      // Not numbers written with an exponent.
      {"12", std::nullopt},
      {"1.5", std::nullopt},
      {"e2", std::nullopt},
      {"1e", std::nullopt},
      {"1e2.5", std::nullopt},
      {"1e2e3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_number(c.token), c.plain) << c.token;
}

// A page of two content streams, the second as `content`.
std::string two_stream_page(const std::string& content) {
  // `/Length` counts the data alone. The newline before `endstream` is not part of it.
  const auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  // Objects are numbered from 1 in list order, and the references in the dictionaries depend on
  // that: the font is 3, the page 4 and the two streams 5 and 6. Inserting an object means
  // renumbering them.
  return qt::make_pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
       "[5 0 R 6 0 R] >>",
       stream("0.5 g 10 10 100 100 re f"), stream(content)});
}

TEST(IsolatePageContent, WritesOnlyExponentNumbersInPlainForm) {
  // Exponent forms inside a string, a hex string, a name, a comment and
  // inline image data are not numbers and keep their bytes.
  const std::string content =
      "BT /F1 1e2 Tf 50 600 Td (1e2 \\) 2E3) Tj <1e2> Tj /N1e2 gs % 1e2 -4E1\n"
      "[(a) -1.5E-3 (b)] TJ ET BI /W 3 /H 1 /CS /G /BPC 8 ID 1e2 EI 7.0E2 w";
  // Three numbers change: 1e2, -1.5E-3 and 7.0E2. The escaped bracket keeps the string open, so
  // 2E3 is still text. The image is 3 × 1 pixels of 8 bits, so its data is exactly the three bytes
  // "1e2". Spacing and the comment stay as they were.
  const std::string plain =
      "BT /F1 100 Tf 50 600 Td (1e2 \\) 2E3) Tj <1e2> Tj /N1e2 gs % 1e2 -4E1\n"
      "[(a) -0.0015 (b)] TJ ET BI /W 3 /H 1 /CS /G /BPC 8 ID 1e2 EI 700 w";
  const auto isolation = isolate(two_stream_page(content));
  ASSERT_TRUE(isolation) << isolation.error().detail;
  // The first stream holds no exponent, so it is not listed. `entry` is the stream's zero-based
  // place in `/Contents`, here 1 for the second.
  ASSERT_EQ(isolation->plain_numbers.size(), 1U);
  EXPECT_EQ(isolation->plain_numbers[0].entry, 1U);
  EXPECT_EQ(isolation->plain_numbers[0].content, plain);

  // Without exponents, or with one too long to write out, the page keeps its
  // content as it is.
  for (const char* kept : {"BT /F1 100 Tf (1e2) Tj ET", "1e2 w 1e99 w"}) {
    const auto unchanged = isolate(two_stream_page(kept));
    ASSERT_TRUE(unchanged) << kept;
    EXPECT_TRUE(unchanged->plain_numbers.empty()) << kept;
  }
}

TEST(LabelRead, EveryCharacterOfTheLabelIsNew) {
  const struct {
    const char* unstamped;
    const char* stamped;
    const char* label;
    bool read;
  } cases[] = {
      {"Hello", "Hello\nPage 1", "Page 1", true},
      {"Page 1", "Page 1", "Page 1", false},
      {"Hello 1", "Hello 1 Page", "Page 1", false},
      // Poppler breaks a slanted watermark into pieces in an order of its own.
      {"", "C O\nN FI\nDEN TIAL", "CONFIDENTIAL", true},
      {"", "LAITNEDIFNOC", "CONFIDENTIAL", true},
      {"", "CONFIDENTAL", "CONFIDENTIAL", false},
      {"\u00e9", "\u00e9 \u00e9", "\u00e9", true},
      {"\u00e9", "\u00e9 \u00fc", "\u00e9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(label_read(c.unstamped, c.stamped, c.label), c.read) << c.stamped;
}

TEST(StampNotSeen, NamesTheToolAndThePage) {
  // The flag picks the wording, false for page numbers and true for a watermark, and the
  // zero-based index is shown plus one.
  const core::Error numbers = stamp_not_seen("/x/a.pdf", false, 2);
  EXPECT_EQ(numbers.kind, ErrorKind::ValidationFailed);
  EXPECT_EQ(numbers.detail, "The page number can\u2019t be seen on page 3 in PDF readers; nothing was written.");
  EXPECT_EQ(stamp_not_seen("/x/a.pdf", true, 0).detail,
            "The watermark can\u2019t be seen on page 1 in PDF readers; nothing was written.");
}

// A stamped file made in memory, with what its validator would hold.
struct Stamped {
  // The update is appended to these bytes, so `source.size()` is where a test starts searching
  // when it must hit the stamp and not the old content.
  std::string source;
  std::string output;
  StampCheckContext context;
};

// Runs the stamping steps by hand: load, add one font, then settle, isolate and write each page,
// then save and fill the context. The path just labels errors, since the bytes come from `source`.
Stamped stamp_in_memory(const std::string& source) {
  Stamped s;
  s.source = source;
  const core::PdfBudget b = budget();
  const fs::path path = "/a4.pdf";
  core::PdfDocument document = core::load_pdf_document(bytes_of(source), b, path).value();
  const auto pages = core::pdf_page_tree(document, b, path).value();
  // Gathers the ids of the objects the save has to write. The font is entered here by hand, and
  // the same set goes through each `write_page_stamp` call before it reaches the save.
  core::PdfOrderedIdSet changed;
  // One font object serves all pages. Its encoding has to agree with the codes that
  // `helvetica_text_width` measures, or the drawn label would not have the length that was laid
  // out.
  const core::PdfObjectId font =
      core::pdf_add_object(document, core::pdf_dictionary({{"Type", core::pdf_name("Font")},
                                                           {"Subtype", core::pdf_name("Type1")},
                                                           {"BaseFont", core::pdf_name("Helvetica")},
                                                           {"Encoding", core::pdf_name("WinAnsiEncoding")}}))
          .value();
  changed.insert(font);
  const auto job = job_of("tool.pdf.add_watermark");
  // Declared outside the loop so that one running value is handed from page to page.
  std::uint64_t estimate = 0;
  for (const core::PdfObjectId page : pages) {
    const auto view = core::page_visible_box(document, page, b, path).value();
    // The first `value()` unwraps the result, the second the optional. A watermark is given to
    // each page, so neither may be empty here.
    const auto settings = page_stamp_settings(job, 0, pages.size(), view.box.x1 - view.box.x0,
                                              view.box.y1 - view.box.y0, path)
                              .value()
                              .value();
    const auto isolation = isolate_page_content(document, page, b, path).value();
    EXPECT_TRUE(write_page_stamp(document, changed, page, settings, view, font, b, estimate, isolation, path));
    StampPageRecord record;
    record.label = settings.label;
    // The box is relative to the label's origin and not yet rotated; the origin, sine and cosine
    // below place it on the page. It is wider than the layout metrics, reaching 0.931 of the size
    // upwards instead of 0.718, so that accents stay inside. At size 71.32 it runs from about
    // -11.8 to 534.9 across and from -16.0 to 66.4 upwards.
    record.left = -0.166 * settings.font_size;
    record.bottom = -0.225 * settings.font_size;
    record.right = (core::helvetica_text_width(settings.label_bytes) + 0.166) * settings.font_size;
    record.top = 0.931 * settings.font_size;
    record.x = settings.x;
    record.y = settings.y;
    record.page_width = view.box.x1 - view.box.x0;
    record.page_height = view.box.y1 - view.box.y0;
    record.sine = std::sin(settings.angle);
    record.cosine = std::cos(settings.angle);
    // One record per page, in page order. The verification compares their number with the output's
    // page count.
    s.context.records.push_back(record);
  }
  qt::TempDir tmp;
  const int fd = ::open((tmp / "out.pdf").c_str(), O_RDWR | O_CREAT, 0600);
  EXPECT_TRUE(core::pdf_save_incremental_update(document, bytes_of(source), changed, fd, tmp / "out.pdf", b));
  ::close(fd);
  // The file has to be read before `tmp` goes out of scope and its directory is removed.
  s.output = qt::read_file(tmp / "out.pdf");
  s.context.source = core::PdfSourceBytes::own(std::vector<std::uint8_t>(source.begin(), source.end()));
  s.context.budget = b;
  // Walks a fresh load of the source, since `document` already contains the stamp and would not
  // show the state before it.
  s.context.dangling = core::pdf_walk_catalog(core::load_pdf_document(bytes_of(source), b, path).value(),
                                              core::PdfCatalogWalk::AllEntries, b, path)
                           .value();
  return s;
}

// The output is passed apart from the context, so altered bytes can be checked against the records
// of the original stamping. The descriptor stays open until the verification has returned.
core::Result<void> verify(const Stamped& stamped, const std::string& output) {
  qt::TempDir tmp;
  const fs::path file = tmp.write("staged.pdf", output);
  const int fd = ::open(file.c_str(), O_RDONLY);
  auto verified = verify_stamped_pdf(stamped.context, fd, file);
  ::close(fd);
  return verified;
}

// The engine is a temporary and is gone when this returns. The shared pointer keeps the handle
// alive on its own, and a null one lets the caller skip its test.
std::shared_ptr<const PdfiumHandle> pdfium() {
  return new_pdf_engine(PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false})->state().pdfium;
}

TEST(VerifyStampedPdf, RefusesOutputsAlteredAfterStamping) {
  const std::string a4 = "/MediaBox [0 0 595 842]";
  Stamped stamped = stamp_in_memory(qt::make_test_pdf({{a4, qt::kHello}, {a4, qt::kHello}}));
  // The unaltered output must pass first. Otherwise the refusals below could come from something
  // other than the alteration.
  ASSERT_TRUE(verify(stamped, stamped.output)) << verify(stamped, stamped.output).error().detail;

  std::string changed_byte = stamped.output;
  // The first "(Hello)" lies in the source part of the output. One byte replaces another, so no
  // offset in the file moves.
  changed_byte[changed_byte.find("(Hello)") + 1] = 'J';
  std::string other_label = stamped.output;
  const std::size_t hex = other_label.find("<434F4E4649");
  ASSERT_NE(hex, std::string::npos);
  // Two hex digits replace two, so the stream length and the offsets still hold and the file loads
  // as before. What remains to be caught is the wrong text.
  other_label.replace(hex + 1, 2, "44");  // "DONFIDENTIAL"
  const struct {
    const char* name;
    std::string output;
    std::string detail;
  } cases[] = {
      {"a source byte changed", changed_byte, "Stamped PDF changed original bytes or page count"},
      {"the label changed", other_label, "Stamped PDF text did not match the expected page label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verified = verify(stamped, c.output);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().detail, c.detail);
  }

  // One record fewer than the output's pages: the page count differs.
  Stamped short_records = stamped;
  short_records.context.records.pop_back();
  EXPECT_EQ(verify(short_records, stamped.output).error().detail, "Stamped PDF changed original bytes or page count");
}

TEST(VerifyStampedPdf, ComparesRendersOnlyInsideTheStamp) {
  const auto handle = pdfium();
  if (!handle) GTEST_SKIP() << "PDFium is not available here";
  const std::string a4 = "/MediaBox [0 0 595 842]";
  // Works on a copy and adds what the render comparison needs: the handle, and for each record the
  // raster size that the budget allows. The sizes come from the same function whose answer also
  // says whether a page can be checked visually.
  const auto with_check = [&](Stamped s) {
    for (auto& record : s.context.records) {
      const auto size = stamp_visual_check_size(*record, s.context.budget, "/a4.pdf").value();
      EXPECT_TRUE(size.visual_check);
      record->visual_check = true;
      record->raster_width = size.width;
      record->raster_height = size.height;
    }
    s.context.pdfium = handle;
    return s;
  };
  const Stamped good = with_check(stamp_in_memory(qt::make_test_pdf({{a4, qt::kHello}})));
  EXPECT_TRUE(verify(good, good.output));

  // The stamp moved away from where the record says it is: its pixels now
  // change artwork outside the stamp region.
  std::string moved = good.output;
  // Searches from the end of the source, so the match lies in the appended update. This is the x
  // origin, 125.46 in the placement test, written with ten decimals.
  const std::size_t origin = moved.find(" 125.4586208984 ", good.source.size());
  ASSERT_NE(origin, std::string::npos);
  // Turning the 1 into a 4 moves the stamp 300 points to the right, to 425.46, without changing
  // the length of the stream. The label's text is still right, so the render has to show the
  // fault.
  moved[origin + 1] = '4';
  const auto outside = verify(good, moved);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().detail, "Stamped PDF page 1 changed artwork outside the stamp region");

  // A stamp drawn in the invisible text mode changes nothing.
  std::string invisible = good.output;
  const std::size_t mode = invisible.find("0 Tr", good.source.size());
  ASSERT_NE(mode, std::string::npos);
  // Text render mode 3 neither fills nor strokes the glyphs, but the text can still be extracted.
  // A check of the text alone would accept this output, and comparing pixels is what refuses it.
  invisible[mode] = '3';
  const auto unchanged = verify(good, invisible);
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(unchanged.error().detail, "Stamped PDF page 1 has no visible change");
}

}  // namespace
}  // namespace quorvanta::engines::pdf
