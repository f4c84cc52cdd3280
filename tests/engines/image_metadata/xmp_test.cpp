/*
 * Checks XMP metadata handling in three directions: writing an rdf:Description from field values,
 * reading a packet back into fields, and rewriting a packet in place. Small builders assemble
 * packet text, and most results are compared as exact strings, so whitespace, quoting and element
 * order count. The rewrite tests use the writer's output to build their expected packets and then
 * often read the result again, so a writer change can surface in all three groups. The fault tests
 * at the end feed malformed or oversized input and pin the error text.
 */
#include "engines/image_metadata/stores/xmp.h"

#include <gtest/gtest.h>

namespace quorvanta::engines::image_metadata {
namespace {

// Starts with a space because it is spliced directly after the rdf:RDF tag name.
const std::string kNs =
    " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
    " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
    " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";

// A packet whose rdf:Description holds `attributes` and `body`.
std::string packet(std::string_view body, std::string_view attributes = "") {
  // `attributes` is spliced in right after rdf:about, so a caller must supply its own leading
  // space, as in " dc:title=\"T\"". `body` sits flush between the Description tags, which lets
  // tests predict the exact bytes left after a property is removed.
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF" + kNs +
         ">\n  <rdf:Description rdf:about=\"\"" + std::string(attributes) + ">" +
         std::string(body) + "</rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

core::MetadataEdits set_edit(std::string key, std::string value) {
  core::MetadataEdits edits;
  edits.set[std::move(key)] = std::move(value);
  return edits;
}

// The opening tag the writer is expected to emit, matched character by character. It declares its
// own prefixes, so the fragment still parses inside an rdf:RDF that binds only rdf.
const std::string kDescriptionOpen =
    "<rdf:Description rdf:about=\"\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">";

TEST(XmpWriter, EmptyPacketAndEscaping) {
  EXPECT_EQ(EMPTY_XMP_PACKET.size(), 123u);
  const auto title = write_xmp({{"title", "Cats & dog's <1>"}}, {}, "p");
  ASSERT_TRUE(title);
  EXPECT_EQ(*title, kDescriptionOpen +
                        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Cats &amp; dog&apos;s "
                        "&lt;1&gt;</rdf:li></rdf:Alt></dc:title></rdf:Description>");
}

TEST(XmpWriter, FieldFormsInTableOrder) {
  // The map iterates alphabetically, with date_taken before keywords, yet the output below puts
  // dc:subject before the date, so the order comes from the writer. Keywords split at the comma
  // and keep their given order, b then a, while an artist containing a comma stays one list item.
  // The empty description produces no element, and the date gains a T and ":00" seconds.
  const std::map<std::string, std::string> set = {{"keywords", "b, a"}, {"artist", "North, South"},
                                                  {"copyright", "\"c\""}, {"description", ""},
                                                  {"date_taken", "2024-05-01 09:30"}};
  const auto plain = write_xmp(set, {}, "p");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, kDescriptionOpen +
                        "<dc:creator><rdf:Seq><rdf:li>North, South</rdf:li></rdf:Seq></dc:creator>"
                        "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">&quot;c&quot;</rdf:li>"
                        "</rdf:Alt></dc:rights>"
                        "<dc:subject><rdf:Bag><rdf:li>b</rdf:li><rdf:li>a</rdf:li></rdf:Bag></dc:subject>"
                        "<exif:DateTimeOriginal>2024-05-01T09:30:00</exif:DateTimeOriginal>"
                        "</rdf:Description>");
  // The second argument carries the marker as a key with an empty value: its presence is enough to
  // have the date written as photoshop:DateCreated too. The plain result above has no such
  // element.
  const auto with_photoshop = write_xmp({{"date_taken", "2024-05-01 09:30"}},
                                        {{std::string(kPhotoshopDateMarker), ""}}, "p");
  ASSERT_TRUE(with_photoshop);
  EXPECT_NE(with_photoshop->find("<photoshop:DateCreated>2024-05-01T09:30:00</photoshop:DateCreated>"),
            std::string::npos);
  // An unparsable date fails the whole write instead of dropping the field.
  const auto bad = write_xmp({{"date_taken", "soon"}}, {}, "p");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::InvalidOptions);
}

TEST(XmpRead, PropertiesIntoFields) {
  // The title must pick the x-default item even though "de" comes first, while rights has no
  // x-default and falls back to its "de" item. The empty keyword is dropped and the rest are
  // joined with ", " without trimming, so " x " and "y" give " x , y". The description is trimmed
  // at its ends, with its CDATA text merged in. An empty GPS element still counts as a location.
  const std::string body =
      "<dc:creator><rdf:Seq><rdf:li>North</rdf:li><rdf:li>South</rdf:li></rdf:Seq></dc:creator>"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">A</rdf:li><rdf:li xml:lang=\"x-default\">B</rdf:li>"
      "</rdf:Alt></dc:title>"
      "<dc:rights><rdf:Alt><rdf:li xml:lang=\"de\">R &amp; D</rdf:li></rdf:Alt></dc:rights>"
      "<dc:subject><rdf:Bag><rdf:li> x </rdf:li><rdf:li/><rdf:li>y</rdf:li></rdf:Bag></dc:subject>"
      "<dc:description>  plain <![CDATA[<text>]]>  </dc:description>"
      "<exif:GPSAltitude/><tiff:Model>Cam</tiff:Model><photoshop:City>Oslo</photoshop:City>"
      "<photoshop:DateCreated>2024-01-01</photoshop:DateCreated><exif:ExposureTime>1/8</exif:ExposureTime>";
  const auto read = read_xmp_packet(packet(body), "p.xmp");
  ASSERT_TRUE(read) << read.error().detail;
  const std::map<std::string, std::string> expected = {
      {"artist", "North, South"}, {"title", "B"}, {"copyright", "R & D"},
      {"keywords", " x , y"},     {"description", "plain <text>"},
      {"location", "Present"},    {"camera", "Present"},
      {"photoshop_date", ""},     {"date_taken", "2024-01-01"}};
  EXPECT_EQ(read->values, expected);
  EXPECT_EQ(read->other_entries, 2u) << "photoshop:City and exif:ExposureTime";
  EXPECT_TRUE(read->location_elsewhere);
  EXPECT_FALSE(read->iptc_present || read->maker_notes);
}

TEST(XmpRead, EdgeReads) {
  // The last two cases show that properties match by namespace URI, not by prefix: another prefix
  // bound to the Dublin Core URI is accepted, and dc rebound to a different URI is ignored. An
  // empty title element leaves the key out, and the attribute form is read like the element form.
  const struct {
    std::string packet;
    std::string_view key, value;  // empty value: key absent
  } cases[] = {
      {packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">A</rdf:li></rdf:Alt></dc:title>"), "title", "A"},
      {packet("<dc:title/><exif:Flash>on</exif:Flash>"), "title", ""},
      {packet("", " dc:title=\"T\""), "title", "T"},
      {packet("", " exif:GPSLatitude=\"1,2N\""), "location", "Present"},
      {packet("<d:title xmlns:d=\"http://purl.org/dc/elements/1.1/\">Other prefix</d:title>"), "title",
       "Other prefix"},
      {packet("<dc:title xmlns:dc=\"urn:not-dc\">No</dc:title>"), "title", ""},
  };
  for (const auto& c : cases) {
    const auto read = read_xmp_packet(c.packet, "p");
    ASSERT_TRUE(read) << c.packet << ": " << read.error().detail;
    const auto it = read->values.find(std::string(c.key));
    if (c.value.empty()) {
      EXPECT_EQ(it, read->values.end()) << c.packet;
    } else {
      ASSERT_NE(it, read->values.end()) << c.packet;
      EXPECT_EQ(it->second, c.value);
    }
  }
}

