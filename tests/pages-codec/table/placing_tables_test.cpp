#include <gtest/gtest.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/drawable/drawables.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/table/place_tables.h"
#include "pages-codec/table/read_tables.h"
#include "pages-codec/table/table_lookups.h"
#include "tests/pages-codec/table/edit_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using namespace table_test;

// A Pages table cell's words live in a text storage: a table read with them.
IworkTable with_texts(IworkDocument& document, IworkTable table) {
  iwork_fill_rich_text_cells(document, table);
  return table;
}

std::string shown(IworkDocument& document, const IworkTable& table, std::uint64_t row,
                  std::uint64_t column) {
  return iwork_cell_display_text(iwork_table_cell_at(with_texts(document, table), row, column));
}

// The drawables a page entry lists, each in a message holding its reference.
std::vector<std::uint64_t> listed_drawables(const PbFields& entry) {
  std::vector<std::uint64_t> ids;
  for (const PbField& field : entry) {
    if (field.number != 4) continue;
    const auto listed = iwa_parse_fields(*pb_bytes(field.value));
    if (!listed) continue;
    for (const PbField& inner : *listed) {
      if (inner.number != 1) continue;
      if (const auto id = iwork_field_reference_id(inner)) ids.push_back(*id);
    }
  }
  return ids;
}

IworkDocument new_pages() {
  auto document = iwork_new_pages_document(false);
  if (!document) throw std::runtime_error("no document");
  return std::move(*document);
}

std::string resolved(IworkDocument& document, std::string_view text) {
  const auto target = iwork_resolve_drawable_target(document, text);
  if (!target) return iwork_error_message(target.error());
  if (const auto* page = std::get_if<DrawableOnPage>(&*target)) {
    return "page " + std::to_string(page->page);
  }
  if (const auto* sheet = std::get_if<DrawableOnSheet>(&*target)) {
    return "sheet " + std::to_string(sheet->sheet);
  }
  return "slide " + std::to_string(std::get<DrawableOnSlide>(*target).slide);
}

TEST(PlacingTables, TargetTexts) {
  IworkDocument pages = new_pages();
  const std::string zero = "pages are counted from one, so there is no page 0";
  EXPECT_EQ(resolved(pages, "page 0"), zero);
  EXPECT_EQ(resolved(pages, "0"), zero);
  EXPECT_EQ(resolved(pages, "page 1"), "page 0");
  EXPECT_EQ(resolved(pages, " 1 "), "page 0");
  EXPECT_EQ(resolved(pages, "page 12"), "page 11");
  EXPECT_EQ(resolved(pages, "Page 1"), "no slide, sheet or page \"Page 1\" to put a drawable on");

  auto sheet = [](std::uint64_t id, const std::string& name) {
    return object(id, 2, {bytes(1, name)});
  };
  IworkDocument numbers = document_with({sheet(7, "5"), sheet(5, "Costs"), sheet(9, "Sales")});
  EXPECT_EQ(resolved(numbers, "Sales"), "sheet 9");
  EXPECT_EQ(resolved(numbers, "9"), "sheet 9");
  EXPECT_EQ(resolved(numbers, "5"), "sheet 7");  // the first archive wins
  EXPECT_EQ(resolved(numbers, "Other"), "no slide, sheet or page \"Other\" to put a drawable on");

  const IworkSlideList slides{{40, 1}, {41, 2}};
  const auto slide = iwork_resolve_drawable_target(numbers, "2", slides);
  ASSERT_TRUE(slide);
  EXPECT_EQ(*slide, DrawableTarget{DrawableOnSlide{41}});
}

std::vector<std::uint64_t> references(const PbFields& fields, std::uint32_t number) {
  std::vector<std::uint64_t> ids;
  for (const PbField& field : fields) {
    if (field.number != number) continue;
    if (const auto id = iwork_field_reference_id(field)) ids.push_back(*id);
  }
  return ids;
}

