/*
 * Edits metadata in one JPEG, PNG, WebP or TIFF image, and separately reads it into a summary. An
 * edit rewrites the container bytes of the source, then proves the result before writing it: the
 * image data must be unchanged and every edit must read back. The pixels are decoded as well, but
 * only to describe the output. A read works under a deadline and a cancellation flag and compares
 * the file with its intake record before and after. Both check the metadata budget before parsing
 * any container. The two test hooks are shared by the whole process.
 */
#include "engines/image_metadata/lib/image_metadata_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/source_decoders.h"
#include "core/imaging/source_image.h"
#include "core/intake/intake.h"
#include "core/params/metadata_edits.h"
#include "core/params/metadata_fields.h"
#include "engines/image_metadata/stores/container.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/image_output.h"
#include "engines/imagetools/metadata_strip.h"
#include "platform/files/route_io.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::image_metadata {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kReadOperation = "read image metadata";
constexpr std::uint64_t kReadCeiling = 512ull * 1024 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

std::function<void()>& read_hook() {
  static std::function<void()> hook;
  return hook;
}

// Runs on the rewritten bytes before they are verified, so a test can alter them and watch the
// later checks respond.
std::function<void(std::string&)>& rewrite_hook() {
  static std::function<void(std::string&)> hook;
  return hook;
}

Error tool_error(const fs::path& path, std::string_view detail) {
  return core::error_with_detail(ErrorKind::EncodeFailed, kProcessImageToolOperation, path, detail);
}

// Holds references to the caller's flag and path, so it must not outlive engine_read_metadata. A
// null flag means the read cannot be cancelled. Cancellation is tested before the deadline, so it
// is the error reported when both apply.
struct ReadClock {
  Clock::time_point deadline;
  const core::CancelFlag& cancel;
  const fs::path& path;

  Result<void> check() const {
    if (cancel && cancel->load() != core::CancelState::Running) {
      return std::unexpected(core::error_with_detail(ErrorKind::Cancelled, kReadOperation, path,
                                                     "cancellation requested"));
    }
    if (Clock::now() >= deadline) return std::unexpected(tool_error(path, "Image metadata read deadline exceeded"));
    return {};
  }
};

bool status_matches(const core::IntakeRecord& input, const struct stat& status) {
  return S_ISREG(status.st_mode) && core::pinned_status_matches(input, status);
}

// Asks the decoder for the header only: the check stops the decode before
// any pixel buffer exists.
Result<void> probe_dimensions(std::string_view bytes, std::string_view format, const core::IntakeLimits& limits,
                              const fs::path& path) {
  constexpr std::string_view kProbed = "header probed";
  core::DecodeHeader header;
  // Copies the header out, then fails on purpose to end the decode. The detail text is how the
  // code below tells this planned stop from a real decoder error; a decode that succeeds never
  // called the check and counts as having no header.
  const core::HeaderCheck check = [&](const core::DecodeHeader& seen) -> Result<void> {
    header = seen;
    return std::unexpected(core::error_with_detail(ErrorKind::Cancelled, "probe image header", path, kProbed));
  };
  core::IntakeLimits probe = limits;
  // Lifts the decoder's own side limit so that an oversized picture still reaches the check. The
  // real max_image_side is applied to the header afterwards.
  probe.max_image_side = UINT32_MAX;
  const auto decoded = core::decode_image_bytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), format, probe,
      path, 0, check);
  if (decoded || decoded.error().detail != kProbed) {
    const std::string message = decoded ? std::string("no header") : decoded.error().detail;
    return std::unexpected(tool_error(path, "Inspect image metadata dimensions: " + message));
  }
  // The size of the decoded picture: 4000 by 3000 with four channels of one byte needs 48,000,000
  // bytes. The first factor is widened so that the product is formed in 64 bits.
  const std::uint64_t bytes_needed = std::uint64_t{header.width} * header.height *
                                     core::layout_channels(header.layout) * core::layout_sample_bytes(header.layout);
  if (header.width < 1 || header.height < 1 || header.width > limits.max_image_side ||
      header.height > limits.max_image_side || bytes_needed > limits.max_decode_alloc_bytes) {
    return std::unexpected(tool_error(path, "Image metadata input exceeds decode limits"));
  }
  return {};
}

