#include "engines/builtin_raster/conversion_run.h"

#include "core/imaging/container_walk.h"
#include "core/imaging/encode_admission.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/jxl_decode.h"
#include "core/imaging/output_validation.h"
#include "core/imaging/source_image.h"
#include "core/output/staging.h"

namespace quorvanta::engines::builtin_raster {

namespace {

// The framework's validator hook over the imaging read-back check.
class StagedImageValidator final : public core::FileValidator {
 public:
  explicit StagedImageValidator(std::shared_ptr<const core::ImageOutputValidator> image)
      : image_(std::move(image)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& /*progress*/) const override {
    return image_->validate(fd, path, core::ValidationLimits{limits.max_decode_alloc_bytes, limits.max_image_side});
  }

 private:
  std::shared_ptr<const core::ImageOutputValidator> image_;
};

struct Decoded {
  core::PixelImage pixels;
  core::IccBytes icc;
  bool orientation_applied = false;
};

core::Result<Decoded> decode_source(const ImageConversionPlan& plan, core::JobContext& job,
                                    core::ConversionReport& report) {
  const std::filesystem::path& path = plan.input.path;
  core::IntakeLimits limits = job.intake_limits;
  limits.max_input_bytes = plan.limits.max_input_bytes;
  core::OpenedSource opened = QV_TRY(core::open_pinned_source(plan.input, plan.limits.max_input_bytes, job));
  const std::string_view format = opened.format.as_str();
  Decoded out;
  if (format == "jxl") {
    core::JxlDecoded decoded = QV_TRY(core::decode_jxl_image(opened.source, path, limits, job.cancel));
    QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
    core::SourceImage image = core::jxl_collect_notes(std::move(decoded), job);
    QV_TRY(core::check_image_resources(image.pixels, plan.output_format.as_str(), job, path));
    out.pixels = std::move(image.pixels);
    out.icc = std::move(image.icc);
    out.orientation_applied = image.orientation_applied;
    return out;
  }
  bool walk_metadata = false;
  std::optional<core::TiffWalk> tiff;
  if (format == "png") walk_metadata = QV_TRY(core::inspect_png_metadata(opened.source, path));
  if (format == "tiff") {
    tiff = QV_TRY(core::inspect_tiff_directories(opened.source, job, path));
    walk_metadata = tiff->metadata_found;
  }
  // The road's working set is admitted from the header, before any pixel exists.
  const core::HeaderCheck admit = [&](const core::DecodeHeader& header) {
    return core::check_header_resources(header.width, header.height, header.layout, header.orientation,
                                        plan.output_format.as_str(), job, path);
  };
  core::DecodedImage decoded = QV_TRY(core::open_image_decoder(opened.source, format, limits, path, admit));
  if (decoded.metadata_present || walk_metadata) {
    core::add_report_note(job, core::ReportNoteCode::MetadataDropped, core::kMetadataDroppedNote);
  }
  if (tiff && tiff->ignored_pages > 0) {
    core::add_report_note(job, core::ReportNoteCode::PagesIgnored, core::tiff_pages_note(tiff->ignored_pages));
    report.ignored_pages = tiff->ignored_pages;
  }
  QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
  QV_TRY(core::check_image_resources(decoded.pixels, plan.output_format.as_str(), job, path));
  out.pixels = core::apply_orientation(std::move(decoded.pixels), decoded.orientation);
  if (!decoded.colour_converted) out.icc = tiff ? std::move(tiff->icc) : std::move(decoded.icc);
  out.orientation_applied = decoded.orientation != 1;
  return out;
}

}  // namespace

core::Result<core::EngineOutput> run_image_conversion(const ImageConversionPlan& plan, core::JobContext& job) {
  QV_TRY(core::check_job_deadline(job));
  core::job_report_fraction(job, core::JobStage::Sniff, core::stage_fraction(core::JobStage::Sniff));
  core::ConversionReport report;
  report.format = plan.output_format;
  report.extension_mismatch = plan.input.extension_mismatch;
  Decoded decoded = QV_TRY(decode_source(plan, job, report));
  report.orientation_applied = decoded.orientation_applied;
  report.alpha_flattened = plan.output_format.as_str() == "jpg" && core::layout_has_alpha(decoded.pixels.layout);
  report.width = decoded.pixels.width;
  report.height = decoded.pixels.height;

  core::StagedFile staged = QV_TRY(core::stage_output_file(job, plan.output_format.as_str()));
  core::IccProfile icc;
  if (decoded.icc) icc = std::span<const std::uint8_t>(*decoded.icc);
  report.icc = QV_TRY(core::encode_image(decoded.pixels, icc, plan.output_format.as_str(),
                                         core::EncodeOptions{plan.quality, plan.background}, staged, job));
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

}  // namespace quorvanta::engines::builtin_raster
