/*
 * Builds small documents from hand-made archives and checks which drawables are listed, where they
 * are placed and what is read from them. The helpers mirror the references that the listing
 * follows: a container such as a text storage, page list, group, slide or sheet names a drawable
 * by identifier, and the drawable holds a nested base with its frame. Results are sorted by
 * placement text, so many checks look a record up by identifier and not by position. Some tests
 * call the kind lookup, the base search and the rectangle check directly.
 */
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/drawable/drawables.h"
#include "tests/pages-codec/document/document_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using testing::bytes;
using testing::message;
using testing::object;
using testing::reference;
using testing::varint;

// Protobuf stores a float as its 32-bit pattern, so the value is bit-cast and not converted.
PbField f32(std::uint32_t number, float value) { return {number, PbFixed32{std::bit_cast<std::uint32_t>(value)}}; }
PbField point(std::uint32_t number, float a, float b) { return message(number, {f32(1, a), f32(2, b)}); }
// A frame is field 1 holding the position in its field 1 and the size in its field 2. The base
// search recognises a base by this shape.
PbField frame(float x, float y, float w, float h) { return message(1, {point(1, x, y), point(2, w, h)}); }

// A drawable message whose base lies `depth` field-1 steps below it; the
// base holds the frame and `base_extra`, the own message `own_extra`.
PbFields drawable(std::size_t depth, PbFields base_extra = {}, PbFields own_extra = {}) {
  // Every drawable made here has position (1, 2) and size 30 by 40, which later checks on x,
  // height and masks depend on.
  PbFields base{frame(1, 2, 30, 40)};
  for (PbField& field : base_extra) base.push_back(std::move(field));
  if (depth == 0) {
    for (PbField& field : own_extra) base.push_back(std::move(field));
    return base;
  }
  // The own fields go into the message directly around the base. That is the outermost message
  // only at depth 1, the depth used by all callers that pass own_extra.
  PbFields current{message(1, base)};
  for (PbField& field : own_extra) current.push_back(std::move(field));
  // Starts at 1 because the first wrapping is already done above: depth 3 runs this loop twice.
  for (std::size_t i = 1; i < depth; ++i) current = PbFields{message(1, current)};
  return current;
}

// Sets the kind as well, since it decides whether slides or sheets are considered as containers.
IworkDocument document_of(std::vector<std::pair<std::string, std::vector<IwaArchive>>> streams,
                          DocumentKind kind = DocumentKind::Pages) {
  IworkDocument document = testing::document_of(streams);
  document.kind = kind;
  return document;
}

// Returns a reference into the given vector, so it is valid only until that vector is reassigned
// or destroyed. A missing identifier throws, which fails the test, because ASSERT macros cannot be
// used in a function that returns a value.
const DrawableRecord& record_of(const std::vector<DrawableRecord>& records, std::uint64_t id) {
  for (const DrawableRecord& record : records) {
    if (record.id == id) return record;
  }
  throw std::runtime_error("drawable not listed");
}

// A text storage whose attachment table anchors `drawable` at `character`
// through attachment object `attachment`.
std::vector<IwaArchive> anchored(std::uint64_t storage, std::uint64_t attachment,
                                 std::uint64_t drawable_id, std::uint64_t character) {
  // The chain has three links: field 9 of the storage holds the table, a table entry pairs the
  // character index with the attachment, and field 1 of the attachment names the drawable. The
  // listing has to follow all of them to report the storage and the character.
  return {object(storage, 2001, {bytes(3, "text"), message(9, {message(1, {varint(1, character), reference(2, attachment)})})}),
          object(attachment, 2003, {reference(1, drawable_id)})};
}

// Each page is one field 1 with a zero-based index and one field 4 per drawable. Placement texts
// count from one, so index 3 reads "page 4".
IwaArchive page_list(std::uint64_t id, const std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>>& pages) {
  PbFields fields;
  for (const auto& [index, drawables] : pages) {
    PbFields page{varint(1, index)};
    for (const std::uint64_t drawable_id : drawables) page.push_back(reference(4, drawable_id));
    fields.push_back(message(1, page));
  }
  return object(id, 10010, fields);
}

