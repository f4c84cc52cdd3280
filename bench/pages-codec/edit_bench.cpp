// Cells written into one table from A1, as the Pages writer fills a new table:
// 100,000 cells (texts with repeats, numbers and dates in turn, 10 columns) in
// one call and in 1,000 calls of 100 cells, and a tenth of that for the
// ratio: the work should grow linearly (at most 12 times for 10 times the
// cells). Every run starts from the same empty table. No other program writes
// this format, so it stands alone. Run from a release build:
//   build/release/bin/pages_codec_edit_bench
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_objects.h"
#include "pages-codec/table/edit_cells.h"
#include "pages-codec/table/read_tables.h"

namespace {

using namespace quorvanta::pages_codec;

constexpr int kColumns = 10;
constexpr int kDistinctTexts = 1000;

// New objects and fields through the codec's own builders.
PbField varint_field(std::uint32_t number, std::uint64_t value) {
  return iwa_varint_field(number, value);
}
PbField message_field(std::uint32_t number, PbFields fields) {
  return iwa_message_from_fields(number, std::move(fields));
}
PbField reference_field(std::uint32_t number, std::uint64_t id) {
  return iwa_encode_reference(number, id);
}
IwaArchive object(std::uint64_t id, std::uint32_t type, const PbFields& fields) {
  return iwork_new_archive(id, type, fields);
}

// An empty table of `rows` × 10 with its tiles, lists and headers.
IworkDocument empty_table(int rows) {
  IworkDocument document;
  std::vector<IwaArchive>& archives = document.streams["Index/Tables/DataList.iwa"];
  const std::uint64_t info = 100, model = 101, strings = 102, formats = 103, row_headers = 104,
                      column_headers = 105;
  PbFields tiles{varint_field(2, 256)};
  std::uint64_t next = 1000;
  for (int tile = 0; tile * 256 < rows; ++tile) {
    tiles.push_back(message_field(
        1, {varint_field(1, static_cast<std::uint64_t>(tile)), reference_field(2, next)}));
    archives.push_back(object(next++, 6002, {varint_field(4, 0)}));
  }
  const PbFields store{message_field(1, {varint_field(1, 0), reference_field(2, row_headers)}),
                       reference_field(2, column_headers), message_field(3, tiles),
                       reference_field(4, strings), reference_field(22, formats)};
  archives.push_back(object(info, kIworkTableInfoType, {reference_field(2, model)}));
  archives.push_back(
      object(model, 6001,
             {message_field(4, store), varint_field(6, static_cast<std::uint64_t>(rows)),
              varint_field(7, kColumns), iwa_text_field(8, "Table 1")}));
  archives.push_back(object(strings, 6005, {varint_field(1, 1), varint_field(2, 1)}));
  archives.push_back(object(formats, 6005,
                            {varint_field(1, 2), varint_field(2, 2),
                             message_field(3, {varint_field(1, 1), varint_field(2, 1),
                                               message_field(6, {varint_field(1, 260)})})}));
  archives.push_back(object(row_headers, 6006, {varint_field(1, 0)}));
  archives.push_back(object(column_headers, 6007, {varint_field(1, 0)}));
  return document;
}

CellValue value_at(int row, int column) {
  CellValue value;
  switch ((row + column) % 3) {
    case 0:
      value.kind = CellValueKind::Text;
      value.text = "item " + std::to_string((row * kColumns + column) % kDistinctTexts);
      break;
    case 1:
      value.kind = CellValueKind::Number;
      value.decimal = IworkDecimal{row * 100 + column, -2};
      break;
    default:
      value.kind = CellValueKind::Date;
      value.seconds = 86400.0 * row + column;
      break;
  }
  return value;
}

std::vector<std::vector<CellValue>> block(int first_row, int rows) {
  std::vector<std::vector<CellValue>> values(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) values[r].push_back(value_at(first_row + r, c));
  }
  return values;
}

// state.range(0) cells, written in calls of state.range(1) cells.
void WriteCells(benchmark::State& state) {
  const auto cells = static_cast<int>(state.range(0));
  const int rows = cells / kColumns;
  const int rows_per_call = static_cast<int>(state.range(1)) / kColumns;
  const IworkDocument empty = empty_table(rows);
  std::vector<std::vector<std::vector<CellValue>>> calls;
  for (int first = 0; first < rows; first += rows_per_call)
    calls.push_back(block(first, rows_per_call));
  std::uint64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    IworkDocument document = empty;
    state.ResumeTiming();
    written = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string anchor =
          "A" + std::to_string(i * static_cast<std::size_t>(rows_per_call) + 1);
      const auto result = iwork_set_cells_at(document, "Table 1", anchor, calls[i]);
      if (!result) {
        state.SkipWithError(iwork_error_message(result.error()).c_str());
        return;
      }
      written += *result;
    }
  }
  state.counters["cells"] = static_cast<double>(written);
  state.counters["cells_per_second"] = benchmark::Counter(
      static_cast<double>(written), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(WriteCells)
    ->Args({10000, 10000})
    ->Args({100000, 100000})
    ->Args({10000, 100})
    ->Args({100000, 100})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