Result<std::string> read_source(const core::IntakeRecord& input, const ReadClock& clock) {
  const fs::path& path = input.path;
  const platform::EntryRoute route = QV_TRY(core::open_pinned_input(input));
  auto fd = platform::route_open_file(route, false);
  if (!fd) return std::unexpected(core::error_from_io("open image metadata", path, std::move(fd).error(), false));
  struct stat status {};
  if (platform::syscalls().fstat(fd->get(), &status) != 0) {
    return std::unexpected(core::error_from_io("inspect image metadata", path, core::IoError::from_errno(errno), false));
  }
  if (!status_matches(input, status)) {
    return std::unexpected(core::error_with_detail(ErrorKind::SourceChanged, kReadOperation, path,
                                                   "source changed since intake"));
  }
  std::string bytes;
  // Reserves the whole size recorded at intake, so the caller has to compare input.size with its
  // read limit first.
  bytes.reserve(static_cast<std::size_t>(input.size));
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    QV_TRY(clock.check());
    if (read_hook()) read_hook()();
    const ssize_t got = ::read(fd->get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::error_from_io(kReadOperation, path, core::IoError::from_errno(errno), false));
    }
    if (got == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
    // Reading goes on until read returns 0, because stopping at the expected size would miss a
    // file that grew. For 100,000 bytes the chunks may be 65,536 and 34,464, then 0; one byte more
    // fails here. This also keeps the buffer within one chunk of the expected size.
    if (bytes.size() > input.size) return std::unexpected(tool_error(path, "Image source grew during metadata read"));
  }
  if (bytes.size() < input.size) return std::unexpected(tool_error(path, "Image source shrank during metadata read"));
  // A file overwritten in place with the same length passes both size checks, so its status is
  // compared with intake a second time.
  if (platform::syscalls().fstat(fd->get(), &status) != 0) {
    return std::unexpected(
        core::error_from_io("verify image metadata source", path, core::IoError::from_errno(errno), false));
  }
  if (!status_matches(input, status)) {
    return std::unexpected(core::error_with_detail(ErrorKind::SourceChanged, kReadOperation, path,
                                                   "source changed during metadata read"));
  }
  return bytes;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Every field `edits` sets reads back with its value, every cleared or
// removed field is gone, with every copy of its group's data.
Result<void> verify_read_back(const MetadataFieldSet& read, const core::MetadataEdits& edits, const fs::path& path) {
  for (const auto& [key, value] : edits.set) {
    const auto found = read.values.find(key);
    // An empty value asks for the field to be cleared, so it must be absent, and no copy of its
    // group's data may remain either. Any other value must at least be present before the two
    // texts are compared.
    bool ok = value.empty() ? found == read.values.end() && !read.group_copies.contains(key)
                            : found != read.values.end();
    if (ok && !value.empty()) {
      // Compares normalised text, since that is what was written. The value was already normalised
      // in engine_run, so normalising it again has to leave it as it is.
      const std::string expected = QV_TRY(normalize_metadata_value(key, value, path));
      ok = found->second == expected;
    }
    if (!ok) return std::unexpected(tool_error(path, "Metadata read-back failed for " + key));
  }
  for (const std::string& key : edits.remove) {
    if (read.values.contains(key) || read.group_copies.contains(key)) {
      return std::unexpected(tool_error(path, "Metadata removal could not be verified for " + key));
    }
  }
  return {};
}

}  // namespace

Result<std::string_view> check_metadata_format(const core::IntakeRecord& input) {
  if (input.format) {
    const std::string_view id = input.format->as_str();
    for (const std::string_view known : {"jpg", "png", "webp", "tiff"}) {
      // Returns the view of the literal, not of the record's own id, so the result stays valid
      // however long the intake record lives.
      if (id == known) return known;
    }
  }
  return std::unexpected(tool_error(input.path, "HEIC metadata removal is not available yet."));
}

