// The bounded reader of text clippings: binary trailers and objects, budgets,
// cycles, the XML form's structure and texts, and base64.
#include "core/plist/clipping_plist.h"

#include <gtest/gtest.h>

#include "tests/pages-codec/package/plist_bytes.h"

namespace quorvanta::core {
namespace {

using pages_codec::testing::be_bytes;
using pages_codec::testing::bplist;
using pages_codec::testing::bytes;
using Value = ClipPlistValue;

// The reader gets its bytes in memory. This path is there to be found again in the errors.
const std::filesystem::path kPath = "/in/note.textClipping";

// An ASCII string object.
std::string ascii(const std::string& text) {
  // The high half of the marker byte, 5, means ASCII and the low half is the length, up to 14.
  // "UTI-Data" has 8 characters, giving 0x58. A low half of 15 says that an integer object with
  // the length follows, and 0x10 announces one byte: 22 characters give 5F 10 16. Texts over 255
  // bytes do not fit this helper.
  if (text.size() < 15) return static_cast<char>(0x50 + text.size()) + text;
  return bytes({0x5F, 0x10, static_cast<int>(text.size())}) + text;
}

// A data object of any length (a 4-byte length from 15 bytes on).
std::string data(const std::string& payload) {
  // Same scheme with 4 for data. 0x12 announces a 4-byte big-endian length, wide enough for the
  // payloads of nearly 16 MiB in the budget test.
  if (payload.size() < 15) return static_cast<char>(0x40 + payload.size()) + payload;
  return bytes({0x4F, 0x12}) + be_bytes(payload.size(), 4) + payload;
}

// Root {"UTI-Data": {"public.utf8-plain-text": <object 4>}} followed by
// `more` objects from index 5.
std::string clipping_with(const std::string& flavour_value, const std::vector<std::string>& more = {}) {
  // 0xD1 is a dictionary of one pair, followed by the index of its key and then of its value. The
  // root is object 0 and points to 1 and 2, the inner dictionary is 2 and points to 3 and 4. The
  // order of this list is therefore part of the data.
  std::vector<std::string> objects = {bytes({0xD1, 1, 2}), ascii("UTI-Data"), bytes({0xD1, 3, 4}),
                                      ascii("public.utf8-plain-text"), flavour_value};
  objects.insert(objects.end(), more.begin(), more.end());
  return bplist(objects);
}

std::string xml_plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
         body + "\n</plist>\n";
}

std::string xml_clipping(const std::string& flavour_value) {
  return xml_plist("<dict>\n  <key>UTI-Data</key>\n  <dict>\n    <key>public.utf8-plain-text</key>\n    " +
                   flavour_value + "\n  </dict>\n</dict>");
}

// The flavour value of a clipping built by the helpers above.
Result<Value> flavour(std::string_view input) {
  // Read errors pass through to the caller. A missing UTI-Data gives an empty Value instead, and
  // front() needs a dictionary with at least one flavour.
  const std::optional<Value> uti = QV_TRY(read_clipping_uti_data(input, kPath));
  if (!uti) return Value{};
  return uti->get<Value::Dictionary>()->front().value;
}

// Text and data are different kinds of value, so comparing with text() or bin() also checks which
// kind the reader produced.
Value text(std::string s) { return Value{std::move(s)}; }
Value bin(std::string s) { return Value{Value::Data{std::move(s)}}; }

// Replaces `width` bytes at `from_end` bytes before the end.
std::string patched(std::string input, std::size_t from_end, std::size_t width, std::uint64_t value) {
  // The length stays the same, so the other offsets in the file remain valid and just the patched
  // field is wrong.
  input.replace(input.size() - from_end, width, be_bytes(value, width));
  return input;
}

TEST(ClippingPlist, ReadsTheUtiDataOfBothForms) {
  EXPECT_EQ(flavour(clipping_with(data("hi"))), bin("hi"));
  EXPECT_EQ(flavour(xml_clipping("<data>aGk=</data>")), bin("hi"));
  // White space inside a string is content and is kept, unlike the white space between elements.
  EXPECT_EQ(flavour(xml_clipping("<string> a </string>")), text(" a "));
  EXPECT_EQ(flavour(xml_clipping("<string>a&amp;b</string>")), text("a&b"));
  // The comment vanishes, &#x41; becomes "A" and the CDATA part is taken literally, so the pieces
  // join to "abA<c>".
  EXPECT_EQ(flavour(xml_clipping("<string>a<!-- note -->b&#x41;<![CDATA[<c>]]></string>")), text("abA<c>"));
  // Values that are neither text, data nor containers become empty Values but keep their place in
  // the array. An empty string element is still text.
  EXPECT_EQ(flavour(xml_clipping("<array><integer>7</integer><true/><string/></array>")),
            (Value{Value::Array{Value{}, Value{}, text("")}}));
  // No DOCTYPE, any number of byte order marks, white space after the end.
  EXPECT_EQ(flavour("\xEF\xBB\xBF\xEF\xBB\xBF<plist><dict><key>UTI-Data</key><dict><key>k</key><string>v</string>"
                    "</dict></dict></plist>\n\n"),
            text("v"));
}

TEST(ClippingPlist, ARootWithoutUtiDataGivesNothing) {
  const auto binary = read_clipping_uti_data(bplist({bytes({0xD1, 1, 2}), ascii("other"), data("x")}), kPath);
  ASSERT_TRUE(binary) << binary.error().detail;
  // Success without a value: a clipping that lacks the key is not a fault, in either form.
  EXPECT_FALSE(*binary);
  const auto xml = read_clipping_uti_data(xml_plist("<dict><key>other</key><data>QQ==</data></dict>"), kPath);
  ASSERT_TRUE(xml) << xml.error().detail;
  EXPECT_FALSE(*xml);
}

TEST(ClippingPlist, SharedObjectsAreReadTwiceCyclesRefused) {
  // Object 5 is referenced twice by one array, which is legal and is read both times. In the next
  // case object 4 is an array holding itself, so only a reference back to an object still being
  // read counts as a cycle.
  EXPECT_EQ(flavour(clipping_with(bytes({0xA2, 5, 5}), {ascii("ab")})), (Value{Value::Array{text("ab"), text("ab")}}));
  EXPECT_EQ(flavour(clipping_with(bytes({0xA1, 4}))).error().detail, "cyclic property list");
}

TEST(ClippingPlist, Utf16StringsAndTheirByteCharge) {
  // FF FE first: little-endian.
  EXPECT_EQ(flavour(clipping_with(bytes({0x63, 0xFF, 0xFE, 'h', 0, 'i', 0}))), text("hi"));
  // Without a byte order mark the units are big-endian. The low half of the marker counts 16-bit
  // units, 2 here, and 3 above because the mark is one of them.
  EXPECT_EQ(flavour(clipping_with(bytes({0x62, 0, 'h', 0, 'i'}))), text("hi"));
  // A 2-unit string charges 6 bytes: with the 30 bytes of the two keys and
  // a payload of 16 MiB - 36 bytes it fits, with one a byte larger it does
  // not.
  const std::string two_units = bytes({0x62, 0, 'h', 0, 'i'});
  // The charge is three bytes a unit, the most one unit can need in UTF-8, and not the 2 bytes
  // that "hi" takes. The string comes after the payload, so it is the string's charge that crosses
  // the limit.
  const auto make = [&](std::size_t payload) {
    return clipping_with(bytes({0xA2, 5, 6}), {data(std::string(payload, 'x')), two_units});
  };
  EXPECT_TRUE(flavour(make(kClipPlistByteBudget - 36)));
  EXPECT_EQ(flavour(make(kClipPlistByteBudget - 35)).error().detail, "property list allocation bound exceeded");
}

TEST(ClippingPlist, BinaryFaults) {
  const std::string good = clipping_with(data("hi"));
  // A binary list ends with one offset per object and a 32-byte trailer, so this is where the
  // table starts. An object offset must lie before it.
  const std::size_t table = good.size() - 32 - 5;  // five one-byte offsets
  struct Case {
    std::string name;
    std::string input;
    std::string detail;
  };
  const std::string trailer = "invalid binary property list trailer or offset table";
  // Patched positions count back from the end of the trailer: 26 is the offset size, 24 the object
  // count, 16 the index of the root, 8 the table start, and 32 + 5 the first table entry. With
  // five objects the highest valid root index is 4, so 5 fails. In "depth 5" the root is level 1,
  // the UTI-Data dictionary 2, the arrays 3 and 4, and the string 5.
  const std::vector<Case> cases = {
      {"8 bytes", "bplist00", trailer},
      {"31 bytes", "bplist00" + std::string(23, '\0'), trailer},
      {"object count 0", patched(good, 24, 8, 0), trailer},
      {"object count 100001", patched(good, 24, 8, 100001), trailer},
      {"top index equal to the count", patched(good, 16, 8, 5), trailer},
      {"offset size 0", patched(good, 26, 1, 0), trailer},
      {"offset size 9", patched(good, 26, 1, 9), trailer},
      {"table start 7", patched(good, 8, 8, 7), trailer},
      {"an offset equal to the table start", patched(good, 32 + 5, 1, table), trailer},
      {"marker 0x14", clipping_with(bytes({0x4F, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'x'})),
       "invalid extended object length"},
      {"payload past the object area", clipping_with(bytes({0x45, 'x'})), "property list length outside object area"},
      {"reference outside the table", clipping_with(bytes({0xA1, 9})), "object reference outside table"},
      {"non-ASCII string", clipping_with(bytes({0x51, 0xC3})), "invalid ASCII string"},
      {"unpaired surrogate", clipping_with(bytes({0x61, 0xD8, 0x00})), "invalid UTF-16 text"},
      {"integer root key",
       bplist({bytes({0xD2, 1, 2, 3, 4}), bytes({0x10, 5}), ascii("UTI-Data"), data("x"), bytes({0xD0})}),
       "dictionary key must be a string"},
      {"two UTI-Data keys", bplist({bytes({0xD2, 1, 1, 2, 2}), ascii("UTI-Data"), bytes({0xD0})}),
       "duplicate UTI-Data dictionary"},
      {"root not a dictionary", bplist({bytes({0xA0})}), "expected property list dictionary"},
      {"depth 5", clipping_with(bytes({0xA1, 5}), {bytes({0xA1, 6}), ascii("x")}),
       "property list nesting or allocation bound exceeded"},
  };
  // Besides the detail, each fault must carry the same kind and operation and the caller's path.
  for (const Case& c : cases) {
    const auto result = read_clipping_uti_data(c.input, kPath);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().detail, c.detail) << c.name;
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailed) << c.name;
    EXPECT_EQ(result.error().operation, "convert document") << c.name;
    EXPECT_EQ(result.error().path, kPath) << c.name;
  }
  // Fewer than 8 bytes are read as XML.
  EXPECT_EQ(read_clipping_uti_data("bplist", kPath).error().detail, "missing XML plist root");
}

