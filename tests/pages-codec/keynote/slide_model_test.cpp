/*
 * Builds small Keynote documents in memory and checks both the slide model read from them and the
 * step that gives slides the placeholders their template has and they lack. Tests fill a deck with
 * nodes, slides and extra objects, then open it into a document with a document, a metadata, a
 * slide and a template stream. Reading follows references from the show through its nodes to the
 * slides, and from the theme to the template slide. Completion changes the document in place, so
 * its tests read objects, streams and metadata again afterwards.
 */
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/numbers_document.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/keynote/slide_model.h"
#include "pages-codec/text/text_storage.h"
#include "tests/pages-codec/document/document_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using testing::bytes;
using testing::message;
using testing::object;
using testing::reference;
using testing::varint;

constexpr std::uint64_t kShow = 10;
constexpr std::uint64_t kTheme = 11;
constexpr std::uint64_t kTemplateNode = 20;
constexpr std::uint64_t kSlide = 100;
constexpr std::uint64_t kLayout = 200;
// The metadata records this as the last identifier in use, so the copies made by completion are
// numbered from 501.
constexpr std::uint64_t kLastId = 500;

PbField text(std::uint32_t number, std::string value) { return bytes(number, std::move(value)); }

// One component entry of the package metadata: the identifier of its root object and the locator
// that matches its stream's name.
PbField component(std::uint64_t identifier, std::string locator) {
  return message(3, {varint(1, identifier), text(2, std::move(locator))});
}

// A presentation: the show, its theme with one template slide (placeholders
// 201 and 202 in fields 5 and 6, their storages 211 and 212), slide nodes
// from `nodes` and the slides of `slides` in the slide stream.
struct Deck {
  std::vector<IwaArchive> document;
  std::vector<IwaArchive> slides;
  std::vector<IwaArchive> layout;
  // When false, the show leaves out field 3, the list of nodes, although the nodes and slides are
  // still written.
  bool slide_list = true;

  Deck() {
    // Placeholder 201 holds its storage reference one message deep and 202 two deep, so both
    // nestings are covered. Field 2 is the placeholder's kind. Keep the order, because tests reach
    // 202 as layout[3].
    layout = {
        object(kLayout, 5, {reference(5, 201), reference(6, 202), text(10, "Title & Body")}),
        object(201, kIworkPlaceholderType, {message(1, {reference(2, 211)}), varint(2, 2)}),
        object(211, kIworkStorageMessageType, {text(3, "Title")}),
        // The body placeholder refers back to the template slide and to the
        // theme, which lives in another stream.
        object(202, kIworkPlaceholderType,
               {message(1, {message(1, {reference(2, 212)})}), varint(2, 3), reference(5, kLayout),
                reference(6, kTheme)}),
        object(212, kIworkStorageMessageType, {text(3, "Body")}),
    };
  }

  // The node names its slide in field 2 and holds the skipped flag in field 4. The slide gets only
  // the given fields, so a test that needs a template must add reference 17 itself.
  void add_slide(std::uint64_t node, std::uint64_t slide, std::uint64_t skipped, PbFields fields) {
    node_fields.push_back({node, {reference(2, slide), varint(4, skipped)}});
    if (slide != 0) slides.push_back(object(slide, 5, std::move(fields)));
  }
  // A node naming an object that no stream holds.
  void add_dangling_node(std::uint64_t node, std::uint64_t missing) {
    node_fields.push_back({node, {reference(2, missing)}});
  }

