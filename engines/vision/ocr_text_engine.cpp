/*
 * Carries one image through to a staged text file: decode to RGBA, recognise, flatten the page to
 * text, write, and attach a validator that remembers exactly what was written. Whether the service
 * is available decides both what the engine advertises and whether a run gets past its first
 * checks. The steps hand their buffers on by move, so later code must not read a buffer that has
 * been passed along. Failures return early with an error, and the deadline is checked before
 * decoding and again before recognition.
 */
#include "engines/vision/ocr_text_engine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <variant>

#include "core/catalog/operation_catalog.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/imaging/lanczos.h"
#include "core/imaging/preview.h"
#include "core/imaging/source_image.h"
#include "core/output/staging.h"
#include "ocr/ocr_outcome.h"
#include "ocr/ocr_text.h"
#include "platform/files/write_all.h"

namespace quorvanta::engines::vision {

using core::Error;
using core::ErrorKind;

namespace {

constexpr std::string_view kRunOperation = "recognize image text";
constexpr std::string_view kUnavailableNote = "Text recognition isn't included in this build";

std::unexpected<Error> failure(ErrorKind kind, std::string_view operation, const std::filesystem::path& path,
                               std::string_view detail) {
  return std::unexpected(core::error_with_detail(kind, operation, path, detail));
}

bool known_operation(std::string_view id) { return core::find_operation(id) != nullptr; }

// Owns its copy of the expected text, so it stays usable after the run that made it has ended.
class RecognizedTextValidator final : public core::FileValidator {
 public:
  explicit RecognizedTextValidator(std::string text) : text_(std::move(text)) {}

  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& /*limits*/,
                              const core::ValidationProgress& /*progress*/) const override {
    // The descriptor's offset is wherever its last user left it, at the end after a write, so the
    // comparison has to start by rewinding.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
      return std::unexpected(
          core::error_from_io("rewind image text validation", path, core::IoError::from_errno(errno), false));
    }
    // One byte more than expected shows a file that grew.
    std::string read(text_.size() + 1, '\0');
    std::size_t filled = 0;
    // One read may return fewer bytes than asked, so this repeats until the buffer is full or the
    // file ends. For a text of 5 bytes the buffer holds 6: an intact file fills 5, a longer one
    // fills 6 and can't compare equal.
    while (filled < read.size()) {
      const ssize_t got = ::read(fd, read.data() + filled, read.size() - filled);
      if (got < 0) {
        // A signal interrupted the read before any data arrived; that is no failure.
        if (errno == EINTR) continue;
        return std::unexpected(core::error_from_io("validate image text", path, core::IoError::from_errno(errno), false));
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    // Cuts the unused zero bytes off the buffer; without this even an intact file would differ
    // from the text.
    read.resize(filled);
    if (read != text_ || !core::is_valid_utf8(read)) {
      return failure(ErrorKind::ValidationFailed, "validate image text", path, "Recognized text changed after encoding");
    }
    return {};
  }

 private:
  std::string text_;
};

// Tightly typed hand-over between decoding and recognition: four bytes per pixel, with the colour
// profile kept beside the pixels until its size has been checked.
struct PreparedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  core::IccBytes icc;
};

// JPEG XL: decoded in full, then scaled to fit 5000 × 5000 either way.
core::Result<PreparedImage> prepare_jxl(const core::IntakeRecord& input, core::JobContext& context) {
  core::SourceImage source = QV_TRY(core::load_source_image(input, context));
  const auto [width, height] = ocr_scaled_size(source.pixels.width, source.pixels.height);
  core::PixelImage scaled = std::move(source.pixels);
  // Resampling is skipped when the size already fits. The change to 8 bits comes after it, so the
  // scaling works on the source's own layout.
  if (width != scaled.width || height != scaled.height) {
    scaled = QV_TRY(core::resample_lanczos3(scaled, width, height, context.cancel));
  }
  if (scaled.layout != core::PixelLayout::Rgba8) scaled = core::convert_layout(scaled, core::PixelLayout::Rgba8);
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  return PreparedImage{std::move(scaled.bytes()), width, height, std::move(source.icc)};
}

core::Result<PreparedImage> prepare_image(const core::IntakeRecord& input, core::JobContext& context) {
  // JPEG XL goes through the full decoder; everything else, including an input with no recorded
  // format, goes through the preview decoder.
  if (input.format && input.format->as_str() == "jxl") return prepare_jxl(input, context);
  core::PreviewImage preview =
      QV_TRY(core::decode_preview(input.path, kOcrImageSide, context.intake_limits, context.cancel));
  return PreparedImage{std::move(preview.rgba), preview.width, preview.height, std::move(preview.icc)};
}

std::string_view backend_name(const ocr::BackendIdentity& backend) {
  if (std::holds_alternative<ocr::TesseractBackend>(backend)) return "Tesseract";
  if (std::holds_alternative<ocr::VisionBackend>(backend)) return "Apple Vision";
  return "Unavailable";
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> ocr_scaled_size(std::uint32_t width, std::uint32_t height) {
  // A zero side is handed back as it came, which also keeps the division below from dividing by
  // zero.
  if (width == 0 || height == 0) return {width, height};
  // The tighter side sets the scale for both. 1000 × 500 gives min(5, 10) = 5 and so 5000 × 2500;
  // 20000 × 1 gives 0.25, and the short side, which would round to 0, is held at 1.
  const double scale = std::min(static_cast<double>(kOcrImageSide) / width, static_cast<double>(kOcrImageSide) / height);
  const auto side = [&](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::clamp(std::round(length * scale), 1.0, static_cast<double>(kOcrImageSide)));
  };
  return {side(width), side(height)};
}

std::shared_ptr<const core::FileValidator> recognized_text_validator(std::string text) {
  return std::make_shared<const RecognizedTextValidator>(std::move(text));
}

// The service must not be null, since describing and running both use it unchecked. An empty
// lookup is replaced here, so the run can call it without a test.
OcrTextEngine::OcrTextEngine(std::shared_ptr<const ocr::OcrRecognizer> service, FormatLookup format_lookup)
    : service_(std::move(service)), format_lookup_(std::move(format_lookup)) {
  if (!format_lookup_) format_lookup_ = [](std::string_view id) { return core::canonical_format_id(id); };
}

core::EngineDescriptor OcrTextEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = service_->credit_text();
  const bool available = service_->is_available();
  for (const std::string_view id : kOcrTextOperations) {
    // An operation the catalogue doesn't know is left out entirely, without even a note.
    if (!known_operation(id)) continue;
    if (!available) {
      descriptor.notes.emplace(id, kUnavailableNote);
    } else {
      descriptor.operations.emplace(id);
    }
  }
  return descriptor;
}