std::shared_ptr<core::MetadataSummary> build_metadata_snapshot(const MetadataFieldSet& fields) {
  auto summary = std::make_shared<core::MetadataSummary>();
  if (fields.maker_notes) summary->notes.emplace_back(kMakerNoteWarning);
  if (fields.iptc_present) summary->notes.emplace_back(kIptcWarning);
  // Maker notes or IPTC data alone are enough for the location warning, so a picture with just
  // maker notes gets two notes, and one with both kinds gets three.
  if (fields.maker_notes || fields.iptc_present || fields.location_elsewhere) {
    summary->notes.emplace_back(kLocationWarning);
  }
  for (const MetadataField& field : image_metadata_fields(fields.values)) {
    summary->fields.push_back(core::MetadataField{field.key, field.label, field.value, field.editable});
  }
  summary->other_count = fields.other_entries;
  return summary;
}

core::EngineDescriptor ImageMetadataEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = std::string(kImageMetadataDisplay);
  for (const core::OperationRecord& record : core::operation_catalog()) {
    if (record.id != kEditMetadataOperationId) continue;
    descriptor.operations.emplace(record.id);
    descriptor.notes.emplace(std::string(record.id), std::string(kImageMetadataNote));
  }
  return descriptor;
}

Result<core::MetadataValue> ImageMetadataEngine::engine_read_metadata(const core::OperationRecord& record,
                                                                      const core::IntakeRecord& input,
                                                                      const core::MetadataBudget& budget,
                                                                      const core::CancelFlag& cancel) const {
  const fs::path& path = input.path;
  if (record.id != kEditMetadataOperationId) {
    return std::unexpected(core::error_with_detail(ErrorKind::InvalidOptions, kEditMetadataOperation, path,
                                                   "Unsupported metadata operation"));
  }
  const std::string_view format = QV_TRY(check_metadata_format(input));
  const auto now = Clock::now();
  const auto limit = budget.engine.wall_clock_limit;
  // Tested by subtraction, because adding a huge limit to now would overflow the clock before any
  // comparison could catch it.
  if (limit > Clock::time_point::max() - now) {
    return std::unexpected(tool_error(path, "Image metadata timeout exceeds clock range"));
  }
  const ReadClock clock{now + std::chrono::duration_cast<Clock::duration>(limit), cancel, path};
  QV_TRY(clock.check());
  // The smallest of three bounds applies. With 1 GiB of decode allowance and a larger input limit,
  // the quarter gives 256 MiB, below the fixed 512 MiB ceiling.
  const std::uint64_t read_limit = std::min({budget.intake.max_input_bytes,
                                             budget.intake.max_decode_alloc_bytes / 4, kReadCeiling});
  if (input.size > read_limit) return std::unexpected(tool_error(path, "Image source exceeds metadata read limit"));
  const std::string bytes = QV_TRY(read_source(input, clock));
  QV_TRY(check_metadata_budget(bytes, format, budget.intake.max_decode_alloc_bytes, path));
  const MetadataFieldSet fields = QV_TRY(read_container_metadata(bytes, format, path));
  auto snapshot = build_metadata_snapshot(fields);
  QV_TRY(clock.check());
  // The snapshot is already built, but it is returned only if the picture's dimensions also fit
  // the limits.
  QV_TRY(probe_dimensions(bytes, format, budget.intake, path));
  QV_TRY(clock.check());
  return snapshot;
}