  // Each call builds a new document from the deck's current contents, so changes to the deck must
  // come first. The show lists the nodes in the order they were added, which sets the slide order.
  // Slides of whatever identifier all go into Index/Slide-100.iwa, whose component has identifier
  // 100.
  IworkDocument open() const {
    std::vector<IwaArchive> archives;
    PbFields list;
    for (const auto& [node, fields] : node_fields) list.push_back(reference(2, node));
    PbFields show{reference(2, kTheme)};
    if (slide_list) show.push_back(message(3, list));
    archives.push_back(object(kShow, 2, show));
    archives.push_back(object(kTheme, 10, {reference(2, kTemplateNode), text(3, "theme")}));
    archives.push_back(object(kTemplateNode, 4, {reference(2, kLayout)}));
    for (const auto& [node, fields] : node_fields) archives.push_back(object(node, 4, fields));
    for (const IwaArchive& archive : document) archives.push_back(archive);
    const IwaArchive metadata =
        object(2, kIworkPackageMetadataType,
               {varint(1, kLastId), component(1, "Document"), component(kSlide, "Slide-100"),
                component(kLayout, "TemplateSlide-200")});
    IworkDocument opened = testing::document_of({{"Index/Document.iwa", archives},
                                                 {"Index/Metadata.iwa", {metadata}},
                                                 {"Index/Slide-100.iwa", slides},
                                                 {"Index/TemplateSlide-200.iwa", layout}});
    // The model is given only for this kind of document, so the deck sets it explicitly.
    opened.kind = DocumentKind::Keynote;
    return opened;
  }

  std::vector<std::pair<std::uint64_t, PbFields>> node_fields;
};

// A deck of one slide 100 on template 200, holding `fields`.
IworkDocument one_slide(PbFields fields) {
  Deck deck;
  // Field 17 names the template slide, which is where completion looks for placeholders to copy.
  fields.push_back(reference(17, kLayout));
  deck.add_slide(30, kSlide, 0, std::move(fields));
  return deck.open();
}

PbFields fields_of(IworkDocument& document, std::uint64_t identifier) {
  auto fields = iwork_lookup_object(document, identifier);
  // Throwing makes the test fail with the error's text instead of reading a result that is not
  // there.
  if (!fields) throw std::runtime_error(iwork_error_message(fields.error()));
  return std::move(*fields);
}

// Gives nothing both when the field is absent and when it is present but not a strict reference.
std::optional<std::uint64_t> reference_in(const PbFields& fields, std::uint32_t number) {
  const PbField* field = iwa_first_field(fields, number);
  return field == nullptr ? std::nullopt : iwork_field_reference_id(*field);
}

TEST(KeynoteSlideModel, PagesAndNumbersDocumentsHaveNoModelAndNothingToComplete) {
  auto pages = iwork_new_pages_document(false);
  auto numbers = iwork_new_numbers_document();
  // A presentation's objects in a document that opened as another kind.
  IworkDocument relabelled = one_slide({});
  // The slide lacks both of its template's placeholders, so under its former kind completion would
  // have had work to do. The unchanged streams below therefore show that the kind alone decides.
  relabelled.kind = DocumentKind::Pages;
  ASSERT_TRUE(pages.has_value());
  ASSERT_TRUE(numbers.has_value());
  for (IworkDocument* document : {&*pages, &*numbers, &relabelled}) {
    EXPECT_FALSE(iwork_presentation_slide_model(*document).has_value());
    EXPECT_TRUE(iwork_presentation_slide_identifiers(*document).empty());
    const IworkStreams before = document->streams;
    const IworkPackage package = document->package;
    // Having nothing to complete counts as success, not as an error.
    ASSERT_TRUE(iwork_complete_slide_placeholders(*document).has_value());
    EXPECT_EQ(document->streams, before);
    EXPECT_EQ(document->package.entries, package.entries);
  }
}

TEST(KeynoteSlideModel, AShowWithoutASlideListStillHasItsTemplateSlides) {
  Deck deck;
  deck.add_slide(30, kSlide, 0, {reference(17, kLayout)});
  // Node 30 and slide 100 remain in their streams, but nothing lists them any more. The template
  // slide is still found, because it hangs off the theme.
  deck.slide_list = false;
  IworkDocument document = deck.open();
  const auto model = iwork_presentation_slide_model(document);
  ASSERT_TRUE(model.has_value());
  EXPECT_TRUE(model->slides.empty());
  EXPECT_EQ(model->theme, kTheme);
  EXPECT_EQ(model->theme_text3, "theme");
  // No object in the deck supplies these two numbers, so they are the model's defaults.
  EXPECT_EQ(model->number10, 5.0);
  EXPECT_EQ(model->number16, 900.0);
  ASSERT_EQ(model->template_slides.size(), 1U);
  const TemplateSlide& layout = model->template_slides[0];
  EXPECT_EQ(layout.node_identifier, kTemplateNode);
  EXPECT_EQ(layout.identifier, kLayout);
  EXPECT_EQ(layout.name, "Title & Body");
  ASSERT_EQ(layout.placeholders.size(), 2U);
  // In order: the field that names the placeholder, its identifier, the capped kind, the stored
  // kind, the storage, its text and whether the slide's field 7 lists it. The template slide has
  // no field 7, hence false.
  EXPECT_EQ(layout.placeholders[0],
            (PlaceholderInfo{5, 201, 2, 2, std::uint64_t{211}, "Title", false}));
  EXPECT_EQ(layout.placeholders[1],
            (PlaceholderInfo{6, 202, 3, 3, std::uint64_t{212}, "Body", false}));
  // The template slide has no field 4, where a transition would be stored.
  EXPECT_EQ(layout.transition.effect, "none");
}