core::Result<core::EngineOutput> OcrTextEngine::engine_run(const core::PlannedJob& job,
                                                           core::JobContext& context) const {
  // The null test comes before the operation's id is read, and the input count before front() is
  // used below.
  if (job.inputs.size() != 1 || job.operation == nullptr ||
      std::ranges::find(kOcrTextOperations, job.operation->id) == kOcrTextOperations.end()) {
    return failure(ErrorKind::InvalidOptions, kRunOperation, job.destination, "Select one supported image");
  }
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Decode, 0.15F);
  // Asked before the image is decoded, so a build without recognition doesn't spend time on the
  // pixels.
  if (!service_->is_available()) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, path,
                   "Text recognition isn't included in this build.");
  }
  PreparedImage prepared = QV_TRY(prepare_image(input, context));
  std::string language = "eng";
  // English is the default; a missing parameter, or one that isn't text, leaves it in place.
  if (const core::ParamValue* value = core::params_lookup(job.params, "language")) {
    if (const std::string* text = value->as_any_text()) language = *text;
  }
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Transform, 0.40F);

  ocr::OcrPageImage image;
  // A profile over the limit is dropped and the image goes on without it. The decision is stored
  // because the form and the profile must agree, and the profile is moved away below.
  const bool with_icc = prepared.icc && prepared.icc->size() <= kOcrIccLimit;
  image.form = with_icc ? ocr::OcrPixelForm::rgba8_with_icc : ocr::OcrPixelForm::rgba8;
  image.pixels = std::move(prepared.rgba);
  if (with_icc) image.icc_profile = std::move(*prepared.icc);
  image.page_index = 0;
  image.width = prepared.width;
  image.height = prepared.height;
  image.dpi = 300;
  const ocr::OcrPage page =
      service_->recognize_page(std::move(image), ocr::OcrRequest{{language}, false, ocr::kLayoutAutomatic}, context);
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  // The page reports its own failure, so this test must come before its text is used; otherwise a
  // failed page could pass for one without text.
  if (auto error = ocr::ocr_error_user_text(page, language, path)) return std::unexpected(std::move(*error));

  std::string text = ocr::ocr_page_plain_text(page);
  // Trimming is just for the test: a page of nothing but white space is refused, but other text is
  // written with its outer white space intact.
  if (core::trim_unicode_white_space(text).empty()) {
    return failure(ErrorKind::UnsupportedInput, kRunOperation, path, "No text found in this image");
  }
  // The limit counts bytes, not characters, and a text of exactly the limit passes. Testing it
  // here means no staged file is created for an oversized result.
  if (text.size() > context.engine_limits.max_output_bytes) {
    return failure(ErrorKind::LimitsExceeded, kRunOperation, job.destination, "Recognized text exceeds output limit");
  }
  core::add_report_note(context, core::ReportNoteCode::Other,
                        "Recognized text on 1 page (" + std::string(backend_name(page.backend)) + ")");
  core::add_report_note(context, core::ReportNoteCode::Other, "Recognized text can contain mistakes.");
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  const std::optional<core::FormatId> format = format_lookup_("txt");
  if (!format) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, job.destination,
                   "Text output format is unavailable");
  }
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format->as_str()));
  if (auto wrote = platform::write_all(staged.file.fd(), text); !wrote) {
    return std::unexpected(
        core::error_from_io("write recognized image text", staged.file.path(), std::move(wrote).error(), true));
  }
  // The text is moved into the validator, so this has to follow the write above. Validator and
  // file then start from the very same bytes.
  staged.validator = core::CustomValidator{recognized_text_validator(std::move(text))};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

std::shared_ptr<const core::Engine> new_ocr_text_engine(std::shared_ptr<const ocr::OcrRecognizer> service) {
  return std::make_shared<const OcrTextEngine>(std::move(service));
}

}  // namespace quorvanta::engines::vision
