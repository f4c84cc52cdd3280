/*
 * Starts the redaction scan and the preview render from the editor state, runs the scan, and folds
 * both answers back into that state. Each start copies what its task needs into a request and
 * sends the current counters along with it. The matching arrival function compares those counters
 * with the state before it writes anything, so a late answer cannot touch a newer picture. Within
 * a scan, rectangles are found on a freshly decoded preview and then converted to source pixels,
 * the space the regions use. The size check stands apart from both tasks: it reads the state and
 * estimates a save without starting one.
 */
#include "desktop/editor/redaction/redact_scan.h"

#include <algorithm>
#include <cmath>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/preview.h"
#include "core/intake/intake.h"
#include "desktop/background/background_task.h"
#include "desktop/editor/redaction/redact_render.h"
#include "desktop/editor/redaction/video_box_times.h"
#include "desktop/jobs/failure_text.h"
#include "engines/imagetools/budget.h"
#include "engines/imagetools/lib.h"
#include "engines/registry/engine_config.h"
#include "ocr/ocr_service.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using engines::vision::DetectionKind;
using engines::vision::DetectionStatus;

// A request may carry no flag at all; that counts as not canceled.
bool canceled(const core::CancelFlag& cancel) {
  return cancel && cancel->load() == core::CancelState::Requested;
}

// The mark makes redact_scan_arrived drop the answer, so its empty suggestions never replace those
// already shown.
RedactScanResult canceled_answer() {
  RedactScanResult answer;
  answer.cancelled = true;
  return answer;
}

// Days since 1970-01-01 to a Gregorian date.
pii::CalendarDate civil_from_days(std::int64_t z) {
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March the leap day comes
  // last, so the month arithmetic below needs no leap-year case. Day 0 becomes 719468, which gives
  // era 4, doe 135080, yoe 369 and doy 306; that is mp 10 and day 1, so 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a March-based year, so they belong to the next calendar year: in
  // the example 369 + 1600 + 1 = 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return pii::CalendarDate{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                           static_cast<std::uint8_t>(day)};
}

// Rectangles found on this decode are scaled with the editor's preview size, so a decode of any
// other size would put the boxes in the wrong place. An empty picture, a side above max_side or a
// pixel buffer shorter than four bytes a pixel is turned down as well.
bool preview_is_the_editors(const core::PreviewImage& picture, const RedactScanRequest& request) {
  const std::uint64_t w = picture.width, h = picture.height;
  if (w != request.width || h != request.height) return false;
  if (w < 1 || h < 1 || w > request.max_side || h > request.max_side) return false;
  const std::uint64_t pixels = w * h;
  // The decode limit has to cover 64 bytes a pixel: a 1000 × 1000 preview needs a limit of at
  // least 64,000,000. The first test must stay in front, because 2^58 pixels times 64 would wrap
  // to zero and pass.
  if (pixels >= (std::uint64_t{1} << 58) || pixels * 64 > request.limits.max_decode_alloc_bytes) return false;
  return picture.rgba.size() >= pixels * 4;
}

// One region that is not Solid is enough, whether the style is its own or the editor's. An empty
// list needs no render.
bool needs_render(const std::vector<RedactRegion>& regions, RedactStyle style) {
  return std::any_of(regions.begin(), regions.end(), [&](const RedactRegion& region) {
    return redact_effective_style(region, style) != RedactStyle::Solid;
  });
}

