#include "core/imaging/source_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/format/image_sniffer.h"
#include "core/imaging/container_walk.h"
#include "core/imaging/encode_admission.h"
#include "core/imaging/encoded_input.h"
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

namespace {

// Turns a large image upright while it decodes, when its header asks for
// another orientation: a thread of its own copies each band of stored rows to
// its upright place once the decoder published it, so that only the last band
// is left when the decode ends, and retires the band, whose memory goes back
// to the system. A decode that did not hand its rows to the feed, or that
// ends with another orientation than its header's, is turned afterwards as
// before (decoded once more if rows were retired).
//
// A decoder that completes its rows in bands side by side hands each run of
// rows, in a buffer of its own, to this class on the thread that finished
// it, which copies the run upright there, without a thread of its own; the
// stored pixels are then never made.
//
// Thread-safety: header() and finish() on the decoding thread; the copying
// thread reads the feed's pixels only within published rows, a band decoder
// only within the runs it finished.
class UprightWhileDecoding {
 public:
  // Rows in bands are taken as they come; without a turn they are only read
  // once the decode returned.
  UprightWhileDecoding() { feed_.allow_bands({}); }
  UprightWhileDecoding(const UprightWhileDecoding&) = delete;
  UprightWhileDecoding& operator=(const UprightWhileDecoding&) = delete;
  ~UprightWhileDecoding() { finish(); }

  RowFeed* feed() { return &feed_; }

  // Called with the admitted header, before the pixels are allocated; only
  // the first decode is turned while it runs.
  void header(const DecodeHeader& header) {
    if (finished_ || worker_.joinable() || header.orientation < 2 || header.orientation > 8 ||
        std::uint64_t{header.width} * header.height < kThreadedOrientPixels) {
      return;
    }
    orientation_ = header.orientation;
    if (header.bands) {
      in_bands_ = true;
      feed_.allow_bands(
          [this](std::uint32_t begin, std::uint32_t end, const std::uint8_t* rows) { copy_band(begin, end, rows); });
      return;
    }
    try {
      worker_ = std::jthread([this] { run(); });
    } catch (const std::system_error&) {
      orientation_ = 1;
    }
  }

  // Ends the feed once the decode returned and waits for the copying thread.
  void finish() {
    if (finished_) return;
    finished_ = true;
    feed_.finish();
    if (worker_.joinable()) worker_.join();
  }

  // The decoded pixels: those the decoder kept itself, else the feed's
  // (a decode that wrote through the feed leaves its own pixels empty).
  PixelImage stored(DecodedImage& decoded) {
    if (decoded.pixels.width == 0) return std::move(feed_.pixels());
    return std::move(decoded.pixels);
  }

  // The upright pixels, when every row was turned by `orientation`.
  std::optional<PixelImage> upright(std::uint8_t orientation) {
    if (orientation != orientation_) return std::nullopt;
    if (in_bands_) {
      if (!band_copy_ || band_rows_.load() != feed_.pixels().height) return std::nullopt;
      return band_copy_->take();
    }
    if (!complete_) return std::nullopt;
    return std::move(upright_);
  }

  // Whether the stored pixels lost rows to the copying thread (decoded in
  // bands with a turn, they were never kept).
  bool retired() const { return in_bands_ || feed_.retired(); }

 private:
  static constexpr std::uint32_t kBandRows = 64;

  void run() {
    if (!feed_.wait_started()) return;
    const PixelImage& stored = feed_.pixels();
    try {
      UprightCopy copy(stored, orientation_);
      for (std::uint32_t begin = 0; begin < stored.height; begin += kBandRows) {
        const std::uint32_t end = std::min(stored.height, begin + kBandRows);
        if (!feed_.wait_rows(end)) return;
        copy.copy_rows(stored, begin, end);
        feed_.retire(begin, end);
      }
      upright_ = copy.take();
      complete_ = true;
    } catch (const std::bad_alloc&) {
      // The job's thread turns the pixels itself, as without this thread.
    }
  }

  // On a band decoder's thread, with the run's rows in its own buffer: the
  // first run allocates the upright copy. The stored pixels are never made.
  void copy_band(std::uint32_t begin, std::uint32_t end, const std::uint8_t* rows) {
    std::call_once(band_start_, [this] {
      try {
        band_copy_.emplace(feed_.pixels(), orientation_);
      } catch (const std::bad_alloc&) {
        // The rows are lost: the job's thread decodes and turns once more.
      }
    });
    if (!band_copy_) return;
    band_copy_->copy_rows_from(rows, begin, begin, end);
    band_rows_.fetch_add(end - begin);
  }

  RowFeed feed_;
  bool in_bands_ = false;
  std::once_flag band_start_;
  std::optional<UprightCopy> band_copy_;
  std::atomic<std::uint32_t> band_rows_{0};
  std::jthread worker_;
  std::uint8_t orientation_ = 1;
  bool finished_ = false;
  // Written by the copying thread, read after finish() joined it.
  bool complete_ = false;
  PixelImage upright_;
};

}  // namespace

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
  UprightWhileDecoding turning;
  const HeaderCheck admit = [&](const DecodeHeader& header) -> Result<void> {
    QV_TRY(check_header_resources(header.width, header.height, header.layout, header.orientation, "png", job, path));
    turning.header(header);
    return {};
  };
  Result<DecodedImage> opened_decode =
      open_image_decoder(opened.source, format, job.intake_limits, path, admit, turning.feed());
  turning.finish();
  DecodedImage decoded = QV_TRY(std::move(opened_decode));
  decoded.pixels = turning.stored(decoded);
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
  std::optional<PixelImage> upright = turning.upright(decoded.orientation);
  if (!upright && turning.retired()) {
    if (auto rewound = opened.source.rewind(); !rewound) {
      return std::unexpected(input_read_error(rewound.error(), "read image source", path));
    }
    decoded.pixels = QV_TRY(open_image_decoder(opened.source, format, job.intake_limits, path, admit)).pixels;
  }
  image.pixels = upright ? std::move(*upright) : apply_orientation(std::move(decoded.pixels), decoded.orientation);
  if (!decoded.colour_converted) image.icc = tiff ? std::move(tiff->icc) : std::move(decoded.icc);
  image.format = opened.format;
  image.orientation_applied = decoded.orientation != 1;
  return image;
}

}  // namespace quorvanta::core
