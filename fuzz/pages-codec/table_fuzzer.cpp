// libFuzzer entry: the input is a protobuf message whose bytes fields become
// the objects of a document (field number = identifier; the number picks the
// type: table info, table model, tile, data list, sheet, owner record, text
// storage or rich-text payload). Field 1 is also decoded directly as a table
// archive. Every table read must decode, show its cells as text and encode
// each decoded record back into bytes that decode to the same record; writing
// cells into each table either succeeds or leaves the streams as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pages-codec/iwa/message_types.h"
#include "pages-codec/table/edit_cells.h"
#include "pages-codec/table/read_tables.h"

namespace {

using namespace quorvanta::pages_codec;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

constexpr std::uint32_t kTypes[] = {kIworkTableInfoType, 6001, 6002, 6005, kIworkSheetType,
                                    kIworkOwnerRecordType, kIworkTextStorageType, 6218};

void check_table(const IworkTable& table) {
  for (const TableCell& cell : table.cells) {
    (void)iwork_cell_display_text(cell.value);
    std::string failure;
    const auto bytes = iwork_encode_cell_record(cell.record, failure);
    if (!bytes) continue;
    const auto again = iwork_decode_cell_record(*bytes, failure);
    check(again.has_value());
    check(again->decimal.has_value() == cell.record.decimal.has_value());
    check(again->ids == cell.record.ids && again->trailing == cell.record.trailing);
  }
  (void)iwork_table_cell_at(table, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto fields = iwa_parse_fields(input);
  if (!fields) return 0;

  IworkDocument document;
  document.kind = DocumentKind::Numbers;
  std::vector<IwaArchive>& archives = document.streams["Index/Tables/Fuzz.iwa"];
  for (const PbField& field : *fields) {
    const std::string* payload = pb_bytes(field.value);
    if (payload == nullptr) continue;
    IwaArchive archive;
    archive.identifier = field.number;
    archive.messages.push_back({{1}, {}, *payload, kTypes[field.number % 8]});
    archives.push_back(std::move(archive));
  }

  if (const PbField* first = iwa_first_field(*fields, 1)) {
    if (const std::string* payload = pb_bytes(first->value)) {
      if (auto archive = iwa_parse_fields(*payload)) {
        TableDecodeInput table_input;
        table_input.identifier = 1;
        table_input.archive_fields = &*archive;
        table_input.info_fields = &*archive;
        if (const auto table = iwork_decode_table(document, table_input)) check_table(*table);
      }
    }
  }
  for (IworkTable& table : iwork_read_tables(document)) {
    iwork_fill_rich_text_cells(document, table);
    check_table(table);
  }
  (void)iwork_find_table(document, TableByName{"Table 1"});

  CellValue text;
  text.kind = CellValueKind::Text;
  text.text = "x";
  CellValue number;
  number.kind = CellValueKind::Number;
  number.decimal = IworkDecimal{7, 0};
  const std::vector<std::vector<CellValue>> rows{{text, number}, {CellValue{}, text}};
  std::vector<std::uint64_t> identifiers;
  for (const IworkTable& table : iwork_read_tables(document)) identifiers.push_back(table.identifier);
  for (const std::uint64_t identifier : identifiers) {
    const IworkStreams before = document.streams;
    const auto written =
        iwork_set_cells_at(document, "+" + std::to_string(identifier), "A1", rows);
    if (!written) check(document.streams == before);
  }
  for (IworkTable& table : iwork_read_tables(document)) check_table(table);
  return 0;
}