// The analysis answers rectangles in the pixels of the preview it read; the
// editor's regions are in the picture's own pixels. Each rectangle is scaled
// outwards to whole pixels, so a box never shrinks off the text it covers.
void to_source_pixels(RedactScanResult& answer, const RedactScanRequest& request) {
  const std::uint32_t width = request.source_width ? request.source_width : request.width;
  const std::uint32_t height = request.source_height ? request.source_height : request.height;
  // Leaves the rectangles untouched when the sizes agree, and keeps a zero preview side from being
  // divided by.
  if (request.width == 0 || request.height == 0 || (width == request.width && height == request.height)) return;
  const double sx = static_cast<double>(width) / request.width;
  const double sy = static_cast<double>(height) / request.height;
  for (engines::vision::RedactionSuggestion& s : answer.suggestions) {
    const double x0 = std::clamp(std::floor(s.x * sx), 0.0, static_cast<double>(width));
    const double y0 = std::clamp(std::floor(s.y * sy), 0.0, static_cast<double>(height));
    // The right edge is rounded by itself instead of scaling the width. With a 2000 px preview of
    // a 3000 px picture, x 11 and width 5 run from 16.5 to 24, so the box becomes x 16, width 8.
    // All four edges are worked out before s is written, since they read its old values. The clamp
    // cuts off what hangs over the picture's border.
    const double x1 = std::clamp(std::ceil((s.x + s.width) * sx), 0.0, static_cast<double>(width));
    const double y1 = std::clamp(std::ceil((s.y + s.height) * sy), 0.0, static_cast<double>(height));
    s.x = x0;
    s.y = y0;
    s.width = x1 - x0;
    s.height = y1 - y0;
  }
}

}  // namespace

// Sets all three statuses whatever kind of scan was asked for.
RedactScanResult redact_scan_failed() {
  RedactScanResult answer;
  answer.faces = DetectionStatus{DetectionKind::failed, std::string(kCouldntDetectFaces)};
  answer.codes = DetectionStatus{DetectionKind::failed, std::string(kCouldntDetectCodes)};
  answer.text = DetectionStatus{DetectionKind::failed, std::string(kCouldntReadText)};
  return answer;
}

pii::CalendarDate redact_calendar_date(std::chrono::system_clock::time_point time) {
  constexpr std::int64_t kLastDay = 2932896;  // 9999-12-31
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  // Whole days, rounded down: second 86399 is still day 0 and second 86400 is 1970-01-02. The cap
  // in the next line keeps the year at 9999 or below, so it fits the 16-bit field.
  const std::int64_t days = seconds < 0 ? 0 : seconds / 86400;
  return civil_from_days(std::min(days, kLastDay));
}

RedactScanResult redact_detect(const RedactScanRequest& request, const RedactDetectServices& services) {
  const core::IntakeRecord& source = request.source;
  const pii::CalendarDate today = redact_calendar_date(services.now ? services.now() : std::chrono::system_clock::now());
  if (canceled(request.cancel)) return canceled_answer();
  // The file must still be the one the editor opened: same device, inode,
  // kind, size and time, before and after the decode.
  if (!core::recheck_pinned_source(source)) return redact_scan_failed();
  // The decode and the analysis share one flag; a request without one gets a fresh flag that
  // nobody else holds.
  const core::CancelFlag cancel = request.cancel ? request.cancel : core::new_cancel_flag();
  auto picture = core::decode_preview(source.path, request.max_side, request.limits, cancel);
  if (!picture) return redact_scan_failed();
  if (!core::recheck_pinned_source(source)) return redact_scan_failed();
  if (!preview_is_the_editors(*picture, request)) return redact_scan_failed();
  // The decode can take a while, so a cancel that came in meanwhile is honoured before text
  // recognition is probed or the analysis starts.
  if (canceled(request.cancel)) return canceled_answer();

  // Text recognition is probed only when text is wanted, so a scan for
  // faces and codes starts no program.
  std::optional<ocr::OcrProbeReport> report;
  if (request.kind != kScanFacesAndCodes) report.emplace(ocr::probe_ocr_backend(engines::registry::ocr_backend_config_from_env()));

  engines::vision::RedactionAnalysisRequest analysis;
  analysis.options = engines::vision::redaction_analysis_options(today, engines::vision::locale_region());
  analysis.options.find_faces = request.kind != kScanText;
  analysis.options.find_codes = request.kind != kScanText;
  analysis.options.find_text = request.kind != kScanFacesAndCodes;
  if (!request.suggest_names) analysis.options.categories.erase(pii::PersonalDataCategory::name);
  if (request.suggest_all_text) analysis.options.categories.insert(pii::PersonalDataCategory::text);
  analysis.width = picture->width;
  analysis.height = picture->height;
  analysis.rgba = std::move(picture->rgba);
  analysis.memory_limit = request.limits.max_decode_alloc_bytes;
  analysis.max_side = request.max_side;
  // Points into the local report, which has to outlive the analysis call below. Null means that no
  // text was asked for.
  analysis.ocr_report = report ? &*report : nullptr;
  analysis.icc_profile = std::move(picture->icc);
  analysis.cancel = cancel;
  RedactScanResult answer = services.analyse ? services.analyse(analysis) : engines::vision::analyse_image(analysis);
  to_source_pixels(answer, request);
  return answer;
}