TEST(DocumentDrawables, KindsByMessageType) {
  // The second number is the expected kind, with -1 standing for no drawable. Several types can
  // share a kind, as 6000 and 6007 do, while 2001, the text storage, has none.
  const std::pair<std::uint32_t, int> cases[] = {
      {3004, 0}, {2011, 0}, {3005, 1}, {3006, 2}, {3007, 3}, {3008, 4}, {3009, 5}, {6000, 6},
      {6007, 6}, {5000, 7}, {5021, 7}, {7, 8}, {12, 8}, {2014, 9}, {2015, 10}, {633, 11},
      {2240, 12}, {2001, -1}, {6001, -1}, {0, -1}};
  for (const auto& [type, kind] : cases) {
    const auto found = iwork_drawable_kind(type);
    EXPECT_EQ(found ? int{*found} : -1, kind) << type;
  }
}

TEST(DocumentDrawables, FirstContainerInStreamOrderWins) {
  // Drawable 50 is in a storage (stream A) and on page 0 (stream B); drawable
  // 60 is on page 3 (stream A) and in a storage (stream B).
  std::vector<IwaArchive> a = anchored(10, 11, 50, 7);
  a.push_back(page_list(12, {{3, {60}}}));
  a.push_back(object(50, 3004, drawable(1)));
  a.push_back(object(60, 3004, drawable(1)));
  std::vector<IwaArchive> b = anchored(20, 21, 60, 9);
  b.push_back(page_list(22, {{0, {50}}}));
  IworkDocument document = document_of({{"Index/A.iwa", a}, {"Index/B.iwa", b}});
  const auto records = iwork_list_drawables(document);
  // Both drawables have two containers, but each is listed once.
  ASSERT_EQ(records.size(), 2U);
  // Drawable 50 keeps its storage from stream A over the page in stream B, and drawable 60 keeps
  // its page from stream A over the storage in stream B. So neither sort of container outranks the
  // other; the earlier stream wins.
  EXPECT_EQ(records[0].placement, (Placement{PlacementTag::AnchoredInStorage, {}, 10, 7, 0}));
  EXPECT_EQ(placement_text(records[0].placement), "anchored in storage 10 at character 7");
  EXPECT_EQ(records[0].id, 50U);
  EXPECT_EQ(placement_text(records[1].placement), "floating on page 4");
  EXPECT_EQ(records[1].stream, "Index/A.iwa");
  EXPECT_EQ(records[1].x, 1.0F);
  EXPECT_EQ(records[1].height, 40.0F);
}

TEST(DocumentDrawables, ZOrderPositionsAndFallbacks) {
  // Object 6 gives the stacking order 71, 70, 72, 71, counted from zero. Drawable 70 therefore
  // gets 1, 72 gets 2, and 71 appears at 0 and 3. Drawables 73 and 74 are not in it.
  std::vector<IwaArchive> archives = {
      page_list(5, {{0, {70}}}),
      object(6, 10015, {reference(1, 71), reference(1, 70), reference(1, 72), reference(1, 71)}),
      object(70, 3004, drawable(1)),
      object(71, 3004, drawable(1)),
      object(72, 3004, drawable(2)),
      object(73, 3004, drawable(1, {reference(2, 99)})),
      object(74, 3004, drawable(1)),
  };
  IworkDocument document = document_of({{"Index/Document.iwa", archives}});
  const auto records = iwork_list_drawables(document);
  ASSERT_EQ(records.size(), 5U);
  EXPECT_EQ(record_of(records, 70).placement.tag, PlacementTag::FloatingOnPage);
  EXPECT_EQ(record_of(records, 70).order, 1U);
  EXPECT_EQ(record_of(records, 71).placement.tag, PlacementTag::Unplaced);
  EXPECT_EQ(record_of(records, 71).order, 3U);  // the later of its two positions
  EXPECT_EQ(record_of(records, 72).order, 2U);
  // Field 2 of the base names the parent. The placement is reported even though the document has
  // no object 99.
  EXPECT_EQ(record_of(records, 73).placement, (Placement{PlacementTag::PartOf, {}, 99, 0, 0}));
  // An order of 0 is also what a drawable gets when the stacking list does not mention it.
  EXPECT_EQ(record_of(records, 73).order, 0U);
  EXPECT_EQ(record_of(records, 74).placement.tag, PlacementTag::Unplaced);
  EXPECT_EQ(record_of(records, 74).order, 0U);
  // Sorted by placement text, then order, then identifier.
  std::vector<std::uint64_t> ids;
  for (const DrawableRecord& record : records) ids.push_back(record.id);
  // Drawable 70 floats and 73 is part of another object, so their texts sort before the unplaced
  // ones. Those three share one text and follow by order: 74 with 0, 72 with 2, 71 with 3.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{70, 73, 74, 72, 71}));
}

