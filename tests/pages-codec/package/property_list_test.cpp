// Property lists: the binary and XML readers with their bounds, the binary
// writer's object sharing and sizes, the debug form and setting keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "pages-codec/package/property_list.h"
#include "tests/pages-codec/package/plist_bytes.h"

namespace quorvanta::pages_codec {
namespace {

using testing::be_bytes;
using testing::bplist;
using testing::bytes;

// Tests the property list parser on binary and XML input, the binary writer, key setting and the
// debug form. Raw inputs come from the builders here and in the shared header, and results are
// compared as whole values or as error texts. An input that should fail but parses gives text
// starting with "parsed: ", so the mismatch shows what was read. The limits on depth and on the
// number of values are tested from both sides, which ties the refusal table to the later tests
// that accept slightly smaller inputs.
std::string parse_error(std::string_view input) {
  auto value = iwork_parse_plist(input);
  if (value) return "parsed: " + core::plist_debug_form(*value);
  return iwork_error_message(value.error());
}

// A failed parse is recorded but does not end the test; the default value returned lets the
// caller's comparison run and fail as well.
PlistValue parse_ok(std::string_view input) {
  auto value = iwork_parse_plist(input);
  EXPECT_TRUE(value.has_value()) << iwork_error_message(value.error());
  return value ? *value : PlistValue{};
}

// The body begins right after the plist tag, so a test controls each character between the two
// tags.
std::string xml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(body) +
         "</plist>";
}

// `depth` arrays nested inside one another around an integer, in either form.
std::string nested_xml(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "<array>";
  body += "<integer>1</integer>";
  for (int i = 0; i < depth; ++i) body += "</array>";
  return xml(body);
}

std::string nested_binary(int depth) {
  std::vector<std::string> objects;
  // 0xA1 is an array with one reference, here to the next object. Depth 2 gives A1 01, A1 02 and
  // then the integer 10 01.
  for (int i = 0; i < depth; ++i) objects.push_back(bytes({0xA1, i + 1}));
  objects.push_back(bytes({0x10, 1}));
  return bplist(objects);
}

// An array of `outer` references to one array of `inner` references to one integer.
std::string shared_expansion(std::size_t outer, std::size_t inner) {
  const auto array_of = [](std::size_t count, std::uint64_t target) {
    // 0xAF is an array whose length follows as an integer object, and 0x11 announces a two-byte
    // one. References are one byte wide, which suffices for three objects.
    std::string object = bytes({0xAF, 0x11}) + be_bytes(count, 2);
    for (std::size_t i = 0; i < count; ++i) object += be_bytes(target, 1);
    return object;
  };
  return bplist({array_of(outer, 1), array_of(inner, 2), bytes({0x10, 7})});
}

TEST(PropertyListCodec, RefusesDamagedInputWithItsText) {
  // The header's 8 bytes and an object of 25 put the table at 33, which is 0x21.
  std::string trailer_in_reach = bplist({bytes({0x08}) + std::string(24, '\0')});
  // The only offset points at the last byte, the table offset's low byte (0x21).
  trailer_in_reach[8 + 25] = static_cast<char>(trailer_in_reach.size() - 1);
  // As a marker, 0x21 is a real with two bytes of data. None are left after the last byte, so the
  // text is "truncated", while the same marker with its two bytes present gives "2-byte real". The
  // check guards this layout against changes in the builder.
  ASSERT_EQ(trailer_in_reach.back(), '\x21');

  const struct {
    // Some inputs sit just past a limit. The first has 39 bytes, one less than the header and
    // trailer need. The second sets byte 16, the trailer's offset size, to zero: 8 for the header,
    // 1 for the object, 1 for the table and 6 unused. The array A1 00 refers to itself, and the
    // depth limit is what stops it. The integer 9223372036854775808 is one above the largest
    // signed 64-bit value.
    std::string input;
    // The expansion case needs 1 + 1024 * (1 + 1023) = 1,048,577 reads, though its bytes are few.
    // Without a budget, small inputs with shared references could grow to enormous values.
    std::string text;
  } cases[] = {
      {"bplist00" + std::string(31, '\0'), "binary property list is truncated"},
      {bplist({bytes({0x08})}, 1, 1).replace(8 + 1 + 1 + 6, 1, 1, '\0'),
       "binary property list: offset size 0, reference size 1"},
      {"bplist01" + std::string(32, '\0'),
       "not a property list: neither a bplist00 header nor XML"},
      {" <plist><true/></plist>", "not a property list: neither a bplist00 header nor XML"},
      {bplist({bytes({0x14}) + std::string(16, '\0')}),
       "binary property list: 16-byte integer is wider than this codec reads"},
      {bplist({bytes({0x21, 0, 0})}), "binary property list: 2-byte real"},
      {trailer_in_reach, "binary property list is truncated"},
      {bplist({bytes({0x00})}), "binary property list: singleton marker 0x00"},
      {bplist({bytes({0x80, 1})}),
       "binary property list: marker 0x8 is a type this codec has not seen"},
      {bplist({bytes({0xD1, 1, 2}), bytes({0x10, 7}), bytes({0x09})}),
       "binary property list: dictionary key is Integer(7)"},
      {bplist({bytes({0xA1, 5})}), "binary property list: no object 5"},
      {bplist({bytes({0xA1, 0})}), "binary property list nests too deeply"},
      {bplist({bytes({0x5F, 0x20})}), "binary property list: extended length is not an integer"},
      {bplist({bytes({0x5F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0})}),
       "binary property list: length overflows"},
      {bplist({bytes({0x61, 0xDC, 0x00})}), "binary property list: UTF-16 string is not valid"},
      {bplist({bytes({0x51, 0xFF})}), "binary property list: ASCII string is not UTF-8"},
      {xml("<dict><key>a</key><integer>12.0</integer></dict>"), "XML property list: bad <integer>"},
      {xml("<integer>9223372036854775808</integer>"), "XML property list: bad <integer>"},
      {xml("<real>1.0.0</real>"), "XML property list: bad <real>"},
      {xml("<date>2020-01-01T00:00:00Z</date>"),
       "XML property list: <date> is a type this codec has not seen"},
      {xml("<true></true>"), "XML property list: <true> is a type this codec has not seen"},
      {xml("<array></dict ></array>"),
       "XML property list: </dict> is a type this codec has not seen"},
      {"<plist>  \n\t ", "XML property list: expected a tag"},
      {"<plist><string>abc", "XML property list: no </string>"},
      {"<plist><string", "XML property list: unterminated tag"},
      {xml("<data>QU*D</data>"), "XML property list: <data> is not base64"},
      {xml("<dict><integer>1</integer><true/></dict>"),
       "XML property list: dictionary key is not a <key>"},
      {"<plist>\xC3(", "XML property list is not UTF-8"},
      {nested_xml(33), "XML property list nests too deeply"},
      {nested_binary(33), "binary property list nests too deeply"},
      {shared_expansion(1024, 1023), "binary property list expands to too many values"},
  };
  // The expected text is printed too, so a failure names its row, and the remaining rows still
  // run.
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.input), c.text) << c.text;
}