std::optional<std::string> redact_size_refusal(const EditorState& s) {
  if (!s.preview || !s.preview->picture || !s.redact || s.video_redact) return std::nullopt;
  const std::optional<core::PixelLayout> layout = s.preview->picture->source_layout;
  if (!layout) return std::nullopt;
  const bool clean = s.redact->clean_for_sharing;
  core::PlannedJob job;
  job.inputs = {s.preview->record};
  job.limits = s.plan.limits;
  job.operation = core::find_operation(clean ? "tool.image.clean_for_sharing" : "tool.image.redact");
  if (job.operation == nullptr) return std::nullopt;
  // The parameters the save sends, with no box yet: the least it can need.
  job.params = redact_operation_params(s.redact->model);
  core::JobContext context;
  context.intake_limits = s.plan.limits;
  const engines::imagetools::ImageSpec source{s.preview->width, s.preview->height, *layout};
  const std::string_view source_format = s.preview->record.format ? s.preview->record.format->as_str() : "";
  // The refusal of a save into `word`; none when it fits or fails for another reason.
  const auto refusal = [&](std::string_view word) -> std::optional<core::Error> {
    // Replaces the format left by the previous call, so one job can be tried with several formats
    // in turn. Outside clean for sharing the word is not used and the parameters stay as they are.
    if (clean) job.params.insert_or_assign("format", core::ParamValue::of_choice(std::string(word)));
    const auto format = engines::imagetools::choose_output_format(job, source_format);
    if (!format) return std::nullopt;
    const auto estimate = engines::imagetools::imagetools_estimate_working_set(
        job, source, std::nullopt, *format, s.plan.limits.max_decode_alloc_bytes);
    if (!estimate) return std::nullopt;
    auto checked = engines::imagetools::imagetools_check_pixel_budget(*estimate, context, s.preview->record.path);
    if (checked || checked.error().kind != core::ErrorKind::LimitsExceeded) return std::nullopt;
    return std::move(checked).error();
  };
  std::optional<core::Error> refused = refusal(clean ? std::string_view(s.output_format) : "png");
  if (!refused) return std::nullopt;
  if (clean) {
    for (const std::string_view word : kCleanFormatWords) {
      // One format that is not refused for its size is enough to let the picture through. If all
      // are refused, the message is the one for the format currently chosen.
      if (!refusal(word)) return std::nullopt;
    }
  }
  return jobs::job_failure_text(*refused);
}

