// Redaction suggestions side by side with the bare tool (report the ratio):
// analyse_image on a drawn 12-megapixel document photo (4000 × 3000, a
// passport-like page of labelled fields and a TD3 zone over lines of
// contact prose, drawn in Inter) against `tesseract photo.png stdout --psm 11 tsv` on the same
// pixels written by the same PNG encoder. The OCR service is probed before
// timing, as the editor's is; the difference is what the analysis adds
// around tesseract (page PNG, TSV parse, regrouping, the personal-data scan,
// the field reader and merging). Needs Debian's tesseract-ocr and its
// English pack.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/subprocess/capture_runner.h"
#include "engines/vision/redaction_analysis.h"
#include "ocr/ocr_recognition.h"
#include "ocr/ocr_service.h"
#include "tests/ocr/drawn_page.h"

namespace {

using namespace quorvanta;

const std::filesystem::path kTesseract = "/usr/bin/tesseract";
const std::filesystem::path kTessdata = "/usr/share/tesseract-ocr/5/tessdata";

const ocr::testing::DrawnPage& photo() {
  static const ocr::testing::DrawnPage page = [] {
    std::vector<std::vector<std::string>> lines{
        {"Surname:", "ERIKSSON"},        {"Given", "Names:", "ANNA", "MARIA"},
        {"Nationality:", "BRITISH"},     {"Date", "of", "Birth:", "12", "AUG", "1974"},
        {"Place", "of", "Birth:", "LONDON"}, {"Passport", "No.:", "L898902C3"},
        {"Date", "of", "Expiry:", "15", "APR", "2012"}};
    for (int i = 0; i < 24; ++i) {
      lines.push_back({"Contact", "anna.eriksson@example.com", "or", "call", "+44", "20", "7946", "0958", "about",
                       "the", "application", std::to_string(1000 + i)});
    }
    lines.push_back({"P<GBRERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"});
    lines.push_back({"L898902C36GBR7408122F1204159ZE184226B<<<<<10"});
    return ocr::testing::draw_page(4000, 3000, lines, 56, {}, 1.25);
  }();
  return page;
}

bool tools_present(benchmark::State& state) {
  if (std::filesystem::exists(kTesseract) && std::filesystem::is_directory(kTessdata)) return true;
  state.SkipWithError("tesseract and its English pack are not installed");
  return false;
}

void BM_AnalyseImage(benchmark::State& state) {
  if (!tools_present(state)) return;
  ocr::OcrBackendConfig config;
  config.tesseract_program = kTesseract;
  config.tessdata_dir = kTessdata;
  const auto service = ocr::make_ocr_service(config);
  const ocr::OcrProbeReport& report = service->ensure_ocr_probe();
  engines::vision::RedactionAnalysisRequest request;
  request.rgba = photo().image.pixels;
  request.width = photo().image.width;
  request.height = photo().image.height;
  request.options = engines::vision::redaction_analysis_options({2024, 6, 15}, std::nullopt);
  request.memory_limit = std::uint64_t{4} << 30;
  request.max_side = 16384;
  request.ocr_report = &report;
  request.cancel = core::new_cancel_flag();
  std::size_t suggestions = 0;
  for (auto _ : state) {
    const auto analysis = engines::vision::analyse_image(request);
    if (analysis.text.kind != engines::vision::DetectionKind::none) state.SkipWithError("text was not read");
    suggestions = analysis.suggestions.size();
  }
  state.counters["suggestions"] = static_cast<double>(suggestions);
}

void BM_BareTesseractSparse(benchmark::State& state) {
  if (!tools_present(state)) return;
  auto folder = core::create_private_temp_folder(nullptr, "quorvanta-vision-bench-");
  if (!folder) return state.SkipWithError("no temporary folder");
  const std::filesystem::path png = folder->path() / "photo.png";
  ocr::OcrPageImage image = photo().image;
  if (!ocr::write_ocr_page_png(png, image, false, std::chrono::seconds(60))) {
    return state.SkipWithError("the photo could not be written");
  }
  auto spec = core::validate_command(kTesseract.native(),
                                     ocr::tesseract_command_spec(std::chrono::seconds(60), ocr::kTesseractCaptureLimit));
  if (!spec) return state.SkipWithError("tesseract cannot be run");
  spec->env["TESSDATA_PREFIX"] = kTessdata.native();
  const std::vector<core::CommandArg> args{core::path_arg(png), core::text_arg("stdout"), core::text_arg("--psm"),
                                           core::text_arg("11"), core::text_arg("tsv")};
  for (auto _ : state) {
    auto ran = core::run_captured(*spec, args, core::new_cancel_flag(), std::nullopt, core::ignore_lines);
    if (!ran) state.SkipWithError("tesseract failed");
    benchmark::DoNotOptimize(ran);
  }
}

BENCHMARK(BM_AnalyseImage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareTesseractSparse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