// The marker's low four bits give the width of a number as a power of two: 0x12 is an integer of 4
// bytes and 0x23 a real of 8.
TEST(PropertyListCodec, ReadsBinaryScalarsAtEveryWidth) {
  const struct {
    // Integers of 1, 2 and 4 bytes are unsigned, but 8 bytes are signed, so eight FF bytes mean
    // -1. The date's bits are the double 2^29, or 536870912. D83D DE00 is a surrogate pair and
    // counts as two units in the marker 0x62. In 5F 10 02 the length is spelled out although it
    // would fit the marker, and this must be read too.
    std::string object;
    PlistValue value;
  } cases[] = {
      {bytes({0x10, 0xFF}), PlistValue::integer(255)},
      {bytes({0x11, 0xFF, 0xFF}), PlistValue::integer(65535)},
      {bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF}), PlistValue::integer(4294967295)},
      {bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), PlistValue::integer(-1)},
      {bytes({0x22, 0x3F, 0xC0, 0, 0}), PlistValue::real(1.5)},
      {bytes({0x23, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}),
       PlistValue::real(std::numbers::pi)},
      {bytes({0x33, 0x41, 0xC0, 0, 0, 0, 0, 0, 0}), PlistValue::date(536870912.0)},
      {bytes({0x62, 0xD8, 0x3D, 0xDE, 0x00}), PlistValue::string("\xF0\x9F\x98\x80")},
      {bytes({0x5F, 0x10, 0x02, 'h', 'i'}), PlistValue::string("hi")},
      {bytes({0x43, 1, 2, 3}), PlistValue::data(bytes({1, 2, 3}))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_ok(bplist({c.object})), c.value) << core::plist_debug_form(c.value);
  }
}

TEST(PropertyListCodec, CountsEverySharedReadAgainstTheBudget) {
  const PlistValue value = parse_ok(shared_expansion(1024, 1022));  // 1,047,553 reads
  ASSERT_EQ(value.get<PlistValue::Array>()->size(), 1024u);
  // The inner array is stored once but appears in full under each reference, so sharing in the
  // file does not shorten the value.
  EXPECT_EQ(value.get<PlistValue::Array>()->back().get<PlistValue::Array>()->size(), 1022u);
}

