// Cells written into one table from A1, as the Pages writer fills a new table:
// 100,000 cells (texts with repeats, numbers and dates in turn, 10 columns) in
// one call and in 1,000 calls of 100 cells, and a tenth of that for the
// ratio: the work should grow linearly (at most 12 times for 10 times the
// cells). Every run starts from the same empty table of a new Pages document,
// made by the codec's own builders. No other program writes this format, so
// it stands alone. Also: tables of 20 × 10 text cells added to a new Pages
// document one by one, each in its own edit with rollback, 5 and 50 of them
// (the rollback copies should stay cheap: at most 12 times for 10 times the
// tables). Run from a release build:
//   build/release/bin/pages_codec_edit_bench
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pages-codec/create/new_tables.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/table/edit_cells.h"
#include "pages-codec/table/place_tables.h"
#include "pages-codec/table/table_lookups.h"

namespace {

using namespace quorvanta::pages_codec;

constexpr int kColumns = 10;
constexpr int kDistinctTexts = 1000;

// A new Pages document holding an empty table of `rows` × 10, made by the
// codec's own builders and placed behind the calculation engine.
IworkDocument empty_table(int rows) {
  auto document = iwork_new_pages_document(false);
  if (!document) std::abort();
  const IworkTableStyleSet styles{
      *iwork_find_cell_styles(*document), *iwork_find_table_paragraph_styles(*document),
      *iwork_find_style_by_identifier(*document, kIworkTableStyleType, "table-0-tableStyle")};
  const std::uint64_t engine = *iwork_find_calculation_engine(*document);
  IworkInsertion insertion = iwork_insertion_begin(*document);
  auto table =
      iwork_create_table(insertion, false, 0, "Table 1", 0, 0, static_cast<std::uint64_t>(rows),
                         std::uint64_t{kColumns}, styles, 5);
  if (!table ||
      !iwork_insertion_add_object(insertion, engine, table->model, kIworkTableModelType,
                                  table->model_fields) ||
      !iwork_insertion_add_object(insertion, table->model, table->drawable, kIworkTableDrawableType,
                                  table->drawable_fields) ||
      !iwork_insertion_add_object(insertion, table->drawable, table->identifier_maps,
                                  kIworkIdentifierMapsType, table->identifier_maps_fields) ||
      !iwork_insert_new_object(std::move(insertion))) {
    std::abort();
  }
  return std::move(*document);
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

void AddTables(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  auto made = iwork_new_pages_document(false);
  if (!made) std::abort();
  const IworkDocument fresh = std::move(*made);
  std::vector<std::vector<CellValue>> cells(20, std::vector<CellValue>(10));
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      cells[r][c].kind = CellValueKind::Text;
      cells[r][c].text = "cell " + std::to_string(r) + "," + std::to_string(c);
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    IworkDocument document = fresh;
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      const auto added = add_table_edit(document, "page 1", "Table " + std::to_string(i + 1), cells, 20, 10, 54, 54);
      if (!added) {
        state.SkipWithError(iwork_error_message(added.error()).c_str());
        return;
      }
    }
  }
  state.counters["tables"] = count;
}

}  // namespace

BENCHMARK(AddTables)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteCells)
    ->Args({10000, 10000})
    ->Args({100000, 100000})
    ->Args({10000, 100})
    ->Args({100000, 100})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
