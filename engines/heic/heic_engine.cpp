/*
 * Runs a conversion by looking the operation id up in three fixed lists, which also drive the
 * descriptor. Ids that read HEIC or AVIF go through convert_source, which checks, reads and
 * decodes the file itself; ids that write HEIC from other formats go through convert_to_heic,
 * which takes pixels from the shared loader. Both finish in encode_output, except for a PDF
 * target, which finishes in write_pdf, and both return a staged file with its report. Between runs
 * only the cached descriptor and a mutex-guarded test hook are kept.
 */
#include "engines/heic/heic_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "core/format/signature_sniffer.h"
#include "core/imaging/encode_admission.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/source_image.h"
#include "core/intake/intake.h"
#include "core/output/staging.h"
#include "engines/vector/lib/pixels_pdf.h"
#include "platform/files/unique_fd.h"
#include "platform/heic/heic_codec.h"

namespace quorvanta::engines::heic {

namespace {

constexpr std::string_view kConvertHeic = "convert HEIC";
constexpr std::string_view kAvifReason = "Opening AVIF files needs libheif's AV1 decoder (dav1d or aom)";
constexpr std::string_view kProbeSucceededReason = "HEIC decoding is unavailable; choose PNG or JPEG instead";
// HEIC is written at quality 0.8 (80 of 100).
constexpr std::uint8_t kHeicQuality = 80;

// The source format decides the list, because it decides which decoder convert_source asks for:
// convert.heic.avif belongs here, convert.avif.heic in kAvifSources. An id in the wrong list would
// be decoded as the wrong format.
constexpr std::array<std::string_view, 7> kHeicSources = {"convert.heic.jpg",  "convert.heic.png", "convert.heic.webp",
                                                          "convert.heic.tiff", "convert.heic.avif", "convert.heic.bmp",
                                                          "convert.heic.pdf"};
constexpr std::array<std::string_view, 6> kHeicOutputs = {"convert.jpg.heic", "convert.png.heic",  "convert.webp.heic",
                                                          "convert.jxl.heic", "convert.tiff.heic", "convert.bmp.heic"};
constexpr std::array<std::string_view, 7> kAvifSources = {"convert.avif.jpg",  "convert.avif.png", "convert.avif.webp",
                                                          "convert.avif.heic", "convert.avif.tiff", "convert.avif.bmp",
                                                          "convert.avif.pdf"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

platform::HeicProbeLimits probe_limits() { return {536870912ULL, 1073741824ULL, 16384}; }

core::EngineDescriptor build_descriptor() {
  core::EngineDescriptor descriptor;
  descriptor.display = platform::heic_codec_summary() + ", HEIC quality 0.8";
  const bool decoding = platform::heic_decoding_available();
  const bool avif = platform::avif_decoding_available();
  const auto probe = platform::heic_encoder_probe(probe_limits());
  // With a successful probe the HEIC outputs are served, and so is AVIF to HEIC wherever AVIF
  // decodes, so the first text can reach only HEIC sources that cannot be decoded.
  const std::string reason = probe ? std::string(kProbeSucceededReason) : platform::heic_error_text(probe.error());
  const auto enter = [&](std::string_view id, bool served, const std::string& why) {
    // An id the catalog does not hold is neither served nor noted, which keeps the descriptor in
    // step with heic_engine_speaks_for.
    if (core::find_operation(id) == nullptr) return;
    if (served) {
      descriptor.operations.emplace(id);
    } else {
      descriptor.notes.emplace(std::string(id), why);
    }
  };
  for (std::string_view id : kHeicSources) enter(id, decoding, reason);
  for (std::string_view id : kHeicOutputs) enter(id, probe.has_value(), reason);
  for (std::string_view id : kAvifSources) {
    // AVIF to HEIC needs both the AV1 decoder and the HEIC encoder. When only the encoder is
    // missing, that one id is noted with the probe's error and the other AVIF ids stay served.
    const bool served = avif && (id != "convert.avif.heic" || probe.has_value());
    enter(id, served, avif ? reason : std::string(kAvifReason));
  }
  return descriptor;
}

core::Error heic_error(core::ErrorKind kind, std::string_view operation, const std::filesystem::path& path,
                       std::string_view detail) {
  return core::error_with_detail(kind, operation, path, detail);
}

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Touch the returned hook only with hook_mutex held, as the setter and convert_source do.
std::function<void(const std::filesystem::path&)>& read_hook() {
  static std::function<void(const std::filesystem::path&)> hook;
  return hook;
}

// The output's format and quality: HEIC at 0.8, AVIF at the AVIF default,
// JPEG at the shared default.
struct Target {
  std::string_view format;
  std::uint8_t quality = 90;
};

Target target_of(const core::OperationRecord& record) {
  const std::string_view format = record.output_format.fixed;
  if (format == "heic") return {format, kHeicQuality};
  if (format == "avif") return {format, 80};
  return {format, 90};
}

// Encodes the upright pixels into a staged file of the target format; the
// staged file's validator decodes it again before it is published.
core::Result<core::EngineOutput> encode_output(const core::PixelImage& pixels, const core::IccBytes& icc,
                                               bool oriented, const core::IntakeRecord& input, Target target,
                                               core::JobContext& context) {
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, target.format));
  core::IccProfile profile;
  // The profile only borrows these bytes, so icc must stay alive until encode_image returns.
  // Without a source profile it stays default-constructed.
  if (icc) profile = std::span<const std::uint8_t>(*icc);
  const core::IccOutcome outcome = QV_TRY(core::encode_image(
      pixels, profile, target.format, core::EncodeOptions{target.quality, core::kWhite, nullptr, true}, staged,
      context));
  core::ConversionReport report;
  report.format = core::FormatId(target.format);
  report.width = pixels.width;
  report.height = pixels.height;
  report.icc = outcome;
  report.orientation_applied = oriented;
  // JPEG has no alpha channel, so pixels with alpha written as jpg report true; the same pixels
  // written as png, or pixels without alpha written as jpg, report false.
  report.alpha_flattened = target.format == "jpg" && core::layout_has_alpha(pixels.layout);
  report.extension_mismatch = input.extension_mismatch;
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

// One PDF page of the picture, a point a pixel, read back before publishing.
core::Result<core::EngineOutput> write_pdf(core::PixelImage pixels, const core::IntakeRecord& input,
                                           core::JobContext& context) {
  core::ConversionReport report;
  report.format = core::FormatId("pdf");
  report.width = pixels.width;
  report.height = pixels.height;
  report.extension_mismatch = input.extension_mismatch;
  core::PixelImage rgba = core::convert_layout(pixels, core::PixelLayout::Rgba8);
  // Frees the source layout before staging and writing, so that the two full pictures are not both
  // held from here on. The report has already taken its width and height from it.
  pixels = {};
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "pdf"));
  QV_TRY(vector::write_pixels_pdf(vector::RgbaPixels{rgba.width, rgba.height, std::move(rgba.bytes())}, staged,
                                  context));
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

// The source steps of a HEIC or AVIF source: the same file as at intake,
// within the byte limit, with the same signature; then the decode of those
// bytes (admitted from the header) and the encode of the target.
core::Result<core::EngineOutput> convert_source(const core::IntakeRecord& input, bool avif, Target target,
                                                core::JobContext& context) {
  const std::filesystem::path& path = input.path;
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Decode, 0.15F);
  // Never through a link: a link put in the file's place is a changed source.
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (raw < 0) {
    return std::unexpected(core::error_from_io("open HEIC source", path, core::IoError::from_errno(errno), false));
  }
  platform::UniqueFd fd(raw);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return std::unexpected(core::error_from_io("inspect HEIC source", path, core::IoError::from_errno(errno), false));
  }
  // The status comes from the open descriptor, not from the path, so the file compared with intake
  // is the one read below. Anything but a regular file is refused, and nanoseconds outside 0 to
  // 999999999 are refused before pinned_status_matches sees them.
  if (status.st_mtim.tv_nsec < 0 || status.st_mtim.tv_nsec > 999999999 || !S_ISREG(status.st_mode) ||
      !core::pinned_status_matches(input, status)) {
    return std::unexpected(heic_error(core::ErrorKind::SourceChanged, "check HEIC source", path,
                                      "source changed since intake; add it again"));
  }
  // The encoded file may take at most an eighth of the decode allowance: with 1 GiB allowed, that
  // is 128 MiB, or max_input_bytes if smaller. The division also means that limit + 1 below cannot
  // overflow.
  const std::uint64_t limit =
      std::min(context.intake_limits.max_input_bytes, context.intake_limits.max_decode_alloc_bytes / 8);
  if (static_cast<std::uint64_t>(status.st_size) > limit) {
    return std::unexpected(heic_error(core::ErrorKind::LimitsExceeded, "read HEIC source", path,
                                      "input exceeds byte or memory limit; choose a smaller image"));
  }
  {
    // The hook is copied under the lock and called after the lock is released, so a hook that
    // itself calls set_heic_read_hook_for_tests does not deadlock.
    std::function<void(const std::filesystem::path&)> hook;
    {
      const std::lock_guard lock(hook_mutex());
      hook = read_hook();
    }
    if (hook) hook(path);
  }
  std::string bytes;
  // One byte more than the recorded size, so an unchanged file needs no regrowth: for 1000 bytes
  // the buffer holds 1001, the first read may return 1000, and the next, asked for one byte,
  // returns 0 and ends the loop.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(status.st_size))) +
               1);
  std::size_t got = 0;
  for (;;) {
    // If the file grows and fills the buffer, the buffer doubles, but not past limit + 1. With a
    // limit of 1000 and 700 bytes in the status, the sizes run 701, then 1001, and got reaching
    // 1001 proves the file too large. The break must come before the read, which would otherwise
    // ask for zero bytes and take the result for the end of the file.
    if (got == bytes.size()) bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, limit + 1));
    if (got > limit) break;
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected(core::error_from_io("read HEIC bytes", path, core::IoError::from_errno(errno), false));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    return std::unexpected(heic_error(core::ErrorKind::LimitsExceeded, "read HEIC bytes", path,
                                      "input byte limit exceeded; choose a smaller image"));
  }
  bytes.resize(got);
  const std::optional<core::FormatId> sniffed = core::sniff_bytes(bytes);
  if (sniffed != input.format) {
    return std::unexpected(heic_error(core::ErrorKind::SourceChanged, "sniff ImageIO source", path,
                                      "signature changed since intake; add it again"));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  fd = platform::UniqueFd();
  // Lets the decoder refuse a picture from its header, using the job's limits and the target
  // format. It captures locals by reference, so it must not be kept beyond this call.
  const core::HeaderCheck admit = [&](const core::DecodeHeader& header) -> core::Result<void> {
    return core::check_header_resources(header.width, header.height, header.layout, header.orientation,
                                        target.format, context, path);
  };
  const std::span<const std::uint8_t> encoded(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  core::DecodedImage decoded =
      QV_TRY(core::decode_image_bytes(encoded, avif ? "avif" : "heic", context.intake_limits, path, 0, admit));
  // Swapping with an empty string gives the buffer back before the transform and encode, where
  // clear() could keep its capacity. The encoded span dangles from here on and must not be used
  // again.
  std::string().swap(bytes);
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  if (decoded.metadata_present) {
    core::add_report_note(context, core::ReportNoteCode::MetadataDropped, core::kMetadataDroppedNote);
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  if (target.format == "pdf") return write_pdf(std::move(decoded.pixels), input, context);
  return encode_output(decoded.pixels, decoded.icc, false, input, target, context);
}

core::Result<core::EngineOutput> convert_to_heic(const core::IntakeRecord& input, Target target,
                                                 core::JobContext& context) {
  const std::filesystem::path& path = input.path;
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  core::SourceImage source = QV_TRY(core::load_source_image(input, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  const std::uint64_t pixels = std::uint64_t{source.pixels.width} * source.pixels.height;
  // Charges 36 bytes a pixel: 4000 by 3000 is 12,000,000 pixels and needs 432,000,000 bytes. A
  // product that would overflow becomes the largest 64-bit value instead of wrapping round to a
  // small number that passes the limit.
  const std::uint64_t need =
      pixels > std::numeric_limits<std::uint64_t>::max() / 36 ? std::numeric_limits<std::uint64_t>::max() : pixels * 36;
  if (need > context.intake_limits.max_decode_alloc_bytes) {
    return std::unexpected(heic_error(core::ErrorKind::LimitsExceeded, "prepare HEIC pixels", path,
                                      "pixel working set exceeds job limits; use a smaller image"));
  }
  return encode_output(source.pixels, source.icc, source.orientation_applied, input, target, context);
}

}  // namespace

core::EngineDescriptor describe_heic_engine() {
  static const core::EngineDescriptor descriptor = build_descriptor();  // one-time, thread-safe
  return descriptor;
}

void set_heic_read_hook_for_tests(std::function<void(const std::filesystem::path&)> hook) {
  const std::lock_guard lock(hook_mutex());
  read_hook() = std::move(hook);
}

core::Result<core::EngineOutput> run_heic_conversion(const core::PlannedJob& job, core::JobContext& context) {
  if (job.inputs.empty()) {
    return std::unexpected(heic_error(core::ErrorKind::InvalidOptions, kConvertHeic, job.destination, "select one image"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  // A null operation becomes an empty id, which is in none of the lists, so the test below rejects
  // it before job.operation is dereferenced. Keep that order when adding checks. The empty-inputs
  // case comes earlier still, since the errors here take their path from the first input.
  const std::string_view id = job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
  const bool heic_source = listed(kHeicSources, id);
  const bool heic_output = listed(kHeicOutputs, id);
  const bool avif_source = listed(kAvifSources, id);
  if (job.inputs.size() > 1 || !(heic_source || heic_output || avif_source)) {
    return std::unexpected(heic_error(core::ErrorKind::UnsupportedConversion, kConvertHeic, input.path,
                                      "choose a supported HEIC conversion"));
  }
  const core::OperationRecord& record = *job.operation;
  if (record.output_kind != core::OutputKind::Files || record.output_format.tag != core::OutputFormatTag::Fixed ||
      record.output_format.fixed.empty()) {
    return std::unexpected(
        heic_error(core::ErrorKind::InvalidOptions, kConvertHeic, input.path, "select a fixed output format"));
  }
  const Target target = target_of(record);
  if (heic_output) return convert_to_heic(input, target, context);
  return convert_source(input, avif_source, target, context);
}

bool heic_engine_speaks_for(std::string_view id) {
  // Applies the same two conditions as build_descriptor, a listed id that the catalog holds, but
  // without building the descriptor and so without running the encoder probe.
  if (!listed(kHeicSources, id) && !listed(kHeicOutputs, id) && !listed(kAvifSources, id)) return false;
  return core::find_operation(id) != nullptr;
}

std::shared_ptr<const core::Engine> make_heic_engine() { return std::make_shared<const HeicEngine>(); }

}  // namespace quorvanta::engines::heic
