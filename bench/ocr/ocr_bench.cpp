// Text recognition side by side with the bare tools (report the ratios):
//   - recognize_page on a drawn A4 page at 300 dpi (2480 × 3508) against
//     `tesseract page.png stdout --oem 1 --psm 3 tsv` on the same PNG, and
//     against the same with `--dpi 300` (equal settings); the service is
//     probed before timing, so this is every page after the first. The bare
//     runs read the page as an RGBA PNG and as a grey PNG of the same
//     pixels: what tesseract itself spends on an RGBA page (alpha removal,
//     grey conversions, three-channel thresholds, the four-channel read),
//     which recognition spares it by writing an opaque grey page as grey.
//     Besides
//     the wall time, cpu_s is the processor time of the process and its
//     children per page, steadier on a loaded machine (compare_page.sh
//     runs them interleaved on one core and prints medians and ratios);
//   - the first probe's model preparation (copy and SHA-256 of the fourteen
//     Debian models) against `sha256sum` of the same files.
// Needs Debian's tesseract-ocr and its fourteen language packs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/subprocess/capture_runner.h"
#include "ocr/ocr_models.h"
#include "ocr/ocr_recognition.h"
#include "ocr/ocr_service.h"
#include "tests/ocr/drawn_page.h"

namespace {

using namespace quorvanta;

const std::filesystem::path kTesseract = "/usr/bin/tesseract";
const std::filesystem::path kTessdata = "/usr/share/tesseract-ocr/5/tessdata";

const ocr::testing::DrawnPage& a4_page() {
  static const ocr::testing::DrawnPage page = [] {
    std::vector<std::vector<std::string>> lines;
    for (int i = 0; i < 30; ++i) {
      lines.push_back({"Quorvanta", "recognises", "printed", "words", "on", "pages", std::to_string(i)});
    }
    return ocr::testing::draw_page(2480, 3508, lines, 60);
  }();
  return page;
}

core::JobContext bench_context() {
  core::JobContext context;
  context.cancel = core::new_cancel_flag();
  return context;
}

// Processor seconds (user and system) of this process and of its waited-for
// children: what a page costs whatever else the machine is doing.
double processor_seconds() {
  const auto seconds = [](const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self) + seconds(children);
}

// Reports `spent` processor seconds as a cost per iteration.
void report_processor_time(benchmark::State& state, double spent) {
  state.counters["cpu_s"] = benchmark::Counter(spent / static_cast<double>(state.iterations()));
}

bool tools_present(benchmark::State& state) {
  if (std::filesystem::exists(kTesseract) && std::filesystem::is_directory(kTessdata)) return true;
  state.SkipWithError("tesseract and its language packs are not installed");
  return false;
}

void BM_RecognizePage(benchmark::State& state) {
  if (!tools_present(state)) return;
  const auto service = ocr::make_ocr_service({kTesseract, kTessdata, std::nullopt, std::nullopt, std::chrono::seconds(60)});
  service->ensure_ocr_probe();
  double processor = 0;
  for (auto _ : state) {
    // A caller hands its decoded page over; the copy made here is the bench's, not recognition's.
    state.PauseTiming();
    ocr::OcrPageImage image = a4_page().image;
    core::JobContext context = bench_context();
    const double before = processor_seconds();
    state.ResumeTiming();
    auto page = service->recognize_page(std::move(image), ocr::OcrRequest{{"eng"}, false, 0}, context);
    processor += processor_seconds() - before;
    if (page.outcome != ocr::OcrOutcome::complete) state.SkipWithError("recognition did not complete");
    benchmark::DoNotOptimize(page);
  }
  report_processor_time(state, processor);
}

// The drawn page as one grey sample a pixel (it is black on white, so every
// channel holds the grey value).
ocr::OcrPageImage grey_page(const ocr::OcrPageImage& rgba) {
  ocr::OcrPageImage grey = rgba;
  grey.form = ocr::OcrPixelForm::gray8;
  grey.pixels.resize(rgba.pixels.size() / 4);
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = rgba.pixels[i * 4];
  return grey;
}

// The same page, written by the same PNG encoder, read by tesseract alone
// (its own model folder through TESSDATA_PREFIX), as the bare command and
// with the page's resolution given as recognition gives it. Without grey the
// page is written as RGBA, as the helper route keeps it (recognition hands
// tesseract this opaque grey page as grey); with grey, from a grey copy.
void BM_BareTesseract(benchmark::State& state) {
  if (!tools_present(state)) return;
  auto folder = core::create_private_temp_folder(nullptr, "quorvanta-ocr-bench-");
  if (!folder) return state.SkipWithError("no temporary folder");
  const std::filesystem::path png = folder->path() / "page.png";
  const bool grey = state.range(1) != 0;
  ocr::OcrPageImage page = grey ? grey_page(a4_page().image) : a4_page().image;
  if (!ocr::write_ocr_page_png(png, page, !grey, std::chrono::seconds(60))) {
    return state.SkipWithError("the page could not be written");
  }
  auto spec = core::validate_command(kTesseract.native(),
                                     ocr::tesseract_command_spec(std::chrono::seconds(60), ocr::kTesseractCaptureLimit));
  if (!spec) return state.SkipWithError("tesseract cannot be run");
  std::vector<core::CommandArg> args{core::path_arg(png), core::text_arg("stdout"), core::text_arg("--oem"),
                                     core::text_arg("1"),    core::text_arg("--psm"),  core::text_arg("3")};
  // With dpi300 set, tesseract is told the page's resolution as recognition
  // tells it; without, it estimates one from the text.
  if (state.range(0) != 0) {
    args.push_back(core::text_arg("--dpi"));
    args.push_back(core::text_arg("300"));
  }
  args.push_back(core::text_arg("tsv"));
  spec->env["TESSDATA_PREFIX"] = kTessdata.native();
  const double started = processor_seconds();
  for (auto _ : state) {
    auto ran = core::run_captured(*spec, args, core::new_cancel_flag(), std::nullopt, core::ignore_lines);
    if (!ran) state.SkipWithError("tesseract failed");
    benchmark::DoNotOptimize(ran);
  }
  report_processor_time(state, processor_seconds() - started);
}

// What recognition adds before tesseract starts: the page written as PNG.
void BM_WritePagePng(benchmark::State& state) {
  auto folder = core::create_private_temp_folder(nullptr, "quorvanta-ocr-bench-");
  if (!folder) return state.SkipWithError("no temporary folder");
  const std::filesystem::path png = folder->path() / "page.png";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(png);
    ocr::OcrPageImage image = a4_page().image;
    state.ResumeTiming();
    if (!ocr::write_ocr_page_png(png, image, false, std::chrono::seconds(60))) {
      state.SkipWithError("the page could not be written");
    }
  }
  state.counters["png_bytes"] = static_cast<double>(std::filesystem::file_size(png));
}