TEST(PlacingTables, ContainersListTheDrawable) {
  // Object 1 names the z-order list 60 at path 20.1; 50 is the page list.
  IworkDocument document = document_with(
      {object(1, 10000, {message(20, {varint(1, 60)})}), object(50, kIworkPageListType, {}),
       object(60, 10012, {}), object(70, 5, {varint(3, 1)}), object(80, 2, {bytes(1, "Sheet")})});
  const auto page = iwork_resolve_drawable_target(document, "page 3");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, (DrawableTarget{DrawableOnPage{60, 50, 2}}));
  ASSERT_TRUE(iwork_put_drawable(document, *page, 900));
  ASSERT_TRUE(iwork_put_drawable(document, *page, 901));
  const PbFields list = *iwork_lookup_object(document, 50);
  ASSERT_EQ(list.size(), 1U);  // one page entry for both
  const PbFields entry = *iwa_parse_fields(*pb_bytes(list[0].value));
  EXPECT_EQ(*pb_varint(iwa_first_field(entry, 1)->value), 2U);
  EXPECT_EQ(listed_drawables(entry), (std::vector<std::uint64_t>{900, 901}));
  EXPECT_TRUE(references(entry, 4).empty());  // never a bare reference
  EXPECT_EQ(references(*iwork_lookup_object(document, 60), 1),
            (std::vector<std::uint64_t>{900, 901}));

  ASSERT_TRUE(iwork_put_drawable(document, DrawableOnSlide{70}, 902));
  const PbFields slide = *iwork_lookup_object(document, 70);
  EXPECT_EQ(testing::numbers_of(slide), (std::vector<std::uint32_t>{3, 7, 42}));
  EXPECT_EQ(references(slide, 42), (std::vector<std::uint64_t>{902}));
  ASSERT_TRUE(iwork_put_drawable(document, DrawableOnSheet{80}, 903));
  EXPECT_EQ(references(*iwork_lookup_object(document, 80), 2), (std::vector<std::uint64_t>{903}));
}

CellValue text(std::string value) { return text_value(std::move(value)); }

TEST(PlacingTables, SizesTheWriterRefuses) {
  IworkDocument document = new_pages();
  const IworkStreams before = document.streams;
  auto refused = [&](std::uint64_t rows, std::uint64_t columns) {
    const auto added =
        add_table_edit(document, "page 1", "Table 1", {}, rows, columns, 54.0F, 54.0F);
    EXPECT_EQ(document.streams, before);
    return added ? std::string("added") : iwork_error_message(added.error());
  };
  EXPECT_EQ(refused(0, 3), "a table needs at least one row and one column");
  EXPECT_EQ(refused(3, 0), "a table needs at least one row and one column");
  EXPECT_EQ(refused(1, 256),
            "256 columns: a new table is capped at 255, the number of cell offsets Numbers writes "
            "into a row");
  const auto wide = add_table_edit(document, "page 1", "Table 1", {}, 1, 255, 54, 54);
  ASSERT_TRUE(wide) << iwork_error_message(wide.error());
  EXPECT_EQ(iwork_read_tables(document).front().column_count, 255U);
}

// A table added without initial cells is not read back for a cell write;
// with cells it is, which leaves the cell writer's state on the document.
TEST(PlacingTables, NoInitialCellsMeansNoCellWrite) {
  IworkDocument document = new_pages();
  const auto empty = add_table_edit(document, "page 1", "Table 1", {}, 2, 2, 54, 54);
  ASSERT_TRUE(empty) << iwork_error_message(empty.error());
  EXPECT_FALSE(document.edit_cache.has_value());
  const auto filled = add_table_edit(document, "page 1", "Table 2", {{text("tea")}}, 1, 1, 54, 54);
  ASSERT_TRUE(filled) << iwork_error_message(filled.error());
  EXPECT_TRUE(document.edit_cache.has_value());
}

