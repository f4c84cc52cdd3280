#include "engines/builtin_raster/conversion_run.h"

#include "core/imaging/container_walk.h"
#include "core/imaging/encode_admission.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/encoded_input.h"
#include "core/imaging/jxl_decode.h"
#include "core/imaging/output_validation.h"
#include "core/imaging/source_image.h"
#include "core/output/staging.h"

#include <exception>
#include <optional>
#include <thread>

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

// What the road learned of the source before its pixels: the pinned file and
// the container walks.
struct PinnedSource {
  core::OpenedSource opened;
  std::optional<core::TiffWalk> tiff;
  bool walk_metadata = false;
  std::uint8_t header_orientation = 1;  // as the decoder's header told it
};

core::IntakeLimits decode_limits(const ImageConversionPlan& plan, const core::JobContext& job) {
  core::IntakeLimits limits = job.intake_limits;
  limits.max_input_bytes = plan.limits.max_input_bytes;
  return limits;
}

core::Result<void> walk_container(PinnedSource& source, core::JobContext& job, const std::filesystem::path& path) {
  const std::string_view format = source.opened.format.as_str();
  if (format == "png") source.walk_metadata = QV_TRY(core::inspect_png_metadata(source.opened.source, path));
  if (format == "tiff") {
    source.tiff = QV_TRY(core::inspect_tiff_directories(source.opened.source, job, path));
    source.walk_metadata = source.tiff->metadata_found;
  }
  return {};
}

// The road's working set is admitted from the header, before any pixel exists.
core::HeaderCheck header_admission(const ImageConversionPlan& plan, core::JobContext& job, PinnedSource& source) {
  return [&plan, &job, &source](const core::DecodeHeader& header) -> core::Result<void> {
    source.header_orientation = header.orientation;
    return core::check_header_resources(header.width, header.height, header.layout, header.orientation,
                                        plan.output_format.as_str(), job, plan.input.path);
  };
}

// Notes, the resource check and the orientation of a finished decode; the
// Transform stage is reported here unless a streamed encode went past it.
core::Result<Decoded> finish_decode(core::DecodedImage decoded, PinnedSource& source, const ImageConversionPlan& plan,
                                    core::JobContext& job, core::ConversionReport& report, bool report_stage = true) {
  const std::filesystem::path& path = plan.input.path;
  if (decoded.metadata_present || source.walk_metadata) {
    core::add_report_note(job, core::ReportNoteCode::MetadataDropped, core::kMetadataDroppedNote);
  }
  if (source.tiff && source.tiff->ignored_pages > 0) {
    core::add_report_note(job, core::ReportNoteCode::PagesIgnored, core::tiff_pages_note(source.tiff->ignored_pages));
    report.ignored_pages = source.tiff->ignored_pages;
  }
  if (report_stage) QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
  QV_TRY(core::check_image_resources(decoded.pixels, plan.output_format.as_str(), job, path));
  Decoded out;
  out.pixels = core::apply_orientation(std::move(decoded.pixels), decoded.orientation);
  if (!decoded.colour_converted) out.icc = source.tiff ? source.tiff->icc : std::move(decoded.icc);
  out.orientation_applied = decoded.orientation != 1;
  return out;
}

core::Result<Decoded> decode_jxl(PinnedSource& source, const ImageConversionPlan& plan, core::JobContext& job) {
  core::JxlDecoded decoded = QV_TRY(
      core::decode_jxl_image(source.opened.source, plan.input.path, decode_limits(plan, job), job.cancel));
  QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
  core::SourceImage image = core::jxl_collect_notes(std::move(decoded), job);
  QV_TRY(core::check_image_resources(image.pixels, plan.output_format.as_str(), job, plan.input.path));
  Decoded out;
  out.pixels = std::move(image.pixels);
  out.icc = std::move(image.icc);
  out.orientation_applied = image.orientation_applied;
  return out;
}

core::Result<Decoded> decode_source(PinnedSource& source, const ImageConversionPlan& plan, core::JobContext& job,
                                    core::ConversionReport& report) {
  const core::HeaderCheck admit = header_admission(plan, job, source);
  core::DecodedImage decoded = QV_TRY(core::open_image_decoder(
      source.opened.source, source.opened.format.as_str(), decode_limits(plan, job), plan.input.path, admit));
  return finish_decode(std::move(decoded), source, plan, job, report);
}

core::IccProfile icc_view(const core::IccBytes& icc) {
  if (!icc) return std::nullopt;
  return std::span<const std::uint8_t>(*icc);
}

struct Encoded {
  core::StagedFile staged;
  core::IccOutcome icc = core::IccOutcome::None;
};

core::Result<Encoded> encode_staged(const core::PixelImage& pixels, const core::IccBytes& icc,
                                    const ImageConversionPlan& plan, core::JobContext& job,
                                    const core::RowFeed* rows) {
  Encoded out;
  out.staged = QV_TRY(core::stage_output_file(job, plan.output_format.as_str()));
  out.icc = QV_TRY(core::encode_image(pixels, icc_view(icc), plan.output_format.as_str(),
                                      core::EncodeOptions{plan.quality, plan.background, rows, true}, out.staged, job));
  return out;
}

