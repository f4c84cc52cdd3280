#include "core/imaging/source_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/format/image_sniffer.h"
#include "core/imaging/container_walk.h"
#include "core/imaging/encode_admission.h"
#include "core/imaging/jxl_decode.h"
#include "core/intake/intake.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {

void add_report_note(JobContext& job, ReportNoteCode code, std::string_view text) {
  job.job_notes.push_back(ReportNote{code, std::string(text)});
}

std::string tiff_pages_note(std::uint64_t pages) {
  return fmt::format("Converted the first TIFF page; ignored {} additional page(s).", pages);
}

Result<void> check_source_unchanged(const IntakeRecord& record, const struct stat& status,
                                    const std::filesystem::path& path) {
  if (status.st_mtim.tv_nsec < 0 || status.st_mtim.tv_nsec >= 1000000000) {
    return std::unexpected(error_from_io("read source modification time", path,
                                         IoError(IoErrorKind::InvalidData, "invalid timestamp"), false));
  }
  const bool same = S_ISREG(status.st_mode) && record.identity == platform::identity_from_stat(status) &&
                    static_cast<std::uint64_t>(status.st_size) == record.size &&
                    status.st_mtim.tv_sec == record.modified.seconds &&
                    static_cast<std::uint32_t>(status.st_mtim.tv_nsec) == record.modified.nanoseconds;
  if (!same) {
    return std::unexpected(error_new(ErrorKind::SourceChanged, "check source unchanged", path,
                                     "size or modification time changed since intake"));
  }
  return {};
}

Result<OpenedSource> open_pinned_source(const IntakeRecord& record, std::uint64_t byte_limit, JobContext& job) {
  const std::filesystem::path& path = record.path;
  // Links are not followed: the file that is opened must be the pinned entry.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return std::unexpected(error_from_io("inspect source", path, IoError::from_errno(errno), false));
  }
  QV_TRY(inspect_open_file(status, path, byte_limit));
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    return std::unexpected(error_from_io("open source", path, IoError::from_errno(errno), false));
  }
  if (::fstat(fd.get(), &status) != 0) {
    return std::unexpected(error_from_io("inspect source handle", path, IoError::from_errno(errno), false));
  }
  QV_TRY(inspect_open_file(status, path, byte_limit));
  QV_TRY(check_source_unchanged(record, status, path));
  const FormatId format = QV_TRY(sniff_image_file(fd.get(), path));
  if (!record.format || record.format->as_str() != format.as_str()) {
    return std::unexpected(error_new(ErrorKind::SourceChanged, "sniff source", path,
                                     "signature changed since intake"));
  }
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
    return std::unexpected(error_from_io("rewind source", path, IoError::from_errno(errno), false));
  }
  QV_TRY(job_report_stage(job, JobStage::Decode));
  const MonotonicInstant deadline = read_clock(job.clock) + job_time_remaining(job);
  BoundedSource bounded(path, std::move(fd), deadline, job.cancel, byte_limit, job.clock);
  return OpenedSource{format, new_buffered_source(kImageIoBufferCapacity, std::move(bounded))};
}

Result<SourceImage> load_source_image(const IntakeRecord& record, JobContext& job) {
  const std::filesystem::path& path = record.path;
  QV_TRY(check_job_deadline(job));
  job_report_fraction(job, JobStage::Sniff, stage_fraction(JobStage::Sniff));
  OpenedSource opened = QV_TRY(open_pinned_source(record, job.intake_limits.max_input_bytes, job));
  const std::string_view format = opened.format.as_str();
  if (format == "jxl") {
    JxlDecoded decoded = QV_TRY(decode_jxl_image(opened.source, path, job.intake_limits, job.cancel));
    QV_TRY(job_report_stage(job, JobStage::Transform));
    return jxl_collect_notes(std::move(decoded), job);
  }
  bool walk_metadata = false;
  std::optional<TiffWalk> tiff;
  if (format == "png") walk_metadata = QV_TRY(inspect_png_metadata(opened.source, path));
  if (format == "tiff") {
    tiff = QV_TRY(inspect_tiff_directories(opened.source, job, path));
    walk_metadata = tiff->metadata_found;
  }
  const HeaderCheck admit = [&](const DecodeHeader& header) {
    return check_header_resources(header.width, header.height, header.layout, header.orientation, "png", job, path);
  };
  DecodedImage decoded = QV_TRY(open_image_decoder(opened.source, format, job.intake_limits, path, admit));
  SourceImage image;
  if (decoded.metadata_present || walk_metadata) {
    add_report_note(job, ReportNoteCode::MetadataDropped, kMetadataDroppedNote);
    image.metadata_dropped = true;
  }
  if (tiff && tiff->ignored_pages > 0) {
    add_report_note(job, ReportNoteCode::PagesIgnored, tiff_pages_note(tiff->ignored_pages));
    image.ignored_pages = tiff->ignored_pages;
  }
  QV_TRY(job_report_stage(job, JobStage::Transform));
  QV_TRY(check_image_resources(decoded.pixels, "png", job, path));
  image.pixels = apply_orientation(std::move(decoded.pixels), decoded.orientation);
  if (!decoded.colour_converted) image.icc = tiff ? std::move(tiff->icc) : std::move(decoded.icc);
  image.format = opened.format;
  image.orientation_applied = decoded.orientation != 1;
  return image;
}

}  // namespace quorvanta::core
