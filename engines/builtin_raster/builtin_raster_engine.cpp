/*
 * Decides which catalog conversions the built-in image engine offers, and turns a job into the
 * ImageConversionPlan that run_image_conversion carries out. Planning has two paths: jobs whose id
 * is in kDirectedImageConversions go through the engine registry and core::plan_conversion, and
 * the others are checked and planned here. The two treat the quality parameter differently but
 * share the background rule. The descriptor and the second path use the same test,
 * serves_builtin_conversion, so the formats offered and those planned change together.
 */
#include "engines/builtin_raster/builtin_raster_engine.h"

#include <algorithm>

#include "core/catalog/operation_catalog.h"
#include "core/engine/engine_registry.h"
#include "engines/builtin_raster/conversion_run.h"

namespace quorvanta::engines::builtin_raster {

using core::Error;
using core::ErrorKind;
using core::FormatId;

// Matched by id before any other test in plan_builtin_conversion, so adding or removing a row
// moves that conversion to the other planning path, with its other quality rules.
const std::array<core::DirectedConversion, 6> kDirectedImageConversions = {{
    {"convert.png.jpg", FormatId("png"), FormatId("jpg")},
    {"convert.png.webp", FormatId("png"), FormatId("webp")},
    {"convert.jpg.png", FormatId("jpg"), FormatId("png")},
    {"convert.jpg.webp", FormatId("jpg"), FormatId("webp")},
    {"convert.webp.png", FormatId("webp"), FormatId("png")},
    {"convert.webp.jpg", FormatId("webp"), FormatId("jpg")},
}};

namespace {

// The two lists differ on purpose of direction: jxl is only read and avif is only written.
constexpr std::array<std::string_view, 6> kInputs = {"jpg", "png", "bmp", "jxl", "webp", "tiff"};
constexpr std::array<std::string_view, 6> kOutputs = {"jpg", "png", "bmp", "webp", "tiff", "avif"};

constexpr std::string_view kTiffNote = "TIFF: first page/IFD only; extra pages are not converted";
constexpr std::string_view kWebpNote = "lossless only";
constexpr std::string_view kAvifNote =
    "AVIF encoding is slow for large images; maximum 50331648 pixels (50 MP); speed 8 through 13 MP, speed 10 "
    "above; largest of 4/2/1 threads within available cores whose estimate fits min(2 * max_alloc, 2 GiB); "
    "decoding keeps max_alloc; deadline/cancellation cannot interrupt a frame and are observed at the next "
    "write; validation checks AVIF brand, box extents, nonempty media data and ispe dimensions, not AV1 pixels "
    "or item references (no decoder)";

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Used for error reports, where the job may be refused just because it has no inputs; front() on
// an empty list would be undefined.
std::filesystem::path first_input_path(const core::PlannedJob& job) {
  return job.inputs.empty() ? std::filesystem::path() : job.inputs.front().path;
}

// A missing background, or one that is not a color, gives white without an error.
core::Rgb background_of(const core::ParamMap& params) {
  if (const core::ParamValue* value = core::params_lookup(params, "background")) {
    if (auto color = value->as_color()) return {color->red, color->green, color->blue};
  }
  return core::kWhite;
}

}  // namespace

bool serves_builtin_conversion(const core::OperationRecord& record) {
  // The size test has to come before the front() below, and exactly one input format is served per
  // record.
  if (record.selector.kind != core::SelectorKind::Formats || record.selector.formats.size() != 1) return false;
  if (record.output_kind != core::OutputKind::Files || record.output_format.tag != core::OutputFormatTag::Fixed) {
    return false;
  }
  if (record.domain != 0) return false;
  const std::string_view input = record.selector.formats.front().as_str();
  const std::string_view output = record.output_format.fixed;
  // A format is not converted to itself: png to avif passes, png to png does not, and avif to png
  // fails because avif is no input.
  return one_of(kInputs, input) && one_of(kOutputs, output) && input != output;
}

// Works on the text of the id alone and does not look it up. convert.tiff.webp gets the TIFF and
// the WebP note joined by "; ", while convert.png.jpg gets none.
std::optional<std::string> builtin_capability_note(std::string_view id) {
  std::string note;
  auto add = [&](std::string_view part) {
    if (!note.empty()) note += "; ";
    note += part;
  };
  if (id.starts_with("convert.tiff.")) add(kTiffNote);
  if (id.ends_with(".webp")) add(kWebpNote);
  if (id.ends_with(".avif")) add(kAvifNote);
  if (note.empty()) return std::nullopt;
  return note;
}

core::EngineDescriptor builtin_engine_describe() {
  core::EngineDescriptor descriptor;
  descriptor.display = std::string(kEngineDisplay);
  // Ids come from the catalog, so a new record between listed formats is offered with no change
  // here. Operations without a note get no entry in `notes`.
  for (const core::OperationRecord& record : core::operation_catalog()) {
    if (!serves_builtin_conversion(record)) continue;
    descriptor.operations.emplace(record.id);
    if (auto note = builtin_capability_note(record.id)) descriptor.notes.emplace(record.id, std::move(*note));
  }
  return descriptor;
}

core::Result<ImageConversionPlan> plan_directed_image_conversion(const core::PlannedJob& job) {
  const core::EngineRegistry registry = core::builtin_engine_registry();
  // The order matters: the null test has to come before the operation is dereferenced for the
  // lookup.
  if (job.inputs.size() != 1 || job.operation == nullptr ||
      core::find_engine_for_operation(registry, *job.operation) == nullptr) {
    return std::unexpected(core::error_new(ErrorKind::UnsupportedConversion, "plan operation", first_input_path(job),
                                           "no executable image engine for this job"));
  }
  // Stays at 90 when the parameter is missing or not an integer. Accepted values are those a
  // uint8_t can hold, so the cast below loses nothing; the other path takes 1 to 100 and refuses a
  // non-integer.
  std::uint8_t quality = 90;
  if (const core::ParamValue* value = core::params_lookup(job.params, "quality")) {
    if (auto q = value->as_int()) {
      if (*q < 0 || *q > 255) {
        return std::unexpected(core::error_new(ErrorKind::UnsupportedConversion, "plan operation",
                                               first_input_path(job), "invalid JPEG quality"));
      }
      quality = static_cast<std::uint8_t>(*q);
    }
  }
  const core::Rgb background = background_of(job.params);
  const FormatId target(job.operation->output_format.fixed);
  const core::ConversionPlan planned =
      QV_TRY(core::plan_conversion(job.inputs.front(), target, core::ConversionOptions{job.limits, quality},
                                   job.destination, kDirectedImageConversions));
  // Built from what plan_conversion returned rather than from the job. The background is not among
  // the options handed to it, so it is added here.
  return ImageConversionPlan{planned.input, planned.destination, planned.options.limits, planned.target,
                             planned.options.quality, background};
}

core::Result<ImageConversionPlan> plan_builtin_conversion(const core::PlannedJob& job) {
  // A job without an operation gets an empty id, which matches no row, and is then refused by the
  // null test below.
  const std::string_view id = job.operation != nullptr ? job.operation->id : std::string_view();
  for (const core::DirectedConversion& directed : kDirectedImageConversions) {
    if (directed.operation_id == id) return plan_directed_image_conversion(job);
  }
  if (job.operation == nullptr || !serves_builtin_conversion(*job.operation) || job.inputs.size() != 1) {
    return std::unexpected(core::error_new(ErrorKind::UnsupportedConversion, "plan image conversion",
                                           job.destination, "unsupported image operation"));
  }
  const FormatId output(job.operation->output_format.fixed);
  // AVIF starts from its own default of 80; a given quality replaces either default.
  std::uint8_t quality = output.as_str() == "avif" ? 80 : 90;
  if (const core::ParamValue* value = core::params_lookup(job.params, "quality")) {
    const auto q = value->as_int();
    // The empty case is tested first, as `*q` needs a value. 0 and 101 are refused, 1 and 100
    // pass, and the result fits the 8-bit field.
    if (!q || *q < 1 || *q > 100) {
      return std::unexpected(core::error_new(ErrorKind::InvalidOptions, "plan image quality", job.inputs.front().path,
                                             "quality must be 1..=100"));
    }
    quality = static_cast<std::uint8_t>(*q);
  }
  return ImageConversionPlan{job.inputs.front(), job.destination, job.limits, output, quality,
                             background_of(job.params)};
}

core::EngineDomain BuiltinRasterEngine::engine_domain() const { return core::EngineDomain::ImageConversion; }

core::Result<core::EngineOutput> BuiltinRasterEngine::engine_run(const core::PlannedJob& job,
                                                                 core::JobContext& context) const {
  // Planning comes first, so a refused job returns its error before the context is used.
  const ImageConversionPlan plan = QV_TRY(plan_builtin_conversion(job));
  return run_image_conversion(plan, context);
}

std::shared_ptr<const core::Engine> make_builtin_raster_engine() {
  return std::make_shared<const BuiltinRasterEngine>();
}

// Hands over the function, not an engine: an instance is made only when the factory is called, a
// new one each time.
void install_builtin_raster_engine() { core::set_builtin_image_engine_factory(&make_builtin_raster_engine); }

}  // namespace quorvanta::engines::builtin_raster
