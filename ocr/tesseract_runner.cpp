#include "ocr/tesseract_runner.h"

#include <fmt/format.h>

#include <vector>

#include "core/error/utf8.h"
#include "core/subprocess/capture_runner.h"
#include "ocr/tesseract_tsv.h"

namespace quorvanta::ocr {
namespace {

std::string_view page_segmentation_mode(std::uint8_t layout) {
  switch (layout) {
    case kLayoutSparse: return "11";
    case kLayoutUniformBlock: return "6";
    default: return "3";
  }
}

std::string joined_languages(const std::vector<std::string>& languages) {
  std::string joined;
  for (const std::string& code : languages) {
    if (!joined.empty()) joined.push_back('+');
    joined += code;
  }
  return joined;
}

bool cancelled(const core::JobContext& context) {
  return context.cancel && context.cancel->load() == core::CancelState::Requested;
}

}  // namespace

OcrPage run_tesseract(const OcrProbeReport& report, const std::filesystem::path& png, OcrPage page,
                      const OcrRequest& request, core::JobContext& context, std::chrono::nanoseconds remaining) {
  if (!report.tesseract_command || !report.models || !report.tesseract) return page;
  page.backend = report.tesseract->identity;

  const std::filesystem::path& executable = report.tesseract_command->program;
  auto spec = core::validate_command(executable.native(), tesseract_command_spec(remaining, kTesseractCaptureLimit));
  if (!spec) {
    push_warning(page.warnings, core::process_failure_text(spec.error()));
    return page;
  }
  const std::vector<core::CommandArg> args{
      core::path_arg(png),
      core::text_arg("stdout"),
      core::text_arg("--tessdata-dir"),
      core::path_arg(report.models->directory.path()),
      core::text_arg("-l"),
      core::text_arg(joined_languages(request.languages)),
      core::text_arg("--oem"),
      core::text_arg("1"),
      core::text_arg("--psm"),
      core::text_arg(page_segmentation_mode(request.layout)),
      core::text_arg("--dpi"),
      core::text_arg(fmt::format("{}", page.dpi)),
      core::text_arg("-c"),
      core::text_arg("tessedit_create_tsv=1"),
      core::text_arg("tsv"),
  };
  const core::CancelFlag cancel = context.cancel ? context.cancel : core::new_cancel_flag();
  auto ran = core::run_captured(*spec, args, cancel, std::nullopt, core::ignore_lines);
  if (!ran) {
    page.outcome = ran.error().kind == core::ProcessFailureKind::Cancelled ? OcrOutcome::cancelled
                                                                            : OcrOutcome::engine_failure;
    push_warning(page.warnings, core::process_failure_text(ran.error()));
    return page;
  }
  if (ran->stdout_truncated) {
    page.outcome = OcrOutcome::resource_limit;
    return page;
  }
  const std::string shown = core::utf8_lossy(spec->program.native());
  if (!core::is_valid_utf8(ran->stdout)) {
    page.outcome = OcrOutcome::engine_failure;
    push_warning(page.warnings, fmt::format("parse OCR output from '{}': {}", shown,
                                            TsvError{TsvError::Kind::invalid_row, 0}.text()));
    return page;
  }
  auto parsed = parse_tesseract_tsv(ran->stdout, page);
  if (!parsed) {
    page.outcome = parsed.error().kind == TsvError::Kind::resource_limit ? OcrOutcome::resource_limit
                                                                         : OcrOutcome::engine_failure;
    push_warning(page.warnings, fmt::format("parse OCR output from '{}': {}", shown, parsed.error().text()));
    return page;
  }
  if (cancelled(context)) {
    parsed->blocks.clear();
    parsed->outcome = OcrOutcome::cancelled;
  }
  return std::move(*parsed);
}

}  // namespace quorvanta::ocr