void BM_PrepareModels(benchmark::State& state) {
  if (!tools_present(state)) return;
  for (auto _ : state) {
    auto prepared = ocr::prepare_ocr_models(kTessdata);
    if (!prepared || prepared->languages.size() != 14) state.SkipWithError("the models did not verify");
    benchmark::DoNotOptimize(prepared);
  }
}

void BM_Sha256sumModels(benchmark::State& state) {
  if (!tools_present(state)) return;
  auto spec = core::validate_command("/usr/bin/sha256sum", core::CommandLimits{1 << 20, 4096, {}, std::chrono::seconds(60)});
  if (!spec) return state.SkipWithError("sha256sum cannot be run");
  std::vector<core::CommandArg> args;
  for (const auto& record : ocr::ocr_model_table) {
    args.push_back(core::path_arg(kTessdata / (std::string(record.code) + ".traineddata")));
  }
  for (auto _ : state) {
    auto ran = core::run_captured(*spec, args, core::new_cancel_flag(), std::nullopt, core::ignore_lines);
    if (!ran) state.SkipWithError("sha256sum failed");
    benchmark::DoNotOptimize(ran);
  }
}

// Process processor time, so that the page encoder's band threads count as
// this process's own work.
BENCHMARK(BM_RecognizePage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BareTesseract)
    ->ArgNames({"dpi300", "grey"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WritePagePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrepareModels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256sumModels)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
