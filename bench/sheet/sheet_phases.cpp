// The phases of a sheet conversion, timed one by one at the default job
// limits on the file given: reading it into the workbook model, then for
// each target (xlsx, csv) the preparation, the write into a staged file and
// the re-read verification. Prints one line per phase in milliseconds (the
// best of the given number of runs), so that the verification can be set
// against the write and our read against other readers. With "read", only
// the read runs (for timing and peak-memory runs of the read alone); with
// "charged", the read is followed by what it charged against the budget's
// byte and cell ceilings.
//
//   sheet_phases FILE [RUNS] [read | charged]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "core/detect/detection_file.h"
#include "core/sheet/sheet_budget.h"
#include "core/sheet/workbook_readers.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/zip_spreadsheet_bounds.h"
#include "core/sheet/workbook_writing.h"
#include "engines/sheet/sheet_engine.h"

namespace {

using namespace quorvanta::core;
using namespace quorvanta::core::sheet;

double best_ms(int runs, const std::function<bool()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) std::exit(1);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

SheetBudget default_budget() {
  SheetBudget budget;
  budget.cancellation = new_cancel_flag();
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  return budget;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sheet_phases FILE [RUNS]\n");
    return 2;
  }
  const std::filesystem::path input = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string format = input.extension().string().substr(1);
  const SheetBudget budget = default_budget();
  Workbook book;
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  const double read = best_ms(runs, [&] {
    FdDetectionFile file(fd);
    auto result = read_workbook(file, input, format, budget, false);
    if (!result) std::fprintf(stderr, "%s\n", error_text(result.error()).c_str());
    if (result) book = std::move(*result);
    return result.has_value();
  });
  std::printf("read %s: %.0f ms\n", format.c_str(), read);
  const std::string_view mode = argc > 3 ? std::string_view(argv[3]) : std::string_view();
  if (mode == "read") {
    ::close(fd);
    return 0;
  }
  if (mode == "charged") {
    std::uint64_t cells = 0;
    std::uint64_t text = 0;
    for (const Worksheet& sheet : book.sheets) {
      cells += std::uint64_t{sheet.row_count} * sheet.column_count;
      for (const Cell& cell : sheet.cells()) {
        if (cell.value.holds_text()) {
          text += cell.value.as_text().size();
        }
      }
    }
    std::printf("charged: %llu cells of the %llu cell ceiling, %llu text bytes of the %llu byte ceiling\n",
                static_cast<unsigned long long>(cells), static_cast<unsigned long long>(budget.cell_ceiling()),
                static_cast<unsigned long long>(text), static_cast<unsigned long long>(budget.byte_ceiling()));
    book = Workbook{};
    if (format == "xlsx" || format == "ods") {
      FdDetectionFile file(fd);
      if (!file.seek_to(0)) return 1;
      const auto bytes = read_spreadsheet_bounded(budget, file, input, false);
      ZipMemberTexts texts;
      if (!bytes || !bound_zip_spreadsheet(*bytes, input, budget, format == "ods", &texts)) return 1;
      std::uint64_t parts = 0;
      for (const auto& part : texts) parts += part ? part->size() : 0;
      std::printf("XML parts: %llu bytes decompressed of the %llu byte ceiling\n",
                  static_cast<unsigned long long>(parts), static_cast<unsigned long long>(budget.byte_ceiling()));
    }
    ::close(fd);
    return 0;
  }
  if (format == "xlsx") {
    // Where an XLSX read goes: the bounded load, the pre-parse walk, the reader.
    std::string bytes;
    const double load = best_ms(runs, [&] {
      FdDetectionFile file(fd);
      if (!file.seek_to(0)) return false;
      auto loaded = read_spreadsheet_bounded(budget, file, input, false);
      if (loaded) bytes = std::move(*loaded);
      return loaded.has_value();
    });
    ZipMemberTexts texts;
    const double bounds = best_ms(runs, [&] { return bound_zip_spreadsheet(bytes, input, budget, false, &texts).has_value(); });
    // The reader over the texts the walk passed, as read_workbook runs it.
    double reader = 1e300;
    for (int i = 0; i < runs; ++i) {
      if (!bound_zip_spreadsheet(bytes, input, budget, false, &texts)) return 1;
      reader = std::min(reader, best_ms(1, [&] { return read_xlsx_workbook(bytes, input, budget, std::move(texts)).has_value(); }));
    }
    std::printf("  of it: load %.0f ms, pre-parse walk %.0f ms, reader %.0f ms\n", load, bounds, reader);
  }
  ::close(fd);
  const std::filesystem::path staged_dir = std::filesystem::temp_directory_path();
  for (const std::string target : {"xlsx", "csv"}) {
    if (target == format) continue;
    Workbook prepared;
    const double prepare = best_ms(runs, [&] {
      prepared = book;
      return quorvanta::engines::sheet::prepare_sheet_workbook(prepared, format, target, budget, input).has_value();
    });
    const std::filesystem::path out = staged_dir / ("quorvanta-sheet-phases." + target);
    const int staged = ::open(out.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (staged < 0) return 1;
    const double write = best_ms(runs, [&] {
      if (::ftruncate(staged, 0) != 0 || ::lseek(staged, 0, SEEK_SET) != 0) return false;
      auto written = write_workbook(prepared, target, staged, out, budget);
      if (!written) std::fprintf(stderr, "%s\n", error_text(written.error()).c_str());
      return written.has_value();
    });
    const double verify = best_ms(runs, [&] {
      auto verified = verify_written_workbook(prepared, target, staged, out, budget);
      if (!verified) std::fprintf(stderr, "%s\n", error_text(verified.error()).c_str());
      return verified.has_value();
    });
    ::close(staged);
    std::filesystem::remove(out);
    std::printf("to %s: prepare %.0f ms, write %.0f ms, verify %.0f ms\n", target.c_str(), prepare, write, verify);
  }
  return 0;
}