TEST(XmpRewrite, TouchedPropertiesLeaveAndNewDescriptionEntersBeforeRdfEnd) {
  const std::string keep = "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq></dc:creator>"
                           "<!-- note --><photoshop:City>Oslo</photoshop:City>";
  const std::string in = packet("<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li>"
                                "</rdf:Alt></dc:rights>" + keep);
  const auto out = rewrite_xmp_packet(in, set_edit("copyright", "New"), "p");
  ASSERT_TRUE(out) << out.error().detail;
  // Built from the kept properties alone, so removing dc:rights may leave no gap, and the comment
  // and photoshop:City must survive unchanged.
  std::string expected = packet(keep);
  const auto description = write_xmp({{"copyright", "New"}}, {}, "p");
  expected.insert(expected.find("</rdf:RDF>"), *description);
  EXPECT_EQ(*out, expected);
  const auto reread = read_xmp_packet(*out, "p");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->values.at("copyright"), "New");
  EXPECT_EQ(reread->values.at("artist"), "Ann");
}

TEST(XmpRewrite, AttributePropertyLeftOutOthersKeptInPlace) {
  const std::string in = packet("", " dc:title=\"T\" tiff:Make=\"M\"\n exif:GPSLatitude=\"1\"");
  core::MetadataEdits edits;
  edits.remove = {"title", "location"};
  const auto out = rewrite_xmp_packet(in, edits, "p");
  ASSERT_TRUE(out) << out.error().detail;
  // Each removed attribute takes its preceding whitespace along, including the newline before
  // exif:GPSLatitude, so tiff:Make ends up directly before the closing bracket.
  EXPECT_NE(out->find("<rdf:Description rdf:about=\"\" tiff:Make=\"M\">"), std::string::npos) << *out;
  const auto reread = read_xmp_packet(*out, "p");
  ASSERT_TRUE(reread);
  EXPECT_FALSE(reread->values.contains("title"));
  EXPECT_FALSE(reread->values.contains("location"));
  EXPECT_EQ(reread->values.at("camera"), "Present");
}