TEST(KeynoteSlideModel, SkippedSlidesTakeNoNumberAndDanglingNodesAreLeftOut) {
  Deck deck;
  deck.add_slide(30, 100, 0, {});
  deck.add_slide(31, 101, 1, {});
  deck.add_dangling_node(32, 999);
  deck.add_slide(33, 102, 0, {});
  IworkDocument document = deck.open();
  const auto model = iwork_presentation_slide_model(document);
  ASSERT_TRUE(model.has_value());
  ASSERT_EQ(model->slides.size(), 3U);
  // Only slides that are not skipped advance the count, so the slide after the skipped one is 2,
  // not 3. The dangling node 32 uses up no number either.
  const std::vector<std::optional<std::uint64_t>> numbers{1, std::nullopt, 2};
  const std::vector<std::uint64_t> identifiers{100, 101, 102};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(model->slides[i].identifier, identifiers[i]);
    EXPECT_EQ(model->slides[i].number, numbers[i]);
    EXPECT_EQ(model->slides[i].skipped, i == 1);
    EXPECT_EQ(model->slides[i].stream_name, "Index/Slide-100.iwa");
  }
  // Each pair is the slide's identifier and then its node's; skipped slides are included and the
  // dangling node is not.
  EXPECT_EQ(
      iwork_presentation_slide_identifiers(document),
      (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{100, 30}, {101, 31}, {102, 33}}));
}

TEST(KeynoteSlideModel, PlaceholdersAreStrictReferencesWithTheirKindCapped) {
  Deck deck;
  // Field 5 holds a second field beside the identifier: no reference.
  deck.add_slide(
      30, kSlide, 0,
      {message(5, {varint(1, 201), varint(2, 1)}), reference(6, 150), reference(20, 151)});
  deck.slides.push_back(object(150, kIworkPlaceholderType, {varint(2, 9)}));
  // Its field 2 holds 4, but the type is not the placeholder type, so both kinds are expected to
  // be 0.
  deck.slides.push_back(object(151, 8, {varint(2, 4)}));
  IworkDocument document = deck.open();
  const auto model = iwork_presentation_slide_model(document);
  ASSERT_TRUE(model.has_value());
  const auto& placeholders = model->slides.at(0).placeholders;
  ASSERT_EQ(placeholders.size(), 2U);
  // The kind is capped at 5, while the stored 9 is kept beside it.
  EXPECT_EQ(placeholders[0], (PlaceholderInfo{6, 150, 5, 9, std::nullopt, "", false}));
  // An object of another type has no placeholder kind.
  EXPECT_EQ(placeholders[1], (PlaceholderInfo{20, 151, 0, 0, std::nullopt, "", false}));
}