EditorTask redact_start_detection(EditorState& s, ui::WindowId window) {
  if (s.saving || s.video_redact || !s.preview || !s.preview->picture || !s.redact) return EditorTask::none();
  RedactState& model = s.redact->model;
  if (model.scanning) return EditorTask::none();
  RedactScanKind kind = model.scan_request;
  // Takes the queued request only after the checks above, so one made while saving or during a
  // running scan stays queued for a later call.
  model.scan_request = kScanNone;
  if (kind == kScanNone) {
    if (model.auto_scan_done) return EditorTask::none();
    if (!model.clean && model.scan_on_open == false) return EditorTask::none();
    kind = kScanEverything;
  }
  model.scan_running = kind;
  model.scan_restart = kind;
  ++model.scan_generation;
  model.scanning = true;
  // A queued scan counts as the opening scan too, so no automatic one follows it.
  model.auto_scan_done = true;
  model.scan_all_text = model.suggest_all_text;

  RedactScanRequest request;
  request.source = s.preview->record;
  request.width = s.preview->picture->width;
  request.height = s.preview->picture->height;
  request.source_width = s.preview->width;
  request.source_height = s.preview->height;
  request.limits = s.plan.limits;
  request.kind = kind;
  request.suggest_all_text = model.suggest_all_text;
  request.suggest_names = !model.hide_names;
  request.cancel = model.scan_cancel;
  request.generation = model.scan_generation;
  const std::uint64_t source_generation = s.source_generation;
  const bool text = kind == kScanText;
  (void)window;
  return background::run_background_task<std::shared_ptr<const RedactScanResult>, Message>(
      "redaction scan",
      [request]() -> background::TaskResult<std::shared_ptr<const RedactScanResult>> {
        return std::make_shared<const RedactScanResult>(redact_detect(request));
      },
      [source_generation, scan = request.generation, text](
          background::TaskResult<std::shared_ptr<const RedactScanResult>> r) -> Message {
        // A task that died answers as a failed scan, so the editor stops
        // showing progress.
        auto result = r ? std::move(*r) : std::make_shared<const RedactScanResult>(redact_scan_failed());
        return msg::RedactDetectionFinished{Shared<RedactScanResult>{std::move(result)}, source_generation, scan, text};
      });
}

EditorTask redact_start_preview(EditorState& s, ui::WindowId window) {
  (void)window;
  if (!s.preview || !s.preview->picture || !s.redact) return EditorTask::none();
  RedactState& model = s.redact->model;
  // A revision is rendered at most once. An edit during a render raises model.revision, so the
  // next call after the answer starts another.
  if (model.preview_pending || model.previewed_revision == model.revision) return EditorTask::none();
  // A video frame shows only the boxes whose time covers it.
  std::vector<RedactRegion> regions = video_redact::video_redact_shown_boxes(s);
  if (!needs_render(regions, model.style)) return EditorTask::none();
  model.preview_pending = true;
  RedactPreviewRequest request;
  request.pixels = s.preview->picture->rgba;
  request.width = s.preview->picture->width;
  request.height = s.preview->picture->height;
  request.source_width = s.preview->width;
  request.source_height = s.preview->height;
  request.regions = std::move(regions);
  request.style = model.style;
  request.per_box_blur = s.video_redact.has_value();
  if (s.video_redact) request.strength = s.video_redact->blur_strength;
  request.cancel = s.cancel_flag;
  const std::uint64_t generation = s.source_generation;
  const std::uint64_t revision = model.revision;
  // Copies of the task share this one request, so the pixels are not copied again with them.
  auto shared = std::make_shared<const RedactPreviewRequest>(std::move(request));
  return background::run_background_task<jobs::ImageHandle, Message>(
      "redaction preview",
      [shared]() -> background::TaskResult<jobs::ImageHandle> {
        return jobs::rendered_preview_task([&] { return redact_render_preview(*shared); });
      },
      [generation, revision](background::TaskResult<jobs::ImageHandle> r) -> Message {
        return msg::RedactPreviewRendered{std::move(r), generation, revision};
      });
}

void redact_preview_arrived(EditorState& s, const msg::RedactPreviewRendered& answer) {
  if (answer.generation != s.source_generation || !s.redact) return;
  RedactState& model = s.redact->model;
  model.preview_pending = false;
  // Recorded for a failed render too; otherwise the same revision would be started again and
  // again. The value is the revision the render started from, not the current one.
  model.previewed_revision = answer.request;
  // A failed render keeps the last good picture on screen.
  if (answer.result) model.rendered_preview = *answer.result;
}

bool redact_scan_arrived(EditorState& s, const msg::RedactDetectionFinished& answer) {
  if (answer.generation != s.source_generation || !s.redact || !answer.result.value) return false;
  RedactState& model = s.redact->model;
  // The flag is read again here because a cancel can come after the scan has finished but before
  // its answer is handled.
  if (answer.scan != model.scan_generation || canceled(model.scan_cancel) || answer.result.value->cancelled) {
    return false;
  }
  redact_apply_scan(model, *answer.result.value, answer.text);
  return true;
}

}  // namespace quorvanta::desktop::editor::redact