TEST(XmpRewrite, EmptyRdfAndMissingPacketGrowADescription) {
  // The self-closing rdf:RDF has no end tag to insert before, so the rewrite must open it up and
  // add one around the new description.
  const std::string in = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
                         std::string(kRdfNamespace) + "\"/></x:xmpmeta>";
  const auto description = write_xmp({{"title", "T"}}, {}, "p");
  const auto out = rewrite_xmp_packet(in, set_edit("title", "T"), "p");
  ASSERT_TRUE(out) << out.error().detail;
  EXPECT_EQ(*out, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
                      std::string(kRdfNamespace) + "\">" + *description + "</rdf:RDF></x:xmpmeta>");
  // An empty input is treated as a missing packet and grows from EMPTY_XMP_PACKET, not refused as
  // malformed XML.
  const auto fresh = rewrite_xmp_packet("", set_edit("title", "T"), "p");
  ASSERT_TRUE(fresh);
  std::string expected(EMPTY_XMP_PACKET);
  expected.insert(expected.find("</rdf:RDF>"), *description);
  EXPECT_EQ(*fresh, expected);
  EXPECT_EQ(read_xmp_packet(*fresh, "p")->values.at("title"), "T");
}

TEST(XmpRewrite, UntouchedPacketIsCopiedByteForByte) {
  // The character reference, the single-quoted attribute, the XML declaration and the trailing
  // newline would all be normalised by a parse-and-serialise rewrite; here they have to come
  // through as written.
  const std::string in = "<?xml version=\"1.0\"?>\n" +
                         packet("<dc:title>a&#x20;b &lt;c&gt;</dc:title>", " tiff:Make='M'") + "\n";
  core::MetadataEdits edits;
  // Removing a field the packet lacks touches no property, but passing edits at all still inserts
  // a description, here one without properties.
  edits.remove = {"artist"};
  const auto pass = process_xmp_packet(in, &edits, "p");
  ASSERT_TRUE(pass) << pass.error().detail;
  std::string expected = in;
  expected.insert(expected.find("</rdf:RDF>"), *write_xmp({}, {}, "p"));
  EXPECT_EQ(pass->packet, expected);
  // The reported field is decoded even though the packet bytes keep their escapes.
  EXPECT_EQ(pass->fields.values.at("title"), "a b <c>");
}