TEST(KeynoteSlideModel, EachTextStorageGivesOneTextInRoleOrder) {
  Deck deck;
  // Field 5 names a placeholder, field 7 lists the owned drawables and field 27 leads to the
  // notes. Placeholder 150 is also in field 7, which is what marks it as owned.
  deck.add_slide(30, kSlide, 0,
                 {reference(5, 150), reference(7, 152), reference(7, 150), reference(7, 153),
                  reference(27, 154)});
  deck.slides.push_back(object(150, kIworkPlaceholderType, {reference(2, 160), varint(2, 2)}));
  // A drawable sharing the placeholder's storage adds no second text.
  deck.slides.push_back(object(152, 8, {message(1, {reference(2, 160)})}));
  deck.slides.push_back(object(153, 8, {reference(2, 161)}));
  // The notes object reaches its storage through field 1, unlike the drawables, which use field 2.
  deck.slides.push_back(object(154, 30, {reference(1, 162)}));
  deck.slides.push_back(object(160, kIworkStorageMessageType, {text(3, "Heading")}));
  deck.slides.push_back(object(161, kIworkStorageMessageType, {text(3, "Caption")}));
  deck.slides.push_back(object(162, kIworkStorageMessageType, {text(3, "Say hello")}));
  IworkDocument document = deck.open();
  const auto model = iwork_presentation_slide_model(document);
  ASSERT_TRUE(model.has_value());
  const KeynoteSlide& slide = model->slides.at(0);
  // Texts follow their roles and not the order of field 7: drawable 152 comes first there, yet its
  // storage 160 is reported under the placeholder. Notes precede the remaining drawable's caption.
  EXPECT_EQ(slide.texts, (std::vector<SlideText>{{SlideTextRole::Placeholder5, 160, "Heading"},
                                                 {SlideTextRole::Notes, 162, "Say hello"},
                                                 {SlideTextRole::OtherDrawable, 161, "Caption"}}));
  EXPECT_TRUE(slide.placeholders.at(0).owned);
  // Here the order of field 7 is kept, including the placeholder and the drawable that gave no
  // text.
  EXPECT_EQ(slide.owned_drawables, (std::vector<std::uint64_t>{152, 150, 153}));
}

TEST(KeynoteSlideModel, TransitionsBuildsAndChunksAreRead) {
  // Stores the float's bit pattern as a fixed32. The values 1.5 and 0.5 have exact binary forms,
  // so the checks below can compare for equality.
  const auto f32 = [](std::uint32_t number, float value) {
    return PbField{number, PbFixed32{std::bit_cast<std::uint32_t>(value)}};
  };
  Deck deck;
  // The second build reference names 998, which no stream holds, so only one build is expected.
  // The transition sits two messages deep, with its effect name in field 2 of its field 8.
  deck.add_slide(
      30, kSlide, 0,
      {reference(2, 170), reference(2, 998),
       message(4, {message(2, {message(8, {text(2, "Dissolve")}), f32(9, 1.5F), varint(14, 1),
                               varint(50, 1), varint(50, 2), varint(21, 1)})}),
       reference(43, 171)});
  deck.slides.push_back(object(170, 40,
                               {reference(1, 150), text(2, "by paragraph"),
                                message(4, {message(18, {text(2, "Fly In")}), varint(20, 3),
                                            varint(22, 0), varint(31, 1)})}));
  deck.slides.push_back(
      object(171, 41, {reference(1, 170), f32(3, 0.5F), varint(5, 1), varint(6, 0)}));
  IworkDocument document = deck.open();
  const auto model = iwork_presentation_slide_model(document);
  ASSERT_TRUE(model.has_value());
  const KeynoteSlide& slide = model->slides.at(0);
  EXPECT_EQ(slide.transition.effect, "Dissolve");
  EXPECT_EQ(slide.transition.numbers.at(9), 1.5);
  // Unknown numbers come out sorted and without repeats: the message holds 14, 50, 50 and 21.
  EXPECT_EQ(slide.transition.unknown_fields, (std::vector<std::uint32_t>{14, 21, 50}));
  ASSERT_EQ(slide.builds.size(), 1U);
  const SlideBuild& build = slide.builds[0];
  EXPECT_EQ(build.drawable, 150U);
  EXPECT_EQ(build.delivery, "by paragraph");
  EXPECT_EQ(build.effect.effect, "Fly In");
  EXPECT_EQ(build.field20, 3U);
  EXPECT_FALSE(build.field4.has_value());
  // The stored value is 0, so this flag tells that the field is present, not what it holds.
  EXPECT_TRUE(build.has_field22);
  EXPECT_EQ(build.unknown_fields, (std::vector<std::uint32_t>{31}));
  // The chunk names its build, 170, before its own identifier, 171.
  EXPECT_EQ(slide.build_chunks,
            (std::vector<BuildChunk>{{std::uint64_t{170}, 171, 0.5, 0, true, false}}));
}

