/*
 * Checks what the codec does around adding a table: refusing a name that is taken, choosing the
 * styles a new table borrows, and registering table owners with the calculation engine.
 * pages_with_table builds a new document and commits a table to it, for the tests that need a real
 * model or an engine. The others assemble bare objects holding just the names or references under
 * test. Styles can come from a table model in the document, from presets or from styles with known
 * names, and the tests take these sources one at a time.
 */
#include <gtest/gtest.h>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_tables.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/iwa/table_style_names.h"
#include "pages-codec/table/create_tables.h"
#include "pages-codec/table/table_lookups.h"
#include "tests/pages-codec/table/edit_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using namespace table_test;

// A new Pages document with a table built by the codec behind the
// calculation engine, and that table's objects.
struct WithTable {
  IworkDocument document;
  // The identifiers and field lists as they were built. Later changes to the document do not reach
  // them, so a test copies a list, edits it and writes it back.
  IworkNewTable table;
};

WithTable pages_with_table(std::vector<std::pair<std::uint64_t, PbFields>> owner_entries = {}) {
  auto document = iwork_new_pages_document(false);
  // Failures are thrown because a fatal ASSERT needs a function returning void; GoogleTest reports
  // the exception as a failure of the calling test.
  if (!document) throw std::runtime_error("no document");
  const auto styles =
      iwork_named_table_styles(*document, kIworkTableStyleSlotNames, kIworkTableTextStyleNames);
  const std::uint64_t engine = *iwork_find_calculation_engine(*document);
  // The commit below is given just the insertion, yet its objects end up in the document. The
  // document therefore stays where it is until the commit is done and is moved out afterwards.
  IworkInsertion insertion = iwork_insertion_begin(*document);
  // The last argument is the seed of the table's identities. It is fixed, so a second call builds
  // a table with the same owner, on which OwnersAreRegisteredWithTheEngine relies.
  auto table = iwork_create_table(insertion, false, 0, "Table 1", 0, 0, 2, 2, *styles, 3);
  if (!table) throw std::runtime_error(iwork_error_message(table.error()));
  auto place = [&](std::uint64_t anchor, std::uint64_t id, std::uint32_t type, const PbFields& f) {
    if (!iwork_insertion_add_object(insertion, anchor, id, type, f))
      throw std::runtime_error("place");
  };
  // The first argument is an anchor: the engine for the model, the model for the drawable, the
  // drawable for the identifier maps. Keep this order, or a call names an anchor that has not been
  // placed yet.
  place(engine, table->model, kIworkTableModelType, table->model_fields);
  place(table->model, table->drawable, kIworkTableDrawableType, table->drawable_fields);
  place(table->drawable, table->identifier_maps, kIworkIdentifierMapsType,
        table->identifier_maps_fields);
  for (auto& [id, fields] : owner_entries) place(engine, id, kIworkOwnerRecordType, fields);
  if (!iwork_insert_new_object(std::move(insertion))) throw std::runtime_error("commit");
  return {std::move(*document), std::move(*table)};
}

// Follows field 84 of the model to its field 1 and reads the two halves of the identity by
// position, so they have to be the first two fields there.
IworkUid owner_of(const IworkNewTable& table) {
  const PbFields owner =
      *iwa_parse_fields(*pb_bytes(iwa_first_field(table.model_fields, 84)->value));
  const PbFields pair = *iwa_parse_fields(*pb_bytes(iwa_first_field(owner, 1)->value));
  return {*pb_varint(pair[0].value), *pb_varint(pair[1].value)};
}

TEST(CreatingTables, NamesAlreadyInUseAreRefused) {
  EditSpec sales;
  // A low identifier that the names "9" and "+9" can collide with. The table's other objects
  // follow from 10 on, well clear of the second table at 300.
  sales.info_id = 9;
  sales.name = "Sales";
  EditSpec quoted;
  quoted.info_id = 300;
  quoted.name = "a\"b";
  std::vector<IwaArchive> objects = edit_table_objects(sales);
  for (IwaArchive& archive : edit_table_objects(quoted)) objects.push_back(std::move(archive));
  IworkDocument document = document_with(std::move(objects));
  auto refusal = [&](std::string_view name) {
    const auto error = iwork_table_name_refusal(document, name);
    return error ? iwork_error_message(*error) : std::string("free");
  };
  const std::string tail =
      ", and two tables of one name is something the app's own formulas cannot tell apart";
  EXPECT_EQ(refusal("Sales"), "this document already has a table called \"Sales\"" + tail);
  // No table is named 9, but that is the identifier of the Sales table, and it counts as taken.
  // "+9" is read as the same number, while "-9" below matches nothing.
  EXPECT_EQ(refusal("9"), "this document already has a table called \"9\"" + tail);
  EXPECT_EQ(refusal("+9"), "this document already has a table called \"+9\"" + tail);
  EXPECT_EQ(refusal("a\"b"), "this document already has a table called \"a\\\"b\"" + tail);
  EXPECT_EQ(refusal("Costs"), "free");
  EXPECT_EQ(refusal("-9"), "free");
}

