/*
 * Pins the encoding of the small field builders that the document creators share, comparing whole
 * byte strings so that a changed field number, order or omitted zero is noticed. The last test
 * covers two rules without bytes: style references keep their list order, and an insertion hands
 * out its counter before raising it.
 */
#include <gtest/gtest.h>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_objects.h"
#include "pages-codec/document/object_store.h"
#include "tests/pages-codec/create/create_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using create_test::encoded;
using create_test::hex;

TEST(NewObjectFields, EncodesTheSharedPiecesByteForByte) {
  struct Case {
    const char* what;
    PbField field;
    const char* bytes;
  };
  // The first case reads as follows: 2A is 5 x 8 + 2, field 5 with a length; 03 is that length; 08
  // is field 1 as a varint; E8 07 is 104 + 7 x 128 = 1000. From field 16 on the tag needs two
  // bytes, as in D0 01 for 26 x 8 = 208.
  const Case cases[] = {
      {"reference 5 to 1000", iwa_encode_reference(5, 1000), "2A 03 08 E8 07"},
      {"empty nested field 2", iwa_message_from_fields(2, {}), "12 00"},
      {"identity entry with injected halves", iwa_uuid_entry(1000, 1, 2),
       "5A 09 08 E8 07 12 04 08 01 10 02"},
      {"varint 4294967295 in field 26", iwa_varint_field(26, 4294967295ULL),
       "D0 01 FF FF FF FF 0F"},
      {"nested field 100", iwa_message_from_fields(100, {}), "A2 06 00"},
      {"nested field 110", iwa_message_from_fields(110, {}), "F2 06 00"},
      {"nested field 46", iwa_message_from_fields(46, {}), "F2 02 00"},
      {"nested field 40", iwa_message_from_fields(40, {}), "C2 02 00"},
      {"nested field 11", iwa_message_from_fields(11, {}), "5A 00"},
      {"single-entry table 5 to 1002", iwork_single_entry_table(5, 1002),
       "2A 09 0A 07 08 00 12 03 08 EA 07"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(encoded(c.field)), c.bytes) << c.what;
  EXPECT_EQ(hex(iwa_encode_reference_body(1000)), "08 E8 07");
}

TEST(NewObjectFields, ColourMessageAndStroke) {
  const std::string black = iwa_encode_fields(iwork_colour_message(0, 0, 0));
  EXPECT_EQ(black.size(), 29U);
  EXPECT_EQ(hex(black),
            "08 01 1D 00 00 00 00 25 00 00 00 00 2D 00 00 00 00 35 00 00 80 3F 60 01 6D 00 00 80 "
            "3F");
  // Stroke: colour without fields 12 and 13, width 1, miter limit 4, pattern kind 2.
  EXPECT_EQ(hex(encoded(iwork_default_stroke())),
            "12 31 0A 16 08 01 1D 00 00 00 00 25 00 00 00 00 2D 00 00 00 00 35 00 00 80 3F 15 00 "
            "00 80 3F 18 00 20 00 2D 00 00 80 40 32 09 08 02 15 00 00 00 00 18 00");
}

TEST(NewObjectFields, StyleReferencesKeepEntryOrderAndCounterPostIncrements) {
  // The repeated entry gives a third reference instead of being merged, and the names do not
  // appear in the output.
  const PbFields refs = iwork_style_reference_fields({{"b", 1005}, {"a", 1002}, {"b", 1005}});
  ASSERT_EQ(refs.size(), 3U);
  EXPECT_EQ(refs[0], iwa_encode_reference(1, 1005));
  EXPECT_EQ(refs[1], iwa_encode_reference(1, 1002));
  EXPECT_TRUE(iwork_style_reference_fields({}).empty());

  IworkDocument document;
  IworkInsertion insertion;
  insertion.document = &document;
  insertion.next_identifier = 1312;
  EXPECT_EQ(iwork_insertion_next_id(insertion), 1312U);
  EXPECT_EQ(iwork_insertion_next_id(insertion), 1313U);
  EXPECT_EQ(insertion.next_identifier, 1314U);
}

}  // namespace
}  // namespace quorvanta::pages_codec