TEST(DocumentDrawables, BaseSearchDepthAndFrameShape) {
  // A base seven steps down is still found, and one eight steps down is not, which drops drawable
  // 81 from the list altogether. At depth 0 the drawable's own message is the base, so the path is
  // empty but the record is listed.
  IworkDocument document = document_of({{"Index/Document.iwa",
                                         {object(80, 3004, drawable(7)), object(81, 3004, drawable(8)),
                                          object(82, 3004, drawable(0))}}});
  const auto records = iwork_list_drawables(document);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(record_of(records, 80).base_path, std::vector<std::uint32_t>(7, 1));
  EXPECT_TRUE(record_of(records, 82).base_path.empty());

  // A candidate with a foreign field is not a frame; the search goes inside.
  const PbFields wrapped{message(1, {frame(0, 0, 5, 5), varint(5, 1)})};
  EXPECT_EQ(iwork_find_drawable_base(wrapped, 8), (std::vector<std::uint32_t>{1}));
  // Position and size are both present here, yet the extra field 5 is enough to reject the
  // candidate, and nothing inside it looks like a frame either.
  const PbFields foreign{message(1, {point(1, 0, 0), point(2, 5, 5), varint(5, 1)})};
  EXPECT_FALSE(iwork_find_drawable_base(foreign, 8));
  // A frame may lack its size and may carry a varint in field 3 and a 32-bit value in field 4. The
  // limit counts the levels searched, including the top one: 1 finds a base in the message itself
  // and 0 looks at nothing.
  const PbFields field_3_varint{message(1, {point(1, 0, 0), varint(3, 2), f32(4, 1.5F)})};
  EXPECT_EQ(iwork_find_drawable_base(field_3_varint, 1), std::vector<std::uint32_t>{});
  EXPECT_FALSE(iwork_find_drawable_base(field_3_varint, 0));
}

TEST(DocumentDrawables, ImageAdjustmentsVariantsAndFeatures) {
  // All four values equal their defaults, so no adjustment is reported. The default is not zero
  // everywhere: field 11 rests at 1.0.
  const PbFields defaults{f32(1, 0), f32(2, 0), f32(11, 1.0F), f32(12, 0)};
  // Field 1 is still at its default and is left out. Field 13 is a varint, but it is reported as
  // the float 1.0 like the others.
  const PbFields changed{f32(1, 0), f32(2, 0.25F), f32(11, 0.5F), varint(13, 1)};
  IworkDocument document = document_of(
      {{"Index/Document.iwa",
        {object(90, 3005, drawable(1, {}, {message(14, defaults), bytes(12, "t"), bytes(17, "e"), bytes(200, "g")})),
         object(91, 3005, drawable(1, {}, {message(14, changed), reference(3, 5), varint(22, 1), bytes(10, "")}))}}});
  const auto records = iwork_list_drawables(document);
  const DrawableRecord& plain = record_of(records, 90);
  ASSERT_TRUE(plain.image);
  EXPECT_TRUE(plain.image->adjustments.empty());
  EXPECT_EQ(plain.image->variants, (std::vector<std::string>{"thumbnailImageData", "enhancedImageData"}));
  EXPECT_EQ(plain.features, std::vector<std::string>{"gallery"});
  const DrawableRecord& adjusted = record_of(records, 91);
  EXPECT_EQ(adjusted.image->adjustments,
            (std::vector<ImageAdjustment>{{"saturation", 0.25F}, {"top level", 0.5F}, {"enhance", 1.0F}}));
  EXPECT_EQ(adjusted.own_ref, 5U);
  EXPECT_TRUE(adjusted.image->flag_22);
  EXPECT_TRUE(adjusted.image->has_field_10);
}

