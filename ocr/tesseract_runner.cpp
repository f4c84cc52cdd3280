/*
 * Runs tesseract as a child process on a PNG and turns its standard output into page data. Both
 * runs follow one path: check the probe report, validate the executable with limits from
 * tesseract_command_spec, start from page_args, add their own switches and capture the output.
 * run_tesseract hands the table to parse_tesseract_tsv and records problems in the page;
 * find_page_turn hands its lines to page_turn_from_output and answers 0 on a problem.
 */
#include "ocr/tesseract_runner.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "core/error/utf8.h"
#include "core/subprocess/capture_runner.h"
#include "ocr/tesseract_tsv.h"

namespace quorvanta::ocr {
namespace {

// In tesseract's numbering 11 is sparse text, 6 a single uniform block and 3 automatic
// segmentation without orientation detection, which also serves layouts without a case.
std::string_view page_segmentation_mode(std::uint8_t layout) {
  switch (layout) {
    case kLayoutSparse: return "11";
    case kLayoutUniformBlock: return "6";
    default: return "3";
  }
}

// Tesseract takes several models as one argument: eng and deu become "eng+deu".
std::string joined_languages(const std::vector<std::string>& languages) {
  std::string joined;
  for (const std::string& code : languages) {
    if (!joined.empty()) joined.push_back('+');
    joined += code;
  }
  return joined;
}

// The page, the output to standard output, the verified models and the
// model codes: the arguments every run starts with.
std::vector<core::CommandArg> page_args(const std::filesystem::path& png, const OcrProbeReport& report,
                                        std::string models) {
  // Dereferences report.models, so callers must have checked it. Image and output base come first,
  // as tesseract expects them before its options.
  return {core::path_arg(png),      core::text_arg("stdout"), core::text_arg("--tessdata-dir"),
          core::path_arg(report.models->directory.path()), core::text_arg("-l"), core::text_arg(std::move(models))};
}

// A context without a flag counts as not cancelled.
bool cancelled(const core::JobContext& context) {
  return context.cancel && context.cancel->load() == core::CancelState::Requested;
}

}  // namespace

OcrPage run_tesseract(const OcrProbeReport& report, const std::filesystem::path& png, OcrPage page,
                      const OcrRequest& request, core::JobContext& context, std::chrono::nanoseconds remaining) {
  // The page goes back unchanged here, with the outcome the caller gave it.
  if (!report.tesseract_command || !report.models || !report.tesseract) return page;
  // Set before anything can fail, so that a failed page also names its engine.
  page.backend = report.tesseract->identity;

  const std::filesystem::path& executable = report.tesseract_command->program;
  auto spec = core::validate_command(executable.native(), tesseract_command_spec(remaining, kTesseractCaptureLimit));
  if (!spec) {
    push_warning(page.warnings, core::process_failure_text(spec.error()));
    return page;
  }
  std::vector<core::CommandArg> args = page_args(png, report, joined_languages(request.languages));
  // Engine mode 1 selects the LSTM recogniser alone. The config name tsv must stay last, since
  // tesseract reads config names after the options.
  for (std::string text : {std::string("--oem"), std::string("1"), std::string("--psm"),
                           std::string(page_segmentation_mode(request.layout)), std::string("--dpi"),
                           fmt::format("{}", page.dpi), std::string("-c"), std::string("tessedit_create_tsv=1"),
                           std::string("tsv")}) {
    args.push_back(core::text_arg(std::move(text)));
  }
  // The runner gets a flag in either case; a fresh one simply stays unrequested.
  const core::CancelFlag cancel = context.cancel ? context.cancel : core::new_cancel_flag();
  auto ran = core::run_captured(*spec, args, cancel, std::nullopt, core::ignore_lines);
  if (!ran) {
    page.outcome = ran.error().kind == core::ProcessFailureKind::Cancelled ? OcrOutcome::cancelled
                                                                            : OcrOutcome::engine_failure;
    push_warning(page.warnings, core::process_failure_text(ran.error()));
    return page;
  }
  // Checked before parsing: a table cut at a row boundary would parse cleanly and pass for a
  // complete page with text missing.
  if (ran->stdout_truncated) {
    page.outcome = OcrOutcome::resource_limit;
    return page;
  }
  const std::string shown = core::utf8_lossy(spec->program.native());
  // The parser's code point decoding relies on valid UTF-8. No row can be blamed at this stage, so
  // the message carries row 0.
  if (!core::is_valid_utf8(ran->stdout)) {
    page.outcome = OcrOutcome::engine_failure;
    push_warning(page.warnings, fmt::format("parse OCR output from '{}': {}", shown,
                                            TsvError{TsvError::Kind::invalid_row, 0}.text()));
    return page;
  }
  // The parser receives a copy, so page is still intact for the error path below.
  auto parsed = parse_tesseract_tsv(ran->stdout, page);
  if (!parsed) {
    page.outcome = parsed.error().kind == TsvError::Kind::resource_limit ? OcrOutcome::resource_limit
                                                                         : OcrOutcome::engine_failure;
    push_warning(page.warnings, fmt::format("parse OCR output from '{}': {}", shown, parsed.error().text()));
    return page;
  }
  // Cancellation may arrive after the process has ended; the finished text is then dropped so that
  // a cancelled page carries none.
  if (cancelled(context)) {
    parsed->blocks.clear();
    parsed->outcome = OcrOutcome::cancelled;
  }
  return std::move(*parsed);
}

// Scans all lines, a later valid value replacing an earlier one. "Rotate: 90" with "Orientation
// confidence: 12.5" gives 90; with a confidence of 3.2 it gives 0.
std::uint16_t page_turn_from_output(std::string_view output) {
  std::optional<std::uint32_t> rotate;
  std::optional<double> margin;
  while (!output.empty()) {
    // find() gives npos on a last line without LF; the minimum turns that into the rest of the
    // text, and the one below keeps the removal within bounds.
    const std::size_t end = std::min(output.find('\n'), output.size());
    std::string_view line = output.substr(0, end);
    output.remove_prefix(std::min(end + 1, output.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto value = [&](std::string_view key) -> std::optional<std::string_view> {
      if (!line.starts_with(key)) return std::nullopt;
      std::string_view rest = line.substr(key.size());
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      return rest;
    };
    if (const auto text = value("Rotate:")) {
      std::uint32_t degrees = 0;
      const auto [at, error] = std::from_chars(text->data(), text->data() + text->size(), degrees);
      // The number must fill the rest of the line, so trailing text leaves the earlier value in
      // place.
      if (error == std::errc() && at == text->data() + text->size()) rotate = degrees;
    } else if (const auto text = value("Orientation confidence:")) {
      double confidence = 0;
      const auto [at, error] = std::from_chars(text->data(), text->data() + text->size(), confidence);
      if (error == std::errc() && at == text->data() + text->size() && std::isfinite(confidence)) margin = confidence;
    }
  }
  // Both values are required, and a margin of exactly kTurnMargin is enough.
  if (!rotate || !margin || *margin < kTurnMargin) return 0;
  if (*rotate != 90 && *rotate != 180 && *rotate != 270) return 0;
  return static_cast<std::uint16_t>(*rotate);
}

std::uint16_t find_page_turn(const OcrProbeReport& report, const std::filesystem::path& png, std::uint32_t dpi,
                             core::JobContext& context, std::chrono::nanoseconds remaining) {
  if (!report.tesseract_command || !report.models || !report.models->orientation) return 0;
  // Orientation output is a few short lines, so the small capture limit is enough.
  auto spec = core::validate_command(report.tesseract_command->program.native(),
                                     tesseract_command_spec(remaining, kTesseractVersionCaptureLimit));
  if (!spec) return 0;
  // Page segmentation mode 0: orientation and script only, no recognition.
  std::vector<core::CommandArg> args = page_args(png, report, "osd");
  for (std::string text : {std::string("--psm"), std::string("0"), std::string("--dpi"), fmt::format("{}", dpi)}) {
    args.push_back(core::text_arg(std::move(text)));
  }
  const core::CancelFlag cancel = context.cancel ? context.cancel : core::new_cancel_flag();
  auto ran = core::run_captured(*spec, args, cancel, std::nullopt, core::ignore_lines);
  // A page with too few letters makes tesseract fail: it is read as it lies.
  if (!ran || ran->stdout_truncated || !core::is_valid_utf8(ran->stdout)) return 0;
  return page_turn_from_output(ran->stdout);
}

}  // namespace quorvanta::ocr