TEST(CreatingTables, StylesComeFromTheFirstTableModel) {
  WithTable with = pages_with_table();
  const auto chosen = iwork_choose_table_styles(with.document);
  ASSERT_TRUE(chosen);
  const auto named =
      iwork_named_table_styles(with.document, kIworkTableStyleSlotNames, kIworkTableTextStyleNames);
  // The table was built with the named styles, so borrowing from its model has to give the same
  // ones back.
  EXPECT_EQ(chosen->cell_styles, named->cell_styles);
  EXPECT_EQ(chosen->text_styles, named->text_styles);
  EXPECT_EQ(chosen->table_style, named->table_style);

  // A model lacking one slot lends nothing, though the named styles exist.
  PbFields model = with.table.model_fields;
  // Field 60 is one of the style slots. The model is still found without it, and the choice then
  // fails instead of falling back to the named styles.
  iwa_remove_field(model, 60);
  ASSERT_TRUE(iwork_update_object_message(with.document, with.table.model, model));
  EXPECT_FALSE(iwork_choose_table_styles(with.document));
  EXPECT_EQ(iwork_error_message(iwork_no_table_styles_error()),
            "this document has no table to borrow styles from, and inventing a table style here "
            "would be a style the document never defined");
}

// Without an order, field 12 is left out altogether, which is not the same as order 0. The fields
// are taken by value so that one list can serve several presets.
IwaArchive preset(std::uint64_t id, std::optional<std::uint64_t> order, PbFields fields) {
  if (order) fields.push_back(varint(12, *order));
  return object(id, kIworkStylePresetType, fields);
}

TEST(CreatingTables, PresetsByTheirLowestOrder) {
  // Preset 10 has order 5, preset 11 order 2 and no field 7, preset 12 none.
  PbFields full{reference(1, 100), reference(5, 200), reference(7, 207), reference(9, 300)};
  PbFields lacking{reference(1, 101), reference(5, 201), reference(9, 301)};
  IworkDocument document =
      document_with({preset(12, std::nullopt, full), preset(10, 5, full), preset(11, 2, lacking)});
  auto chosen = iwork_choose_table_styles(document);
  ASSERT_TRUE(chosen);
  // Order 2 beats order 5, and preset 12 without an order loses to both although it is listed
  // first. So the styles are those of preset 11: 301 from field 9, 201 from field 5 and 101 from
  // field 1.
  EXPECT_EQ(chosen->table_style, 301U);
  EXPECT_EQ(chosen->cell_styles[2], 201U);  // slot 3 without field 7: the default
  EXPECT_EQ(chosen->text_styles[8], 101U);
  EXPECT_EQ(chosen->cell_styles.size(), 17U);

  // A preset without an order is still used when there is no other. It has field 7, so slot 3 gets
  // 207 and not the default 200.
  IworkDocument only_unordered = document_with({preset(12, std::nullopt, full)});
  chosen = iwork_choose_table_styles(only_unordered);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->cell_styles[2], 207U);
  EXPECT_EQ(chosen->table_style, 300U);
}

IwaArchive named_style(std::uint64_t id, std::uint32_t type, const std::string& name) {
  return object(id, type, {message(1, {bytes(2, name)})});
}