// The sort compares characters and not numbers, so "page 10" comes before "page 2" because "1" is
// less than "2". Code that needs page order cannot rely on the order of this list.
TEST(DocumentDrawables, PlacementTextsSortAsText) {
  IworkDocument document = document_of(
      {{"Index/Document.iwa",
        {page_list(5, {{1, {100}}, {9, {101}}}), object(100, 3004, drawable(1)), object(101, 3004, drawable(1))}}});
  const auto records = iwork_list_drawables(document);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(placement_text(records[0].placement), "floating on page 10");
  EXPECT_EQ(placement_text(records[1].placement), "floating on page 2");
}

TEST(DocumentDrawables, SlidesAndSheetsByDocumentKind) {
  // The same streams serve both kinds. Objects of type 5 name their drawables in field 7, and the
  // slide's text comes from the stream name without folder and suffix, even a doubled ".iwa". The
  // object of type 2 names its drawables in field 2 and carries the sheet name in field 1.
  const std::vector<std::pair<std::string, std::vector<IwaArchive>>> streams = {
      {"Index/Slide-42.iwa", {object(5, 5, {reference(7, 110)}), object(110, 3004, drawable(1))}},
      {"Index/Slide-7.iwa.iwa", {object(6, 5, {reference(7, 111)}), object(111, 3004, drawable(1))}},
      {"Index/Tables.iwa", {object(7, 2, {bytes(1, "Sheet 1"), reference(2, 112)}), object(112, 6000, drawable(1))}}};
  IworkDocument keynote = document_of(streams, DocumentKind::Keynote);
  auto records = iwork_list_drawables(keynote);
  EXPECT_EQ(placement_text(record_of(records, 110).placement), "slide Slide-42");
  EXPECT_EQ(placement_text(record_of(records, 111).placement), "slide Slide-7");
  // A sheet is not a container in a Keynote document, nor is a slide in a Numbers document below.
  // The drawable is still listed, but as unplaced.
  EXPECT_EQ(record_of(records, 112).placement.tag, PlacementTag::Unplaced);
  IworkDocument numbers = document_of(streams, DocumentKind::Numbers);
  records = iwork_list_drawables(numbers);
  EXPECT_EQ(placement_text(record_of(records, 112).placement), "sheet Sheet 1");
  EXPECT_EQ(record_of(records, 110).placement.tag, PlacementTag::Unplaced);
}

// Six elements: the origin, the other three corners in turn, and two more at the origin. The
// rectangle check needs all six.
PbFields rectangle_path(float right, float bottom) {
  const auto element = [](std::uint64_t type, float x, float y) {
    return message(1, {varint(1, type), point(2, x, y)});
  };
  return {element(1, 0, 0), element(2, right, 0), element(2, right, bottom), element(2, 0, bottom),
          element(5, 0, 0), element(1, 0, 0)};
}

TEST(DocumentDrawables, RectangleTolerance) {
  // A corner may be off by 0.009 but not by 0.02. The zero-sized frame below still accepts 0.0005,
  // so the tolerance cannot be a mere share of the size.
  EXPECT_TRUE(iwork_path_is_frame_rect(rectangle_path(100.009F, 50), 100, 50));
  EXPECT_FALSE(iwork_path_is_frame_rect(rectangle_path(100.02F, 50), 100, 50));
  EXPECT_TRUE(iwork_path_is_frame_rect(rectangle_path(0.0005F, 0), 0, 0));
  // Comparisons with NaN are false, so a check that only looks for a difference above the
  // tolerance would accept this path.
  EXPECT_FALSE(iwork_path_is_frame_rect(rectangle_path(100, std::nanf("")), 100, 50));
  PbFields five = rectangle_path(100, 50);
  five.pop_back();
  EXPECT_FALSE(iwork_path_is_frame_rect(five, 100, 50));
}