TEST(PlacingTables, TableOnPageTwoReadsBackAndSaves) {
  IworkDocument document = new_pages();
  const std::vector<std::vector<CellValue>> cells{{text("name"), text("price")},
                                                  {text("tea"), text("3")}};
  const auto added = add_table_edit(document, "page 2", "Table 1", cells, 2, 2, 54, 54);
  ASSERT_TRUE(added) << iwork_error_message(added.error());

  auto check = [&](IworkDocument& read) {
    const auto tables = iwork_read_tables(read);
    ASSERT_EQ(tables.size(), 1U);
    EXPECT_EQ(tables[0].identifier, *added);
    EXPECT_EQ(shown(read, tables[0], 1, 0), "tea");
    EXPECT_EQ(shown(read, tables[0], 0, 1), "price");
    bool listed = false;
    for (const DrawableRecord& drawable : iwork_list_drawables(read)) {
      if (drawable.id != *added) continue;
      listed = true;
      EXPECT_EQ(drawable.placement.tag, PlacementTag::FloatingOnPage);
      EXPECT_EQ(drawable.placement.page, 1U);
    }
    EXPECT_TRUE(listed);
  };
  check(document);
  // Without another table, the model is filed behind the calculation engine.
  const auto tables = iwork_read_tables(document);
  EXPECT_EQ(*iwork_find_object(document, tables[0].model_identifier)->stream,
            *iwork_find_object(document, *iwork_find_calculation_engine(document))->stream);
  auto reopened = iwork_document_from_package(iwork_save_document(document));
  ASSERT_TRUE(reopened) << iwork_error_message(reopened.error());
  // Table streams make a package read as a spreadsheet; the file's
  // extension says otherwise, as when the file is opened by its path.
  EXPECT_EQ(reopened->kind, DocumentKind::Numbers);
  reopened->kind = iwork_kind_from_extension("table.pages");
  check(*reopened);

  // A second table of that name, or one whose cells do not fit, leaves no trace.
  const IworkStreams before = document.streams;
  const IworkPackage package = document.package;
  const auto clash = add_table_edit(document, "page 1", "Table 1", {}, 1, 1, 54, 54);
  ASSERT_FALSE(clash);
  const auto overflow =
      add_table_edit(document, "page 1", "Table 2", {{text("a"), text("b")}}, 1, 1, 54, 54);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(iwork_error_message(overflow.error()), "Table 2 B1: the table is 1\u00D71");
  EXPECT_EQ(document.streams, before);
  EXPECT_EQ(document.package.entries, package.entries);
}

