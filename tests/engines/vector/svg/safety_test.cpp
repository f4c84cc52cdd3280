// The SVG safety driver and what it builds on: data URLs, the embedded
// raster check, resource accounting, the checked open itself, traced-SVG
// validation and preview pixels.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engines/vector/svg/driver.h"
#include "engines/vector/svg/embedded.h"
#include "engines/vector/svg/preflight.h"
#include "engines/vector/svg/traced.h"
#include "model_support.h"
#include "safety_support.h"
#include "svg_test_support.h"

namespace quorvanta::vector::svg {
namespace {

using core::ErrorKind;
using testing::Bytes;

// Passed as the source path in these tests, and expect_error requires it back in each error it
// checks, so an error that lost or replaced the path fails there.
const std::filesystem::path kSource = "in.svg";
constexpr std::uint64_t kGiB = 1ull << 30;

// Builds a job check that succeeds on each call, for tests in which cancellation plays no part.
SvgJobCheck no_check() {
  return [] { return core::Result<void>{}; };
}

// Compares all four fields of an error. It suits errors raised by the SVG code itself. An error
// handed through from a job check keeps its own operation and path ("job" and "x" in these tests),
// so those tests compare kind or detail directly.
void expect_error(const core::Error& error, ErrorKind kind, std::string_view detail) {
  EXPECT_EQ(error.kind, kind) << error.detail;
  EXPECT_EQ(error.detail, detail);
  EXPECT_EQ(error.operation, kVectorOperation);
  EXPECT_EQ(error.path, kSource);
}

// Copies by range, so zero bytes inside the data survive the conversion.
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ---- data URLs ----------------------------------------------------------

TEST(DataUrl, MalformedUrlsAreRefusedAsDamaged) {
  // The first two URLs have no comma. "Data:" shows that the scheme is matched by case, although
  // ";BASE64" is not (see the next test). "Q" alone carries six bits, too few for a byte. "QR" is
  // refused because R is 17, or 010001, and its low four bits would be dropped while not zero;
  // "QQ" leaves 0000 there and is accepted below.
  for (const char* url : {"data:", "data:image/png;base64", "date:,abc", "Data:,abc", "data:,ab%4", "data:,%zz",
                          "data:,%", "data:;base64,QUJD=",       // three characters need two more for "="
                          "data:;base64,Q", "data:;base64,QUJDRA===", "data:;base64,QQ==QQ==",
                          "data:;base64,QR", "data:;base64,QUJ*", "data:;base64,QQ=A"}) {
    const auto decoded = decode_data_url(url, kSource);
    ASSERT_FALSE(decoded) << url;
    expect_error(decoded.error(), ErrorKind::DecodeFailed, kEmbeddedImageDamagedText);
  }
}

TEST(DataUrl, DecodesBodiesAndLowersTheMediaType) {
  struct Case {
    const char* url;
    const char* media;
    std::string bytes;
  };
  // Whitespace is skipped in base64 bodies but kept in plain ones, as in "aAJ, b". Padding may be
  // absent, and the base64 marker need not be the last parameter. Percent escapes are resolved
  // before base64: "%51UI=" becomes "QUI=", which decodes to "AB". Only the type itself is
  // reported, in lower case, without parameters such as charset.
  const Case cases[] = {
      {"data:Image/PNG;BASE64,QU\r\nJD RA=\t=", "image/png", "ABCD"},
      {"data:;base64,QQ==", "", "A"},
      {"data:;base64,QQ", "", "A"},
      {"data:;base64,QUI=", "", "AB"},
      {"data:text/plain;charset=x,a%41%4a%2C b", "text/plain", "aAJ, b"},
      {"data:image/svg+xml,<svg/>", "image/svg+xml", "<svg/>"},
      {"data:;base64,", "", ""},
      {"data:;Base64;x=y,%51UI=", "", "AB"},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_data_url(c.url, kSource);
    ASSERT_TRUE(decoded) << c.url;
    EXPECT_EQ(decoded->media_type, c.media) << c.url;
    EXPECT_EQ(as_text(decoded->bytes), c.bytes) << c.url;
  }
}

// ---- embedded rasters ---------------------------------------------------

TEST(EmbeddedRaster, AcceptsPngAndGifAndKeepsTheEncodedBytes) {
  for (const Bytes& bytes : {testing::make_png(3, 2), testing::make_gif()}) {
    ResourceAccount account;
    const auto image = check_embedded_raster(bytes, account, 1 << 20, kSource, no_check());
    ASSERT_TRUE(image) << image.error().detail;
    EXPECT_EQ(*image->bytes, bytes);
    // The expected kind comes from the first byte of the data: 'G' opens a GIF, while a PNG starts
    // with 0x89.
    EXPECT_EQ(image->kind, bytes[0] == 'G' ? CheckedImageKind::Gif : CheckedImageKind::Png);
    // The account holds the estimate: 16 bytes a pixel plus the encoded length.
    ResourceAccount::Totals totals;
    // The totals are copied out while the lock is held and compared afterwards. For the 3 x 2 PNG
    // the expected sum is 3 * 2 * 16 = 96 bytes plus the length of the file.
    account.with_lock([&](ResourceAccount::State& s) { totals = s.totals; });
    EXPECT_EQ(totals.bytes, std::uint64_t{image->width} * image->height * 16 + bytes.size());
  }
}

TEST(EmbeddedRaster, RefusesOtherFormatsAndDamagedData) {
  Bytes truncated_gif = testing::make_gif();
  // The whole GIF has 35 bytes. Thirty keep the header, colour table, image descriptor and the LZW
  // code size but no pixel data, so the size can still be read and only the decode can fail.
  truncated_gif.resize(30);
  // The TIFF and AVIF strings are built with explicit lengths because they contain zero bytes, at
  // which a plain literal would end. The AVIF literal is split after \x1c since the following 'f'
  // is a hex digit and would be read as part of the escape.
  const Bytes cases[] = {
      testing::as_bytes("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0"),                     // BMP
      testing::as_bytes(std::string("II*\0\x08\0\0\0", 8)),                    // TIFF
      testing::as_bytes(std::string("\0\0\0\x1c" "ftypavif\0\0\0\0", 16)),     // AVIF
      testing::as_bytes("plain text"),
      testing::make_png(100, 100, 128, 10, 10),  // header 100 x 100, data of 10 x 10
      truncated_gif,
  };
  for (const Bytes& bytes : cases) {
    // A fresh account for each case keeps the charge of one image out of the next, and the 1 GiB
    // budget leaves damage as the only ground for refusal.
    ResourceAccount account;
    const auto image = check_embedded_raster(bytes, account, kGiB, kSource, no_check());
    ASSERT_FALSE(image);
    expect_error(image.error(), ErrorKind::DecodeFailed, kEmbeddedImageDamagedText);
  }
}

// The PNGs are made with header_only, so their image data is a single byte. A decode that reached
// it would report damage; the size error therefore shows that the header was judged first.
TEST(EmbeddedRaster, SizeLimitsComeBeforeAnyPixel) {
  struct Case {
    std::uint32_t width, height;
    std::uint64_t budget;
  };
  // 16384 x 16384 needs 16384 * 16384 * 16 bytes = 4 GiB against a budget of 512 MiB. The two
  // cases of 16385 have an unlimited budget, so the side length alone refuses them. 100 x 100
  // needs exactly 160,000 bytes for its pixels, and the encoded length on top takes it over the
  // budget.
  for (const Case c : {Case{16384, 16384, 536'870'912}, Case{16385, 1, ~0ull}, Case{1, 16385, ~0ull},
                       Case{100, 100, 160'000}}) {
    ResourceAccount account;
    const auto image =
        check_embedded_raster(testing::make_png(c.width, c.height, 0, 0, 0, true), account, c.budget, kSource, no_check());
    ASSERT_FALSE(image) << c.width << "x" << c.height;
    expect_error(image.error(), ErrorKind::LimitsExceeded, kEmbeddedImageSizeText);
  }
}

// The image is valid and well within the budget, so the refusal can come only from the job check,
// whose error must arrive unchanged.
TEST(EmbeddedRaster, TheFullDecodeAnswersToTheJobCheck) {
  ResourceAccount account;
  const auto image = check_embedded_raster(testing::make_png(2, 2), account, kGiB, kSource, [] {
    return core::Result<void>(std::unexpected(core::error_new(ErrorKind::Cancelled, "job", "x", "stopped")));
  });
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().detail, "stopped");
}

// ---- resource accounting ------------------------------------------------

TEST(ResourceAccount, SumsStayAndTheFirstRecordedErrorWins) {
  ResourceAccount account;
  ASSERT_TRUE(account_resources(account, 60, 1, 100, kSource));
  // 60 + 60 = 120 exceeds 100. The charge is added before the comparison and is not taken back on
  // refusal, which is why the totals below read 120 bytes and 2 instances.
  const auto over = account_resources(account, 60, 1, 100, kSource);
  ASSERT_FALSE(over);
  expect_error(over.error(), ErrorKind::LimitsExceeded, kRepetitionText);
  ResourceAccount::Totals totals;
  account.with_lock([&](ResourceAccount::State& s) { totals = s.totals; });
  EXPECT_EQ(totals.bytes, 120u);
  EXPECT_EQ(totals.instances, 2u);

  ResourceAccount instances;
  // The instance limit is inclusive: exactly the limit passes and one more fails. The byte budget
  // is at its maximum so that it cannot be the cause.
  EXPECT_TRUE(account_resources(instances, 0, kAccountInstanceLimit, ~0ull, kSource));
  EXPECT_FALSE(account_resources(instances, 0, 1, ~0ull, kSource));

  ResourceAccount recorded;
  record_first_error(recorded, core::error_new(ErrorKind::DecodeFailed, "a", kSource, "first"));
  record_first_error(recorded, core::error_new(ErrorKind::DecodeFailed, "a", kSource, "second"));
  // A charge of nothing still fails once an error is recorded. This is how an error noted inside a
  // callback, which has no error to return, reaches the caller later.
  const auto answered = account_resources(recorded, 0, 0, 100, kSource);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().detail, "first");
}

TEST(ResourceAccount, AnInterruptedUpdateMakesTheAccountUnusable) {
  ResourceAccount account;
  // The exception does not escape with_lock; the call reports failure instead. The state may be
  // half updated at that point, so the account answers each later charge with the accounting
  // error, even one that would fit.
  EXPECT_FALSE(account.with_lock([](ResourceAccount::State&) { throw std::runtime_error("interrupted"); }));
  const auto after = account_resources(account, 1, 1, 100, kSource);
  ASSERT_FALSE(after);
  expect_error(after.error(), ErrorKind::DecodeFailed, kAccountingFailedText);
  // An error recorded after the interruption does not replace the accounting failure.
  record_first_error(account, core::error_new(ErrorKind::DecodeFailed, "a", kSource, "late"));
  EXPECT_EQ(account_resources(account, 0, 0, 100, kSource).error().detail, kAccountingFailedText);
}

TEST(ResourceAccount, BuilderCallbacksRecordRefusalsAndAnswerCheckedImages) {
  ResourceAccount account;
  CheckedImageMap images;
  const Bytes png = testing::make_png(4, 3);
  CheckedImage checked;
  checked.bytes = std::make_shared<const Bytes>(png);
  checked.width = 4;
  checked.height = 3;
  // The map is keyed by the encoded file bytes. The lookup below therefore succeeds although the
  // URL names the type "image/whatever".
  images.emplace(png, checked);
  const SvgJobCheck check = no_check();
  const auto resolve = resolve_embedded_image_callback(account, images, check, kSource);
  const auto found = resolve(testing::data_url("image/whatever", png));
  ASSERT_TRUE(found);
  EXPECT_EQ(std::get<ImageBytes>(found->content), checked.bytes);  // shared, not copied
  EXPECT_EQ(found->width, 4);
  // A zero charge serves as a probe: it passes as long as no error is recorded, so the successful
  // lookup left none behind.
  EXPECT_TRUE(account_resources(account, 0, 0, 100, kSource));

  // The callback's own result is not looked at; what matters is the error it records in the
  // account. The GIF on the next line is missing from the map and is refused too, yet the external
  // image error stays because it came first.
  refuse_external_image_callback(account, kSource)("file:///etc/passwd");
  EXPECT_FALSE(resolve(testing::data_url("image/png", testing::make_gif())));
  const auto recorded = account_resources(account, 0, 0, 100, kSource);
  ASSERT_FALSE(recorded);
  expect_error(recorded.error(), ErrorKind::DecodeFailed, kExternalImageText);
}

// ---- the driver ---------------------------------------------------------

core::Result<Tree> open(std::string_view svg, std::uint64_t budget = kGiB, bool fonts_up_front = false,
                        SvgOpenStats* stats = nullptr, const SvgJobCheck& check = no_check()) {
  // The default job check is a temporary that lives until the full call expression ends, which
  // covers the whole open. A null stats pointer means the caller wants no counts.
  return open_svg_safely(testing::as_bytes(svg), kSource, budget, fonts_up_front, check, stats);
}

// The href is inserted unescaped between single quotes. Base64 data URLs fit, as their alphabet
// has no quote, ampersand or angle bracket.
std::string image_element(const std::string& href, std::string_view attribute = "href") {
  return "<image width='10' height='10' " + std::string(attribute) + "='" + href + "'/>";
}

// The rect sits inside all the groups, so the deepest element is one level below the innermost
// group.
std::string nested_groups(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "<g>";
  s += "<rect width='1' height='1'/>";
  for (int i = 0; i < levels; ++i) s += "</g>";
  return s;
}

TEST(SafetyDriver, BudgetsFollowTheCallersBudget) {
  // The values fit one node for each 2048 bytes, capped at a million: 536,870,912 / 2048 =
  // 262,144, while 4,000,000,000 / 2048 = 1,953,125 is cut to the cap. 2,047,999,999 falls one
  // byte short of a million nodes and rounds down to 999,999.
  EXPECT_EQ(svg_xml_node_limit(kGiB >> 1), 262'144u);
  EXPECT_EQ(svg_xml_node_limit(8'000'000'000ull >> 1), 1'000'000u);
  EXPECT_EQ(svg_xml_node_limit(2'047'999'999), 999'999u);
}

TEST(SafetyDriver, InputOfSixtyFourMebibytesPassesTheSizeStep) {
  // The byte after the size step is not UTF-8, so an input that passed the
  // size step fails the UTF-8 step instead.
  Bytes bytes(kSvgInputByteLimit, ' ');
  // Spaces are valid UTF-8, so the first bad byte is the last one, at index 67,108,864 - 1 =
  // 67,108,863, the number in the message below.
  bytes.back() = 0xff;
  auto opened = open_svg_safely(bytes, kSource, 8 * kGiB, false, no_check());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::DecodeFailed);
  EXPECT_EQ(opened.error().detail, std::string(kSvgReadPrefix) + "invalid utf-8 sequence of 1 bytes from index 67108863");
  // One byte over the limit. The 0xff is still in the input, so the change of error shows that the
  // size is judged before the encoding.
  bytes.push_back(' ');
  opened = open_svg_safely(bytes, kSource, 8 * kGiB, false, no_check());
  ASSERT_FALSE(opened);
  expect_error(opened.error(), ErrorKind::LimitsExceeded, kRepetitionText);
}

TEST(SafetyDriver, EmbeddedImagesAreCheckedBeforeTheBuild) {
  const std::string png = testing::data_url("image/png", testing::make_png(8, 8));
  const std::string bmp = "data:image/png;base64," + testing::base64(testing::as_bytes("BM\x3a\0\0\0\0\0\0"));
  const std::string inner_svg = testing::svg_text("<rect width='5' height='5'/>", "width='5' height='5'");
  const std::string svg_in_svg =
      testing::svg_text(image_element(testing::data_url("image/svg+xml", testing::as_bytes(inner_svg))),
                        "width='10' height='10'");
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::pair<ErrorKind, std::string>> error;
  };
  // The content decides, not the declared type: an SVG labelled image/png opens. A leading space
  // makes the reference external, and an image element of a foreign namespace has its href checked
  // as well. One SVG inside the document is accepted, but an SVG image that itself holds an SVG
  // image is not.
  const Case cases[] = {
      {"png", image_element(png), std::nullopt},
      {"xlink png", image_element(png, "xlink:href"), std::nullopt},
      {"space before data", image_element(" " + png), std::pair{ErrorKind::DecodeFailed, std::string(kExternalImageText)}},
      {"bmp named png", image_element(bmp), std::pair{ErrorKind::DecodeFailed, std::string(kEmbeddedImageDamagedText)}},
      {"foreign namespace", "<x:image xmlns:x='urn:x' href='data:;base64,Q'/>",
       std::pair{ErrorKind::DecodeFailed, std::string(kEmbeddedImageDamagedText)}},
      {"svg image", image_element(testing::data_url("image/png", testing::as_bytes(inner_svg))), std::nullopt},
      {"svg in svg in svg", image_element(testing::data_url("text/plain", testing::as_bytes(svg_in_svg))),
       std::pair{ErrorKind::DecodeFailed, std::string(kNestedSvgImageText)}},
  };
  for (const Case& c : cases) {
    const auto opened = open(testing::svg_text(c.body));
    if (!c.error) {
      EXPECT_TRUE(opened) << c.name << ": " << opened.error().detail;
      continue;
    }
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().kind, c.error->first) << c.name;
    EXPECT_EQ(opened.error().detail, c.error->second) << c.name;
  }
}

TEST(SafetyDriver, BothReferencesOfAnImageCountInTheTotal) {
  // Each 1000 x 1000 image is estimated at 16 MB; the checks get half of the
  // caller's 48 MB, so one fits and two do not.
  const std::string png = testing::data_url("image/png", testing::make_png(1000, 1000));
  const std::string one = "<image width='10' height='10' href='" + png + "'/>";
  // Both attributes carry the same bytes, and they are still charged twice: 32 MB of estimates
  // against the 24 MB available. Charging by distinct content would let this document through.
  const std::string both = "<image width='10' height='10' href='" + png + "' xlink:href='" + png + "'/>";
  EXPECT_TRUE(open(testing::svg_text(one), 48'000'000));
  const auto opened = open(testing::svg_text(both), 48'000'000);
  ASSERT_FALSE(opened);
  expect_error(opened.error(), ErrorKind::LimitsExceeded, kRepetitionText);
}

TEST(SafetyDriver, EmbeddedSvgGetsWhatTheDocumentLeavesOfTheDepthBudget) {
  const std::string deep = nested_groups(40);
  const auto doc = testing::parse_test_svg(testing::svg_text(deep));
  const auto summary = preflight_svg(doc, kSource, kGiB, kDocumentDepthBudget, no_check(), {});
  ASSERT_TRUE(summary);
  // The depth already used is measured by the preflight rather than written as a number, so the
  // test follows changes to the budget or to the wrapper element.
  const int left = static_cast<int>(kDocumentDepthBudget - summary->depth);
  ASSERT_GT(left, 2);
  // The image stands beside the 40 groups, not inside them. What is left for the embedded SVG thus
  // depends on the deepest point of the document, not on the depth at which the image occurs.
  const auto with_image = [&](int levels) {
    const std::string inner = testing::svg_text(nested_groups(levels), "width='5' height='5'");
    return testing::svg_text(deep + image_element(testing::data_url("image/svg+xml", testing::as_bytes(inner))));
  };
  // One level under and one over the remainder are tried; the exact boundary is left untested
  // because the embedded root and its rect add levels of their own.
  EXPECT_TRUE(open(with_image(left - 1)));
  const auto opened = open(with_image(left + 1));
  ASSERT_FALSE(opened);
  expect_error(opened.error(), ErrorKind::LimitsExceeded, kNestingDepthText);
}

TEST(SafetyDriver, SystemFontsAreLoadedOnlyForText) {
  struct Case {
    const char* name;
    std::string body;
    bool fonts_up_front;
    unsigned builds;
  };
  // Text without fonts up front costs a second build: the first finds that text is present and the
  // second has the fonts. With fonts up front one build is enough in both cases.
  const Case cases[] = {
      {"no text", "<rect width='5' height='5'/>", false, 1},
      {"no text, fonts up front", "<rect width='5' height='5'/>", true, 1},
      {"text", "<text x='1' y='20'>Hi</text>", false, 2},
      {"text, fonts up front", "<text x='1' y='20'>Hi</text>", true, 1},
  };
  for (const Case& c : cases) {
    SvgOpenStats stats;
    const auto opened = open(testing::svg_text(c.body), kGiB, c.fonts_up_front, &stats);
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().detail;
    EXPECT_EQ(stats.builds, c.builds) << c.name;
    // Shared fonts are expected for both text rows and for neither of the others. Asking for fonts
    // up front does not load them for a document without text.
    EXPECT_EQ(stats.shared_fonts, c.builds == 2 || (c.fonts_up_front && c.body.starts_with("<text"))) << c.name;
  }
}

TEST(SafetyDriver, TheJobCheckStopsTheChecks) {
  int calls = 0;
  const auto opened = open(testing::svg_text("<rect width='5' height='5'/>"), kGiB, false, nullptr, [&] {
    // Two calls pass and the third stops the open, so even a single rect must lead to at least
    // three checks. Both returns name core::Result<void> because the lambda's return type is
    // deduced and has to agree.
    if (++calls < 3) return core::Result<void>{};
    return core::Result<void>(std::unexpected(core::error_new(ErrorKind::Cancelled, "job", "x", "stopped")));
  });
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(opened.error().detail, "stopped");
}

// ---- traced SVG validation ----------------------------------------------

std::string traced(std::string_view width, std::string_view height, std::string_view view_box,
                   std::string_view body = "<path d='M0 0H10V10Z' fill='#123456'/>") {
  // The values go in verbatim, without escaping or trimming, so cases can pass stray spaces, signs
  // or an entity reference.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::string(width) + "\" height=\"" +
         std::string(height) + "\" viewBox=\"" + std::string(view_box) + "\">" + std::string(body) + "</svg>";
}

core::Result<void> validate(const std::string& svg, std::uint32_t width = 100, std::uint32_t height = 50,
                            SvgJobCheck check = no_check()) {
  TracedSvgRequest request;
  request.bytes = testing::as_bytes(svg);
  request.source = kSource;
  request.job_check = std::move(check);
  request.width = width;
  request.height = height;
  return validate_traced_svg(request);
}

TEST(TracedSvgValidation, SizeViewBoxAndPathsMustBeExactlyWhatWasWritten) {
  // The defaults describe the usual refusal, so a failing row names a kind and text only when
  // another step refuses it first.
  struct Case {
    std::string svg;
    std::uint32_t width, height;
    bool passes;
    ErrorKind kind = ErrorKind::ValidationFailed;
    std::string_view detail = kTracedSvgShapeText;
  };
  // Width and height are compared as whole numbers, so "+100" and "0100" equal 100, while "100.0",
  // a bare sign or a leading space is refused. The viewBox is stricter: commas or a trailing space
  // fail although they mean the same in SVG. The last row has the right size but no path.
  const Case cases[] = {
      {traced("100", "50", "0 0 100 50"), 100, 50, true},
      {traced("100", "50", "0 0 100 50"), 100, 51, false},
      {traced("+100", "50", "0 0 100 50"), 100, 50, true},
      {traced("0100", "50", "0 0 100 50"), 100, 50, true},
      {traced("100.0", "50", "0 0 100 50"), 100, 50, false},
      // A negative width is refused already by the checked open.
      {traced("-100", "50", "0 0 100 50"), 100, 50, false, ErrorKind::DecodeFailed,
       "Cannot parse SVG: the SVG has no valid size"},
      {traced("+", "50", "0 0 100 50"), 100, 50, false},
      {traced(" 100", "50", "0 0 100 50"), 100, 50, false},
      {traced("100", "50", "0 0 100 50 "), 100, 50, false},
      {traced("100", "50", "0,0,100,50"), 100, 50, false},
      {traced("100", "50", "0 0 100 50", "<g fill='red'/>"), 100, 50, false},
  };
  for (const Case& c : cases) {
    const auto result = validate(c.svg, c.width, c.height);
    if (c.passes) {
      EXPECT_TRUE(result) << c.svg << ": " << result.error().detail;
      continue;
    }
    ASSERT_FALSE(result) << c.svg;
    expect_error(result.error(), c.kind, c.detail);
  }
}

TEST(TracedSvgValidation, ReadersAndTheCheckedOpenSpeakForThemselves) {
  // A document type is fine for the checked open but not for a traced file.
  const auto doctype = validate("<!DOCTYPE svg [<!ENTITY w \"100\">]>" + traced("&w;", "50", "0 0 100 50"));
  // The entity would expand to the expected width of 100, so the refusal is due to the document
  // type and not to a wrong size. The message has to say where the reader stopped.
  ASSERT_FALSE(doctype);
  EXPECT_EQ(doctype.error().kind, ErrorKind::ValidationFailed);
  EXPECT_NE(doctype.error().detail.find("line 1"), std::string::npos) << doctype.error().detail;
  // Bytes that are not UTF-8 never get past the checked open.
  const auto binary = validate(traced("100", "50", "0 0 100 50", "<path d='M0 0H1V1Z'/><!-- \xff -->"));
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().kind, ErrorKind::DecodeFailed);
  EXPECT_TRUE(binary.error().detail.starts_with(kSvgReadPrefix));
}

TEST(TracedSvgValidation, EveryCheckRunsOnTheSvgWorker) {
  // Filled through a reference from the worker thread and read here without a lock. That relies on
  // validate returning only after its last check has run.
  std::vector<std::string> threads;
  const auto result = validate(traced("100", "50", "0 0 100 50"), 100, 50, [&] {
    char name[32] = {};
    // Linux thread names take at most 16 bytes with their terminator, so the buffer is large
    // enough.
    pthread_getname_np(pthread_self(), name, sizeof name);
    threads.emplace_back(name);
    return core::Result<void>{};
  });
  ASSERT_TRUE(result) << result.error().detail;
  ASSERT_FALSE(threads.empty());
  for (const std::string& name : threads) EXPECT_EQ(name, "svg-worker");
}

// ---- preview pixels -----------------------------------------------------

PreviewRenderRequest preview(std::string_view svg, std::uint32_t width, std::uint32_t height) {
  // The target equals the canvas, so the drawing may use all of it. on_strip and stop_requested
  // stay unset, and tests that need them add them afterwards.
  PreviewRenderRequest request;
  request.bytes = testing::as_bytes(svg);
  request.source = kSource;
  request.job_check = no_check();
  request.canvas_width = width;
  request.canvas_height = height;
  request.target_width = static_cast<float>(width);
  request.target_height = static_cast<float>(height);
  return request;
}

const std::uint8_t* pixel(const core::canvas::RgbaPixels& p, std::uint32_t x, std::uint32_t y) {
  // Rows follow each other without padding, four bytes a pixel. y is widened before the
  // multiplication so that the offset is not computed in 32 bits. Nothing checks the range: x and
  // y must lie inside the image, and the pointer is valid only as long as p keeps its bytes.
  return p.bytes.data() + (std::size_t{y} * p.width + x) * 4;
}

TEST(PreviewPixels, RendersInStripsOf128RowsScaledIntoTheTarget) {
  // A 30 x 20 document filling itself, drawn at ten times its size.
  const std::string svg = traced("30", "20", "0 0 30 20", "<path d='M0 0H30V20H0Z' fill='#3366cc'/>");
  PreviewRenderRequest request = preview(svg, 300, 200);
  std::vector<int> strips;
  request.on_strip = [&](int n) { strips.push_back(n); };
  const auto pixels = render_svg_preview_pixels(request);
  ASSERT_TRUE(pixels) << pixels.error().detail;
  // 200 rows make one strip of 128 and one of 72, and each reports a step of 1.
  EXPECT_EQ(strips, (std::vector<int>{1, 1}));
  ASSERT_EQ(pixels->bytes.size(), 300u * 200 * 4);
  // Rows 127 and 128 are the two sides of the seam between the strips; the other two points are
  // opposite corners of the canvas.
  for (const auto& [x, y] : {std::pair{0u, 0u}, {299u, 127u}, {150u, 128u}, {299u, 199u}}) {
    const std::uint8_t* p = pixel(*pixels, x, y);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0x33, 0x66, 0xcc, 255})) << x << "," << y;
  }

  // The same into the left half: the right half stays zero.
  request = preview(svg, 300, 200);
  // Column 149 is now the last one inside the target and column 150 the first outside it, which is
  // where the two checks below meet.
  request.target_width = 150;
  const auto half = render_svg_preview_pixels(request);
  ASSERT_TRUE(half);
  EXPECT_EQ(pixel(*half, 149, 100)[3], 255);
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 150; x < 300; ++x) ASSERT_EQ(pixel(*half, x, y)[3], 0) << x << "," << y;
  }
}