TEST(DocumentDrawables, MaskOffsetAndShape) {
  // Wraps a path the way a mask stores it: own field 2, then field 5 with the natural size in
  // field 1 and the path in field 3.
  const auto bezier = [](PbFields path) {
    return message(2, {message(5, {point(1, 30, 40), message(3, std::move(path))})});
  };
  // The image points to its mask through own field 5. Only the mask's x position and path vary, so
  // each flag can be traced to one argument.
  const auto image_with_mask = [&](float mask_x, PbFields path) {
    // The image's own size (30, 40) is own field 1 → field 1 → field 2.
    return document_of({{"Index/Document.iwa",
                         {object(120, 3005, drawable(1, {}, {reference(5, 121)})),
                          object(121, 3006, {message(1, {frame(mask_x, 0, 30, 40)}), bezier(std::move(path))})}}});
  };
  // The image itself sits at (1, 2), yet a mask at (0.005, 0) is not offset. The offset is thus
  // measured from the image's own corner and not from the page.
  IworkDocument near = image_with_mask(0.005F, rectangle_path(30, 40));
  auto records = iwork_list_drawables(near);
  // This reference points into records, so its checks must run before records is assigned again
  // below.
  const ImageInfo& near_image = *record_of(records, 120).image;
  ASSERT_TRUE(near_image.mask_frame);
  EXPECT_FALSE(near_image.mask_offset);
  EXPECT_FALSE(near_image.mask_shaped);
  // An x of 0.01 already counts as an offset. The right edge at 31 misses the frame width of 30,
  // which makes the mask shaped.
  IworkDocument off = image_with_mask(0.01F, rectangle_path(31, 40));
  records = iwork_list_drawables(off);
  EXPECT_TRUE(record_of(records, 120).image->mask_offset);
  EXPECT_TRUE(record_of(records, 120).image->mask_shaped);
  // The mask itself is listed as kind 2 with its path source.
  ASSERT_TRUE(record_of(records, 121).path_source);
  EXPECT_EQ(record_of(records, 121).path_source->variant, 2);
  EXPECT_EQ(record_of(records, 121).path_source->count, 6U);
}

TEST(DocumentDrawables, NothingToList) {
  IworkDocument empty = document_of({});
  EXPECT_TRUE(iwork_list_drawables(empty).empty());
  // A text storage and an object of type 6001 are not drawables, so a document with objects can
  // still give an empty list.
  IworkDocument plain = document_of({{"Index/Document.iwa", {object(5, 2001, {bytes(3, "x")}), object(6, 6001, {})}}});
  EXPECT_TRUE(iwork_list_drawables(plain).empty());
}

TEST(DocumentDrawables, TablesOfANewPagesDocumentByPlacement) {
  auto created = iwork_new_pages_document(false);
  ASSERT_TRUE(created) << iwork_error_message(created.error());
  IworkDocument document = std::move(*created);
  // Counted first because a new document may already contain drawables of its own; the later check
  // compares against this number.
  const std::size_t before = iwork_list_drawables(document).size();
  // Tables on page 1, inline at character 4, inside a group, and nowhere.
  std::vector<IwaArchive> added = anchored(900001, 900002, 900011, 4);
  added.push_back(page_list(900003, {{0, {900010}}}));
  added.push_back(object(900004, 3008, drawable(1, {}, {reference(2, 900012)})));
  for (std::uint64_t id = 900010; id <= 900013; ++id) added.push_back(object(id, 6000, drawable(1)));
  document.streams["Index/Tables/Added.iwa"] = added;
  // The listing above ran before these objects existed, and streams was changed directly. An
  // object index built at that time would lack them, so it must be dropped before the next
  // listing.
  iwork_invalidate_object_index(document);
  const auto records = iwork_list_drawables(document);
  // Five more: the four tables and the group 900004. The storage, its attachment and the page list
  // are containers or links and are not listed.
  ASSERT_EQ(records.size(), before + 5);
  EXPECT_EQ(record_of(records, 900010).placement.tag, PlacementTag::FloatingOnPage);
  EXPECT_EQ(record_of(records, 900011).placement,
            (Placement{PlacementTag::AnchoredInStorage, {}, 900001, 4, 0}));
  // The link between group and table is reported from both ends: here as the table's placement,
  // and below as the group's child.
  EXPECT_EQ(record_of(records, 900012).placement, (Placement{PlacementTag::InGroup, {}, 900004, 0, 0}));
  EXPECT_EQ(record_of(records, 900013).placement.tag, PlacementTag::Unplaced);
  EXPECT_EQ(record_of(records, 900004).children, std::vector<std::uint64_t>{900012});
  for (std::uint64_t id = 900010; id <= 900013; ++id) EXPECT_EQ(record_of(records, id).kind, 6);
}

}  // namespace
}  // namespace quorvanta::pages_codec
