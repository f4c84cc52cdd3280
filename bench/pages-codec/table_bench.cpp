// Tables of a hand-built document read as a user's conversion reads them:
// every table decoded, its rich text filled, and every position of every table
// looked up and shown as text. 50 tables of 10 columns hold 100,000 cells in
// all (numbers, texts, dates and rich text in turn), and a tenth of that for
// the ratio: the work should grow linearly (at most 12 times for 10 times the
// cells). No other program reads this format, so it stands alone. Run from a
// release build:
//   build/release/bin/pages_codec_table_bench
#include <bit>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/pages-codec/iwa_fields.h"
#include "pages-codec/iwa/message_types.h"
#include "pages-codec/table/read_tables.h"

namespace {

using namespace quorvanta::pages_codec;
using namespace quorvanta::pages_codec::bench;

constexpr int kTables = 50;
constexpr int kColumns = 10;
constexpr int kRichTexts = 16;

void put_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string cell_record(int row, int column) {
  std::string out{5, 0};
  const int kind = (row + column) % 4;
  std::string payload;
  std::uint32_t flags = 0;
  std::uint8_t type = 0;
  if (kind == 0) {  // number: row.column as a decimal with two places
    type = 2;
    flags = 0x1;
    put_le(payload, static_cast<std::uint64_t>(row * 100 + column), 8);
    put_le(payload, 0, 6);
    const unsigned biased = 6176 - 2;
    payload.push_back(static_cast<char>((biased & 0x7F) << 1));
    payload.push_back(static_cast<char>((biased >> 7) & 0x7F));
  } else if (kind == 1) {  // text
    type = 3;
    flags = 0x8;
    put_le(payload, static_cast<std::uint64_t>(row % 100), 4);
  } else if (kind == 2) {  // date
    type = 5;
    flags = 0x4;
    put_le(payload, std::bit_cast<std::uint64_t>(86400.0 * row + column), 8);
  } else {  // rich text
    type = 9;
    flags = 0x10;
    put_le(payload, static_cast<std::uint64_t>(row % kRichTexts), 4);
  }
  out[1] = static_cast<char>(type);
  put_le(out, 0, 4);
  put_le(out, 0, 2);
  put_le(out, flags, 4);
  return out + payload;
}

IworkDocument document_of(int cells) {
  const int rows = cells / kTables / kColumns;
  IworkDocument document;
  document.kind = DocumentKind::Numbers;
  std::vector<IwaArchive>& archives = document.streams["Index/Tables/DataList.iwa"];
  std::uint64_t next = 1000;
  for (int t = 0; t < kTables; ++t) {
    const std::uint64_t info = next++, model = next++, strings = next++, rich = next++;
    PbFields tiles{varint_field(2, 256)};
    PbFields tile_fields;
    std::uint64_t tile = 0;
    for (int r = 0; r < rows; ++r) {
      if (r % 256 == 0) {
        if (!tile_fields.empty()) archives.push_back(object(tile, 6002, tile_fields));
        tile_fields.clear();
        tile = next++;
        tiles.push_back(message_field(1, {varint_field(1, static_cast<std::uint64_t>(r / 256)),
                                          reference_field(2, tile)}));
      }
      std::string storage;
      std::string offsets;
      for (int c = 0; c < kColumns; ++c) {
        put_le(offsets, storage.size(), 2);
        storage += cell_record(r, c);
      }
      tile_fields.push_back(message_field(
          5, {varint_field(1, static_cast<std::uint64_t>(r % 256)), bytes_field(6, storage),
              bytes_field(7, offsets)}));
    }
    archives.push_back(object(tile, 6002, tile_fields));
    PbFields string_list{varint_field(1, 1)};
    for (int s = 0; s < 100; ++s) {
      string_list.push_back(message_field(
          3, {varint_field(1, static_cast<std::uint64_t>(s)), bytes_field(3, "text " + std::to_string(s))}));
    }
    PbFields rich_list{varint_field(1, 8)};
    for (int s = 0; s < kRichTexts; ++s) {
      const std::uint64_t payload = next++, storage = next++;
      rich_list.push_back(message_field(
          3, {varint_field(1, static_cast<std::uint64_t>(s)), reference_field(9, payload)}));
      archives.push_back(object(payload, 6218, {reference_field(1, storage)}));
      archives.push_back(object(storage, kIworkTextStorageType,
                                {bytes_field(3, "rich text " + std::to_string(s) + "\nsecond line")}));
    }
    archives.push_back(object(strings, 6005, string_list));
    archives.push_back(object(rich, 6005, rich_list));
    const PbFields store{message_field(3, tiles), reference_field(4, strings), reference_field(17, rich)};
    archives.push_back(object(model, 6001,
                              {bytes_field(1, "id"), message_field(4, store),
                               varint_field(6, static_cast<std::uint64_t>(rows)),
                               varint_field(7, kColumns), bytes_field(8, "Table " + std::to_string(t))}));
    archives.push_back(object(info, kIworkTableInfoType, {reference_field(2, model)}));
  }
  return document;
}

void ReadAndShowTables(benchmark::State& state) {
  const auto cells = static_cast<int>(state.range(0));
  IworkDocument document = document_of(cells);
  std::size_t shown = 0;
  for (auto _ : state) {
    // A copy keeps nothing an earlier read kept, so every round decodes.
    state.PauseTiming();
    IworkDocument read = document;
    state.ResumeTiming();
    shown = 0;
    std::size_t bytes = 0;
    for (IworkTable& table : iwork_read_tables(read)) {
      iwork_fill_rich_text_cells(read, table);
      for (std::uint64_t r = 0; r < table.row_count; ++r) {
        for (std::uint64_t c = 0; c < table.column_count; ++c) {
          bytes += iwork_cell_display_text(iwork_table_cell_at(table, r, c)).size();
          ++shown;
        }
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["cells"] = static_cast<double>(shown);
  state.counters["cells_per_second"] =
      benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(ReadAndShowTables)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