TEST(KeynoteSlideModel, ASlideReceivesCopiesOfTheMissingPlaceholdersOnly) {
  // The slide has its own field 5; the template's field-6 placeholder is
  // copied with the storage hanging off it.
  Deck deck;
  deck.add_slide(30, kSlide, 0, {reference(5, 150), reference(17, kLayout)});
  // This placeholder has no storage or text, but its mere presence in field 5 keeps the template's
  // 201 from being copied.
  deck.slides.push_back(object(150, kIworkPlaceholderType, {varint(2, 2)}));
  IworkDocument document = deck.open();
  ASSERT_TRUE(iwork_complete_slide_placeholders(document).has_value());

  const PbFields slide = fields_of(document, kSlide);
  EXPECT_EQ(reference_in(slide, 5), 150U);
  // Identifiers continue after the last one recorded in the metadata: 202 becomes 501 and its
  // storage 212 becomes 502.
  EXPECT_EQ(reference_in(slide, 6), kLastId + 1);
  // Only the new placeholder joins field 7. Its storage is not listed, and neither is 150, which
  // the slide already had.
  EXPECT_EQ(iwa_reference_ids(slide, 7), std::vector<std::uint64_t>{kLastId + 1});
  // 202 and 212 copied upwards in the order of the identifiers they copy.
  const PbFields copy = fields_of(document, kLastId + 1);
  EXPECT_EQ(reference_in(copy, 5), kSlide);  // the template slide became the slide
  EXPECT_EQ(reference_in(copy, 6), kTheme);  // another stream's object is kept
  // The nested storage reference has been redirected from 212 to the copy 502; had it been kept,
  // editing the slide's text would change the template's.
  EXPECT_EQ(iwork_plain_references(copy),
            (std::vector<std::uint64_t>{kLastId + 2, kSlide, kTheme}));
  EXPECT_EQ(iwork_text_storage_text(document, kLastId + 2).value_or(""), "Body");
  // Exactly two objects were made, so following the references back to the template slide and the
  // theme copied neither of them.
  EXPECT_FALSE(iwork_find_object(document, kLastId + 3).has_value());
  for (const std::uint64_t identifier : {kLastId + 1, kLastId + 2}) {
    EXPECT_EQ(*iwork_find_object(document, identifier)->stream, "Index/Slide-100.iwa");
  }
  EXPECT_EQ(iwork_next_object_id(document), kLastId + 3);
  // The template keeps its own objects.
  EXPECT_EQ(fields_of(document, 202), *iwa_parse_fields(deck.layout[3].messages[0].payload));

  const auto model = iwork_presentation_slide_model(document);
  ASSERT_TRUE(model.has_value());
  const auto& placeholders = model->slides.at(0).placeholders;
  ASSERT_EQ(placeholders.size(), 2U);
  // The copy counts as owned because completion added it to field 7, in contrast to the template's
  // own placeholder.
  EXPECT_EQ(placeholders[1], (PlaceholderInfo{6, kLastId + 1, 3, 3, kLastId + 2, "Body", true}));
  // A second run finds nothing missing.
  const IworkStreams after = document.streams;
  ASSERT_TRUE(iwork_complete_slide_placeholders(document).has_value());
  EXPECT_EQ(document.streams, after);
}

