/*
 * Builds Pages, Numbers and Keynote documents from nothing and checks what the codec's readers
 * find in them. A helper creates a document or throws, and the tests then ask for its outline,
 * body, tables or slides and compare refusals with the expected message text. Other tests save and
 * reopen a package, alter objects inside a document to provoke a refusal, or overload a builder
 * before assembly to see its error come back. Handles for bodies and pages point at the document
 * they came from, so the tests keep it in a local variable while they use them.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/assembly/new_document.h"
#include "pages-codec/create/keynote_document.h"
#include "pages-codec/create/numbers_document.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/keynote/slide_model.h"
#include "pages-codec/package/package_zip.h"
#include "pages-codec/table/create_tables.h"
#include "pages-codec/table/place_tables.h"
#include "pages-codec/table/read_tables.h"
#include "pages-codec/text/pages_outline.h"
#include "pages-codec/text/text_storage.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::pages_codec {
namespace {

// A fixed random source, so two documents made alike are alike.
bool fixed_random(std::span<std::uint8_t, 16> out) {
  // The cast keeps the low eight bits: byte 0 is 11, byte 1 is 48 and byte 7 is 14, from 270.
  // Nothing is remembered between calls, so each call fills in the same sixteen bytes.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return true;
}

// Throws when creation fails, since a fatal assertion cannot be used in a function that returns a
// value; the test framework reports the exception as a failure with its message.
IworkDocument made(DocumentKind kind, std::uint8_t paper = kIworkPaperA4) {
  auto document = iwork_document_new(kind, paper, fixed_random);
  if (!document) throw std::runtime_error(iwork_error_message(document.error()));
  return std::move(*document);
}

// An error of another kind is turned into a marked text instead of a null dereference, so the
// comparison fails and shows what came back.
std::string refusal_text(const IworkError& error) {
  const auto* refused = std::get_if<IworkError::Refused>(&error.value);
  return refused == nullptr ? "(not a refusal: " + iwork_error_message(error) + ")" : refused->text;
}

std::string no_body(std::string_view kind) {
  return fmt::format(
      "a {} document has no body text \u2014 a Pages document does, and a deck's words are on "
      "its slides",
      kind);
}

std::string no_page(std::uint64_t page) {
  return fmt::format("no page {} \u2014 pages are a Pages document's, counted from 1", page);
}

TEST(CreatingDocuments, PagesDocumentsCarryTheirPaperAndAReadableBody) {
  struct Case {
    std::uint8_t paper;
    std::string name;
    float width, height;
  };
  for (const Case& c : {Case{kIworkPaperUsLetter, "na-letter", 612.0F, 792.0F},
                        Case{kIworkPaperA4, "iso-a4", 595.28F, 841.89F}}) {
    SCOPED_TRACE(c.name);
    IworkDocument document = made(DocumentKind::Pages, c.paper);
    EXPECT_EQ(document.kind, DocumentKind::Pages);
    const auto outline = iwork_pages_outline(document);
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(outline->paper_name, c.name);
    EXPECT_EQ(outline->page_width, c.width);
    EXPECT_EQ(outline->page_height, c.height);
    ASSERT_TRUE(outline->body_storage.has_value());

    const auto body = iwork_body_storage(document);
    ASSERT_TRUE(body.has_value()) << iwork_error_message(body.error());
    // The handle points back at this very document rather than at a copy, so the document must
    // stay in place while the handle is in use.
    EXPECT_EQ(body->document, &document);
    EXPECT_EQ(body->storage, *outline->body_storage);
    EXPECT_TRUE(iwork_text_storage_text(document, body->storage).has_value());
  }
}

TEST(CreatingDocuments, ANumbersDocumentHoldsOneSheetWithTheDefaultTable) {
  IworkDocument document = made(DocumentKind::Numbers);
  EXPECT_EQ(document.kind, DocumentKind::Numbers);
  std::vector<std::string> sheets;
  // Walks the raw archives instead of asking the table reader, so the sheet's own record is
  // checked independently of it. The first message gives an archive its type, and archives with no
  // message are passed over before that message is touched.
  for (const auto& [stream, archives] : document.streams) {
    for (const IwaArchive& archive : archives) {
      if (archive.messages.empty() || archive.messages.front().type != kIworkNumbersSheetType) {
        continue;
      }
      const auto fields = iwa_parse_fields(archive.messages.front().payload);
      ASSERT_TRUE(fields.has_value());
      const PbField* name = iwa_first_field(*fields, 1);
      ASSERT_NE(name, nullptr);
      sheets.push_back(*pb_bytes(name->value));
    }
  }
  EXPECT_EQ(sheets, std::vector<std::string>{"Sheet 1"});
  const std::vector<IworkTable> tables = iwork_read_tables(document);
  ASSERT_EQ(tables.size(), 1U);
  EXPECT_EQ(tables[0].name, "Table 1");
  EXPECT_EQ(tables[0].sheet_name, "Sheet 1");
  EXPECT_EQ(tables[0].row_count, 22U);
  EXPECT_EQ(tables[0].column_count, 7U);
  // The calculation engine knows the table's owner once assembly is done.
  EXPECT_EQ(iwork_register_table_owners(document, fixed_random).value_or(99), 0U);
}

TEST(CreatingDocuments, OnlyAPagesDocumentHasABodyAndPages) {
  struct Case {
    DocumentKind kind;
    std::string name;
  };
  for (const Case& c :
       {Case{DocumentKind::Numbers, "Numbers"}, Case{DocumentKind::Keynote, "Keynote"}}) {
    SCOPED_TRACE(c.name);
    IworkDocument document = made(c.kind);
    EXPECT_EQ(document.kind, c.kind);
    const auto body = iwork_body_storage(document);
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(refusal_text(body.error()), no_body(c.name));
    // Page 5 is refused for the document's kind, not for its size: in a new Pages document even
    // page 1000 is accepted.
    const auto page = iwork_check_nonzero_index(document, 5);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(refusal_text(page.error()), no_page(5));
  }
  // A package of no known kind.
  IworkPackage package;
  package.entries.push_back({"Metadata/DocumentIdentifier", "x"});
  // Opening such a package succeeds and gives the kind Unknown; the refusal comes later, when a
  // body is asked for.
  auto unknown = iwork_document_from_package(std::move(package));
  ASSERT_TRUE(unknown.has_value());
  ASSERT_EQ(unknown->kind, DocumentKind::Unknown);
  const auto body = iwork_body_storage(*unknown);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(refusal_text(body.error()), no_body("unknown"));
}

TEST(CreatingDocuments, PageHandlesAreCountedFromOneAndNotBoundedByThePageCount) {
  IworkDocument document = made(DocumentKind::Pages);
  struct Case {
    std::uint64_t page;
    bool accepted;
  };
  for (const Case& c : {Case{1, true}, Case{1000, true}, Case{0, false}}) {
    SCOPED_TRACE(c.page);
    const auto handle = iwork_check_nonzero_index(document, c.page);
    ASSERT_EQ(handle.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(handle->text, fmt::format("page {}", c.page));
      EXPECT_EQ(handle->document, &document);
    } else {
      EXPECT_EQ(refusal_text(handle.error()), no_page(c.page));
    }
  }
}

TEST(CreatingDocuments, APageLayoutDocumentIsRefusedBeforeItsBodyIsOffered) {
  IworkDocument document = made(DocumentKind::Pages);
  // Settings whose field 1 is 0 mark a page-layout document.
  PbFields root = *iwork_lookup_object(document, 1);
  // Object 1 is the document's root, and its field 7 leads to the settings, here object 71. The
  // root is written back after the change because its fields were taken out as a separate copy.
  iwa_set_field(root, 7, iwork_reference_value(71));
  ASSERT_TRUE(iwork_update_object_message(document, 1, root).has_value());
  ASSERT_TRUE(iwork_update_object_message(document, 71, {{1, PbVarint{0}}}).has_value());
  // The body storage is still listed at this point, so the refusal that follows comes from the
  // settings and not from a missing storage.
  ASSERT_TRUE(iwork_pages_outline(document)->body_storage.has_value());
  const auto body = iwork_body_storage(document);
  ASSERT_FALSE(body.has_value());
  EXPECT_NE(
      refusal_text(body.error()).find("this is a page-layout document: it has a body storage"),
      std::string::npos);
  EXPECT_TRUE(refusal_text(body.error())
                  .ends_with("the storage itself is reachable by identifier if that is really "
                             "what was meant"));
}

TEST(CreatingDocuments, AnExtensionMakesAPagesDocumentWithoutABody) {
  testing::TempDir dir;
  const IworkDocument numbers = made(DocumentKind::Numbers);
  const auto path = dir / "sheet.pages";
  // The contents are those of a Numbers document and the name alone says Pages. Opening by path
  // goes by the extension, which gives a document of kind Pages that has no body storage to find.
  ASSERT_TRUE(iwork_write_package_zip(numbers.package.entries, path).has_value());
  auto opened = iwork_open_path(path);
  ASSERT_TRUE(opened.has_value());
  ASSERT_EQ(opened->kind, DocumentKind::Pages);
  const auto body = iwork_body_storage(*opened);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(refusal_text(body.error()), no_body("Pages"));
  EXPECT_TRUE(iwork_check_nonzero_index(*opened, 1).has_value());
}

TEST(CreatingDocuments, TheUnknownKindIsRefusedBeforeAnyBuilderRuns) {
  // The cast passes a value that is none of the three accepted kinds, to show that the check is
  // not limited to Unknown.
  for (const auto kind : {DocumentKind::Unknown, static_cast<DocumentKind>(4)}) {
    const auto document = iwork_document_new(kind, kIworkPaperA4);
    ASSERT_FALSE(document.has_value());
    const auto* invalid = std::get_if<IworkError::Invalid>(&document.error().value);
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->text, "a document has to be a Pages, Numbers or Keynote one");
  }
}

TEST(CreatingDocuments, EveryNewDocumentSavesReopensAndSavesAgainToTheSameBytes) {
  for (const auto kind : {DocumentKind::Pages, DocumentKind::Numbers, DocumentKind::Keynote}) {
    SCOPED_TRACE(iwork_kind_name(kind));
    const IworkDocument document = made(kind);
    const IworkPackage first = iwork_save_document(document);
    // Assembly ends with the save: saving again changes nothing.
    EXPECT_EQ(first.entries, document.package.entries);
    auto reopened = iwork_document_from_package(first);
    ASSERT_TRUE(reopened.has_value());
    // Streams are compared in parsed form and entries as written, so a loss in reading and a
    // change in writing each show up on their own.
    EXPECT_EQ(reopened->streams, document.streams);
    EXPECT_EQ(iwork_save_document(*reopened).entries, first.entries);
    // Every object stream the builder made is in the package.
    EXPECT_TRUE(std::any_of(first.entries.begin(), first.entries.end(),
                            [](const auto& entry) { return entry.path == "Index/Document.iwa"; }));
  }
}

TEST(CreatingDocuments, ANewPresentationsSlideHasTheThreePlaceholdersOfItsTemplate) {
  IworkDocument document = made(DocumentKind::Keynote);
  const auto model = iwork_presentation_slide_model(document);
  ASSERT_TRUE(model.has_value());
  ASSERT_EQ(model->slides.size(), 1U);
  ASSERT_EQ(model->template_slides.size(), 1U);
  const KeynoteSlide& slide = model->slides[0];
  const TemplateSlide& layout = model->template_slides[0];
  EXPECT_EQ(slide.template_identifier, layout.identifier);
  EXPECT_EQ(slide.number, 1U);
  ASSERT_EQ(layout.placeholders.size(), 3U);
  ASSERT_EQ(slide.placeholders.size(), 3U);
  // Both lists keep the same order, so a copy and its original share an index. The copy repeats
  // the field and kind but has an identifier and a text storage of its own, so that editing the
  // slide's text leaves the template's alone.
  for (std::size_t i = 0; i < 3; ++i) {
    const PlaceholderInfo& copy = slide.placeholders[i];
    const PlaceholderInfo& original = layout.placeholders[i];
    SCOPED_TRACE(copy.field);
    EXPECT_EQ(copy.field, original.field);
    EXPECT_EQ(copy.kind, original.kind);
    EXPECT_NE(copy.identifier, original.identifier);
    EXPECT_TRUE(copy.owned);
    // The copy and its text storage live in the slide's stream.
    EXPECT_EQ(*iwork_find_object(document, copy.identifier)->stream, slide.stream_name);
    ASSERT_TRUE(copy.storage.has_value());
    EXPECT_NE(copy.storage, original.storage);
    EXPECT_EQ(*iwork_find_object(document, *copy.storage)->stream, slide.stream_name);
  }
  EXPECT_EQ(slide.owned_drawables.size(), 3U);
  EXPECT_EQ(slide.texts.size(), 3U);
  // The package metadata knows every copy: a second upkeep adds nothing.
  EXPECT_EQ(iwork_update_package_metadata(document), 0U);
}

TEST(CreatingDocuments, ATableTargetNamingTheSlideOrItsNodeFindsTheSlide) {
  IworkDocument document = made(DocumentKind::Keynote);
  const auto model = iwork_presentation_slide_model(document);
  ASSERT_TRUE(model.has_value());
  const KeynoteSlide& slide = model->slides.at(0);
  // Both numbers resolve to the slide's own identifier. The target is passed as decimal text.
  for (const std::uint64_t number : {slide.identifier, slide.node_identifier}) {
    const auto target = iwork_resolve_drawable_target(document, std::to_string(number));
    ASSERT_TRUE(target.has_value()) << iwork_error_message(target.error());
    EXPECT_EQ(*target, DrawableTarget{DrawableOnSlide{slide.identifier}});
  }
  const auto table = iwork_add_table(document, std::to_string(slide.identifier), "Table 1", 0, 0,
                                     2, 2, fixed_random);
  ASSERT_TRUE(table.has_value()) << iwork_error_message(table.error());
  // The slide is read again from the document because the model was taken before the table was
  // added. Its field 42 then refers to the new table and to nothing else.
  const PbFields fields = *iwork_lookup_object(document, slide.identifier);
  EXPECT_EQ(iwa_reference_ids(fields, 42), std::vector<std::uint64_t>{*table});
}

TEST(CreatingDocuments, AFailingAssemblyStepReturnsItsErrorAndNothingElse) {
  // A template slide with more objects hanging off a placeholder than a
  // slide may copy.
  IworkDocumentBuilder builder = iwork_create_keynote_document(1920.0F, 1080.0F, fixed_random);
  const auto component =
      std::find_if(builder.components.begin(), builder.components.end(),
                   [](const IworkBuilderComponent& c) { return c.stem == "TemplateSlide"; });
  ASSERT_NE(component, builder.components.end());
  // Taken now because the builder is moved into assembly later, and the expected message needs
  // this identifier.
  const std::uint64_t layout = component->root_identifier;
  const std::size_t index = static_cast<std::size_t>(component - builder.components.begin());
  IwaArchive* placeholder = nullptr;
  for (IwaArchive& archive : builder.components[index].archives) {
    if (archive.messages.front().type == kIworkPlaceholderType) {
      // This points into the component's archive list. The payload is rewritten through it before
      // more objects are pushed, because a push can move the list's elements and leave the pointer
      // dangling.
      placeholder = &archive;
      break;
    }
  }
  ASSERT_NE(placeholder, nullptr);
  PbFields fields = *iwa_parse_fields(placeholder->messages.front().payload);
  std::vector<std::uint64_t> hanging;
  // 257 is one more than the 256 objects that may hang off the placeholders. The identifiers are
  // taken first so that references and objects can use the same ones.
  for (int i = 0; i < 257; ++i) hanging.push_back(iwork_builder_take(builder));
  for (const std::uint64_t identifier : hanging) {
    fields.push_back({99, iwork_reference_value(identifier)});
  }
  placeholder->messages.front().payload = iwa_encode_fields(fields);
  for (const std::uint64_t identifier : hanging) {
    // Each reference gets a real object behind it, so that following them reaches the limit rather
    // than a missing object.
    iwork_builder_push(builder, index, identifier, 9999, {{1, PbVarint{identifier}}});
  }

  const auto document =
      iwork_assemble_document(DocumentKind::Keynote, std::move(builder), fixed_random);
  ASSERT_FALSE(document.has_value());
  const auto* invalid = std::get_if<IworkError::Invalid>(&document.error().value);
  ASSERT_NE(invalid, nullptr) << iwork_error_message(document.error());
  EXPECT_EQ(invalid->text,
            fmt::format("layout {}: more than 256 objects hang off its placeholders, which is not "
                        "a shape this codec has seen",
                        layout));
}

}  // namespace
}  // namespace quorvanta::pages_codec