TEST(ClippingPlist, XmlFaults) {
  struct Case {
    std::string name;
    std::string input;
    std::string detail;
  };
  // Depth counts as in the binary form: root dictionary 1, UTI-Data dictionary 2, two arrays 3 and
  // 4, string 5.
  const std::string nesting = "property list nesting or allocation bound exceeded";
  // The detail depends on where parsing stops: before a usable plist element, inside the value,
  // between the value and the closing tag, or after it. White space after the end is accepted by
  // an earlier test, but a comment there is refused.
  const std::vector<Case> cases = {
      {"odd dictionary", xml_plist("<dict><key>UTI-Data</key></dict>"), "malformed XML property list"},
      {"key not a string", xml_plist("<dict><data/><dict/></dict>"), "malformed XML property list"},
      {"undeclared entity", xml_clipping("<string>a&nbsp;b</string>"), "malformed XML property list"},
      {"undeclared entity without DOCTYPE", "<plist><dict><key>&x;</key><dict/></dict></plist>",
       "malformed XML property list"},
      {"stray ampersand", xml_clipping("<string>a & b</string>"), "malformed XML property list"},
      {"markup in a string", xml_clipping("<string>a<b/></string>"), "malformed XML property list"},
      {"text in a dictionary", xml_plist("<dict>words</dict>"), "malformed XML property list"},
      {"comment after the end", xml_plist("<dict/>") + "<!-- end -->", "trailing XML property list content"},
      {"element after the end", xml_plist("<dict/>") + "<x/>", "trailing XML property list content"},
      {"empty internal subset", "<!DOCTYPE plist []><plist><dict/></plist>", "missing XML plist root"},
      {"empty plist", "<plist/>", "missing XML plist root"},
      {"other root", "<dict/>", "missing XML plist root"},
      {"instruction before the root", "<?x y?><plist><dict/></plist>", "missing XML plist root"},
      {"empty input", "", "missing XML plist root"},
      {"two values", "<plist><dict/><dict/></plist>", "invalid XML plist end"},
      {"root not a dictionary", "<plist><array/></plist>", "property list root must be a dictionary"},
      {"two UTI-Data keys", xml_plist("<dict><key>UTI-Data</key><dict/><key>UTI-Data</key><dict/></dict>"),
       "duplicate UTI-Data dictionary"},
      {"not UTF-8", "<plist>\xFF</plist>", "invalid XML UTF-8"},
      {"bad base64", xml_clipping("<data>QU=D</data>"), "malformed XML property list"},
      {"depth 5", xml_clipping("<array><array><string>x</string></array></array>"), nesting},
  };
  for (const Case& c : cases) {
    const auto result = read_clipping_uti_data(c.input, kPath);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().detail, c.detail) << c.name;
    EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailed) << c.name;
  }
  // Depth 4 is the deepest accepted.
  EXPECT_EQ(flavour(xml_clipping("<array><string>x</string></array>")), (Value{Value::Array{text("x")}}));
}