TEST(KeynoteSlideModel, SlidesSharingAStreamAreCompletedOneAfterTheOther) {
  Deck deck;
  deck.add_slide(30, 100, 0, {reference(17, kLayout)});
  // This slide is marked as skipped and is completed all the same.
  deck.add_slide(31, 101, 1, {reference(5, 150), reference(17, kLayout)});
  deck.slides.push_back(object(150, kIworkPlaceholderType, {varint(2, 2)}));
  IworkDocument document = deck.open();
  ASSERT_TRUE(iwork_complete_slide_placeholders(document).has_value());
  // Slide 100 takes 201, 202, 211 and 212; slide 101 then 202 and 212.
  const PbFields first = fields_of(document, 100);
  // Copies are numbered by ascending source identifier, so placeholder 202 gets 502 before storage
  // 211 gets 503.
  EXPECT_EQ(reference_in(first, 5), kLastId + 1);
  EXPECT_EQ(reference_in(first, 6), kLastId + 2);
  const PbFields second = fields_of(document, 101);
  EXPECT_EQ(reference_in(second, 5), 150U);
  // The first slide used up 501 to 504. The second makes its own copy of 202 as 505 instead of
  // sharing 502.
  EXPECT_EQ(reference_in(second, 6), kLastId + 5);
  // The back reference to the template now names slide 101, so the redirection is done afresh for
  // each slide.
  EXPECT_EQ(iwork_plain_references(fields_of(document, kLastId + 5)),
            (std::vector<std::uint64_t>{kLastId + 6, 101, kTheme}));
  EXPECT_EQ(iwork_next_object_id(document), kLastId + 7);
  // Every copy is registered with the slide stream's component, and every
  // reference into another component is declared.
  std::vector<std::uint64_t> registered;
  const auto metadata = iwork_package_metadata_fields(document);
  ASSERT_TRUE(metadata.has_value());
  for (const PbField& field : *metadata) {
    if (field.number != 3) continue;
    const PbFields entry = *iwa_parse_fields(*pb_bytes(field.value));
    // Slide 101 has no component of its own; it lives in the stream of component 100, so its
    // copies are looked for there too.
    if (iwa_first_field(entry, 1)->value != PbValue{PbVarint{kSlide}}) continue;
    for (const PbField& identity : entry) {
      // Each field 11 of the component entry is a message that carries the registered object's
      // identifier in its field 1.
      if (identity.number != 11) continue;
      const PbFields parts = *iwa_parse_fields(*pb_bytes(identity.value));
      registered.push_back(*pb_varint(iwa_first_field(parts, 1)->value));
    }
  }
  EXPECT_EQ(registered, (std::vector<std::uint64_t>{kLastId + 1, kLastId + 2, kLastId + 3,
                                                    kLastId + 4, kLastId + 5, kLastId + 6}));
  // The copies refer to the theme, which lives in the document stream, so completion has to
  // declare that link.
  EXPECT_TRUE(iwork_missing_external_references(document).empty());
}

TEST(KeynoteSlideModel, AtMost256ObjectsAreCopiedForOneSlide) {
  // Placeholder 202 and storage 212 count as well: 254 + 2 = 256 is just allowed, and 255 + 2 =
  // 257 is refused.
  for (const std::size_t extra : {254U, 255U}) {
    SCOPED_TRACE(extra);
    // 202, 212 and `extra` objects hanging off 202.
    Deck deck;
    PbFields body = {message(1, {message(1, {reference(2, 212)})}), varint(2, 3)};
    for (std::size_t i = 0; i < extra; ++i) {
      body.push_back(reference(9, 300 + i));
      deck.layout.push_back(object(300 + i, 77, {varint(1, i)}));
    }
    // Replaces the standard 202 with one that refers to the extra objects and has no links back to
    // the template slide or the theme.
    deck.layout[3] = object(202, kIworkPlaceholderType, body);
    // With field 5 already filled, 201 and 211 stay out of the count.
    deck.add_slide(30, kSlide, 0, {reference(5, 150), reference(17, kLayout)});
    deck.slides.push_back(object(150, kIworkPlaceholderType, {varint(2, 2)}));
    IworkDocument document = deck.open();
    // Taken after the deck is opened, so the slide and placeholder 150 are included and any growth
    // comes from copies.
    const std::size_t before = document.streams.at("Index/Slide-100.iwa").size();
    const auto completed = iwork_complete_slide_placeholders(document);
    if (extra == 254) {
      ASSERT_TRUE(completed.has_value()) << iwork_error_message(completed.error());
      EXPECT_EQ(document.streams.at("Index/Slide-100.iwa").size(), before + 256);
    } else {
      ASSERT_FALSE(completed.has_value());
      EXPECT_EQ(iwork_error_message(completed.error()),
                iwork_error_message(iwork_invalid(
                    "layout 200: more than 256 objects hang off its placeholders, which is not "
                    "a shape this codec has seen")));
      // The refusal must leave no partial copies in the slide's stream.
      EXPECT_EQ(document.streams.at("Index/Slide-100.iwa").size(), before);
    }
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