TEST(PropertyListCodec, ReadsThirtyTwoLevelsInBothForms) {
  // One level more is refused in the table above, so 32 is the exact limit for both forms.
  for (const std::string& input : {nested_xml(32), nested_binary(32)}) {
    const PlistValue* inner = nullptr;
    const PlistValue value = parse_ok(input);
    inner = &value;
    // Goes down one array per step; after 32 steps only the integer is left.
    for (int i = 0; i < 32; ++i) inner = &inner->get<PlistValue::Array>()->front();
    EXPECT_EQ(*inner, PlistValue::integer(1));
  }
}

TEST(PropertyListCodec, ReadsXmlAsWrittenByItsScan) {
  // The key "a" occurs twice on purpose, and the values include spaces around a number, a plus
  // sign, a real without a leading digit, a space before "/>", and base64 with a space, too much
  // padding or none.
  const PlistValue value = parse_ok(xml(R"(
    <dict>
      <key>a</key><integer> 12 </integer>
      <key>plus</key><integer>+7</integer>
      <key>amp</key><string>a &amp;lt; b</string>
      <key>ref</key><string>&#65;</string>
      <key>markup</key><string>x<b>y</b></string>
      <key>d1</key><data>QUJD</data>
      <key>d2</key><data>QU JD==</data>
      <key>d3</key><data>QUJ</data>
      <key>r</key><real>.5</real>
      <key>big</key><real>-INFINITY</real>
      <key>t</key><true />
      <key>f</key><false/>
      <key>e</key><string/>
      <key>a</key><array/>
      <key>n</key><dict/>
    </dict>)"));
  // Entities are replaced once, so "&amp;lt;" gives "&lt;" and not "<". Numeric references and
  // markup inside a string stay as written. "QUJ" without padding gives the two bytes "AB". Both
  // "a" entries remain, each in its place.
  const PlistValue expected = PlistValue::dictionary({
      {"a", PlistValue::integer(12)},
      {"plus", PlistValue::integer(7)},
      {"amp", PlistValue::string("a &lt; b")},
      {"ref", PlistValue::string("&#65;")},
      {"markup", PlistValue::string("x<b>y</b>")},
      {"d1", PlistValue::data("ABC")},
      {"d2", PlistValue::data("ABC")},
      {"d3", PlistValue::data("AB")},
      {"r", PlistValue::real(0.5)},
      {"big", PlistValue::real(-std::numeric_limits<double>::infinity())},
      {"t", PlistValue::boolean(true)},
      {"f", PlistValue::boolean(false)},
      {"e", PlistValue::string("")},
      {"a", PlistValue::array()},
      {"n", PlistValue::dictionary()},
  });
  EXPECT_EQ(value, expected);
  // The smallest 64-bit integer has no positive counterpart, so its digits cannot be read first
  // and negated afterwards. The input also lacks </plist>, which the parser accepts.
  EXPECT_EQ(parse_ok("<plist><integer>-9223372036854775808</integer>"),
            PlistValue::integer(std::numeric_limits<std::int64_t>::min()));
}

TEST(PropertyListCodec, WrittenListsReadBackEqual) {
  // The lengths go through different widths: 300 characters need a two-byte length and 70000 bytes
  // a four-byte one. 200 must not come back negative from a single byte. "ascii" is a key twice
  // and also a string value, so shared string objects must still be read back in each place.
  const PlistValue value = PlistValue::dictionary({
      {"bool", PlistValue::boolean(true)},
      {"small", PlistValue::integer(200)},
      {"wide", PlistValue::integer(std::numeric_limits<std::int64_t>::max())},
      {"negative", PlistValue::integer(-5)},
      {"real", PlistValue::real(-0.125)},
      {"date", PlistValue::date(700000000.5)},
      {"ascii", PlistValue::string(std::string(300, 'x'))},
      {"unicode", PlistValue::string("caf\xC3\xA9 \xF0\x9F\x98\x80")},
      {"data", PlistValue::data(std::string(70000, '\x7F'))},
      {"array", PlistValue::array({PlistValue::string("ascii"), PlistValue::array()})},
      {"ascii", PlistValue::dictionary({{"unicode", PlistValue::boolean(false)}})},
  });
  EXPECT_EQ(parse_ok(iwork_write_binary_plist(value)), value);
}

// The trailer's offset size, reference size and object count of a written list.
struct Trailer {
  int offset_size;
  int ref_size;
  std::uint64_t objects;
};
Trailer trailer_of(const std::string& list) {
  // The trailer is the last 32 bytes: the offset size at 6, the reference size at 7 and the object
  // count in the eight bytes from 8.
  const std::string_view t = std::string_view(list).substr(list.size() - 32);
  std::uint64_t objects = 0;
  // The cast to unsigned keeps a byte of 0x80 or more from being sign-extended and setting all the
  // higher bits of the count.
  for (int i = 8; i < 16; ++i) objects = (objects << 8) | static_cast<unsigned char>(t[i]);
  return {t[6], t[7], objects};
}

TEST(PropertyListCodec, WriterSharesStringsAndSizesItsFields) {
  // The key "name" and the value "name" share one object; equal integers do not.
  EXPECT_EQ(trailer_of(iwork_write_binary_plist(
                           PlistValue::dictionary({{"name", PlistValue::string("name")}})))
                .objects,
            2u);
  // The three objects are the array and its two integers.
  EXPECT_EQ(trailer_of(iwork_write_binary_plist(
                           PlistValue::array({PlistValue::integer(4), PlistValue::integer(4)})))
                .objects,
            3u);

  const auto booleans = [](std::size_t n) {
    return iwork_write_binary_plist(
        PlistValue::array(PlistValue::Array(n, PlistValue::boolean(true))));
  };
  // The low four bits of the marker hold a length up to 14, because F means that an integer object
  // with the length follows. So 15 is the first count to need 10 0F, and 14 still fits as AE.
  EXPECT_EQ(booleans(15).substr(8, 3), bytes({0xAF, 0x10, 0x0F}));
  EXPECT_EQ(booleans(14).substr(8, 1), bytes({0xAE}));

  const auto integers = [](std::size_t n) {
    return PlistValue::array(PlistValue::Array(n, PlistValue::integer(1)));
  };
  // The array counts as an object itself. With 255 integers the highest index is 255, which fits
  // one byte; 300 objects need two.
  EXPECT_EQ(trailer_of(iwork_write_binary_plist(integers(255))).ref_size, 1);  // 256 objects
  EXPECT_EQ(trailer_of(iwork_write_binary_plist(integers(299))).ref_size, 2);  // 300 objects

  // A data object of n bytes (15 to 255) takes a body of n + 3 bytes.
  EXPECT_EQ(
      trailer_of(iwork_write_binary_plist(PlistValue::data(std::string(244, 'a')))).offset_size, 1);
  // The table starts after the 8-byte header and the body: 8 + 244 + 3 = 255 fits one byte, and 8
  // + 245 + 3 = 256 does not.
  EXPECT_EQ(
      trailer_of(iwork_write_binary_plist(PlistValue::data(std::string(245, 'a')))).offset_size, 2);
}

TEST(PropertyListCodec, SettingKeys) {
  PlistValue dictionary = PlistValue::dictionary({{"a", PlistValue::integer(1)},
                                                  {"b", PlistValue::integer(2)},
                                                  {"a", PlistValue::integer(3)}});
  // Only the first "a" changes; the later duplicate keeps its 3. The new key "c" goes to the end.
  iwork_plist_dict_set(dictionary, "a", PlistValue::string("new"));
  iwork_plist_dict_set(dictionary, "c", PlistValue::boolean(true));
  EXPECT_EQ(dictionary, PlistValue::dictionary({{"a", PlistValue::string("new")},
                                                {"b", PlistValue::integer(2)},
                                                {"a", PlistValue::integer(3)},
                                                {"c", PlistValue::boolean(true)}}));
  PlistValue array = PlistValue::array({PlistValue::integer(1)});
  const PlistValue before = array;
  // Setting a key on a value that is not a dictionary does nothing.
  iwork_plist_dict_set(array, "a", PlistValue::integer(2));
  EXPECT_EQ(array, before);
}

TEST(PropertyListCodec, DebugForm) {
  const struct {
    // The string adds its NUL as a separate one-character string, because a NUL inside a literal
    // would end it there.
    PlistValue value;
    std::string text;
  } cases[] = {
      {PlistValue::real(1.0), "Real(1.0)"},
      {PlistValue::real(0.25), "Real(0.25)"},
      {PlistValue::real(1e16), "Real(1e16)"},
      {PlistValue::real(1.5e-5), "Real(1.5e-5)"},
      {PlistValue::real(123456789.125), "Real(123456789.125)"},
      {PlistValue::real(-std::numeric_limits<double>::infinity()), "Real(-inf)"},
      {PlistValue::date(std::nan("")), "Date(NaN)"},
      {PlistValue::integer(-3), "Integer(-3)"},
      {PlistValue::string("a\"b\\\t\n\r" + std::string(1, '\0') + "\x01"),
       R"(String("a\"b\\\t\n\r\0\u{1}"))"},
      {PlistValue::data("AB"), "Data([65, 66])"},
      {PlistValue::dictionary(
           {{"k", PlistValue::array({PlistValue::boolean(true), PlistValue::boolean(false)})}}),
       R"(Dictionary([("k", Array([Bool(true), Bool(false)]))]))"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::plist_debug_form(c.value), c.text);
}

}  // namespace
}  // namespace quorvanta::pages_codec