Result<core::EngineOutput> ImageMetadataEngine::engine_run(const core::PlannedJob& job,
                                                           core::JobContext& context) const {
  if (job.inputs.size() != 1) {
    return std::unexpected(core::error_with_detail(ErrorKind::InvalidOptions, kEditMetadataOperation, job.destination,
                                                   "Image metadata editing requires one input"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  const fs::path& path = input.path;
  if (job.operation == nullptr || job.operation->id != kEditMetadataOperationId) {
    return std::unexpected(core::error_with_detail(ErrorKind::InvalidOptions, kEditMetadataOperation, path,
                                                   "Unsupported metadata operation"));
  }
  const std::string_view format = QV_TRY(check_metadata_format(input));
  core::MetadataEdits edits = QV_TRY(core::validate_metadata_edits(job.params, core::kImageMetadataFields, path));
  // Normalising before the source is read makes a bad value fail early, and the size sum, the
  // rewrite and the read-back all work on the same text. Empty values mean clear and are left
  // alone.
  for (auto& [key, value] : edits.set) {
    if (!value.empty()) value = QV_TRY(normalize_metadata_value(key, value, path));
  }
  // Removing everything takes its own route to an output, so none of the rewriting and read-back
  // below applies to it.
  if (edits.remove_all) return core::EngineOutput{QV_TRY(imagetools::strip_image_metadata(input, context))};

  const std::vector<std::uint8_t> source_bytes = QV_TRY(imagetools::imagetools_read_source(input, context));
  // A view into source_bytes, which must stay alive and unmodified until the rewritten image has
  // been compared with it.
  const std::string_view source = as_text(source_bytes);
  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  QV_TRY(check_metadata_budget(source, format, allocation, path));
  // What the file held before the edit, kept for the notes at the end, which tell the user what
  // was lost or left behind.
  const MetadataFieldSet held = QV_TRY(read_container_metadata(source, format, path));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));

  core::SourceImage image = format == "webp"
                                ? QV_TRY(imagetools::sniff_and_decode_image(source_bytes, input, context, true))
                                : QV_TRY(imagetools::decode_single_page_source(source_bytes, input, context));
  QV_TRY(imagetools::imagetools_check_decode_budget(image, input));
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));

  std::uint64_t edit_bytes = 0;
  for (const auto& [key, value] : edits.set) edit_bytes += value.size();
  // Both bounds are shares of the decode allowance: with 1 GiB, the new values may total 16 MiB
  // and the edited file 128 MiB, or max_output_bytes if that is smaller.
  if (edit_bytes > allocation / 64) return std::unexpected(tool_error(path, "Metadata edits exceed allocation limit"));
  const std::uint64_t output_limit = std::min(allocation / 8, context.engine_limits.max_output_bytes);
  std::string edited = QV_TRY(rewrite_container_metadata(source, format, edits, output_limit, path));
  if (edited.size() > output_limit) {
    return std::unexpected(tool_error(path, "Edited image exceeds output/allocation limit"));
  }
  if (rewrite_hook()) rewrite_hook()(edited);
  // The order matters: the image data is compared first, then the edited bytes pass the same
  // budget check as the source did before they are parsed, and only then are the fields compared.
  QV_TRY(verify_image_data_unchanged(source, edited, format, path));
  QV_TRY(check_metadata_budget(edited, format, allocation, path));
  const MetadataFieldSet read_back = QV_TRY(read_container_metadata(edited, format, path));
  QV_TRY(verify_read_back(read_back, edits, path));
  if (edits_remove_vendor_data(edits)) {
    // The note on vendor data is for a loss the user did not ask for, so it is left out when the
    // edits remove the camera field itself. Data after the image is reported separately, and both
    // notes can appear.
    if (held.vendor_data && !edits_remove_field(edits, "camera")) {
      core::add_report_note(context, core::ReportNoteCode::MetadataDropped, kVendorDataRemovedNote);
    }
    if (held.data_after_image) {
      core::add_report_note(context, core::ReportNoteCode::MetadataDropped, kDataAfterImageKeptNote);
    }
  }

  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  // The pixels and profile come from the decoded source, while the bytes to be written are the
  // edited ones. They describe the same picture because the image data was verified as unchanged
  // above.
  imagetools::ImageOutputDescription description{std::move(image.pixels), std::move(image.icc), std::string(format),
                                                 image.ignored_pages, false};
  std::vector<std::uint8_t> encoded(edited.begin(), edited.end());
  edited.clear();
  return core::EngineOutput{
      QV_TRY(imagetools::write_image_output(input, std::move(description), std::move(encoded), true, false, context))};
}

std::shared_ptr<const core::Engine> make_image_metadata_engine() { return std::make_shared<const ImageMetadataEngine>(); }

// An empty function switches a hook off, since each is tested before it is called.
void set_metadata_read_hook_for_tests(std::function<void()> hook) { read_hook() = std::move(hook); }
void set_metadata_rewrite_hook_for_tests(std::function<void(std::string&)> hook) { rewrite_hook() = std::move(hook); }

}  // namespace quorvanta::engines::image_metadata