// Each table as text: identifier, name, size, owners and every cell shown.
std::vector<std::string> described(const std::vector<IworkTable>& tables) {
  std::vector<std::string> texts;
  for (const IworkTable& table : tables) {
    std::string text = std::to_string(table.identifier) + " " + table.name + " " +
                       std::to_string(table.row_count) + "x" + std::to_string(table.column_count) +
                       " base " + std::to_string(table.base_owner_uid.first) + "," +
                       std::to_string(table.base_owner_uid.second);
    for (const TableCell& cell : table.cells) {
      text += " " + std::to_string(cell.row) + "," + std::to_string(cell.column) + "=" +
              iwork_cell_display_text(cell.value) + "#" +
              std::to_string(iwork_cell_record_id(cell.record, kCellRichText).value_or(0));
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// What a read that keeps nothing from earlier reads finds (a copy of a
// document starts without the original's kept data).
std::vector<std::string> read_afresh(const IworkDocument& document) {
  IworkDocument copy = document;
  return described(iwork_read_tables(copy));
}

// The same without the cells, and the outlines read from the kept data:
// outlines must show all but the cells, and no cell or string.
std::vector<std::string> outlines_afresh(const IworkDocument& document) {
  IworkDocument copy = document;
  std::vector<IworkTable> tables = iwork_read_tables(copy);
  for (IworkTable& table : tables) table.cells.clear();
  return described(tables);
}

std::vector<std::string> outlined(IworkDocument& document) {
  std::vector<IworkTable> tables;
  for (const IworkTableView& view : iwork_read_table_outlines(document)) {
    EXPECT_TRUE(view->cells.empty());
    EXPECT_TRUE(view->strings.entries.empty());
    tables.push_back(*view);
  }
  return described(tables);
}

// Tables read once are kept with the document; later reads must still see
// every addition, rollback and write, and bytes changed in place and noted
// against their stream alone.
TEST(KeptTableReads, FollowAdditionsRollbacksWritesAndRawChanges) {
  IworkDocument document = new_pages();
  const std::vector<std::vector<CellValue>> cells{{text("tea"), text("3")}};
  ASSERT_TRUE(add_table_edit(document, "page 1", "Table 1", cells, 2, 2, 54, 54));
  const std::vector<IworkTableView> first = iwork_read_table_views(document);
  ASSERT_EQ(first.size(), 1U);

  ASSERT_TRUE(add_table_edit(document, "page 1", "Table 2", cells, 2, 2, 54, 54));
  EXPECT_EQ(described(iwork_read_tables(document)), read_afresh(document));
  EXPECT_EQ(outlined(document), outlines_afresh(document));
  // The table is made, then its cells are refused: the addition is rolled back.
  const auto refused =
      add_table_edit(document, "page 1", "Table 3", {{kind_value(CellValueKind::Unset)}}, 1, 1, 54, 54);
  ASSERT_FALSE(refused);
  const std::vector<IworkTableView> second = iwork_read_table_views(document);
  ASSERT_EQ(second.size(), 2U);
  EXPECT_EQ(described(iwork_read_tables(document)), read_afresh(document));
  EXPECT_EQ(outlined(document), outlines_afresh(document));
  EXPECT_EQ(second[0].get(), first[0].get());  // untouched, not decoded again

  ASSERT_TRUE(iwork_set_cells_at(document, "Table 1", "B2", {{text("coffee")}}));
  // The whole read of one table sees the write, and is kept.
  const IworkTableView outline = iwork_read_table_outlines(document)[0];
  const IworkTableView whole = iwork_read_whole_table(document, *outline);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(shown(document, *whole, 1, 1), "coffee");
  EXPECT_EQ(iwork_read_whole_table(document, *outline).get(), whole.get());
  const std::vector<IworkTableView> third = iwork_read_table_views(document);
  EXPECT_NE(third[0].get(), second[0].get());
  EXPECT_EQ(shown(document, *third[0], 1, 1), "coffee");
  EXPECT_EQ(third[1].get(), second[1].get());

  EXPECT_EQ(described(iwork_read_tables(document)), read_afresh(document));
  EXPECT_EQ(outlined(document), outlines_afresh(document));

  // A model renamed in its stream in place, noted against that stream only.
  bool renamed = false;
  for (auto& [stream, archives] : document.streams) {
    for (IwaArchive& archive : archives) {
      if (archive.identifier != third[1]->model_identifier) continue;
      auto fields = iwa_parse_fields(archive.messages.front().payload);
      ASSERT_TRUE(fields);
      iwa_set_field(*fields, 8, PbBytes{"Prices"});
      archive.messages.front().payload = iwa_encode_fields(*fields);
      iwork_note_stream_change(document, stream);
      renamed = true;
    }
  }
  ASSERT_TRUE(renamed);
  EXPECT_EQ(iwork_read_table_views(document)[1]->name, "Prices");
  EXPECT_EQ(described(iwork_read_tables(document)), read_afresh(document));
  EXPECT_EQ(outlined(document), outlines_afresh(document));
  // The cell writer sees it too.
  EXPECT_TRUE(iwork_set_cells_at(document, "Prices", "A2", {{text("milk")}}));
  EXPECT_EQ(shown(document, *iwork_read_table_views(document)[1], 1, 0), "milk");
}

}  // namespace
}  // namespace quorvanta::pages_codec