TEST(CreatingTables, OlderStyleNamesWhenTheNewerAreIncomplete) {
  std::vector<IwaArchive> styles{named_style(1, kIworkTableStyleType, "table-0-tableStyle")};
  std::uint64_t id = 10;
  for (const std::string_view name : kIworkTableStyleSlotNames) {
    // One missing name is enough to make the newer set incomplete, which is what forces the older
    // names.
    if (name == "labelLevel3Row") continue;
    styles.push_back(named_style(id++, kIworkCellStyleType, iwork_cell_style_identifier(name)));
  }
  for (const std::string_view name : kIworkOlderCellStyleNames) {
    styles.push_back(named_style(id++, kIworkCellStyleType, iwork_cell_style_identifier(name)));
  }
  for (const std::string_view name : kIworkOlderTextStyleNames) {
    // The older text names contain repeats, such as "Table Header". The styles gathered so far go
    // into a throwaway document to see whether the name is already there, so that each text style
    // is added once.
    if (iwork_find_style_by_identifier(testing::document_of({{"Index/S.iwa", styles}}),
                                       kIworkParagraphStyleType,
                                       iwork_table_text_style_identifier(name))) {
      continue;
    }
    styles.push_back(
        named_style(id++, kIworkParagraphStyleType, iwork_table_text_style_identifier(name)));
  }
  IworkDocument document = testing::document_of({{"Index/S.iwa", styles}});
  EXPECT_FALSE(
      iwork_named_table_styles(document, kIworkTableStyleSlotNames, kIworkTableTextStyleNames));
  const auto chosen = iwork_choose_table_styles(document);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->table_style, 1U);
  EXPECT_EQ(chosen->text_styles[1], chosen->text_styles[2]);  // "Table Header" twice
  // The expected style is looked up by name, since its identifier depends on how many styles were
  // added before it.
  EXPECT_EQ(chosen->cell_styles[11],
            *iwork_find_style_by_identifier(document, kIworkCellStyleType,
                                            "tableCell-0-groupLevel3Style"));
}

TEST(CreatingTables, OwnersAreRegisteredWithTheEngine) {
  // The owner identity of the table to be built, known from its seed.
  const IworkUid owner = owner_of(pages_with_table().table);
  // Object 9000 already holds the identity owner.first - 35 with number 4. The new records are
  // therefore numbered 5 and 6, and the table's base identity is expected one lower, at
  // owner.first - 36.
  WithTable with =
      pages_with_table({{9000, iwork_owner_entry(owner.first - 35, owner.second, 4, 1)}});
  const std::uint64_t engine = *iwork_find_calculation_engine(with.document);
  // Has to be read before registering, as the two new records are expected at this identifier and
  // the one after it.
  const std::uint64_t next = iwork_next_object_id(with.document);
  const auto registered = iwork_register_table_owners(with.document);
  ASSERT_TRUE(registered) << iwork_error_message(registered.error());
  // The result counts tables and not records: one table was registered, by means of two records.
  EXPECT_EQ(*registered, 1U);

  const PbFields a = *iwork_lookup_object(with.document, next);
  const PbFields b = *iwork_lookup_object(with.document, next + 1);
  // The first record is the table's own owner and names its base in field 12. The second is that
  // base and names the table model in field 11.
  PbFields expected_a = iwork_owner_entry(owner.first, owner.second, 5, 35);
  iwa_set_field(expected_a, 12,
                PbBytes{iwa_encode_fields({varint(1, owner.first - 36), varint(2, owner.second)})});
  PbFields expected_b = iwork_owner_entry(owner.first - 36, owner.second, 6, 1);
  iwa_set_field(expected_b, 11, PbBytes{iwa_encode_fields({varint(1, with.table.model)})});
  EXPECT_EQ(a, expected_a);
  EXPECT_EQ(b, expected_b);
  // expected_a was built with iwa_set_field too, so comparing the lists might not show a misplaced
  // field. This checks that 12 stands between 10 and 13.
  EXPECT_EQ(testing::numbers_of(a),
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16}));

  const PbFields lists = *iwa_parse_fields(
      *pb_bytes(iwa_first_field(*iwork_lookup_object(with.document, engine), 2)->value));
  const PbFields numbers = *iwa_parse_fields(*pb_bytes(iwa_first_field(lists, 3)->value));
  // Number 4 is missing because the fixture placed object 9000 without listing it in the engine.
  // Its number was still taken into account.
  EXPECT_EQ(numbers, (PbFields{message(1, {varint(1, 5), bytes(2, "")}),
                               message(1, {varint(1, 6), bytes(2, "")})}));
  std::vector<std::uint64_t> referenced;
  for (const PbField& field : lists) {
    if (field.number == 6) referenced.push_back(*iwork_field_reference_id(field));
  }
  EXPECT_EQ(referenced, (std::vector<std::uint64_t>{next, next + 1}));

  // Known now: nothing more to register.
  EXPECT_EQ(iwork_register_table_owners(with.document), 0U);
  // Without a calculation engine nothing is registered.
  IworkDocument bare = edit_document(EditSpec{});
  EXPECT_EQ(iwork_register_table_owners(bare), 0U);
}

}  // namespace
}  // namespace quorvanta::pages_codec