// PNG, JPEG and TIFF sources written as PNG, JPEG or TIFF are encoded while
// they decode: the decoder runs on its own thread and hands rows over through
// a RowFeed. Everything else (and an image whose header asks for another
// orientation, or whose decoder does not start the feed) is decoded first.
bool streams_rows(std::string_view from, std::string_view to) {
  const auto rows = [](std::string_view f) { return f == "png" || f == "jpg" || f == "tiff"; };
  return rows(from) && rows(to);
}

struct Converted {
  Decoded decoded;
  std::optional<Encoded> encoded;
};

// The oriented pixels of the pinned source, decoded once more from its start.
core::Result<core::PixelImage> decode_again(PinnedSource& source, const ImageConversionPlan& plan,
                                            core::JobContext& job) {
  if (auto rewound = source.opened.source.rewind(); !rewound) {
    return std::unexpected(core::input_read_error(rewound.error(), "read image source", plan.input.path));
  }
  core::DecodedImage decoded = QV_TRY(core::open_image_decoder(source.opened.source, source.opened.format.as_str(),
                                                               decode_limits(plan, job), plan.input.path,
                                                               header_admission(plan, job, source)));
  return core::apply_orientation(std::move(decoded.pixels), decoded.orientation);
}

// The decoder thread touches only the pinned source and the feed; the header
// admission it calls runs while the job's thread waits for the header.
core::Result<Converted> convert_streaming(PinnedSource& source, const ImageConversionPlan& plan,
                                          core::JobContext& job, core::ConversionReport& report) {
  const std::filesystem::path& path = plan.input.path;
  const core::HeaderCheck admit = header_admission(plan, job, source);
  const core::IntakeLimits limits = decode_limits(plan, job);
  core::RowFeed feed;
  std::optional<core::Result<core::DecodedImage>> decoded;
  std::exception_ptr thrown;  // rethrown on the job's thread, as a serial decode would throw
  std::jthread decoder([&] {
    try {
      decoded = core::open_image_decoder(source.opened.source, source.opened.format.as_str(), limits, path, admit,
                                         &feed);
    } catch (...) {
      thrown = std::current_exception();
    }
    feed.finish();
  });
  std::optional<core::Result<Encoded>> streamed;
  if (feed.wait_started() && source.header_orientation == 1) {
    core::IccBytes icc = source.tiff ? source.tiff->icc : feed.icc();
    streamed = [&]() -> core::Result<Encoded> {
      QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
      QV_TRY(core::check_image_resources(feed.pixels(), plan.output_format.as_str(), job, path));
      return encode_staged(feed.pixels(), icc, plan, job, &feed);
    }();
  }
  decoder.join();
  if (thrown) std::rethrow_exception(thrown);
  core::DecodedImage image = QV_TRY(std::move(*decoded));
  if (streamed && !*streamed) return std::unexpected(std::move(*streamed).error());
  const bool fed = image.pixels.width == 0;
  if (fed) image.pixels = std::move(feed.pixels());
  Converted out;
  out.decoded = QV_TRY(finish_decode(std::move(image), source, plan, job, report, !streamed.has_value()));
  // A PNG's eXIf chunk may follow the image data: an orientation learnt only
  // then means the streamed file holds the stored rows, so it is dropped and
  // the oriented image encoded anew.
  if (streamed && !out.decoded.orientation_applied) {
    out.encoded = std::move(**streamed);
  } else {
    streamed.reset();
    // The streamed encode gave rows back as it went: decode the source again.
    if (feed.retired()) out.decoded.pixels = QV_TRY(decode_again(source, plan, job));
    out.encoded = QV_TRY(encode_staged(out.decoded.pixels, out.decoded.icc, plan, job, nullptr));
  }
  return out;
}

}  // namespace

core::Result<core::EngineOutput> run_image_conversion(const ImageConversionPlan& plan, core::JobContext& job) {
  QV_TRY(core::check_job_deadline(job));
  core::job_report_fraction(job, core::JobStage::Sniff, core::stage_fraction(core::JobStage::Sniff));
  core::ConversionReport report;
  report.format = plan.output_format;
  report.extension_mismatch = plan.input.extension_mismatch;
  PinnedSource source{QV_TRY(core::open_pinned_source(plan.input, plan.limits.max_input_bytes, job)), std::nullopt,
                      false, 1};
  const std::string_view format = source.opened.format.as_str();
  Converted converted;
  if (format == "jxl") {
    converted.decoded = QV_TRY(decode_jxl(source, plan, job));
  } else {
    QV_TRY(walk_container(source, job, plan.input.path));
    if (streams_rows(format, plan.output_format.as_str())) {
      converted = QV_TRY(convert_streaming(source, plan, job, report));
    } else {
      converted.decoded = QV_TRY(decode_source(source, plan, job, report));
    }
  }
  if (!converted.encoded) {
    converted.encoded = QV_TRY(encode_staged(converted.decoded.pixels, converted.decoded.icc, plan, job, nullptr));
  }
  const Decoded& decoded = converted.decoded;
  report.orientation_applied = decoded.orientation_applied;
  report.alpha_flattened = plan.output_format.as_str() == "jpg" && core::layout_has_alpha(decoded.pixels.layout);
  report.width = decoded.pixels.width;
  report.height = decoded.pixels.height;
  report.icc = converted.encoded->icc;
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(converted.encoded->staged)};
}

}  // namespace quorvanta::engines::builtin_raster