TEST(ClippingPlist, XmlReadsEveryValueBinaryOnlyUtiData) {
  // Five deep under another root key.
  const auto xml = read_clipping_uti_data(
      xml_plist("<dict><key>deep</key><array><array><array><array><string/></array></array></array></array>"
                "<key>UTI-Data</key><dict/></dict>"),
      kPath);
  // The XML reader parses the whole document, so nesting under an unrelated key is enough to
  // refuse it.
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().detail, "property list nesting or allocation bound exceeded");
  const auto binary = read_clipping_uti_data(
      bplist({bytes({0xD2, 1, 2, 3, 4}), ascii("deep"), ascii("UTI-Data"), bytes({0xA1, 5}), bytes({0xD0}),
              bytes({0xA1, 6}), bytes({0xA1, 7}), bytes({0xA1, 8}), ascii("x")}),
      kPath);
  // The same kind of nesting hangs under "deep" through objects 3, 5, 6, 7 and 8. The binary
  // reader follows only the reference of UTI-Data, to object 4, and never walks that chain.
  ASSERT_TRUE(binary) << binary.error().detail;
  // An empty UTI-Data dictionary is a value, not the empty result given when the key is missing.
  EXPECT_EQ(*binary, (Value{Value::Dictionary{}}));
}

TEST(ClippingPlist, Base64) {
  EXPECT_EQ(clip_plist_decode_base64("QUJD"), "ABC");
  EXPECT_EQ(clip_plist_decode_base64("QQ==\n"), "A");
  // Spaces, tabs and line breaks are skipped even inside a group of four: QUJD gives "ABC" and
  // QUI= gives "AB".
  EXPECT_EQ(clip_plist_decode_base64(" QU\tJD\r\nQUI="), "ABCAB");
  // Empty input decodes to an empty string, which differs from the missing result for bad input.
  EXPECT_EQ(clip_plist_decode_base64(""), "");
  // In turn: a character after padding, an incomplete group of three, a group whose single
  // character carries 6 bits and so no full byte, more data after a padded group, a vertical tab,
  // which is not among the skipped white space, and a character outside the alphabet.
  for (const char* bad : {"QU=D", "QUJ", "Q===", "QQ==QUJD", "QU\vJD", "QU*D"}) {
    EXPECT_FALSE(clip_plist_decode_base64(bad)) << bad;
  }
}

TEST(ClippingPlist, Utf16Text) {
  // The explicit length is needed because the literal contains a zero byte, which would otherwise
  // end the string early. The byte order mark is not part of the result.
  EXPECT_EQ(decode_utf16_text(std::string("\xFE\xFF\0h", 4), kPath), "h");
  // A surrogate pair joins to one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes
  // in UTF-8. The last case is a low surrogate alone and is refused.
  EXPECT_EQ(decode_utf16_text(std::string("\xD8\x3D\xDE\x00", 4), kPath), "\xF0\x9F\x98\x80");
  EXPECT_EQ(decode_utf16_text("abc", kPath).error().detail, "odd UTF-16 byte length");
  EXPECT_EQ(decode_utf16_text(std::string("\xDE\x00", 2), kPath).error().detail, "invalid UTF-16 text");
}

}  // namespace
}  // namespace quorvanta::core