TEST(PreviewPixels, EachStripStartsTransparent) {
  // Only the first of three strips is painted: a strip drawn after it shows
  // nothing of it.
  const std::string svg = traced("40", "300", "0 0 40 300", "<path d='M0 0H40V100H0Z' fill='#3366cc'/>");
  // The strips cover rows 0 to 127, 128 to 255 and 256 to 299. Paint left over from the first
  // would show again from row 128 on.
  const auto pixels = render_svg_preview_pixels(preview(svg, 40, 300));
  ASSERT_TRUE(pixels) << pixels.error().detail;
  EXPECT_EQ(pixel(*pixels, 39, 99)[3], 255);
  for (std::uint32_t y = 100; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) ASSERT_EQ(pixel(*pixels, x, y)[3], 0) << x << "," << y;
  }
}

TEST(PreviewPixels, PartialAlphaIsUnpremultiplied) {
  // Grey 128 at alpha 128 is stored premultiplied as 64 and handed out as 128.
  const auto pixels = render_svg_preview_pixels(
      preview(traced("4", "4", "0 0 4 4", "<path d='M0 0H4V4H0Z' fill='#808080' fill-opacity='0.502'/>"), 4, 4));
  ASSERT_TRUE(pixels) << pixels.error().detail;
  const std::uint8_t* p = pixel(*pixels, 1, 1);
  EXPECT_EQ(p[3], 128);
  // One step of tolerance is needed because the 8-bit round trip loses precision: 128 * 128 / 255
  // is about 64.25 and is stored as 64, and 64 * 255 / 128 gives 127.5.
  EXPECT_NEAR(p[0], 128, 1);
}