// Builds a packet whose deepest element is at depth `levels`. Counting starts at 2 because
// x:xmpmeta and rdf:RDF already take two levels, so nested(65) adds 63 inner elements.
std::string nested(std::size_t levels) {
  std::string open, close;
  for (std::size_t i = 2; i < levels; ++i) {
    open += "<a>";
    close = "</a>" + close;
  }
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + std::string(kRdfNamespace) +
         "\">" + open + close + "</rdf:RDF></x:xmpmeta>";
}

TEST(XmpFaults, RefusedPackets) {
  std::string many_events = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
                            std::string(kRdfNamespace) + "\">";
  // Self-closing siblings keep the depth at three, and 500,000 times 4 bytes is about 2 MB, far
  // below the 16 MiB block limit, so neither of those checks can fire first.
  for (int i = 0; i < 500'000; ++i) many_events += "<a/>";
  many_events += "</rdf:RDF></x:xmpmeta>";
  // The RDF count is tested from both sides, with no rdf:RDF and with two. Two packets joined
  // together fail in the XML reader because a document may have just one root element.
  const struct {
    std::string packet;
    std::string_view detail;  // a prefix for reader errors
  } cases[] = {
      {"<!DOCTYPE x [<!ENTITY e \"v\">]>" + packet(""), "XMP DTD is not allowed"},
      {nested(66), "XMP nesting limit exceeded"},
      {packet("") + packet(""), "Read XMP: "},
      {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", "XMP requires one balanced RDF element"},
      {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + std::string(kRdfNamespace) +
           "\"/><rdf:RDF xmlns:rdf=\"" + std::string(kRdfNamespace) + "\"/></x:xmpmeta>",
       "XMP requires one balanced RDF element"},
      {packet("<zz:title>x</zz:title>"), "Unbound XMP namespace"},
      {packet("", " zz:title=\"x\""), "Unbound XMP namespace"},
      {packet("<dc:title>x</dc:titel>"), "Read XMP: mismatched tag"},
      {"</x:xmpmeta>", "Read XMP: "},
      {many_events, "Too many XMP events"},
  };
  for (const auto& c : cases) {
    // Reading alone and rewriting must refuse the same input with the same error, so a null edits
    // pointer may not skip a check.
    for (const bool with_edits : {false, true}) {
      const core::MetadataEdits edits = set_edit("title", "T");
      const auto pass = process_xmp_packet(c.packet, with_edits ? &edits : nullptr, "bad.jpg");
      ASSERT_FALSE(pass) << c.detail;
      EXPECT_TRUE(pass.error().detail.starts_with(c.detail)) << pass.error().detail;
      EXPECT_EQ(pass.error().kind, ErrorKind::EncodeFailed);
      EXPECT_EQ(pass.error().operation, "process image tool");
      // The last argument serves as the path reported in the error.
      EXPECT_EQ(pass.error().path, "bad.jpg");
    }
  }
  // One level below the refused nested(66), which fixes the limit at exactly 65.
  EXPECT_TRUE(read_xmp_packet(nested(65), "p"));
}

TEST(XmpFaults, SizeLimit) {
  std::string big = packet("<!---->");
  // Padding goes inside the XML comment, 4 characters past its start, so the packet stays well
  // formed and size is the one thing that varies. A packet of exactly kXmpBlockLimit bytes is
  // accepted and one more byte is refused.
  const std::size_t pad = kXmpBlockLimit - big.size();
  big.insert(big.find("<!--") + 4, std::string(pad, 'x'));
  ASSERT_EQ(big.size(), kXmpBlockLimit);
  EXPECT_TRUE(read_xmp_packet(big, "p"));
  big.insert(big.find("<!--") + 4, "x");
  const auto over = read_xmp_packet(big, "p");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail, "XMP block exceeds 16 MiB");
}

}  // namespace
}  // namespace quorvanta::engines::image_metadata