TEST(PreviewPixels, StopFlagAndBadCanvasesEndThePreview) {
  const std::string svg = traced("30", "20", "0 0 30 20");
  PreviewRenderRequest request = preview(svg, 300, 200);
  int strips = 0;
  std::atomic<bool> stop = false;
  request.stop_requested = [&] { return stop.load(); };
  request.on_strip = [&](int) {
    ++strips;
    // Set during the report of the first strip. The canvas needs two, so the count of 1 below
    // shows that the flag is consulted before the second is reported.
    stop = true;
  };
  auto result = render_svg_preview_pixels(request);
  ASSERT_FALSE(result);
  expect_error(result.error(), ErrorKind::Cancelled, kPreviewCancelledText);
  EXPECT_EQ(strips, 1);

  // Empty canvases share the error of oversized ones. 536,870,912 pixels of four bytes make 2^31
  // bytes, one more than a signed 32-bit integer can hold.
  for (const auto& [w, h] : {std::pair{0u, 10u}, {10u, 0u}, {536'870'912u, 1u}}) {
    result = render_svg_preview_pixels(preview(svg, w, h));
    ASSERT_FALSE(result);
    expect_error(result.error(), ErrorKind::LimitsExceeded, kPreviewAllocationText);
  }
}

TEST(PreviewPixels, OnlyWhatTheTracerWritesIsPainted) {
  const std::string cases[] = {
      "<mask id='m'><rect width='5' height='5' fill='white'/></mask><path d='M0 0H9V9Z' mask='url(#m)'/>",
      "<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient><path d='M0 0H9V9Z' fill='url(#g)'/>",
      "<clipPath id='c'><rect width='5' height='5'/></clipPath><path d='M0 0H9V9Z' clip-path='url(#c)'/>",
  };
  // Each body contains an ordinary path besides the feature, and the render must fail as a whole
  // rather than return a picture without the mask, gradient or clip. Only the common start of the
  // message is compared.
  for (const std::string& body : cases) {
    const auto result = render_svg_preview_pixels(preview(traced("10", "10", "0 0 10 10", body), 10, 10));
    ASSERT_FALSE(result) << body;
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailed);
    EXPECT_TRUE(result.error().detail.starts_with("Cannot paint SVG: the preview does not draw")) << result.error().detail;
  }
}

}  // namespace
}  // namespace quorvanta::vector::svg
